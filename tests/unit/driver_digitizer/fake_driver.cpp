/*
 * Serves fake ztq3071 driver functions that log their calls and answer from values a test sets in
 * advance. A test prepares the shared CFakeDriver through Fake(), the code under test obtains
 * function pointers by name from FakeResolve, and calls through them land in the f_ functions.
 * Nearly all of these pass through Record, which appends to the call log, runs a pending hook and
 * picks the status to return. Afterwards the test reads the log, for instance through Of. The
 * state is one global object, so settings and logged calls stay until something changes them.
 */
#include "fake_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

CFakeDriver g_fake;

// Fifteen significant digits keep binary rounding noise out of the log: 0.1 is logged as 0.1, not
// 0.10000000000000001, and 1e-6 as 1e-06.
std::string Real(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", v);
  return text;
}

// Records the call and runs the hook; returns the status it is made to fail with.
ZtStatus Record(const std::string& entry, const std::string& text) {
  // The separator is added even when text is empty, so a call without arguments is logged as
  // "ztq3071_dcl: ". Of depends on this exact form.
  std::string call = entry + ": " + text;
  g_fake.calls.push_back(call);
  if (g_fake.during) {
    // The hook is taken out and cleared before it runs, so it fires once, and a driver call made
    // inside it does not start it again. Such nested calls are logged after the current one.
    auto hook = std::move(g_fake.during);
    g_fake.during = nullptr;
    hook();
  }
  // The full call is tried before the bare entry name, so a test can fail "ztq3071_cmdInt: X 5"
  // with one status and other ztq3071_cmdInt calls with another. The lookup follows the hook, so a
  // hook can still make the current call fail.
  for (const std::string& key : {call, entry}) {
    auto it = g_fake.failures.find(key);
    if (it != g_fake.failures.end()) return it->second;
  }
  return 0;
}

std::string Join(std::initializer_list<std::string> parts) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : ",") + p;
  return text;
}

