// The driver on a scripted VISA whose writes fail the ways a broken connection
// makes them fail. A call runs again on a new connection only when the VISA
// said for certain that nothing of it left: a lost connection with no byte
// counted. Anything else may have reached the instrument (an INIT run twice
// arms it twice and the second is refused, -213).
#include <gtest/gtest.h>

#include <string>

#include "ztq3071.h"

extern "C" {
void script_visa_fail_write(const char* message, ZtStatus status, int counted, int delivered);
int script_visa_delivered(const char* message);
void script_visa_reset(void);
}

namespace {

constexpr ZtStatus kOk = 0;
constexpr ZtStatus kConnLost = static_cast<ZtStatus>(0xBFFF00A6);
constexpr ZtStatus kTimeout = static_cast<ZtStatus>(0xBFFF0015);
constexpr ZtStatus kIoError = static_cast<ZtStatus>(0xBFFF003E);
enum Counted { kNone = 0, kHalf = 1, kAll = 2 };

// Fault caught, by case: a write the VISA reported lost but counted (reached
// the instrument, its reply lost) sent again; a time-out or an I/O error with
// nothing counted taken as "nothing sent", so the events the message caused
// were blamed on the next call; a write found closed before sending not run
// again, so that a restarted instrument costs the caller a failed call.
TEST(DriverResend, ACallRunsAgainOnlyWhenNothingOfItLeft) {
  struct Case {
    const char* name;
    ZtStatus status;
    Counted counted;
    bool delivered;
    ZtStatus callStatus;
  };
  const Case cases[] = {
      {"found closed before sending", kConnLost, kNone, false, kOk},
      {"reached, its reply lost", kConnLost, kAll, true, kConnLost},
      {"half sent when the connection broke", kConnLost, kHalf, true, kConnLost},
      {"a time-out with nothing counted", kTimeout, kNone, true, kTimeout},
      {"an I/O error with nothing counted", kIoError, kNone, true, kIoError},
  };
  for (const Case& c : cases) {
    for (const char* command : {"INIT", "BOGUS:HEADER 1"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + command);
      script_visa_reset();
      ZtSession vi = 0;
      ASSERT_EQ(ztq3071_init("VXI0::24::INSTR", 0, 0, &vi), kOk);
      ASSERT_EQ(ztq3071_errorQueryDetect(vi, 1), kOk);
      script_visa_fail_write(command, c.status, c.counted, c.delivered);
      const bool bogus = command[0] == 'B';
      const ZtStatus expected = c.callStatus == kOk && bogus ? ZTQ3071_ERROR_QUEUED : c.callStatus;
      EXPECT_EQ(ztq3071_cmd(vi, command), expected);
      EXPECT_EQ(script_visa_delivered(command), 1) << "sent once, never twice";
      // The next call is clean: it reaches the instrument (on a new
      // connection after a lost one) and is not blamed for the failed call's
      // command error.
      int16_t complete = 0;
      EXPECT_EQ(ztq3071_opc_Q(vi, &complete), kOk);
      EXPECT_EQ(complete, 1);
      EXPECT_EQ(ztq3071_close(vi), kOk);
    }
  }
}

}  // namespace
