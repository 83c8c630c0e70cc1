// The driver against a scripted fake instrument: the SCPI it sends, and how it
// reads well-formed and malformed answers. Every malformed case is followed by
// a normal query, so a driver that loses its place in the stream fails too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "instruments.h"
#include "ztq3071.h"

namespace {

constexpr ZtStatus kOk = 0;
constexpr ZtStatus kInvObject = static_cast<ZtStatus>(0xBFFF000E);
constexpr ZtStatus kInvParameter = static_cast<ZtStatus>(0xBFFF0078);
constexpr ZtStatus kConnLost = static_cast<ZtStatus>(0xBFFF00A6);
constexpr ZtStatus kFailId = static_cast<ZtStatus>(0xBFFC0011);
constexpr int16_t kGuard = 0x5A5A;

// IEEE 488.2 definite-length block of big-endian 16-bit readings, with its line feed.
std::string block(const std::vector<int16_t>& readings) {
  std::string data;
  for (int16_t r : readings) {
    data.push_back(static_cast<char>((static_cast<uint16_t>(r) >> 8) & 0xFF));
    data.push_back(static_cast<char>(static_cast<uint16_t>(r) & 0xFF));
  }
  std::string count = std::to_string(data.size());
  return "#" + std::to_string(count.size()) + count + data + "\n";
}

std::string asciiList(const std::vector<int16_t>& readings) {
  std::string out;
  for (size_t i = 0; i < readings.size(); ++i) out += (i ? "," : "") + std::to_string(readings[i]);
  return out + "\n";
}

std::vector<int16_t> ramp(size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i * 37 - 300);
  return v;
}

class FakeSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ztq3071_init(fake.resource().c_str(), 0, 0, &vi), kOk);
    ASSERT_EQ(ztq3071_timeOut(vi, 3000), kOk);
    expectInStep();  // the *CLS of init has arrived
    fake.clearReceived();
  }
  void TearDown() override {
    if (vi) ztq3071_close(vi);
  }
  // The stream is still in step: a plain query gets its own answer.
  void expectInStep() {
    int16_t complete = 0;
    EXPECT_EQ(ztq3071_opc_Q(vi, &complete), kOk);
    EXPECT_EQ(complete, 1);
  }
  std::string lastSent() {
    auto lines = fake.received();
    return lines.empty() ? std::string() : lines.back();
  }

  FakeInstrument fake;
  ZtSession vi = 0;
};