extern "C" {

ZtStatus f_self_test(ZtSession, int16_t* result, char* message) {
  // Result and message are read after Record, so a hook can change them for this same call. They
  // are written even when the status is a failure, and message must have room for 256 bytes.
  ZtStatus st = Record("ztq3071_self_test", "");
  *result = g_fake.selfTestResult;
  std::snprintf(message, 256, "%s", g_fake.selfTestMessage.c_str());
  return st;
}
ZtStatus f_readStatusByte_Q(ZtSession, int16_t* v) {
  *v = 0x40;
  return Record("ztq3071_readStatusByte_Q", "");
}
ZtStatus f_dcl(ZtSession) { return Record("ztq3071_dcl", ""); }
ZtStatus f_opc_Q(ZtSession, int16_t* v) {
  *v = 1;
  return Record("ztq3071_opc_Q", "");
}
ZtStatus f_reset(ZtSession) { return Record("ztq3071_reset", ""); }
// Hands out the queued errors oldest first, one per call, then reports code 0 once the queue is
// empty.
ZtStatus f_error_query(ZtSession, int32_t* code, char* message) {
  ZtStatus st = Record("ztq3071_error_query", "");
  // A failed query leaves the queue and both outputs untouched, so the error is still there for
  // the next query.
  if (st < 0) return st;
  if (g_fake.errors.empty()) {
    *code = 0;
    std::snprintf(message, 256, "No error");
  } else {
    *code = g_fake.errors.front().first;
    std::snprintf(message, 256, "%s", g_fake.errors.front().second.c_str());
    g_fake.errors.erase(g_fake.errors.begin());
  }
  return st;
}
ZtStatus f_close(ZtSession) { return Record("ztq3071_close", ""); }
ZtStatus f_fetc_Q(ZtSession, int16_t channel, int32_t count, int16_t* readings) {
  // Only the first reading is written; a null buffer or a count of zero is accepted.
  if (readings && count > 0) readings[0] = 7;
  return Record("ztq3071_fetc_Q", Join({std::to_string(channel), std::to_string(count)}));
}
ZtStatus f_fetcCheck_Q(ZtSession, int16_t code, int32_t* result, int32_t* bad, int32_t count, int16_t*,
                       int16_t*) {
  *result = -2000005;
  *bad = 1;
  return Record("ztq3071_fetcCheck_Q", Join({std::to_string(code), std::to_string(count)}));
}
// A negative g_fake.delivered means the full count: for count 1000, -1 reports 1000 and 400
// reports 400. The readings buffer is not filled.
ZtStatus f_recover_Q(ZtSession, int16_t channel, int32_t count, int16_t*, int32_t* delivered) {
  *delivered = g_fake.delivered < 0 ? count : g_fake.delivered;
  return Record("ztq3071_recover_Q", Join({std::to_string(channel), std::to_string(count)}));
}
ZtStatus f_cmdReal(ZtSession, const char* header, double v) {
  return Record("ztq3071_cmdReal", std::string(header) + " " + Real(v));
}
ZtStatus f_cmdReal64_Q(ZtSession, const char* query, double* v) {
  ZtStatus st = Record("ztq3071_cmdReal64_Q", query);
  // A query with no prepared answer yields 0.0 rather than a failure.
  auto it = g_fake.reals.find(query);
  *v = it == g_fake.reals.end() ? 0.0 : it->second;
  return st;
}
ZtStatus f_cmdInt(ZtSession, const char* header, int32_t v) {
  return Record("ztq3071_cmdInt", std::string(header) + " " + std::to_string(v));
}
ZtStatus f_cmdInt32_Q(ZtSession, const char* query, int32_t* v) {
  ZtStatus st = Record("ztq3071_cmdInt32_Q", query);
  auto it = g_fake.ints.find(query);
  *v = it == g_fake.ints.end() ? 0 : it->second;
  return st;
}
ZtStatus f_initImm(ZtSession) { return Record("ztq3071_initImm", ""); }
ZtStatus f_trigStarImm(ZtSession) { return Record("ztq3071_trigStarImm", ""); }
ZtStatus f_armStarImm(ZtSession) { return Record("ztq3071_armStarImm", ""); }
ZtStatus f_abor(ZtSession) { return Record("ztq3071_abor", ""); }
ZtStatus f_timeOut(ZtSession, int32_t ms) { return Record("ztq3071_timeOut", std::to_string(ms)); }
ZtStatus f_cmd(ZtSession, const char* command) { return Record("ztq3071_cmd", command); }
ZtStatus f_cmdString_Q(ZtSession, const char* query, int32_t maxLength, char* text) {
  // The length is part of the logged text, but the answer is looked up by the query alone.
  ZtStatus st = Record("ztq3071_cmdString_Q", query + (": " + std::to_string(maxLength)));
  auto it = g_fake.texts.find(query);
  std::string answer = it == g_fake.texts.end() ? "" : it->second;
  // A longer answer is cut to maxLength characters and the terminator follows them, so text needs
  // maxLength + 1 bytes.
  size_t n = std::min(answer.size(), static_cast<size_t>(maxLength));
  std::memcpy(text, answer.data(), n);
  text[n] = '\0';
  return st;
}
// Channel 1, 4096 points, period 1e-6 and mode 0 are logged as "1,4096,1e-06,0".
ZtStatus f_calZero(ZtSession, int16_t channel, int32_t points, double period, int16_t mode) {
  return Record("ztq3071_calZero", Join({std::to_string(channel), std::to_string(points), Real(period),
                                         std::to_string(mode)}));
}
ZtStatus f_operCond_Q(ZtSession, int32_t* v) {
  *v = 0x100;
  return Record("ztq3071_operCond_Q", "");
}
ZtStatus f_memBattStat_Q(ZtSession, int16_t* v) {
  ZtStatus st = Record("ztq3071_memBattStat_Q", "");
  *v = g_fake.battery;
  return st;
}
ZtStatus f_memBattStat(ZtSession, int16_t v) { return Record("ztq3071_memBattStat", std::to_string(v)); }
ZtStatus f_quesEvent_Q(ZtSession, int32_t* v) {
  *v = 0x200;
  return Record("ztq3071_quesEvent_Q", "");
}
ZtStatus f_quesCond_Q(ZtSession, int32_t* v) {
  *v = 0x300;
  return Record("ztq3071_quesCond_Q", "");
}
ZtStatus f_cmdInt16Arr_Q(ZtSession, const char* query, int32_t maxCount, int16_t* words, int32_t* count) {
  ZtStatus st = Record("ztq3071_cmdInt16Arr_Q", query + (": " + std::to_string(maxCount)));
  // At most maxCount words are copied, yet count reports how many were prepared: with 10 words and
  // maxCount 4, four are copied and count is 10.
  int32_t n = std::min<int32_t>(maxCount, static_cast<int32_t>(g_fake.words.size()));
  for (int32_t i = 0; i < n; ++i) words[i] = g_fake.words[static_cast<size_t>(i)];
  *count = static_cast<int32_t>(g_fake.words.size());
  return st;
}
ZtStatus f_disableHighSpeed(ZtSession, int32_t mode) {
  return Record("ztq3071_disableHighSpeed", std::to_string(mode));
}
ZtStatus f_HighSpeedStatus(ZtSession, int32_t* v) {
  ZtStatus st = Record("ztq3071_HighSpeedStatus", "");
  // On failure the output keeps whatever the caller had in it, unlike the queries that write
  // theirs regardless of status.
  if (st >= 0) *v = 0x16;
  return st;
}
ZtStatus f_A24(ZtSession, int32_t* v) {
  ZtStatus st = Record("ztq3071_A24", "");
  if (st >= 0) *v = 0x200000;
  return st;
}
ZtStatus f_2210time(ZtSession, double* v) {
  ZtStatus st = Record("ztq3071_2210time", "");
  if (st >= 0) *v = 0.125;
  return st;
}
ZtStatus f_maxMin(ZtSession, int16_t channel, double* max, double* maxT, double* min, double* minT) {
  *max = 0.5, *maxT = 1e-6, *min = -0.5, *minT = 2e-6;
  return Record("ztq3071_maxMin", std::to_string(channel));
}

// No instrument traffic: not recorded, so the traces show only what was sent.
ZtStatus f_reopened_Q(ZtSession, int16_t* v) {
  *v = g_fake.reopened;
  // Reading clears the flag, so one reopening is reported to a single poll.
  g_fake.reopened = 0;
  return 0;
}

}  // extern "C"

