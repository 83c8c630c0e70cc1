// Error detection on a scripted VISA whose viReadSTB is as unkind as the real
// ones: on a raw socket "*STB?" in the message stream, read in stream order;
// over VXI-11 a serial poll that may overtake the message written last. After
// a query has read its answer the status byte says whether any error is
// queued, and *ESR? is asked only then; set calls keep their *ESR?.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ztq3071.h"

extern "C" {
int script_visa_delivered(const char* message);
const char* script_visa_message(int i);
void script_visa_reset(void);
void script_visa_transport(int transport);
void script_visa_fail_status_read(ZtStatus status);
int script_visa_polls(void);
}

namespace {

constexpr ZtStatus kOk = 0;
constexpr ZtStatus kTimeout = static_cast<ZtStatus>(0xBFFF0015);
// script_visa_transport
enum Transport { kSocket = 0, kSocketAlias = 1, kVxi11 = 2, kNoStb = 3 };

class StatusSession : public ::testing::Test {
 protected:
  void open(Transport transport) {
    script_visa_reset();
    script_visa_transport(transport);
    ASSERT_EQ(ztq3071_init("VXI0::24::INSTR", 0, 0, &vi), kOk);
    ASSERT_EQ(ztq3071_errorQueryDetect(vi, 1), kOk);
  }
  void TearDown() override {
    if (vi) ztq3071_close(vi);
  }
  std::vector<std::string> messages(int from) {
    std::vector<std::string> out;
    for (int i = from; script_visa_message(i); ++i) out.push_back(script_visa_message(i));
    return out;
  }
  int logged() { return static_cast<int>(messages(0).size()); }
  ZtSession vi = 0;
};

ZtStatus cleanQuery(ZtSession vi) {
  int16_t complete = 0;
  ZtStatus st = ztq3071_opc_Q(vi, &complete);
  EXPECT_EQ(complete, 1) << "the query's own answer";
  return st;
}
// The message leaves a command error and still gets its answer.
ZtStatus queryWithError(ZtSession vi) {
  char text[16];
  return ztq3071_cmdString_Q(vi, "*IDN?;BOGUS", 15, text);
}
ZtStatus setWithError(ZtSession vi) { return ztq3071_cmd(vi, "BOGUS:HEADER 1"); }
ZtStatus nothing(ZtSession) { return kOk; }
// An entry queued by a set call, then seen by a clean query's poll.
ZtStatus entrySeen(ZtSession vi) {
  EXPECT_EQ(setWithError(vi), ZTQ3071_ERROR_QUEUED);
  return cleanQuery(vi);
}
ZtStatus entrySeenThenRead(ZtSession vi) {
  EXPECT_EQ(entrySeen(vi), kOk);
  for (int32_t expected : {-113, 0}) {
    int32_t code = 1;
    char message[256];
    EXPECT_EQ(ztq3071_error_query(vi, &code, message), kOk);
    EXPECT_EQ(code, expected);
  }
  return kOk;
}

// Fault caught, by row (the name says which).
TEST_F(StatusSession, TheStatusByteDecidesWhetherEventsAreAsked) {
  struct Row {
    const char* name;
    Transport transport;
    std::function<ZtStatus(ZtSession)> before;  // an earlier call, its status expected too
    ZtStatus beforeStatus;
    std::function<ZtStatus(ZtSession)> call;
    ZtStatus status;
    int eventReads;  // *ESR? the call wrote
    int polls;       // viReadSTB the call made
  };
  const ZtStatus queued = ZTQ3071_ERROR_QUEUED;
  const Row rows[] = {
      {"clean query over VXI-11 still asks *ESR?", kVxi11, nothing, kOk, cleanQuery, kOk, 0, 1},
      {"clean query on a raw socket alias still asks *ESR?", kSocketAlias, nothing, kOk, cleanQuery, kOk, 0, 1},
      {"error of the query's own message missed, VXI-11", kVxi11, nothing, kOk, queryWithError, queued, 1, 1},
      {"error of the query's own message missed, raw socket alias", kSocketAlias, nothing, kOk, queryWithError,
       queued, 1, 1},
      {"an entry left from an earlier call blamed on a clean query", kVxi11, setWithError, queued, cleanQuery, kOk,
       1, 1},
      {"the same on a raw socket alias", kSocketAlias, setWithError, queued, cleanQuery, kOk, 1, 1},
      {"entries known to wait polled on every call (a poll more than *ESR? alone)", kVxi11, entrySeen, kOk,
       cleanQuery, kOk, 1, 0},
      {"no poll again once the queue was read empty", kVxi11, entrySeenThenRead, kOk, cleanQuery, kOk, 0, 1},
      {"no poll again after a reset emptied the queue", kVxi11,
       [](ZtSession v) {
         EXPECT_EQ(entrySeen(v), kOk);
         return ztq3071_reset(v);
       },
       kOk, cleanQuery, kOk, 0, 1},
      {"a set call polled: the poll overtakes its error", kVxi11, nothing, kOk, setWithError, queued, 1, 0},
      {"a SOCKET resource polled (no cheaper, an exchange more while entries wait)", kSocket, setWithError, queued,
       cleanQuery, kOk, 1, 0},
      {"a refused viReadSTB returned as the call's status, or no *ESR? after it", kNoStb, nothing, kOk,
       queryWithError, queued, 1, 1},
      {"a refused viReadSTB asked again on every call", kNoStb, cleanQuery, kOk, queryWithError, queued, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    open(r.transport);
    EXPECT_EQ(r.before(vi), r.beforeStatus);
    const int events = script_visa_delivered("*ESR?"), polls = script_visa_polls();
    EXPECT_EQ(r.call(vi), r.status);
    EXPECT_EQ(script_visa_delivered("*ESR?") - events, r.eventReads);
    EXPECT_EQ(script_visa_polls() - polls, r.polls);
    EXPECT_EQ(cleanQuery(vi), kOk) << "the stream is in step and nothing is left to blame";
    EXPECT_EQ(ztq3071_close(vi), kOk);
    vi = 0;
  }
}

// Fault caught: a status read that timed out taken as "no error" (the call
// reports success) or its events not owed, so that the next, clean call is
// blamed for them; on a socket the late "*STB?" answer read as the next
// query's.
TEST_F(StatusSession, ATimedOutStatusReadLeavesTheEventsOwed) {
  for (Transport transport : {kVxi11, kSocketAlias}) {
    SCOPED_TRACE(transport == kVxi11 ? "VXI-11" : "raw socket alias");
    open(transport);
    script_visa_fail_status_read(kTimeout);
    EXPECT_EQ(queryWithError(vi), kTimeout);
    const int from = logged();
    EXPECT_EQ(cleanQuery(vi), kOk);
    // The owed *ESR? goes ahead of the call's own message.
    const std::vector<std::string> sent = messages(from);
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[0], "*ESR?");
    EXPECT_EQ(sent[1], "*OPC?");
    EXPECT_EQ(ztq3071_close(vi), kOk);
    vi = 0;
  }
}

}  // namespace
