// The driver against the simulated instrument (ztq3071-sim on an ephemeral
// loopback port, one per test), through the VISA library.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "instruments.h"
#include "support/live_support.h"
#include "ztq3071.h"

namespace {

constexpr ZtStatus kOk = 0;
constexpr ZtStatus kTimeout = static_cast<ZtStatus>(0xBFFF0015);
constexpr int32_t kMemory = 524288;

struct Live {
  std::unique_ptr<CSimulatorProcess> sim;
  ZtSession vi = 0;
  ~Live() {
    if (vi) ztq3071_close(vi);
  }
};

// Starts a simulator and opens a driver session on it; skips the test when
// the simulator was not built, fails it when the simulator does not start.
#define OPEN_LIVE(live, ...)                                                             \
  if (!CSimulatorProcess::Available()) GTEST_SKIP() << "no simulator executable";        \
  Live live;                                                                             \
  live.sim = std::make_unique<CSimulatorProcess>(std::vector<std::string>{__VA_ARGS__}); \
  ASSERT_TRUE(live.sim->Running()) << "simulator did not start";                         \
  ASSERT_EQ(ztq3071_init(socketResource(live.sim->Port()).c_str(), 1, 1, &live.vi), kOk)

int32_t queryInt(ZtSession vi, const char* query) {
  int32_t v = -12345;
  EXPECT_EQ(ztq3071_cmdInt32_Q(vi, query, &v), kOk) << query;
  return v;
}

// Runs one acquisition of `points` readings per channel (one record, timer
// trigger) and waits until the instrument is idle again.
void acquire(ZtSession vi, int32_t points) {
  ASSERT_EQ(ztq3071_cmdInt(vi, "SENS:SWE:POIN", points), kOk);
  ASSERT_EQ(ztq3071_cmdInt(vi, "ARM:COUN", 1), kOk);
  ASSERT_EQ(ztq3071_cmd(vi, "TRIG:SOUR TIM"), kOk);
  ASSERT_EQ(ztq3071_initImm(vi), kOk);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int32_t cond = 0;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(ztq3071_operCond_Q(vi, &cond), kOk);
  } while ((cond & 0x341) != 0 && std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(cond & 0x341, 0) << "acquisition did not end";
}

// Fault caught: an entry point sending the wrong SCPI or reading its answer
// wrongly shows up as a setting that does not come back.
TEST(DriverSim, SettingsComeBackThroughTheQueries) {
  OPEN_LIVE(live);
  ZtSession vi = live.vi;
  struct Case {
    const char* name;
    std::function<ZtStatus()> set;
    std::function<bool()> check;
  };
  auto intIs = [vi](const char* q, int32_t want) { return [=] { return queryInt(vi, q) == want; }; };
  auto realNear = [vi](const char* q, double want) {
    return [=] {
      double v = 0;
      return ztq3071_cmdReal64_Q(vi, q, &v) == kOk && std::fabs(v - want) <= 1e-9 * std::fabs(want);
    };
  };
  auto textIs = [vi](const char* q, std::string want) {
    return [=] {
      char t[32];
      return ztq3071_cmdString_Q(vi, q, 31, t) == kOk && want == t;
    };
  };
  auto battery = [vi](int16_t want) {
    return [=] {
      int16_t s = -1;
      return ztq3071_memBattStat_Q(vi, &s) == kOk && s == want;
    };
  };
  auto fastDisabled = [vi](bool want) {
    return [=] {
      int32_t flags = -1;
      return ztq3071_HighSpeedStatus(vi, &flags) == kOk && ((flags & 0x1000) != 0) == want;
    };
  };
  const std::vector<Case> cases = {
      {"cmdInt trigger points", [=] { return ztq3071_cmdInt(vi, "SENS:SWE:POIN", 1000); },
       intIs("SENS:SWE:POIN?", 1000)},
      {"cmdInt arm count", [=] { return ztq3071_cmdInt(vi, "ARM:COUN", 3); }, intIs("ARM:COUN?", 3)},
      {"cmdReal timer", [=] { return ztq3071_cmdReal(vi, "TRIG:TIM1", 1e-06); },
       realNear("TRIG:TIM1?", 1e-06)},
      {"cmdReal arm level", [=] { return ztq3071_cmdReal(vi, "ARM:LEV1:POS", 0.5); },
       [=] {
         double v = 0;
         return ztq3071_cmdReal64_Q(vi, "ARM:LEV1:POS?", &v) == kOk && std::fabs(v - 0.5) < 0.01;
       }},
      {"cmd trigger source", [=] { return ztq3071_cmd(vi, "TRIG:SOUR BUS"); }, textIs("TRIG:SOUR?", "BUS")},
      {"cmd filter", [=] { return ztq3071_cmd(vi, "INP2:FILT ON"); }, intIs("INP2:FILT?", 1)},
      {"battery on", [=] { return ztq3071_memBattStat(vi, 1); }, battery(1)},
      {"battery off", [=] { return ztq3071_memBattStat(vi, 0); }, battery(0)},
      {"fast fetch disabled", [=] { return ztq3071_disableHighSpeed(vi, 1); }, fastDisabled(true)},
      {"fast fetch enabled", [=] { return ztq3071_disableHighSpeed(vi, 0); }, fastDisabled(false)},
      {"reset", [=] { return ztq3071_reset(vi); }, intIs("SENS:SWE:POIN?", 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.set(), kOk);
    EXPECT_TRUE(c.check());
  }

  // Plain queries answer in their documented forms.
  int16_t i16 = -1;
  int32_t i32 = -1;
  double d = -1;
  char text[160];
  EXPECT_EQ(ztq3071_opc_Q(vi, &i16), kOk);
  EXPECT_EQ(i16, 1);
  EXPECT_EQ(ztq3071_readStatusByte_Q(vi, &i16), kOk);
  EXPECT_GE(i16, 0);
  EXPECT_EQ(ztq3071_operCond_Q(vi, &i32), kOk);
  EXPECT_EQ(ztq3071_quesEvent_Q(vi, &i32), kOk);
  EXPECT_EQ(ztq3071_quesCond_Q(vi, &i32), kOk);
  EXPECT_EQ(ztq3071_A24(vi, &i32), kOk);
  EXPECT_EQ(ztq3071_2210time(vi, &d), kOk);
  EXPECT_GE(d, 0.0);
  ASSERT_EQ(ztq3071_cmdString_Q(vi, "*IDN?", 159, text), kOk);
  EXPECT_EQ(std::string(text).rfind("ZELTRANIC,Q3071", 0), 0u) << text;
  EXPECT_EQ(ztq3071_dcl(vi), kOk);
  EXPECT_EQ(ztq3071_abor(vi), kOk);
  EXPECT_EQ(ztq3071_calZero(vi, 1, 1000, 5e-08, 1), kOk);
}

// Fault caught: queued errors not detected, the error query losing order or
// text, detection reporting errors that were already read.
TEST(DriverSim, ErrorDetectionAndTheQueueInOrder) {
  OPEN_LIVE(live);
  ZtSession vi = live.vi;
  ASSERT_EQ(ztq3071_errorQueryDetect(vi, 1), kOk);
  EXPECT_EQ(ztq3071_cmd(vi, "SENS:SWE:POIN 1000"), kOk);
  EXPECT_EQ(ztq3071_cmd(vi, "BOGUS:HEADER 1"), ZTQ3071_ERROR_QUEUED);
  EXPECT_EQ(ztq3071_cmdInt(vi, "SENS:SWE:POIN", 99999999), ZTQ3071_ERROR_QUEUED);

  int32_t code = 1;
  char message[256];
  ASSERT_EQ(ztq3071_error_query(vi, &code, message), kOk);
  EXPECT_EQ(code, -113);
  EXPECT_GT(std::strlen(message), 0u);
  EXPECT_EQ(std::strchr(message, '"'), nullptr) << message;
  ASSERT_EQ(ztq3071_error_query(vi, &code, message), kOk);
  EXPECT_LE(code, -200);
  EXPECT_GE(code, -299);
  EXPECT_GT(std::strlen(message), 0u);
  ASSERT_EQ(ztq3071_error_query(vi, &code, message), kOk);
  EXPECT_EQ(code, 0);
  // The bad value was not taken, and a good call is clean again.
  EXPECT_EQ(queryInt(vi, "SENS:SWE:POIN?"), 1000);
  EXPECT_EQ(ztq3071_cmd(vi, "*CLS"), kOk);
}

// Fault caught, on each way to the instrument: the error of a query's own
// message (a bad header after the query, a value out of range before it)
// missed because the status byte was read before the message ran
// or its error bit ignored; a set call's error missed; the entries the caller
// left in the queue blamed on a clean query; a clean query over VXI-11 or on
// the VXI alias still asking *ESR? (which clears the event register: seen from
// a side connection), or one on the SOCKET resource not asking it.
TEST(DriverSim, EachCallAnswersForTheErrorsOfItsOwnMessage) {
  if (!CSimulatorProcess::Available()) GTEST_SKIP() << "no simulator executable";
  CSimulatorProcess sim({"--vxi11-port", "0"});
  ASSERT_TRUE(sim.Running()) << sim.StartLine();
  ASSERT_NE(sim.Vxi11Port(), 0) << sim.StartLine();
  CResourceTable table({"VXI0::24::INSTR " + sim.Endpoint() + " intf=2",
                        "VXI0::25::INSTR vxi11://127.0.0.1:" + std::to_string(sim.Vxi11Port()) + "/inst0 intf=2"});
  struct Transport {
    const char* name;
    std::string resource;
    bool eventsAsked;  // a clean query asks *ESR?
  };
  const Transport transports[] = {
      {"raw socket", socketResource(sim.Port()), true},
      {"VXI alias on the raw socket", "VXI0::24::INSTR", false},
      {"VXI-11", "VXI0::25::INSTR", false},
  };
  CScpiConnection side(sim.Port());
  for (const Transport& t : transports) {
    SCOPED_TRACE(t.name);
    ZtSession vi = 0;
    ASSERT_EQ(ztq3071_init(t.resource.c_str(), 1, 1, &vi), kOk);
    ASSERT_EQ(ztq3071_errorQueryDetect(vi, 1), kOk);
    // A command error ends the message (a query after it goes unanswered);
    // the answer comes when the whole message has run.
    char text[160];
    EXPECT_EQ(ztq3071_cmdString_Q(vi, "*IDN?;BOGUS", 159, text), ZTQ3071_ERROR_QUEUED);
    EXPECT_EQ(std::string(text).rfind("ZELTRANIC,Q3071", 0), 0u) << text;
    int32_t v = 0;
    EXPECT_EQ(ztq3071_cmdInt32_Q(vi, "SENS:SWE:POIN 99999999;:SENS:SWE:POIN?", &v), ZTQ3071_ERROR_QUEUED);
    EXPECT_EQ(ztq3071_cmd(vi, "BOGUS:HEADER 1"), ZTQ3071_ERROR_QUEUED);
    EXPECT_EQ(ztq3071_cmdInt32_Q(vi, "ARM:COUN?", &v), kOk) << "the entries waiting are not its own";
    std::vector<int32_t> queue;
    for (int i = 0; i < 6; ++i) {
      int32_t code = 0;
      char message[256];
      ASSERT_EQ(ztq3071_error_query(vi, &code, message), kOk);
      if (code == 0) break;
      queue.push_back(code < -199 && code > -300 ? -200 : code);
    }
    EXPECT_EQ(queue, (std::vector<int32_t>{-113, -200, -113}));

    side.Send("*OPC");  // event bit 0, which reading the register clears
    ASSERT_EQ(side.Query("*OPC?"), "1");
    EXPECT_EQ(ztq3071_cmdInt32_Q(vi, "ARM:COUN?", &v), kOk);
    EXPECT_EQ(side.Query("*ESR?"), t.eventsAsked ? "0" : "1");
    EXPECT_EQ(ztq3071_close(vi), kOk);
  }
}

// Fault caught: an instrument error left in the queue by a call that failed
// with the driver's own status, and then blamed on the next, unrelated call.
TEST(DriverSim, AnErrorGoesToTheCallThatCausedIt) {
  OPEN_LIVE(live);
  ZtSession vi = live.vi;
  ASSERT_EQ(ztq3071_errorQueryDetect(vi, 1), kOk);
  std::vector<int16_t> buf(100);
  // No acquisition since *RST: the fetch gets no readings and -230 is queued.
  EXPECT_EQ(ztq3071_fetc_Q(vi, 1, 100, buf.data()), ZTQ3071_ERROR_QUEUED);
  EXPECT_EQ(ztq3071_cmdInt(vi, "ARM:COUN", 5), kOk);
  EXPECT_EQ(queryInt(vi, "ARM:COUN?"), 5);
  int32_t code = 0;
  char message[256];
  ASSERT_EQ(ztq3071_error_query(vi, &code, message), kOk);
  EXPECT_EQ(code, -230) << message;

  // An answer that does not parse, with nothing queued, keeps its own status.
  int32_t v = 0;
  EXPECT_EQ(ztq3071_cmdInt32_Q(vi, "TRIG:SOUR?", &v), ZTQ3071_BAD_ANSWER);
  EXPECT_EQ(queryInt(vi, "ARM:COUN?"), 5);
}

// Fault caught: the error of a query that got no answer (-113 for FOO?, the
// call itself timed out) blamed on the next call, which then fails with
// 0xBFFC0D07 although its own exchange was clean; or, the other way, the next
// call's own error swallowed with it. The queue keeps FOO?'s entry for a reader.
TEST(DriverSim, ATimedOutCallKeepsItsErrorToItself) {
  struct Case {
    const char* name;
    bool clear;            // the caller clears the device after the time-out
    const char* next;      // command sent next ("" = the ARM:COUN? query)
    ZtStatus nextStatus;
    std::vector<int32_t> queue;  // the error queue afterwards, in order
  };
  const Case cases[] = {
      {"a clean query next", false, "", kOk, {-113}},
      {"a device clear, then a clean query", true, "", kOk, {-113}},
      {"a bad command next keeps its own error", false, "BOGUS:HEADER 1", ZTQ3071_ERROR_QUEUED, {-113, -113}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OPEN_LIVE(live);
    ZtSession vi = live.vi;
    ASSERT_EQ(ztq3071_errorQueryDetect(vi, 1), kOk);
    ASSERT_EQ(ztq3071_cmdInt(vi, "ARM:COUN", 5), kOk);
    ASSERT_EQ(ztq3071_timeOut(vi, 300), kOk);
    int32_t value = 0;
    EXPECT_EQ(ztq3071_cmdInt32_Q(vi, "FOO?", &value), kTimeout);
    if (c.clear) {
      EXPECT_EQ(ztq3071_dcl(vi), kOk);
    }
    ASSERT_EQ(ztq3071_timeOut(vi, 5000), kOk);
    if (*c.next) {
      EXPECT_EQ(ztq3071_cmd(vi, c.next), c.nextStatus);
    } else {
      value = -1;
      EXPECT_EQ(ztq3071_cmdInt32_Q(vi, "ARM:COUN?", &value), c.nextStatus);
      EXPECT_EQ(value, 5);
    }
    EXPECT_EQ(queryInt(vi, "ARM:COUN?"), 5) << "and the call after is clean";
    std::vector<int32_t> queue;
    for (int i = 0; i < 5; ++i) {
      int32_t code = 0;
      char message[256];
      ASSERT_EQ(ztq3071_error_query(vi, &code, message), kOk);
      if (code == 0) break;
      queue.push_back(code);
    }
    EXPECT_EQ(queue, c.queue);
  }
}

// Fault caught: byte order, readings lost or shifted, the two data paths
// disagreeing, readings past what memory holds reported as real.
TEST(DriverSim, FetchShortRecordByBothPaths) {
  OPEN_LIVE(live);
  ZtSession vi = live.vi;
  const int32_t n = 1000;
  ASSERT_NO_FATAL_FAILURE(acquire(vi, n));

  std::vector<int16_t> ch1(n), ch2(n), ascii(n);
  ASSERT_EQ(ztq3071_fetc_Q(vi, 1, n, ch1.data()), kOk);
  ASSERT_EQ(ztq3071_fetc_Q(vi, 2, n, ch2.data()), kOk);
  EXPECT_NE(ch1, ch2);
  auto [lo, hi] = std::minmax_element(ch1.begin(), ch1.end());
  EXPECT_LT(*lo, *hi) << "a flat record";

  int32_t count = 0;
  ASSERT_EQ(ztq3071_cmdInt16Arr_Q(vi, "FORM ASC;:FETC1?", n, ascii.data(), &count), kOk);
  EXPECT_EQ(count, n);
  EXPECT_EQ(ascii, ch1);

  int32_t result = 1, bad = 1;
  int16_t compare[16];
  std::vector<int16_t> checked(n);
  ASSERT_EQ(ztq3071_fetcCheck_Q(vi, 2, &result, &bad, n, checked.data(), compare), kOk);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(checked, ch2);

  // More than memory holds: what is there, then zeros, and the short status.
  std::vector<int16_t> more(2 * n, 77);
  EXPECT_EQ(ztq3071_fetc_Q(vi, 1, 2 * n, more.data()), ZTQ3071_SHORT_FETCH);
  EXPECT_TRUE(std::equal(ch1.begin(), ch1.end(), more.begin()));
  EXPECT_TRUE(std::all_of(more.begin() + n, more.end(), [](int16_t r) { return r == 0; }));
  // The binary format is back in force after the checking fetch's ASCII query.
  char head[16];
  ASSERT_EQ(ztq3071_cmdString_Q(vi, "FETC1?", 15, head), kOk);
  EXPECT_EQ(head[0], '#');
}

// Fault caught: the full memory (1 MiB block) truncated, slowed into a
// time-out, or disagreeing with the SCPI text path.
TEST(DriverSim, FetchFullMemory) {
  OPEN_LIVE(live);
  ZtSession vi = live.vi;
  ASSERT_NO_FATAL_FAILURE(acquire(vi, kMemory));
  ASSERT_EQ(ztq3071_timeOut(vi, 30000), kOk);

  std::vector<int16_t> fast(kMemory), text(kMemory);
  ASSERT_EQ(ztq3071_fetc_Q(vi, 1, kMemory, fast.data()), kOk);
  auto [lo, hi] = std::minmax_element(fast.begin(), fast.end());
  EXPECT_LT(*lo, 0);
  EXPECT_GT(*hi, 0);
  int32_t count = 0;
  ASSERT_EQ(ztq3071_cmdInt16Arr_Q(vi, "FORM ASC;:FETC1?", kMemory, text.data(), &count), kOk);
  EXPECT_EQ(count, kMemory);
  EXPECT_EQ(text, fast);

  int32_t result = 1, bad = 1;
  int16_t compare[16];
  std::vector<int16_t> checked(kMemory);
  ASSERT_EQ(ztq3071_fetcCheck_Q(vi, 1, &result, &bad, kMemory, checked.data(), compare), kOk);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(checked, fast);
  double seconds = -1;
  EXPECT_EQ(ztq3071_2210time(vi, &seconds), kOk);
  EXPECT_GE(seconds, 0.0);
}

// Fault caught: a short recover reported as complete, delivered miscounted,
// the recovered readings differing from the fetched ones.
TEST(DriverSim, RecoverShortCount) {
  OPEN_LIVE(live);
  ZtSession vi = live.vi;
  ASSERT_EQ(ztq3071_memBattStat(vi, 1), kOk);
  const int32_t n = 1000;
  ASSERT_NO_FATAL_FAILURE(acquire(vi, n));
  std::vector<int16_t> fetched(n);
  ASSERT_EQ(ztq3071_fetc_Q(vi, 1, n, fetched.data()), kOk);

  std::vector<int16_t> buf(2 * n);
  int32_t delivered = -1;
  EXPECT_EQ(ztq3071_recover_Q(vi, 1, 2 * n, buf.data(), &delivered), ZTQ3071_SHORT_RECOVER);
  EXPECT_EQ(delivered, n);
  EXPECT_TRUE(std::equal(fetched.begin(), fetched.end(), buf.begin()));
  EXPECT_EQ(ztq3071_recover_Q(vi, 1, n, buf.data(), &delivered), kOk);
  EXPECT_EQ(delivered, n);

  // The block header the program reads for the reading count.
  char head[16];
  ASSERT_EQ(ztq3071_cmdString_Q(vi, "FETC1:REC?", 15, head), kOk);
  EXPECT_EQ(std::string(head, 6), "#42000");
}

// Fault caught: the self-test result or message inverted or lost.
TEST(DriverSim, SelfTestPassesAndFails) {
  struct Case {
    std::vector<std::string> options;
    bool pass;
  };
  for (const Case& c : {Case{{}, true}, Case{{"--fail-self-test"}, false}}) {
    SCOPED_TRACE(c.pass ? "passing" : "failing");
    if (!CSimulatorProcess::Available()) GTEST_SKIP() << "no simulator executable";
    auto sim = std::make_unique<CSimulatorProcess>(c.options);
    ASSERT_TRUE(sim->Running()) << "simulator did not start";
    ZtSession vi = 0;
    ASSERT_EQ(ztq3071_init(socketResource(sim->Port()).c_str(), 0, 0, &vi), kOk);
    ASSERT_EQ(ztq3071_timeOut(vi, 40000), kOk);
    int16_t result = -1;
    char message[256];
    EXPECT_EQ(ztq3071_self_test(vi, &result, message), kOk);
    EXPECT_EQ(result == 0, c.pass);
    EXPECT_STREQ(message, c.pass ? "Self test passed" : "Self test failed");
    ztq3071_close(vi);
  }
}

// Fault caught: a time-out not reported as VISA's 0xBFFF0015, or a session
// that stays out of step after the device clear.
TEST(DriverSim, TimeOutOnASlowInstrument) {
  OPEN_LIVE(live, "--latency", "400");
  ZtSession vi = live.vi;
  ASSERT_EQ(ztq3071_cmdInt(vi, "SENS:SWE:POIN", 1234), kOk);
  ASSERT_EQ(ztq3071_timeOut(vi, 50), kOk);
  int32_t v = 0;
  EXPECT_EQ(ztq3071_cmdInt32_Q(vi, "SENS:SWE:POIN?", &v), kTimeout);
  // Let the late answer arrive, drop it, and carry on with a patient time-out.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(ztq3071_dcl(vi), kOk);
  ASSERT_EQ(ztq3071_timeOut(vi, 5000), kOk);
  EXPECT_EQ(queryInt(vi, "SENS:SWE:POIN?"), 1234);
}

// Fault caught: a hang or crash when the instrument goes away mid-session,
// or an error reported as success.
TEST(DriverSim, InstrumentGoneMidSession) {
  OPEN_LIVE(live);
  ZtSession vi = live.vi;
  ASSERT_EQ(ztq3071_timeOut(vi, 2000), kOk);
  ASSERT_NO_FATAL_FAILURE(acquire(vi, 1000));
  live.sim->Kill();
  int32_t v = 0;
  EXPECT_LT(ztq3071_cmdInt32_Q(vi, "SENS:SWE:POIN?", &v), 0);
  std::vector<int16_t> buf(1000);
  EXPECT_LT(ztq3071_fetc_Q(vi, 1, 1000, buf.data()), 0);
  EXPECT_LT(ztq3071_cmd(vi, "INIT"), 0);
  EXPECT_EQ(ztq3071_close(live.vi), kOk);
  live.vi = 0;
}

// Fault caught: a connection dropped by the instrument reported as success.
// Each call either reports the loss or, when the connection was found gone
// before it sent anything, runs on a new one and gets a true answer.
TEST(DriverSim, ConnectionDroppedByTheInstrument) {
  OPEN_LIVE(live, "--drop-after", "4");
  ZtSession vi = live.vi;
  ASSERT_EQ(ztq3071_timeOut(vi, 2000), kOk);
  for (int i = 0; i < 12; ++i) {
    int32_t v = 0;
    const ZtStatus st = ztq3071_cmdInt32_Q(vi, "SENS:SWE:POIN?", &v);
    if (st == kOk) EXPECT_EQ(v, 1) << "call " << i;
    else EXPECT_EQ(st, static_cast<ZtStatus>(0xBFFF00A6)) << "call " << i;
  }
}

}  // namespace