// The pointer is stored without its type, so whoever resolves it must cast back to the exact
// signature of the function.
struct Entry {
  const char* name;
  void* function;
};

// Builds the exported name and the f_ function from one token, so the two cannot drift apart. The
// f_ prefix also allows names that start with a digit, such as 2210time.
#define FAKE(name) {"ztq3071_" #name, reinterpret_cast<void*>(&f_##name)}
const Entry kEntries[] = {
    FAKE(self_test),     FAKE(readStatusByte_Q), FAKE(dcl),           FAKE(opc_Q),
    FAKE(reset),         FAKE(error_query),      FAKE(close),         FAKE(fetc_Q),
    FAKE(fetcCheck_Q),   FAKE(recover_Q),        FAKE(cmdReal),       FAKE(cmdReal64_Q),
    FAKE(cmdInt),        FAKE(cmdInt32_Q),       FAKE(initImm),       FAKE(trigStarImm),
    FAKE(armStarImm),    FAKE(abor),             FAKE(timeOut),       FAKE(cmd),
    FAKE(cmdString_Q),   FAKE(calZero),          FAKE(operCond_Q),    FAKE(memBattStat_Q),
    FAKE(memBattStat),   FAKE(quesEvent_Q),      FAKE(quesCond_Q),    FAKE(cmdInt16Arr_Q),
    FAKE(disableHighSpeed), FAKE(HighSpeedStatus), FAKE(A24),         FAKE(2210time),
    FAKE(maxMin),        FAKE(reopened_Q),
};
#undef FAKE

}  // namespace

CFakeDriver& Fake() { return g_fake; }

void* FakeResolve(HMODULE, const char* name) {
  // Logged before the search, so names that resolve to null appear in lookups too.
  g_fake.lookups.push_back(name);
  // Checked ahead of the table, which lets a test withhold an entry that is implemented here.
  if (std::find(g_fake.missing.begin(), g_fake.missing.end(), name) != g_fake.missing.end()) return nullptr;
  for (const Entry& e : kEntries)
    if (std::strcmp(e.name, name) == 0) return e.function;
  return nullptr;
}

// Returns the argument texts of one entry in call order. Matching includes the ": " separator, so
// "ztq3071_cmd" does not pick up "ztq3071_cmdReal" calls. Calls without arguments give empty
// strings, so the size of the result is still the number of calls.
std::vector<std::string> CFakeDriver::Of(const std::string& entry) const {
  std::vector<std::string> of;
  for (const std::string& c : calls)
    if (c.compare(0, entry.size() + 2, entry + ": ") == 0) of.push_back(c.substr(entry.size() + 2));
  return of;
}
