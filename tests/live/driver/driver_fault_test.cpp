// The driver on an instrument that answers late, stops, vanishes or drops the
// connection, reached as the program reaches it: a VXI alias of the resource
// table. No later call may read a timed-out answer, and an instrument that is
// back is reached again by the next call.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/live_support.h"
#include "ztq3071.h"

namespace {

constexpr ZtStatus kOk = 0;
constexpr ZtStatus kTimeout = static_cast<ZtStatus>(0xBFFF0015);
constexpr ZtStatus kConnLost = static_cast<ZtStatus>(0xBFFF00A6);
constexpr const char* kResource = "VXI0::24::INSTR";

// A simulator listed as VXI0::24::INSTR and a driver session on it.
struct VxiSession {
  explicit VxiSession(std::vector<std::string> options) {
    sim = std::make_unique<CSimulatorProcess>(options);
    if (!sim->Running()) return;
    List();
    ztq3071_init(kResource, 1, 1, &vi);
  }
  ~VxiSession() {
    if (vi) ztq3071_close(vi);
  }
  // A new simulator on the same port, as after a restart of the instrument.
  void Restart() {
    const int port = sim->Port();
    sim->Kill();
    sim.reset();
    sim = std::make_unique<CSimulatorProcess>(std::vector<std::string>{"--port", std::to_string(port)});
  }
  void List() {
    table = std::make_unique<CResourceTable>(
        std::vector<std::string>{std::string(kResource) + " " + sim->Endpoint() + " intf=2"});
  }
  std::unique_ptr<CSimulatorProcess> sim;
  std::unique_ptr<CResourceTable> table;
  ZtSession vi = 0;
};

#define OPEN_VXI(s, options)                                                       \
  if (!CSimulatorProcess::Available()) {                                           \
    GTEST_SKIP() << "no simulator executable";                                     \
  }                                                                                \
  VxiSession s(options);                                                           \
  ASSERT_TRUE(s.sim->Running()) << "simulator did not start";                      \
  ASSERT_NE(s.vi, 0u) << "no driver session"

ZtStatus queryInt(ZtSession vi, const char* query, int32_t& value) {
  value = -12345;
  return ztq3071_cmdInt32_Q(vi, query, &value);
}

// Fault caught: after a time-out the late answer read as the next query's, so
// that every later answer is one exchange behind and values land in the wrong
// cache entries (INP1:FILT read as 1, INP2:FILT as 0). The order is the
// program's: time-out, device clear at once, the late answer, the next query;
// and also with no device clear from the caller.
TEST(DriverFaults, ATimedOutAnswerIsNeverReadLater) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool stopped;  // SIGSTOP before the query, SIGCONT after the device clear
    bool clear;    // the caller clears the device after the time-out
  };
  const Case cases[] = {
      {"slow instrument, device clear", {"--latency", "1500"}, false, true},
      {"slow instrument, no device clear", {"--latency", "1500"}, false, false},
      {"stopped and continued, device clear", {}, true, true},
      {"stopped and continued, no device clear", {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OPEN_VXI(s, c.options);
    ASSERT_EQ(ztq3071_cmd(s.vi, "INP1:FILT 0;:INP2:FILT 1"), kOk);
    ASSERT_EQ(ztq3071_timeOut(s.vi, 500), kOk);
    if (c.stopped) s.sim->Signal(SIGSTOP);
    int32_t value = 0;
    EXPECT_EQ(queryInt(s.vi, "INP1:FILT?", value), kTimeout);
    if (c.clear) {
      EXPECT_EQ(ztq3071_dcl(s.vi), kOk);
    }
    if (c.stopped) s.sim->Signal(SIGCONT);
    ASSERT_EQ(ztq3071_timeOut(s.vi, 12000), kOk);

    ASSERT_EQ(queryInt(s.vi, "INP2:FILT?", value), kOk);
    EXPECT_EQ(value, 1) << "INP2:FILT? must get its own answer";
    ASSERT_EQ(queryInt(s.vi, "INP1:FILT?", value), kOk);
    EXPECT_EQ(value, 0);
    char identity[160];
    ASSERT_EQ(ztq3071_cmdString_Q(s.vi, "*IDN?", 159, identity), kOk);
    EXPECT_EQ(std::string(identity).rfind("ZELTRANIC,Q3071", 0), 0u) << identity;
  }
}

// Fault caught: a session that stays dead after its connection was lost, so
// that the instrument back on its port is never reached again.
TEST(DriverFaults, TheNextCallReachesAnInstrumentThatIsBack) {
  {
    SCOPED_TRACE("killed and restarted on the same port");
    OPEN_VXI(s, std::vector<std::string>{});
    ASSERT_EQ(ztq3071_cmdInt(s.vi, "SENS:SWE:POIN", 777), kOk);
    const int port = s.sim->Port();
    s.sim->Kill();
    int32_t value = 0;
    EXPECT_LT(queryInt(s.vi, "SENS:SWE:POIN?", value), 0);
    EXPECT_LT(queryInt(s.vi, "SENS:SWE:POIN?", value), 0) << "nothing listens yet";
    s.Restart();
    ASSERT_TRUE(s.sim->Running());
    ASSERT_EQ(s.sim->Port(), port);
    ASSERT_EQ(queryInt(s.vi, "SENS:SWE:POIN?", value), kOk);
    EXPECT_EQ(value, 1) << "a restarted instrument has its power-on settings";
  }
  {
    SCOPED_TRACE("connection dropped by the instrument");
    // *IDN?, *RST and *CLS of init are messages 1 to 3.
    OPEN_VXI(s, (std::vector<std::string>{"--drop-after", "3"}));
    int32_t value = 0;
    // Lost part-way, or found gone before anything was sent and opened again.
    const ZtStatus first = queryInt(s.vi, "SENS:SWE:POIN?", value);
    EXPECT_TRUE(first == kOk || first == kConnLost) << std::hex << first;
    ASSERT_EQ(ztq3071_cmdInt(s.vi, "SENS:SWE:POIN", 500), kOk);
    ASSERT_EQ(queryInt(s.vi, "SENS:SWE:POIN?", value), kOk);
    EXPECT_EQ(value, 500);
  }
}

ZtStatus reopened(ZtSession vi, int16_t& flag) {
  flag = -1;
  return ztq3071_reopened_Q(vi, &flag);
}

// Fault caught: a session reopened in silence, so that the caller keeps
// settings the restarted instrument no longer holds (the next fetch is short),
// or a flag that stays set and makes the caller re-read the instrument after
// every call. Asking sends nothing, also while the instrument is gone.
TEST(DriverFaults, TheSessionTellsOnceThatItWasReopened) {
  for (const bool detect : {false, true}) {
    SCOPED_TRACE(detect ? "error detection on" : "error detection off");
    OPEN_VXI(s, std::vector<std::string>{});
    ASSERT_EQ(ztq3071_errorQueryDetect(s.vi, detect ? 1 : 0), kOk);
    int16_t flag = 0;
    ASSERT_EQ(reopened(s.vi, flag), kOk);
    EXPECT_EQ(flag, 0) << "init's *CLS cleared the power-on bit: nothing was reopened";
    int32_t value = 0;
    ASSERT_EQ(queryInt(s.vi, "ARM:COUN?", value), kOk);
    ASSERT_EQ(reopened(s.vi, flag), kOk);
    EXPECT_EQ(flag, 0);

    s.sim->Kill();
    EXPECT_LT(queryInt(s.vi, "ARM:COUN?", value), 0);
    EXPECT_LT(queryInt(s.vi, "ARM:COUN?", value), 0) << "nothing listens yet";
    ASSERT_EQ(reopened(s.vi, flag), kOk) << "no instrument traffic, so no failure";
    EXPECT_EQ(flag, 0) << "not reopened while the instrument is gone";

    s.Restart();
    ASSERT_TRUE(s.sim->Running());
    ASSERT_EQ(queryInt(s.vi, "ARM:COUN?", value), kOk);
    ASSERT_EQ(reopened(s.vi, flag), kOk);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(reopened(s.vi, flag), kOk);
    EXPECT_EQ(flag, 0) << "reading the flag clears it";
    ASSERT_EQ(queryInt(s.vi, "ARM:COUN?", value), kOk);
    ASSERT_EQ(reopened(s.vi, flag), kOk);
    EXPECT_EQ(flag, 0) << "set again by a call on the reopened session";
  }
}


// The events owed by a timed-out call are read off ahead of the next call's
// own message, never instead of it: an instrument that is still stopped gets
// the next command all the same and takes it when it is back (the time-out
// rule of the panels: the field shows the value sent).
TEST(DriverFaults, TheCallAfterATimeOutIsSentWhileTheInstrumentIsStillStopped) {
  OPEN_VXI(s, std::vector<std::string>{});
  ASSERT_EQ(ztq3071_errorQueryDetect(s.vi, 1), kOk);
  ASSERT_EQ(ztq3071_cmdInt(s.vi, "ARM:COUN", 5), kOk);
  ASSERT_EQ(ztq3071_timeOut(s.vi, 300), kOk);
  s.sim->Signal(SIGSTOP);
  // Two settings: the instrument may read the two closed connections in
  // either order once it runs again.
  EXPECT_EQ(ztq3071_cmd(s.vi, "ARM:DEL 1E-3"), kTimeout);
  EXPECT_EQ(ztq3071_cmdInt(s.vi, "ARM:COUN", 7), kTimeout);
  s.sim->Signal(SIGCONT);
  // The commands went out on connections the clears closed; the instrument
  // reads them when it runs again, in no fixed order with other connections:
  // asked from a side connection until it holds the second one.
  CScpiConnection side(s.sim->Port());
  std::string held;
  for (int tries = 0; tries < 150 && held != "7"; ++tries) {
    held = side.Query("ARM:COUN?");
    if (held != "7") std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(held, "7") << "the second command was never sent";
}

}  // namespace