// Fault caught: wrong command text, number formats that are not %d / %.15g,
// a doubled line feed after a message that already ends with one.
TEST_F(FakeSession, SendsTheScpiOfTheContract) {
  struct Case {
    const char* name;
    std::function<ZtStatus(ZtSession)> call;
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases = {
      {"cmd", [](ZtSession v) { return ztq3071_cmd(v, "OUTP:EXT ON"); }, {"OUTP:EXT ON"}},
      {"cmdInt", [](ZtSession v) { return ztq3071_cmdInt(v, "SENS:SWE:OFFS:POIN", -7); },
       {"SENS:SWE:OFFS:POIN -7"}},
      {"cmdReal small", [](ZtSession v) { return ztq3071_cmdReal(v, "TRIG:TIM1", 5e-08); },
       {"TRIG:TIM1 5e-08"}},
      {"cmdReal 15 digits", [](ZtSession v) { return ztq3071_cmdReal(v, "ARM:LEV1:POS", 1.02241848); },
       {"ARM:LEV1:POS 1.02241848"}},
      {"cmdReal tenth", [](ZtSession v) { return ztq3071_cmdReal(v, "ARM:DEL", 0.1); }, {"ARM:DEL 0.1"}},
      {"reset", ztq3071_reset, {"*RST;*CLS"}},
      {"initImm", ztq3071_initImm, {"INIT"}},
      {"trigStarImm", ztq3071_trigStarImm, {"TRIG:IMM"}},
      {"armStarImm", ztq3071_armStarImm, {"ARM:IMM"}},
      {"abor", ztq3071_abor, {"ABOR"}},
      {"calZero", [](ZtSession v) { return ztq3071_calZero(v, 2, 1000, 5e-08, 1); },
       {"CAL2:ZERO 1000,5e-08,ONE"}},
      {"battery on", [](ZtSession v) { return ztq3071_memBattStat(v, 1); }, {"MEM:BATT ON"}},
      {"battery off", [](ZtSession v) { return ztq3071_memBattStat(v, 0); }, {"MEM:BATT OFF"}},
      {"disableHighSpeed", [](ZtSession v) { return ztq3071_disableHighSpeed(v, 2); },
       {"DIAG:HSP:DIS 2"}},
      {"message ending in LF",
       [](ZtSession v) { return ztq3071_cmd(v, "FORM PACK; DIAG:FETC3? 0,3\n"); },
       {"FORM PACK; DIAG:FETC3? 0,3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clearReceived();
    EXPECT_EQ(c.call(vi), kOk);
    expectInStep();
    auto lines = fake.received();
    ASSERT_EQ(lines.size(), c.sent.size() + 1);  // plus the *OPC? of expectInStep
    for (size_t i = 0; i < c.sent.size(); ++i) EXPECT_EQ(lines[i], c.sent[i]);
  }
}

// Fault caught: garbage taken as a value, out-of-range values wrapped, a block
// answer to a numeric query leaving its bytes in the stream.
TEST_F(FakeSession, NumericAnswersParseOrAreRefused) {
  struct Case {
    std::string answer;
    ZtStatus status;
    double value;
  };
  const std::vector<Case> ints = {
      {"42\n", kOk, 42},       {"+1.6E+01\n", kOk, 16},      {" -3 \r\n", kOk, -3},
      {"12abc\n", ZTQ3071_BAD_ANSWER, 0}, {"\n", ZTQ3071_BAD_ANSWER, 0},
      {"99999999999\n", ZTQ3071_BAD_ANSWER, 0}, {"#15hello\n", ZTQ3071_BAD_ANSWER, 0},
      {"1,2\n", ZTQ3071_BAD_ANSWER, 0},        {"+-5\n", ZTQ3071_BAD_ANSWER, 0},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(c.answer);
    fake.answer("SENS:SWE:POIN?", c.answer);
    int32_t v = -99;
    EXPECT_EQ(ztq3071_cmdInt32_Q(vi, "SENS:SWE:POIN?", &v), c.status);
    if (c.status == kOk) {
      EXPECT_EQ(v, c.value);
    } else {
      EXPECT_EQ(v, -99);  // no garbage value
    }
    expectInStep();
  }
  const std::vector<Case> reals = {
      {"+1.02350000E+00\n", kOk, 1.0235}, {"5e-08\n", kOk, 5e-08},
      {"nan\n", ZTQ3071_BAD_ANSWER, 0},   {"1,5\n", ZTQ3071_BAD_ANSWER, 0},
      {"ON\n", ZTQ3071_BAD_ANSWER, 0},
  };
  for (const auto& c : reals) {
    SCOPED_TRACE(c.answer);
    fake.answer("ARM:DEL?", c.answer);
    double v = -99;
    EXPECT_EQ(ztq3071_cmdReal64_Q(vi, "ARM:DEL?", &v), c.status);
    if (c.status == kOk) {
      EXPECT_DOUBLE_EQ(v, c.value);
    }
    expectInStep();
  }
  // 16-bit and 0/1 outputs refuse what does not fit.
  fake.answer("*STB?", "70000\n");
  int16_t stb = 0;
  EXPECT_EQ(ztq3071_readStatusByte_Q(vi, &stb), ZTQ3071_BAD_ANSWER);
  fake.answer("MEM:BATT?", "2\n");
  EXPECT_EQ(ztq3071_memBattStat_Q(vi, &stb), ZTQ3071_BAD_ANSWER);
  fake.answer("MEM:BATT?", "1\n");
  EXPECT_EQ(ztq3071_memBattStat_Q(vi, &stb), kOk);
  EXPECT_EQ(stb, 1);
  fake.answer("CALC1:MAXM?", "0.5,1e-06,-0.25\n");
  double mx = 0, mxt = 0, mn = 0, mnt = 0;
  EXPECT_EQ(ztq3071_maxMin(vi, 1, &mx, &mxt, &mn, &mnt), ZTQ3071_BAD_ANSWER);
  fake.answer("CALC1:MAXM?", "0.5,1e-06,-0.25,2e-06\n");
  EXPECT_EQ(ztq3071_maxMin(vi, 1, &mx, &mxt, &mn, &mnt), kOk);
  EXPECT_DOUBLE_EQ(mx, 0.5);
  EXPECT_DOUBLE_EQ(mxt, 1e-06);
  EXPECT_DOUBLE_EQ(mn, -0.25);
  EXPECT_DOUBLE_EQ(mnt, 2e-06);
}

// Fault caught: writing past the caller's count when the block is longer,
// stale data where readings are missing, binary line feeds ending the read,
// a malformed header taken as data.
TEST_F(FakeSession, FetchReadsBlocksWithinTheCallersCount) {
  const auto six = ramp(6);
  std::string lfData = block({0x0A0A, 0x0A0A});
  std::string thousand = "#41000" + std::string(1000, '\x01') + "\n";
  struct Case {
    const char* name;
    std::string answer;
    int32_t count;
    ZtStatus status;
    std::vector<int16_t> expect;
  };
  const std::vector<Case> cases = {
      {"exact", block({1, -2, 0x7FFF, -32768}), 4, kOk, {1, -2, 0x7FFF, -32768}},
      {"longer than the count", block(six), 4, kOk, {six[0], six[1], six[2], six[3]}},
      {"header claims far more", thousand, 2, kOk, {0x0101, 0x0101}},
      {"line feeds in the data", lfData, 2, kOk, {0x0A0A, 0x0A0A}},
      {"shorter than the count", block({7, 8}), 4, ZTQ3071_SHORT_FETCH, {7, 8, 0, 0}},
      {"empty block", "#10\n", 2, ZTQ3071_SHORT_FETCH, {0, 0}},
      {"indefinite block", std::string("#0\x01\x02\x03\x04\n", 7), 2, kOk, {0x0102, 0x0304}},
      {"odd byte count", "#13abc\n", 1, ZTQ3071_BAD_ANSWER, {0x6162}},
      {"text instead of a block", "1,2\n", 2, ZTQ3071_BAD_ANSWER, {0, 0}},
      {"header digits not digits", "#3x12\n", 2, ZTQ3071_BAD_ANSWER, {kGuard, kGuard}},
      {"header cut by its line feed", "#31\n", 2, ZTQ3071_BAD_ANSWER, {kGuard, kGuard}},
  };
  for (size_t chunk : {size_t{0}, size_t{3}}) {
    fake.chunked(chunk);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (chunk ? " (in pieces)" : ""));
      fake.answer("FORM PACK;:FETC2?", c.answer);
      std::vector<int16_t> buf(static_cast<size_t>(c.count) + 8, kGuard);
      EXPECT_EQ(ztq3071_fetc_Q(vi, 2, c.count, buf.data()), c.status);
      EXPECT_EQ(std::vector<int16_t>(buf.begin(), buf.begin() + c.count), c.expect);
      for (size_t i = static_cast<size_t>(c.count); i < buf.size(); ++i) ASSERT_EQ(buf[i], kGuard);
      expectInStep();
    }
  }
}

// Fault caught: a short recover reported as success, or delivered counting
// readings the caller never got.
TEST_F(FakeSession, RecoverReportsShortCounts) {
  fake.answer("FORM PACK;:FETC1:REC?", block({10, 20, 30}));
  struct Case {
    int32_t count;
    ZtStatus status;
    int32_t delivered;
  };
  for (const Case& c : {Case{5, ZTQ3071_SHORT_RECOVER, 3}, Case{3, kOk, 3}, Case{2, kOk, 2}}) {
    SCOPED_TRACE(c.count);
    std::vector<int16_t> buf(static_cast<size_t>(c.count), kGuard);
    int32_t delivered = -1;
    EXPECT_EQ(ztq3071_recover_Q(vi, 1, c.count, buf.data(), &delivered), c.status);
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(buf[0], 10);
    EXPECT_EQ(lastSent(), "FORM PACK;:FETC1:REC?");
  }
}

// Fault caught: a block answer cut by a line feed in its data or left half
// read; an unterminated or overrun text buffer; words past the maximum count.
TEST_F(FakeSession, StringAndWordAnswers) {
  std::string data(2048, '\n');
  data[0] = 'A';
  fake.answer("FETC1:REC?", "#42048" + data + "\n");
  char text[40];
  std::memset(text, 'Z', sizeof text);
  EXPECT_EQ(ztq3071_cmdString_Q(vi, "FETC1:REC?", 15, text), kOk);
  EXPECT_EQ(std::string(text), "#42048A" + std::string(8, '\n'));
  EXPECT_EQ(text[16], 'Z');
  expectInStep();

  struct Case {
    std::string answer;
    int32_t max;
    std::string expect;
  };
  const std::vector<Case> strings = {
      {"TTLT3\n", 31, "TTLT3"},      {"TIMER\n", 3, "TIM"},  {"\"EXT\"\r\n", 31, "\"EXT\""},
      {"ANYTHING\n", 0, ""},        {"\n", 31, ""},         {"#H1F\n", 31, "#H1F"},
      {"#15hello\n", 4, "#15h"},    {"#15hello\n", 2, "#1"},
      // A lone "#" or an empty answer into a one-byte buffer: the terminator only.
      {"#\n", 0, ""},                {"#\n", 1, "#"},        {"#H\n", 0, ""},
      {"#15hello\n", 0, ""},         {"A\n", 0, ""},
  };
  for (const auto& c : strings) {
    SCOPED_TRACE(c.answer);
    fake.answer("TRIG:SOUR?", c.answer);
    std::memset(text, 'Z', sizeof text);
    EXPECT_EQ(ztq3071_cmdString_Q(vi, "TRIG:SOUR?", c.max, text), kOk);
    EXPECT_EQ(std::string(text), c.expect);
    EXPECT_EQ(text[c.max + 1], 'Z');
    expectInStep();
  }

  struct Words {
    std::string answer;
    ZtStatus status;
    std::vector<int16_t> expect;
  };
  const std::vector<Words> words = {
      {"1,2,65535,-1\n", kOk, {1, 2, -1, -1}},
      {block({1, 2, 3, 4, 5, 6, 7, 8}), kOk, {1, 2, 3, 4, 5, 6}},
      {"1,2,3,4,5,6,7\n", kOk, {1, 2, 3, 4, 5, 6}},
      {"\n", kOk, {}},
      {"1,x\n", ZTQ3071_BAD_ANSWER, {}},
      {"70000\n", ZTQ3071_BAD_ANSWER, {}},
  };
  const char* query = "FORM PACK; DIAG:FETC3? 0,3\n";
  for (const auto& w : words) {
    SCOPED_TRACE(w.answer);
    fake.answer("FORM PACK; DIAG:FETC3? 0,3", w.answer);
    std::vector<int16_t> buf(6 + 4, kGuard);
    int32_t count = -1;
    EXPECT_EQ(ztq3071_cmdInt16Arr_Q(vi, query, 6, buf.data(), &count), w.status);
    if (w.status == kOk) {
      ASSERT_EQ(count, static_cast<int32_t>(w.expect.size()));
      EXPECT_EQ(std::vector<int16_t>(buf.begin(), buf.begin() + count), w.expect);
    }
    for (size_t i = 6; i < buf.size(); ++i) ASSERT_EQ(buf[i], kGuard);
    expectInStep();
  }
}


// Fault caught: a block cut short by a time-out leaving its bytes in the
// caller's buffer without a terminator.
TEST_F(FakeSession, FailedStringQueryLeavesAnEmptyText) {
  ASSERT_EQ(ztq3071_timeOut(vi, 300), kOk);
  fake.answer("TRIG:SOUR?", "#15he");  // three data bytes never come
  char text[16];
  std::memset(text, 'Z', sizeof text);
  EXPECT_EQ(ztq3071_cmdString_Q(vi, "TRIG:SOUR?", 15, text), static_cast<ZtStatus>(0xBFFF0015));
  EXPECT_EQ(text[0], '\0');
}
// Fault caught: quotes left in the message, doubled quotes not undone, a long
// message overrunning the 256-character buffer, garbage read as a code.
TEST_F(FakeSession, ErrorQueryAndSelfTestMessages) {
  struct Case {
    std::string answer;
    ZtStatus status;
    int32_t code;
    std::string message;
  };
  const std::string longText(400, 'x');
  const std::vector<Case> cases = {
      {"-113,\"Undefined header\"\n", kOk, -113, "Undefined header"},
      {"+0,\"No error\"\n", kOk, 0, "No error"},
      {"-222,\"Data \"\"out\"\" of range\"\n", kOk, -222, "Data \"out\" of range"},
      {"-350\n", kOk, -350, ""},
      {"-100,\"" + longText + "\"\n", kOk, -100, std::string(255, 'x')},
      {"garbage\n", ZTQ3071_BAD_ANSWER, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.substr(0, 40));
    fake.answer("SYST:ERR?", c.answer);
    char message[260];
    std::memset(message, 'Z', sizeof message);
    int32_t code = -1;
    EXPECT_EQ(ztq3071_error_query(vi, &code, message), c.status);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(std::string(message), c.message);
    EXPECT_EQ(message[256], 'Z');
    expectInStep();
  }
  struct Test {
    std::string answer;
    ZtStatus status;
    int16_t result;
    std::string message;
  };
  for (const Test& t : {Test{"0\n", kOk, 0, "Self test passed"}, Test{"+5\n", kOk, 5, "Self test failed"},
                        Test{"FAIL\n", ZTQ3071_BAD_ANSWER, -1, ""}}) {
    SCOPED_TRACE(t.answer);
    fake.answer("*TST?", t.answer);
    char message[256];
    int16_t result = -1;
    EXPECT_EQ(ztq3071_self_test(vi, &result, message), t.status);
    EXPECT_EQ(result, t.result);
    EXPECT_EQ(std::string(message), t.message);
  }
}

// Fault caught: error bits other than 0x3C treated as errors (or missed), the
// check run while detection is off, the short-recover status hidden by it.
TEST_F(FakeSession, ErrorDetectionReadsTheEventStatus) {
  // The power-on bit (128) is no error, but it means the instrument restarted
  // behind a connection that held (a gateway in between): the driver's read
  // cleared the register, so the driver keeps it for ztq3071_reopened_Q.
  struct Case {
    std::string esr;
    ZtStatus status;
    int16_t restarted;
  };
  ASSERT_EQ(ztq3071_errorQueryDetect(vi, 1), kOk);
  for (const Case& c : {Case{"32\n", ZTQ3071_ERROR_QUEUED, 0}, Case{"4\n", ZTQ3071_ERROR_QUEUED, 0},
                        Case{"16\n", ZTQ3071_ERROR_QUEUED, 0}, Case{"8\n", ZTQ3071_ERROR_QUEUED, 0},
                        Case{"1\n", kOk, 0}, Case{"128\n", kOk, 1}, Case{"160\n", ZTQ3071_ERROR_QUEUED, 1},
                        Case{"0\n", kOk, 0}}) {
    SCOPED_TRACE(c.esr);
    fake.answer("*ESR?", c.esr);
    fake.clearReceived();
    EXPECT_EQ(ztq3071_cmd(vi, "INP1 ON"), c.status);
    EXPECT_EQ(fake.waitFor(2), (std::vector<std::string>{"INP1 ON", "*ESR?"}));
    int16_t restarted = -1;
    EXPECT_EQ(ztq3071_reopened_Q(vi, &restarted), kOk);
    EXPECT_EQ(restarted, c.restarted);
  }
  // The error query reads the queue itself and sends no *ESR?.
  fake.answer("*ESR?", "32\n");
  fake.answer("SYST:ERR?", "0,\"No error\"\n");
  fake.clearReceived();
  char message[256];
  int32_t code = -1;
  EXPECT_EQ(ztq3071_error_query(vi, &code, message), kOk);
  EXPECT_EQ(fake.received(), std::vector<std::string>{"SYST:ERR?"});
  // A short recover keeps its own status: the program retries on it.
  fake.answer("FORM PACK;:FETC1:REC?", block({1}));
  int16_t buf[4];
  int32_t delivered = 0;
  EXPECT_EQ(ztq3071_recover_Q(vi, 1, 4, buf, &delivered), ZTQ3071_SHORT_RECOVER);
  // Off again: no *ESR? follows.
  ASSERT_EQ(ztq3071_errorQueryDetect(vi, 0), kOk);
  fake.clearReceived();
  EXPECT_EQ(ztq3071_cmd(vi, "INP1 ON"), kOk);
  expectInStep();
  EXPECT_EQ(fake.waitFor(2), (std::vector<std::string>{"INP1 ON", "*OPC?"}));
}

// Fault caught: a wrong result band, the first difference off by one, the
// comparison readings not taken from the first difference, the queries sent in
// the wrong order, or a result claimed without both paths read.
TEST_F(FakeSession, FetchCheckComparesTheTwoPaths) {
  const auto base = ramp(20);
  auto changed = [&](std::vector<size_t> at) {
    auto v = base;
    for (size_t i : at) v[i] = static_cast<int16_t>(v[i] + 1);
    return v;
  };
  struct Case {
    const char* name;
    int16_t code;
    int32_t count;
    std::string hsp;
    std::string fast;
    std::string scpi;
    int32_t result;
    int32_t bad;
    std::vector<int16_t> compare;  // expected start of the comparison buffer
  };
  const auto one = changed({4});
  const auto two = changed({4, 8});
  const auto late = changed({17});
  const std::vector<Case> cases = {
      {"equal", 1, 20, "0\n", block(base), asciiList(base), 0, 0, {}},
      {"one difference", 1, 20, "0\n", block(base), asciiList(one), -2000000 + 5, 1, {one[4], one[5]}},
      {"two differences", 1, 20, "0\n", block(base), asciiList(two), -3000000 + 5, 2,
       {two[4], two[5], two[6], two[7], two[8]}},
      {"difference near the end", 1, 20, "0\n", block(base), asciiList(late), -2000000 + 18, 1,
       {late[17], late[18], late[19], 0, 0}},
      {"count below 16", 1, 15, "0\n", block(base), asciiList(base), -5, 0, {}},
      {"fast path disabled", 1, 20, "4096\n", block(base), asciiList(base), -6, 0, {}},
      {"text path garbage", 1, 20, "0\n", block(base), "1,2,zz\n", -8, 0, {}},
      {"fast path short", 1, 20, "0\n", block(ramp(10)), asciiList(base), -8, 0, {}},
      {"SCPI path first", 4 | 1, 20, "0\n", block(base), asciiList(one), -2000000 + 5, 1, {one[4]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.answer("DIAG:HSP?", c.hsp);
    fake.answer("FORM PACK;:FETC1?", c.fast);
    fake.answer("FORM ASC;:FETC1?", c.scpi);
    fake.clearReceived();
    std::vector<int16_t> readings(static_cast<size_t>(c.count) + 4, kGuard);
    int16_t compare[16 + 4];
    std::fill(std::begin(compare), std::end(compare), kGuard);
    int32_t result = 99, bad = 99;
    EXPECT_EQ(ztq3071_fetcCheck_Q(vi, c.code, &result, &bad, c.count, readings.data(), compare), kOk);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(bad, c.bad);
    for (size_t i = 0; i < c.compare.size(); ++i) EXPECT_EQ(compare[i], c.compare[i]) << i;
    for (size_t i = 16; i < 20; ++i) ASSERT_EQ(compare[i], kGuard);
    for (size_t i = static_cast<size_t>(c.count); i < readings.size(); ++i)
      ASSERT_EQ(readings[i], kGuard);
    if (c.result == 0 || c.result < -100) {  // the fast path's readings go to the caller
      EXPECT_EQ(std::vector<int16_t>(readings.begin(), readings.begin() + c.count), base);
    }
    expectInStep();
    auto sent = fake.received();
    ASSERT_FALSE(sent.empty());
    sent.pop_back();  // the *OPC? of expectInStep
    if (c.result == -5) {
      EXPECT_TRUE(sent.empty());
    } else if (c.result == -6) {
      EXPECT_EQ(sent, std::vector<std::string>{"DIAG:HSP?"});
    } else if (c.code & 4) {
      EXPECT_EQ(sent, (std::vector<std::string>{"DIAG:HSP?", "FORM ASC;:FETC1?", "FORM PACK;:FETC1?",
                                                "FORM PACK"}));
    } else {
      EXPECT_EQ(sent, (std::vector<std::string>{"DIAG:HSP?", "FORM PACK;:FETC1?", "FORM ASC;:FETC1?",
                                                "FORM PACK"}));
    }
  }
}

// Fault caught: a lost connection mid-block reported as success or left hanging.
TEST_F(FakeSession, ConnectionLostInsideABlock) {
  fake.answer("FORM PACK;:FETC1?", "#41000" + std::string(100, '\x02'));
  fake.hangupOn("FORM PACK;:FETC1?");
  std::vector<int16_t> buf(500, kGuard);
  ZtStatus st = ztq3071_fetc_Q(vi, 1, 500, buf.data());
  EXPECT_EQ(st, kConnLost);
  int32_t v = 0;
  EXPECT_LT(ztq3071_cmdInt32_Q(vi, "SENS:SWE:POIN?", &v), 0);
  EXPECT_EQ(ztq3071_close(vi), kOk);
  vi = 0;
}

// Fault caught: a foreign instrument accepted, a session left open (or its
// handle handed out) after a refused init, *RST or *CLS missing.
TEST(DriverInit, IdentityResetAndRefusals) {
  FakeInstrument fake;
  ZtSession vi = 77;
  ASSERT_EQ(ztq3071_init(fake.resource().c_str(), 1, 1, &vi), kOk);
  EXPECT_NE(vi, 0u);
  EXPECT_EQ(fake.waitFor(3), (std::vector<std::string>{"*IDN?", "*RST", "*CLS"}));
  EXPECT_EQ(ztq3071_close(vi), kOk);

  fake.answer("*IDN?", "OTHER MAKER,X1,0,1\n");
  vi = 77;
  EXPECT_EQ(ztq3071_init(fake.resource().c_str(), 1, 0, &vi), kFailId);
  EXPECT_EQ(vi, 0u);
  // Without the identity query the same instrument is taken.
  ASSERT_EQ(ztq3071_init(fake.resource().c_str(), 0, 0, &vi), kOk);
  EXPECT_EQ(ztq3071_close(vi), kOk);

  vi = 77;
  EXPECT_LT(ztq3071_init("TCPIP0::127.0.0.1::1::SOCKET", 0, 0, &vi), 0);
  EXPECT_EQ(vi, 0u);
  EXPECT_LT(ztq3071_init("NOT A RESOURCE", 0, 0, &vi), 0);
  EXPECT_EQ(vi, 0u);
  EXPECT_EQ(ztq3071_init(nullptr, 0, 0, &vi), kInvParameter);
}

// Fault caught: a crash or a VISA call on a handle the driver never gave out
// (or already closed), null outputs written through.
TEST(DriverHandles, UnknownHandlesAndNullArguments) {
  FakeInstrument fake;
  ZtSession closed = 0;
  ASSERT_EQ(ztq3071_init(fake.resource().c_str(), 0, 0, &closed), kOk);
  ASSERT_EQ(ztq3071_close(closed), kOk);

  int16_t i16 = 0;
  int32_t i32 = 0, i32b = 0;
  double d = 0;
  char text[256];
  int16_t buf[32];
  using Call = std::function<ZtStatus(ZtSession)>;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"close", ztq3071_close},
      {"reset", ztq3071_reset},
      {"reopened_Q", [&](ZtSession v) { return ztq3071_reopened_Q(v, &i16); }},
      {"dcl", ztq3071_dcl},
      {"timeOut", [](ZtSession v) { return ztq3071_timeOut(v, 1000); }},
      {"errorQueryDetect", [](ZtSession v) { return ztq3071_errorQueryDetect(v, 1); }},
      {"self_test", [&](ZtSession v) { return ztq3071_self_test(v, &i16, text); }},
      {"error_query", [&](ZtSession v) { return ztq3071_error_query(v, &i32, text); }},
      {"opc_Q", [&](ZtSession v) { return ztq3071_opc_Q(v, &i16); }},
      {"readStatusByte_Q", [&](ZtSession v) { return ztq3071_readStatusByte_Q(v, &i16); }},
      {"operCond_Q", [&](ZtSession v) { return ztq3071_operCond_Q(v, &i32); }},
      {"quesEvent_Q", [&](ZtSession v) { return ztq3071_quesEvent_Q(v, &i32); }},
      {"quesCond_Q", [&](ZtSession v) { return ztq3071_quesCond_Q(v, &i32); }},
      {"cmd", [](ZtSession v) { return ztq3071_cmd(v, "*CLS"); }},
      {"cmdInt", [](ZtSession v) { return ztq3071_cmdInt(v, "ARM:COUN", 1); }},
      {"cmdReal", [](ZtSession v) { return ztq3071_cmdReal(v, "ARM:DEL", 0.0); }},
      {"cmdInt32_Q", [&](ZtSession v) { return ztq3071_cmdInt32_Q(v, "ARM:COUN?", &i32); }},
      {"cmdReal64_Q", [&](ZtSession v) { return ztq3071_cmdReal64_Q(v, "ARM:DEL?", &d); }},
      {"cmdString_Q", [&](ZtSession v) { return ztq3071_cmdString_Q(v, "*IDN?", 100, text); }},
      {"cmdInt16Arr_Q", [&](ZtSession v) { return ztq3071_cmdInt16Arr_Q(v, "X?", 6, buf, &i32); }},
      {"fetc_Q", [&](ZtSession v) { return ztq3071_fetc_Q(v, 1, 16, buf); }},
      {"fetcCheck_Q", [&](ZtSession v) { return ztq3071_fetcCheck_Q(v, 1, &i32, &i32b, 16, buf, buf + 16); }},
      {"fetcCheck_Q small", [&](ZtSession v) { return ztq3071_fetcCheck_Q(v, 1, &i32, &i32b, 4, buf, buf + 16); }},
      {"recover_Q", [&](ZtSession v) { return ztq3071_recover_Q(v, 1, 16, buf, &i32); }},
      {"initImm", ztq3071_initImm},
      {"trigStarImm", ztq3071_trigStarImm},
      {"armStarImm", ztq3071_armStarImm},
      {"abor", ztq3071_abor},
      {"calZero", [](ZtSession v) { return ztq3071_calZero(v, 1, 100, 1e-6, 1); }},
      {"memBattStat", [](ZtSession v) { return ztq3071_memBattStat(v, 1); }},
      {"memBattStat_Q", [&](ZtSession v) { return ztq3071_memBattStat_Q(v, &i16); }},
      {"disableHighSpeed", [](ZtSession v) { return ztq3071_disableHighSpeed(v, 0); }},
      {"HighSpeedStatus", [&](ZtSession v) { return ztq3071_HighSpeedStatus(v, &i32); }},
      {"A24", [&](ZtSession v) { return ztq3071_A24(v, &i32); }},
      {"2210time", [&](ZtSession v) { return ztq3071_2210time(v, &d); }},
      {"maxMin", [&](ZtSession v) { return ztq3071_maxMin(v, 1, &d, &d, &d, &d); }},
  };
  for (ZtSession bad : {ZtSession{0}, ZtSession{0xFFFFFFFFu}, closed}) {
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(std::string(name) + " on " + std::to_string(bad));
      EXPECT_EQ(call(bad), kInvObject);
    }
  }
  EXPECT_EQ(fake.waitFor(1), std::vector<std::string>{"*CLS"});  // of the init only

  // On a live session, null outputs and impossible arguments are refused
  // before anything is sent.
  ZtSession vi = 0;
  ASSERT_EQ(ztq3071_init(fake.resource().c_str(), 0, 0, &vi), kOk);
  fake.waitFor(2);
  fake.clearReceived();
  const std::vector<std::pair<const char*, Call>> refused = {
      {"cmd null", [](ZtSession v) { return ztq3071_cmd(v, nullptr); }},
      {"cmdReal nan", [](ZtSession v) { return ztq3071_cmdReal(v, "ARM:DEL", NAN); }},
      {"cmdInt32_Q null", [](ZtSession v) { return ztq3071_cmdInt32_Q(v, "ARM:COUN?", nullptr); }},
      {"cmdString_Q negative", [&](ZtSession v) { return ztq3071_cmdString_Q(v, "*IDN?", -1, text); }},
      {"cmdInt16Arr_Q null words", [&](ZtSession v) { return ztq3071_cmdInt16Arr_Q(v, "X?", 6, nullptr, &i32); }},
      {"fetc_Q channel 3", [&](ZtSession v) { return ztq3071_fetc_Q(v, 3, 16, buf); }},
      {"fetc_Q negative count", [&](ZtSession v) { return ztq3071_fetc_Q(v, 1, -1, buf); }},
      {"fetc_Q null buffer", [](ZtSession v) { return ztq3071_fetc_Q(v, 1, 16, nullptr); }},
      {"fetcCheck_Q channel 0", [&](ZtSession v) { return ztq3071_fetcCheck_Q(v, 8, &i32, &i32b, 16, buf, buf + 16); }},
      {"recover_Q null delivered", [&](ZtSession v) { return ztq3071_recover_Q(v, 1, 16, buf, nullptr); }},
      {"self_test null message", [&](ZtSession v) { return ztq3071_self_test(v, &i16, nullptr); }},
      {"timeOut negative", [](ZtSession v) { return ztq3071_timeOut(v, -5); }},
      {"maxMin null", [&](ZtSession v) { return ztq3071_maxMin(v, 1, &d, nullptr, &d, &d); }},
      {"reopened_Q null", [](ZtSession v) { return ztq3071_reopened_Q(v, nullptr); }},
  };
  for (const auto& [name, call] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(vi), kInvParameter);
  }
  int16_t complete = 0;
  EXPECT_EQ(ztq3071_opc_Q(vi, &complete), kOk);
  EXPECT_EQ(fake.received(), std::vector<std::string>{"*OPC?"});
  EXPECT_EQ(ztq3071_close(vi), kOk);
}

}  // namespace
