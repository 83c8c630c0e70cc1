#include "instrument/driver_digitizer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <locale.h>

#include "instrument/encodings.h"
#include "instrument/report_status.h"
#include "instrument/the_digitizer.h"
#include "platform/desktop.h"
#include "platform/user_exception.h"
#include "resources/strings.h"

namespace {

// Longest answers accepted, not counting the terminating zero.
constexpr int32_t kMnemonicAnswer = 31;
constexpr int32_t kFunctionAnswer = 63;
constexpr int32_t kIdentityAnswer = 159;
constexpr int32_t kDiagTestAnswer = 45;
constexpr int32_t kRecordHeaderAnswer = 15;
constexpr int32_t kMessageLength = 256;

// Long records need a longer I/O time-out: above these counts it becomes
// count / 6 ms on VXI and count x 3 / 4 ms on other interfaces.
constexpr int32_t kVxiFetchLimit = 72000;    // 0x11940
constexpr int32_t kOtherFetchLimit = 16000;  // 0x3E80

constexpr const char* kLocalBusTestBlock = "VINS:TEST:DATA #228  ~~UU**A0B0C0D0F0G0H0I0J0K0";
constexpr const char* kPackedCountQuery = "FORM PACK; DIAG:FETC3? 0,3\n";

// printf-style formatting of our own command texts (never of an answer), in
// the C locale: SCPI numbers take a decimal point whatever locale the
// desktop gave the process (a decimal comma would split the parameter).
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...) {
  static const locale_t scpiLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char text[160];
  va_list args;
  va_start(args, format);
  const locale_t previous = scpiLocale ? uselocale(scpiLocale) : static_cast<locale_t>(0);
  int n = std::vsnprintf(text, sizeof text, format, args);
  if (previous) uselocale(previous);
  va_end(args);
  if (n < 0) return {};
  return std::string(text, static_cast<size_t>(std::min<int>(n, sizeof text - 1)));
}

const char* OnOff(int16_t on) { return on ? "ON" : "OFF"; }


// The mnemonic of an index; an index outside the table takes the last entry,
// as a switch's default branch would.
const char* MnemonicOrLast(const CEncoding& encoding, int16_t index) {
  const char* m = encoding.Mnemonic(index);
  return m ? m : encoding.items[encoding.count - 1].mnemonic;
}

// A feed made of a prefix ("MEM:" below `perPrefix`, "CONV:" above) and a
// suffix chosen by the index modulo `perPrefix`.
std::string SplitFeed(int16_t index, int perPrefix) {
  static const char* const kSuffixes[] = {"CHAN1", "CHAN2", "BOTH", "BOTH32"};
  int suffix = ((index % perPrefix) + perPrefix) % perPrefix;
  std::string text = "\"";
  text += (index >= 0 && index < perPrefix) ? "MEM:" : "CONV:";
  text += kSuffixes[suffix];
  text += "\"";
  return text;
}

std::string Quoted(const char* mnemonic) { return std::string("\"") + mnemonic + "\""; }

// The instrument's own limits on the settings that size the program's
// buffers and time-outs (the reading memory of 524288 readings per channel,
// 65535 records, 128 with pre-arm points). An answer outside them comes from
// no instrument state and is refused before it sizes anything.

// Arm count rounded up as the memory holds records with pre-arm points.
int64_t EffectiveArmCountOf(int64_t armCount, int64_t preArmPoints) {
  if (preArmPoints == 0) return armCount;
  for (int64_t power = 1; power <= 64; power *= 2)
    if (power >= armCount) return power;
  return kMaxPreArmRecords;
}

bool FitsMemory(int64_t armCount, int64_t points, int64_t preArmPoints) {
  return EffectiveArmCountOf(armCount, preArmPoints) * points <= kMemoryReadings;
}

// Trigger points: 1 or at least 7, and the records fit the memory.
bool HeldTriggerPoints(int64_t points, int64_t armCount, int64_t preArmPoints) {
  return (points == 1 || (points >= 7 && points <= kMemoryReadings)) &&
         FitsMemory(std::max<int64_t>(armCount, 1), points, preArmPoints);
}

// Pre-arm points: none, or 3 to 65535 and at least 7 fewer than the trigger points.
bool HeldPreArmPoints(int64_t preArmPoints, int64_t points) {
  return preArmPoints == 0 || (preArmPoints >= 3 && preArmPoints <= kMaxRecords && points >= preArmPoints + 7);
}

// Arm count: 1 to 65535, at most 128 with pre-arm points, and the records fit the memory.
bool HeldArmCount(int64_t armCount, int64_t points, int64_t preArmPoints) {
  return armCount >= 1 && armCount <= kMaxRecords && (preArmPoints == 0 || armCount <= kMaxPreArmRecords) &&
         FitsMemory(armCount, std::max<int64_t>(points, 1), preArmPoints);
}

// Readings of one channel in memory.
bool HeldReadingCount(int64_t readings) { return readings >= 0 && readings <= kMemoryReadings; }

// True for the external reference sources (ECLT0, ECLT1, EXT2).
bool IsExternalReference(int16_t index) { return index >= 1 && index <= 3; }

}  // namespace

// ---------------------------------------------------------------------------
// Mnemonic answer rules. Characters are counted from 1 after the skipped
// quotes; a rule that reads a character the answer does not have fails.

namespace mnemonic {
namespace {

class CAnswer {
 public:
  CAnswer(const std::string& answer, size_t maxQuotes) : m_text(answer) {
    while (m_skip < maxQuotes && m_skip < m_text.size() && m_text[m_skip] == '"') ++m_skip;
  }
  // Character n (1-based) after the quotes, or 0 when the answer is too short.
  char At(size_t n) const {
    size_t i = m_skip + n - 1;
    return (n >= 1 && i < m_text.size()) ? m_text[i] : '\0';
  }
  // The digit at place n within [0, highest], or -1.
  int Digit(size_t n, int highest) const {
    char c = At(n);
    return (c >= '0' && c <= '0' + highest) ? c - '0' : -1;
  }

 private:
  const std::string& m_text;
  size_t m_skip = 0;
};

int Offset(int base, int digit) { return digit < 0 ? -1 : base + digit; }

}  // namespace

int TriggerSource(const std::string& answer) {
  CAnswer a(answer, 1);
  switch (a.At(1)) {
    case 'B': return 0;
    case 'D':
      switch (a.At(3)) {
        case 'C': return 3;
        case 'I': return 8;
        case 'X': return 6;
      }
      return -1;
    case 'E':
      if (a.At(2) == 'C') return Offset(1, a.Digit(5, 1));
      if (a.At(2) == 'X') {
        if (!a.At(4)) return -1;
        return a.At(4) == '2' ? 5 : 4;
      }
      return -1;
    case 'H': return 17;
    case 'T':
      if (a.At(2) == 'I') return 7;
      if (!a.At(2)) return -1;
      return Offset(9, a.Digit(5, 7));
    case 'V': return 18;
  }
  return -1;
}

int ArmSource(const std::string& answer) {
  CAnswer a(answer, 1);
  switch (a.At(1)) {
    case 'B': return 0;
    case 'E':
      if (a.At(2) == 'C') return Offset(1, a.Digit(5, 1));
      if (a.At(2) == 'X') return 11;
      return -1;
    case 'H': return 14;
    case 'I':
      if (a.At(2) == 'M') return 15;
      if (a.At(2) == 'N') {
        if (!a.At(4)) return -1;
        return (a.At(4) == '2' || a.At(4) == 'E') ? 13 : 12;
      }
      return -1;
    case 'T': return Offset(3, a.Digit(5, 7));
  }
  return -1;
}

int ArmSlope(const std::string& answer) {
  CAnswer a(answer, 1);
  switch (a.At(1)) {
    case 'E': return 2;
    case 'N': return 1;
    case 'P': return 0;
  }
  return -1;
}

int RefOscSource(const std::string& answer) {
  CAnswer a(answer, 1);
  switch (a.At(1)) {
    case 'C': return 0;
    case 'E':
      if (a.At(2) == 'C') {
        if (!a.At(5)) return -1;
        return a.At(5) == '1' ? 2 : 1;
      }
      if (a.At(2) == 'X') return 3;
      return -1;
    case 'I': return 4;
  }
  return -1;
}

int EclFeed(const std::string& answer) {
  CAnswer a(answer, 2);
  switch (a.At(1)) {
    case 'E': return 0;
    case 'R': return 1;
    case 'T': return 2;
  }
  return -1;
}

int ExtFeed(const std::string& answer) {
  CAnswer a(answer, 2);
  switch (a.At(1)) {
    case 'A': return 0;
    case 'R':
      if (a.At(2) == 'F') return 1;
      if (a.At(2) == 'O') return 2;
      return -1;
    case 'S': return 3;
    case 'T': return 4;
  }
  return -1;
}

int TtlFeed(const std::string& answer) {
  CAnswer a(answer, 2);
  switch (a.At(1)) {
    case 'A': return 0;
    case 'R': return 1;
  }
  return -1;
}

namespace {

// VME and local-bus feeds: "MEM:" or "CONV:" then the suffix. `bothWide`
// tells whether a "BOTH" suffix may be followed by "32".
int SplitFeedRule(const std::string& answer, int convBase, bool bothWide) {
  CAnswer a(answer, 2);
  int base;
  size_t suffix;
  switch (a.At(1)) {
    case 'C': base = convBase, suffix = 6; break;
    case 'M': base = 0, suffix = 5; break;
    default: return -1;
  }
  switch (a.At(suffix)) {
    case 'B':
      // "BOTH" may end the answer: its missing fifth character is not a "3".
      return base + 2 + ((bothWide && a.At(suffix + 4) == '3') ? 1 : 0);
    case 'C':
      if (!a.At(suffix + 4)) return -1;
      return a.At(suffix + 4) == '2' ? base + 1 : base;
  }
  return -1;
}

}  // namespace

int VmeFeed(const std::string& answer) { return SplitFeedRule(answer, 4, true); }
int LbusFeed(const std::string& answer) { return SplitFeedRule(answer, 3, false); }

int LbusMode(const std::string& answer) {
  CAnswer a(answer, 1);
  switch (a.At(1)) {
    case 'A': return 1;
    case 'G': return 2;
    case 'I': return 3;
    case 'O': return 0;
    case 'P': return 4;
  }
  return -1;
}

int VmeMode(const std::string& answer) {
  CAnswer a(answer, 1);
  switch (a.At(1)) {
    case 'G': return 1;
    case 'O': return 0;
  }
  return -1;
}

int Function(const std::string& answer) {
  if (answer.size() < 6) return -1;
  return (answer[5] == '3' || answer[5] == '4') ? 1 : 0;
}

}  // namespace mnemonic

// ---------------------------------------------------------------------------
// Construction and the calling convention

CDriverDigitizer::CDriverDigitizer(uint32_t session, HMODULE library, const CSessionInfo* sessionInfo,
                                   ProcResolver resolve)
    : m_sessionInfo(sessionInfo) {
  Session = session;
  SessionOpen = 1;
  m_entry.Bind(library, resolve);
  InitCache();
  ModelB = 0;
  try {
    DeviceClear();
    GetBatteryState(1);
    IsModelB(1);
    GetOpcInitiate(1);
  } catch (const CUserException&) {
    m_busy = 0;
    // The application holds no digitizer yet: the report clears and queries this one.
    CScopedTheDigitizer reporting(this);
    ReportStatus(m_status);
  }
  m_busy = 0;
}

CDriverDigitizer::~CDriverDigitizer() { Invoke(m_entry.close); }

void CDriverDigitizer::BeginCall() {
  if (m_busy) {
    m_status = kStatusBusy;
    AfxThrowUserException();
  }
  m_busy = 1;
}

void CDriverDigitizer::EndCall(int32_t status) {
  m_status = status;
  m_busy = 0;
  if (m_status < 0) AfxThrowUserException();
}

void CDriverDigitizer::RefuseAnswer() {
  m_status = kStatusBadAnswer;
  m_busy = 0;
  AfxThrowUserException();
}

void CDriverDigitizer::Send(const std::string& command) { Call(m_entry.cmd, command.c_str()); }

void CDriverDigitizer::SetSwitch(const std::string& header, int16_t on, int16_t* cache, bool clearsPending) {
  StopAutoUpdate();
  if (clearsPending) PendingChannels = 0;
  Send(header + " " + OnOff(on));
  if (cache) *cache = on;
}

void CDriverDigitizer::SetChoice(const std::string& command, int16_t index, int16_t& cache) {
  StopAutoUpdate();
  PendingChannels = 0;
  Send(command);
  cache = index;
}

int16_t CDriverDigitizer::GetChoice(const std::string& query, int16_t ask, int16_t& cache,
                                    int (*rule)(const std::string&)) {
  if (ask) {
    StopAutoUpdate();
    QueryMnemonic(query, cache, rule);
  }
  return cache;
}

int16_t CDriverDigitizer::GetSwitch(const std::string& header, int16_t query, int16_t* cache) {
  if (query) {
    StopAutoUpdate();
    const auto on = static_cast<int16_t>(QueryInt(header + "?"));
    if (cache) *cache = on;
  }
  return cache ? *cache : 0;
}

void CDriverDigitizer::SendInt(const std::string& header, int32_t value) {
  Call(m_entry.cmdInt, header.c_str(), value);
}

void CDriverDigitizer::SendReal(const std::string& header, double value) {
  Call(m_entry.cmdReal, header.c_str(), value);
}

int32_t CDriverDigitizer::QueryInt(const std::string& query) {
  int32_t value = 0;
  Call(m_entry.cmdInt32_Q, query.c_str(), &value);
  return value;
}

double CDriverDigitizer::QueryReal(const std::string& query) {
  double value = 0.0;
  Call(m_entry.cmdReal64_Q, query.c_str(), &value);
  return value;
}

std::string CDriverDigitizer::QueryText(const std::string& query, int32_t maxLength) {
  std::vector<char> text(static_cast<size_t>(maxLength) + 1, '\0');
  BeginCall();
  int32_t status = Invoke(m_entry.cmdString_Q, query.c_str(), maxLength, text.data());
  text[static_cast<size_t>(maxLength)] = '\0';
  EndCall(status);
  return std::string(text.data());
}

void CDriverDigitizer::QueryMnemonic(const std::string& query, int16_t& cache,
                                     int (*rule)(const std::string&)) {
  int index = rule(QueryText(query, kMnemonicAnswer));
  if (index >= 0) cache = static_cast<int16_t>(index);
}

// ---------------------------------------------------------------------------
// Instrument-level operations

void CDriverDigitizer::Reset() {
  StopAutoUpdate();
  BeginCall();
  DeviceClear();
  ResetCache();
  Call(m_entry.reset);
}

int32_t CDriverDigitizer::ReadQuestionableEvent() {
  StopAutoUpdate();
  int32_t value = 0;
  Call(m_entry.quesEvent_Q, &value);
  return value;
}

int32_t CDriverDigitizer::ReadQuestionableCondition() {
  StopAutoUpdate();
  int32_t value = 0;
  Call(m_entry.quesCond_Q, &value);
  return value;
}

int32_t CDriverDigitizer::ReadOperationCondition() {
  int32_t value = 0;
  Call(m_entry.operCond_Q, &value);
  return value;
}

void CDriverDigitizer::SelfTest(std::string& text) {
  StopAutoUpdate();
  Channel1DataValid = Channel2DataValid = 0;
  PendingChannels = 0;
  Call(m_entry.timeOut, kSelfTestTimeoutMs);

  int16_t result = 0;
  std::vector<char> message(kMessageLength + 1, '\0');
  BeginCall();
  int32_t testStatus = Invoke(m_entry.self_test, &result, message.data());
  message[kMessageLength] = '\0';
  m_busy = 0;
  if (testStatus == kStatusTimeout) {
    // The standard time-out first, so that later failures do not wait 40 s
    // each; the test's time-out is the status raised.
    Invoke(m_entry.timeOut, kStandardTimeoutMs);
    m_status = testStatus;
    AfxThrowUserException();
  }

  Call(m_entry.timeOut, kStandardTimeoutMs);
  // "%d, %s" without a length limit: the message alone may hold 256 characters.
  text = std::to_string(result) + ", " + message.data();
  if (result != 0) {
    std::string diagnosis = QueryText("DIAG:TEST?", kDiagTestAnswer);
    if (!diagnosis.empty()) text += ": " + diagnosis;
  }
  m_status = testStatus;
  if (m_status < 0) AfxThrowUserException();
}

void CDriverDigitizer::Sync() {
  StopAutoUpdate();
  DeviceClear();
  GetTriggerPoints(1);
  GetPreArmPoints(1);
  GetTriggerSource(1);
  GetRefOscSource(1);
  GetRefOscFrequency(1);
  GetExtFeed(1);
  GetTtlFeed(1);
  GetVmeFeed(1);
  if (ModelB) {
    GetLbusMode(1);
    GetLbusFeed(1);
  } else {
    LbusFeed = 2;
    LbusMode = 0;
  }
  GetEclFeed(0, 1);
  GetEclFeed(1, 1);
  GetArmSource(1, 1);
  GetArmSource(2, 1);
  GetArmSlope(1, 1);
  GetArmSlope(2, 1);
  GetArmCount(1);
  GetArmDelay(1);
  GetArmLevel(1, 1, 1);
  GetArmLevel(2, 1, 1);
  GetArmLevel(1, -1, 1);
  GetArmLevel(2, -1, 1);
  GetTriggerTimer(1, 1);
  GetTriggerTimer(2, 1);
  {
    // The selected channel is put back even when a read-back fails, so the
    // panels and the operations keep acting on the same channel.
    struct CChannelRestore {
      int16_t& current;
      int16_t saved;
      ~CChannelRestore() { current = (saved == 1 || saved == 2) ? saved : 1; }
    } restore{CurrentChannel, CurrentChannel};
    CurrentChannel = 2;
    GetRange(1);
    GetFunction(1);
    CurrentChannel = 1;
    GetRange(1);
    GetFunction(1);
  }
  for (int16_t input = 1; input <= 4; ++input) GetInputState(input, 1);
  for (int16_t input = 1; input <= 4; ++input) GetFilter(input, 1);
  GetBatteryState(1);
  GetExtOutputState(1);
  GetOpcInitiate(1);
  GetVmeMode(1);
  for (int16_t line = 0; line <= 7; ++line) GetTtlOutputState(line, 1);
  GetEclOutputState(0, 1);
  GetEclOutputState(1, 1);
  GetImpedance(1, 1);
  GetImpedance(2, 1);
  m_busy = 0;
}

int16_t CDriverDigitizer::QueryOperationComplete() {
  StopAutoUpdate();
  int16_t complete = 0;
  Call(m_entry.opc_Q, &complete);
  return complete;
}

void CDriverDigitizer::DeviceClear() {
  Invoke(m_entry.dcl);
  m_busy = 0;
}

void CDriverDigitizer::Close() { Invoke(m_entry.close); }

int16_t CDriverDigitizer::ReadStatusByte() {
  StopAutoUpdate();
  int16_t statusByte = 0;
  Call(m_entry.readStatusByte_Q, &statusByte);
  return statusByte;
}

int32_t CDriverDigitizer::QueryError(int32_t& code, std::string& message) {
  StopAutoUpdate();
  message.clear();
  std::vector<char> text(kMessageLength + 1, '\0');
  BeginCall();
  m_status = Invoke(m_entry.error_query, &code, text.data());
  text[kMessageLength] = '\0';
  m_busy = 0;
  message = text.data();
  if (m_status == kStatusTimeout) {
    DeviceClear();
    AfxMessageBox(LoadString(IDS_TIME_OUT));
  }
  return m_status;
}

int32_t CDriverDigitizer::GetLastStatus() { return m_status; }

int32_t CDriverDigitizer::GetSlot() {
  return (SessionOpen && m_sessionInfo) ? m_sessionInfo->GetSlot() : -1;
}

int32_t CDriverDigitizer::GetLogicalAddress() {
  return (SessionOpen && m_sessionInfo) ? m_sessionInfo->GetLogicalAddress() : -1;
}

std::string CDriverDigitizer::GetAddress() {
  m_resourceText = (SessionOpen && m_sessionInfo) ? m_sessionInfo->GetResourceText() : "Addr Unknown";
  return m_resourceText;
}

void CDriverDigitizer::ClearStatus() {
  StopAutoUpdate();
  Send("*CLS");
}

// ---------------------------------------------------------------------------
// Fetch, FetchCheck, Recover

template <typename Transfer>
int32_t CDriverDigitizer::TimedTransfer(int32_t count, Transfer transfer, int32_t& restoreStatus,
                                        int64_t& elapsedMs) {
  int16_t type = m_sessionInfo ? m_sessionInfo->GetInterfaceType() : 0;
  bool vxi = type == kInterfaceVxi;
  bool raised = false;
  if (count > (vxi ? kVxiFetchLimit : kOtherFetchLimit)) {
    int64_t ms = vxi ? int64_t{count} / 6 : int64_t{count} * 3 / 4;
    Call(m_entry.timeOut, static_cast<int32_t>(ms));
    raised = true;
  }
  BeginCall();
  int64_t start = Desktop().Milliseconds();
  int32_t status = transfer();
  elapsedMs = Desktop().Milliseconds() - start;
  restoreStatus = raised ? Invoke(m_entry.timeOut, kStandardTimeoutMs) : 0;
  m_status = status;
  m_busy = 0;
  return status;
}

void CDriverDigitizer::Fetch(int16_t channel, int32_t count, int16_t* buffer) {
  int32_t restore = 0;
  int64_t elapsed = 0;
  int32_t status = TimedTransfer(
      count, [&] { return Invoke(m_entry.fetc_Q, channel, count, buffer); }, restore, elapsed);
  LastFetchSeconds = static_cast<double>(elapsed) / 1000.0;
  if (status != kStatusTimeout) {
    if (channel == 2) {
      Channel2DataValid = 1;
      PendingChannels &= ~2;
    } else {
      Channel1DataValid = 1;
      PendingChannels &= ~1;
    }
  }
  if (status < 0) AfxThrowUserException();
  if (restore < 0) {
    m_status = restore;
    AfxThrowUserException();
  }
}

void CDriverDigitizer::FetchCheck(int16_t code, int32_t& result, int32_t& badPoints, int32_t count,
                                  int16_t* buffer, int16_t* compare) {
  StopAutoUpdate();
  int32_t restore = 0;
  int64_t elapsed = 0;
  int32_t status = TimedTransfer(
      count,
      [&] { return Invoke(m_entry.fetcCheck_Q, code, &result, &badPoints, count, buffer, compare); },
      restore, elapsed);
  LastFetchSeconds = static_cast<double>(elapsed) / 1000.0;
  if (status < 0) AfxThrowUserException();
  if (restore < 0) {
    m_status = restore;
    AfxThrowUserException();
  }
}

void CDriverDigitizer::Recover(int16_t channel, int32_t count, int16_t* buffer) {
  StopAutoUpdate();
  int32_t restore = 0;
  int64_t elapsed = 0;
  // An untouched output counts as everything delivered.
  int32_t delivered = count;
  int32_t status = TimedTransfer(
      count, [&] { return Invoke(m_entry.recover_Q, channel, count, buffer, &delivered); }, restore,
      elapsed);
  if (delivered != count || status == kStatusShortRecover) {
    RecordCount = 1;
    ReadingCount = delivered;
  }
  if (status < 0) AfxThrowUserException();
  if (restore < 0) {
    m_status = restore;
    AfxThrowUserException();
  }
  if (channel == 2)
    Channel2DataValid = 1;
  else
    Channel1DataValid = 1;
}

int32_t CDriverDigitizer::GetReadingCount(int32_t mode) {
  if (mode == 0) {
    m_busy = 0;
    if (m_status < 0) AfxThrowUserException();
    return ReadingCount;
  }
  StopAutoUpdate();
  if (mode == 2) {
    // "#", one digit d, then d digits giving the block's byte count. Asked in
    // the packed format: in ASCII (after power-on, Reset or a text fetch) the
    // answer is a comma list with no header, and the count would read 0.
    std::string header = QueryText("FORM PACK;:FETC1:REC?", kRecordHeaderAnswer);
    if (header.size() >= 2 && header[0] == '#' && header[1] >= '1' && header[1] <= '9') {
      size_t digits = static_cast<size_t>(header[1] - '0');
      if (header.size() >= 2 + digits) {
        int64_t bytes = 0;
        bool valid = true;
        for (size_t i = 2; i < 2 + digits; ++i) {
          if (header[i] < '0' || header[i] > '9') valid = false;
          else bytes = bytes * 10 + (header[i] - '0');
        }
        if (valid) {
          if (!HeldReadingCount(bytes / 2)) RefuseAnswer();
          RecordCount = 1;
          ReadingCount = static_cast<int32_t>(bytes / 2);
        }
      }
    }
    return ReadingCount;
  }
  int16_t words[6] = {};
  int32_t got = 0;
  Call(m_entry.cmdInt16Arr_Q, kPackedCountQuery, int32_t{6}, words, &got);
  if (got == 6) {
    auto w = [&](int i) { return static_cast<uint32_t>(static_cast<uint16_t>(words[i])); };
    const int64_t readings = (w(4) & 0x7FF0) * 16 + ((w(5) & 0x7FF0) / 16);
    if (!HeldReadingCount(readings)) RefuseAnswer();
    ReadingCount = static_cast<int32_t>(readings);
    RecordCount = static_cast<int32_t>((w(2) & 0x7FF0) * 2 + ((w(3) & 0x1F0) / 16));
  } else {
    ReadingCount = 0;
  }
  return ReadingCount;
}

// ---------------------------------------------------------------------------
// Settings

void CDriverDigitizer::SetRange(double volts) {
  StopAutoUpdate();
  PendingChannels = 0;
  int n = CurrentChannel == 2 ? 2 : 1;
  int slot = n - 1;
  std::string header = Format("SENS%d:VOLT:RANG", n);
  if (volts < 1.5 && Function[slot] == 1) SendReal(header, 5.0);
  SendReal(header, volts);
  Range[slot] = volts;
  if (Function[slot] == 1) SetFunction(1);
  GetArmLevel(static_cast<int16_t>(n), 1, 1);
  GetArmLevel(static_cast<int16_t>(n), -1, 1);
}

double CDriverDigitizer::GetRange(int16_t query) {
  int n = CurrentChannel == 2 ? 2 : 1;
  if (query) {
    StopAutoUpdate();
    Range[n - 1] = QueryReal(Format("SENS%d:VOLT:RANG?", n));
  }
  return Range[n - 1];
}

void CDriverDigitizer::SetFunction(int16_t port) {
  StopAutoUpdate();
  PendingChannels = 0;
  int slot = CurrentChannelSlot();
  if (port == 0 && Range[slot] > 1.5) {
    // Single ended takes at most the 1.0235 V range: bring the range down first.
    int16_t remembered = Function[slot];
    Function[slot] = 0;
    try {
      SetRange(1.0235);
    } catch (const CUserException&) {
    }
    Function[slot] = remembered;
    if (m_status < 0) AfxThrowUserException();
  }
  Send(Format("SENS%hd:FUNC \"VOLT%hd\"", CurrentChannel,
              static_cast<int16_t>(CurrentChannel + 2 * port)));
  Function[slot] = port;
}

int16_t CDriverDigitizer::GetFunction(int16_t query) {
  int slot = CurrentChannelSlot();
  if (query) {
    StopAutoUpdate();
    int port = mnemonic::Function(QueryText(Format("SENS%hd:FUNC?", CurrentChannel), kFunctionAnswer));
    if (port >= 0) Function[slot] = static_cast<int16_t>(port);
  }
  return Function[slot];
}

void CDriverDigitizer::SetTriggerTimer(int16_t timer, double seconds) {
  StopAutoUpdate();
  PendingChannels = 0;
  Send(Format("TRIG:TIM%hd %e", timer, seconds));
  TriggerTimer[TimerSlot(timer)] = seconds;
}

double CDriverDigitizer::GetTriggerTimer(int16_t timer, int16_t query) {
  if (query) {
    StopAutoUpdate();
    TriggerTimer[TimerSlot(timer)] = QueryReal(Format("TRIG:TIM%hd?", timer));
  }
  return TriggerTimer[TimerSlot(timer)];
}

void CDriverDigitizer::SetEclOutputState(int16_t line, int16_t on) {
  SetSwitch(Format("OUTP:ECLT%hd", line), on, &EclOutputState[EclLineSlot(line)]);
}

int16_t CDriverDigitizer::GetEclOutputState(int16_t line, int16_t query) {
  return GetSwitch(Format("OUTP:ECLT%hd", line), query, &EclOutputState[EclLineSlot(line)]);
}

void CDriverDigitizer::SetExtOutputState(int16_t on) { SetSwitch("OUTP:EXT", on, &ExtOutputState); }

int16_t CDriverDigitizer::GetExtOutputState(int16_t query) { return GetSwitch("OUTP:EXT", query, &ExtOutputState); }

// The one setting that leaves the pending channels alone.
void CDriverDigitizer::SetOpcInitiate(int16_t on) { SetSwitch("STAT:OPC:INIT", on, &OpcInitiate, false); }

int16_t CDriverDigitizer::GetOpcInitiate(int16_t query) {
  return GetSwitch("STAT:OPC:INIT", query, &OpcInitiate);
}

void CDriverDigitizer::SetVmeMode(int16_t on) {
  SetChoice(on ? "VINS:VME GEN" : "VINS:VME OFF", on, VmeMode);
}

int16_t CDriverDigitizer::GetVmeMode(int16_t query) {
  return GetChoice("VINS:VME?", query, VmeMode, mnemonic::VmeMode);
}

void CDriverDigitizer::SetTtlOutputState(int16_t line, int16_t on) {
  SetSwitch(Format("OUTP:TTLT%hd", line), on, CacheEntry(TtlOutputState, TtlLineSlot(line)));
}

int16_t CDriverDigitizer::GetTtlOutputState(int16_t line, int16_t query) {
  return GetSwitch(Format("OUTP:TTLT%hd", line), query, CacheEntry(TtlOutputState, TtlLineSlot(line)));
}

void CDriverDigitizer::SetInputState(int16_t input, int16_t on) {
  SetSwitch(Format("INP%hd", input), on, CacheEntry(InputState, InputSlot(input)));
}

int16_t CDriverDigitizer::GetInputState(int16_t input, int16_t query) {
  return GetSwitch(Format("INP%hd", input), query, CacheEntry(InputState, InputSlot(input)));
}

void CDriverDigitizer::SetBatteryState(int16_t on) {
  StopAutoUpdate();
  PendingChannels = 0;
  Call(m_entry.memBattStat, on);
  BatteryState = on;
}

int16_t CDriverDigitizer::GetBatteryState(int16_t query) {
  if (query) {
    StopAutoUpdate();
    int16_t state = BatteryState;
    Call(m_entry.memBattStat_Q, &state);
    BatteryState = state;
  }
  return BatteryState;
}

int16_t CDriverDigitizer::IsModelB(int16_t query) {
  if (query) {
    StopAutoUpdate();
    std::vector<char> text(kIdentityAnswer + 1, '\0');
    BeginCall();
    m_status = Invoke(m_entry.cmdString_Q, "*IDN?", kIdentityAnswer, text.data());
    text[kIdentityAnswer] = '\0';
    m_busy = 0;
    std::string identity(text.data());
    ModelB = (m_status >= 0 && identity.find("Q3071B", 1) != std::string::npos) ? 1 : 0;
  }
  return ModelB;
}

void CDriverDigitizer::SetFilter(int16_t input, int16_t on) {
  SetSwitch(Format("INP%hd:FILT", input), on, CacheEntry(Filter, InputSlot(input)));
}

int16_t CDriverDigitizer::GetFilter(int16_t input, int16_t query) {
  return GetSwitch(Format("INP%hd:FILT", input), query, CacheEntry(Filter, InputSlot(input)));
}

void CDriverDigitizer::SetImpedance(int16_t channel, int16_t impedance) {
  StopAutoUpdate();
  PendingChannels = 0;
  Send(Format("INP%hd:IMP %s", channel, impedance ? "75" : "50"));
  Impedance[ChannelSlot(channel)] = impedance ? 1 : 0;
}

int16_t CDriverDigitizer::GetImpedance(int16_t channel, int16_t query) {
  if (query) {
    StopAutoUpdate();
    int32_t ohms = QueryInt(Format("INP%hd:IMP?", channel));
    Impedance[ChannelSlot(channel)] = ohms > 55 ? 1 : 0;
  }
  return Impedance[ChannelSlot(channel)];
}

void CDriverDigitizer::SetTriggerPoints(int32_t points) {
  StopAutoUpdate();
  PendingChannels = 0;
  SendInt("SENS:SWE:POIN", points);
  TriggerPoints = points;
}

int32_t CDriverDigitizer::GetTriggerPoints(int16_t query) {
  if (query) {
    StopAutoUpdate();
    const int32_t points = QueryInt("SENS:SWE:POIN?");
    if (!HeldTriggerPoints(points, ArmCount, PreArmPoints)) RefuseAnswer();
    TriggerPoints = points;
  }
  return TriggerPoints;
}

void CDriverDigitizer::SetTriggerSource(int16_t index) {
  StopAutoUpdate();
  PendingChannels = 0;
  ApplyTriggerSourceSideEffects(index);
  const char* m = TriggerSourceMnemonic(index);
  bool ttl = index >= kTriggerSourceTtl0 && index < kTriggerSourceTtl0 + 8;
  if (m && !ttl)
    Send(std::string("TRIG:SOUR ") + m);
  else
    Send(Format("TRIG:SOUR TTLT%hd", static_cast<int16_t>(index - kTriggerSourceTtl0)));
  TriggerSource = index;
}

int16_t CDriverDigitizer::GetTriggerSource(int16_t query) {
  return GetChoice("TRIG:SOUR?", query, TriggerSource, mnemonic::TriggerSource);
}

void CDriverDigitizer::SetRefOscSource(int16_t index) {
  StopAutoUpdate();
  PendingChannels = 0;
  if (index == 1) EclOutputState[0] = 0;
  if (index == 2) EclOutputState[1] = 0;
  BeginCall();
  int32_t status =
      Invoke(m_entry.cmd, (std::string("ROSC:SOUR ") + MnemonicOrLast(kRefOscSources, index)).c_str());
  m_status = status;
  m_busy = 0;
  if (status == kStatusTimeout) AfxThrowUserException();
  // The reference moves the timers and the arm delay: read them back either way.
  GetArmDelay(1);
  GetTriggerTimer(1, 1);
  GetTriggerTimer(2, 1);
  if (status < 0) {
    GetRefOscSource(1);
    m_status = status;
    AfxThrowUserException();
  }
  RefOscSource = index;
  UpdateReferencePeriod();
}

int16_t CDriverDigitizer::GetRefOscSource(int16_t query) {
  if (query) {
    StopAutoUpdate();
    QueryMnemonic("ROSC:SOUR?", RefOscSource, mnemonic::RefOscSource);
    UpdateReferencePeriod();
  }
  return RefOscSource;
}

void CDriverDigitizer::SetRefOscFrequency(double hertz) {
  StopAutoUpdate();
  PendingChannels = 0;
  BeginCall();
  int32_t status = Invoke(m_entry.cmdReal, "ROSC:EXT:FREQ", hertz);
  m_status = status;
  m_busy = 0;
  if (status == kStatusTimeout) AfxThrowUserException();
  GetArmDelay(1);
  GetTriggerTimer(1, 1);
  GetTriggerTimer(2, 1);
  if (status < 0) {
    GetRefOscFrequency(1);
    m_status = status;
    AfxThrowUserException();
  }
  RefOscFrequency = hertz;
  if (IsExternalReference(RefOscSource)) UpdateReferencePeriod();
}

double CDriverDigitizer::GetRefOscFrequency(int16_t query) {
  if (query) {
    StopAutoUpdate();
    RefOscFrequency = QueryReal("ROSC:EXT:FREQ?");
    if (IsExternalReference(RefOscSource)) UpdateReferencePeriod();
  }
  return RefOscFrequency;
}

void CDriverDigitizer::SetArmSlope(int16_t arm, int16_t index) {
  StopAutoUpdate();
  PendingChannels = 0;
  const char* slope = index == 0 ? "POS" : index == 1 ? "NEG" : "EITH";
  Send(Format("ARM:SLOP%hd %s", arm, slope));
  ArmSlope[ArmSlot(arm)] = index;
}

int16_t CDriverDigitizer::GetArmSlope(int16_t arm, int16_t query) {
  if (query) {
    StopAutoUpdate();
    QueryMnemonic(Format("ARM:SLOP%hd?", arm), ArmSlope[ArmSlot(arm)], mnemonic::ArmSlope);
  }
  return ArmSlope[ArmSlot(arm)];
}

void CDriverDigitizer::SetArmSource(int16_t arm, int16_t index) {
  StopAutoUpdate();
  PendingChannels = 0;
  ApplyArmSourceSideEffects(index);
  const char* m = ArmSourceMnemonic(index);
  bool ttl = index >= kArmSourceTtl0 && index < kArmSourceTtl0 + 8;
  if (m && !ttl)
    Send(Format("ARM:SOUR%hd %s", arm, m));
  else
    Send(Format("ARM:SOUR%hd TTLT%hd", arm, static_cast<int16_t>(index - kArmSourceTtl0)));
  ArmSource[ArmSlot(arm)] = index;
}

int16_t CDriverDigitizer::GetArmSource(int16_t arm, int16_t query) {
  if (query) {
    StopAutoUpdate();
    QueryMnemonic(Format("ARM:SOUR%hd?", arm), ArmSource[ArmSlot(arm)], mnemonic::ArmSource);
  }
  return ArmSource[ArmSlot(arm)];
}

void CDriverDigitizer::SetEclFeed(int16_t line, int16_t index) {
  StopAutoUpdate();
  PendingChannels = 0;
  Send(Format("OUTP:ECLT%hd:FEED ", line) + Quoted(MnemonicOrLast(kEclFeeds, index)));
  EclFeed[EclLineSlot(line)] = index;
}

int16_t CDriverDigitizer::GetEclFeed(int16_t line, int16_t query) {
  if (query) {
    StopAutoUpdate();
    QueryMnemonic(Format("OUTP:ECLT%hd:FEED?", line), EclFeed[EclLineSlot(line)], mnemonic::EclFeed);
  }
  return EclFeed[EclLineSlot(line)];
}

void CDriverDigitizer::SetExtFeed(int16_t index) {
  SetChoice("OUTP:EXT:FEED " + Quoted(MnemonicOrLast(kExtFeeds, index)), index, ExtFeed);
}

int16_t CDriverDigitizer::GetExtFeed(int16_t query) {
  return GetChoice("OUTP:EXT:FEED?", query, ExtFeed, mnemonic::ExtFeed);
}

void CDriverDigitizer::SetTtlFeed(int16_t index) {
  SetChoice("OUTP:TTLT0:FEED " + Quoted(MnemonicOrLast(kTtlFeeds, index)), index, TtlFeed);
}

int16_t CDriverDigitizer::GetTtlFeed(int16_t query) {
  return GetChoice("OUTP:TTLT0:FEED?", query, TtlFeed, mnemonic::TtlFeed);
}

void CDriverDigitizer::SetVmeFeed(int16_t index) {
  SetChoice("VINS:VME:FEED " + SplitFeed(index, 4), index, VmeFeed);
}

int16_t CDriverDigitizer::GetVmeFeed(int16_t query) {
  return GetChoice("VINS:VME:FEED?", query, VmeFeed, mnemonic::VmeFeed);
}

void CDriverDigitizer::SetLbusFeed(int16_t index) {
  SetChoice("VINS:LBUS:FEED " + SplitFeed(index, 3), index, LbusFeed);
}

int16_t CDriverDigitizer::GetLbusFeed(int16_t query) {
  return GetChoice("VINS:LBUS:FEED?", query, LbusFeed, mnemonic::LbusFeed);
}

void CDriverDigitizer::SetLbusMode(int16_t index) {
  SetChoice(std::string("VINS:LBUS:MODE ") + MnemonicOrLast(kLbusModes, index), index, LbusMode);
}

int16_t CDriverDigitizer::GetLbusMode(int16_t query) {
  return GetChoice("VINS:LBUS?", query, LbusMode, mnemonic::LbusMode);
}

void CDriverDigitizer::SetPreArmPoints(int32_t points) {
  StopAutoUpdate();
  PendingChannels = 0;
  // The instrument counts pre-arm points as a negative offset.
  SendInt("SENS:SWE:OFFS:POIN", static_cast<int32_t>(-static_cast<int64_t>(points)));
  PreArmPoints = points;
}

int32_t CDriverDigitizer::GetPreArmPoints(int16_t query) {
  if (query) {
    StopAutoUpdate();
    // The instrument counts pre-arm points as a negative offset.
    const int64_t points = -static_cast<int64_t>(QueryInt("SENS:SWE:OFFS:POIN?"));
    if (!HeldPreArmPoints(points, TriggerPoints)) RefuseAnswer();
    PreArmPoints = static_cast<int32_t>(points);
  }
  return PreArmPoints;
}

void CDriverDigitizer::SetArmCount(int32_t count) {
  StopAutoUpdate();
  PendingChannels = 0;
  SendInt("ARM:COUN", count);
  ArmCount = count;
}

int32_t CDriverDigitizer::GetArmCount(int16_t query) {
  if (query) {
    StopAutoUpdate();
    const int32_t count = QueryInt("ARM:COUN?");
    if (!HeldArmCount(count, TriggerPoints, PreArmPoints)) RefuseAnswer();
    ArmCount = count;
    RecordCount = ArmCount;
  }
  return ReadingCount != 0 ? RecordCount : ArmCount;
}

void CDriverDigitizer::SetArmDelay(double seconds) {
  StopAutoUpdate();
  PendingChannels = 0;
  Send(Format("ARM:DEL %e", seconds));
  ArmDelay = seconds;
}

double CDriverDigitizer::GetArmDelay(int16_t query) {
  if (query) {
    StopAutoUpdate();
    ArmDelay = QueryReal("ARM:DEL?");
  }
  return ArmDelay;
}

void CDriverDigitizer::SetArmLevel(int16_t channel, int16_t polarity, double volts) {
  StopAutoUpdate();
  PendingChannels = 0;
  SendReal(Format("ARM:LEV%hd:", channel) + (polarity >= 1 ? "POS " : "NEG "), volts);
  int slot = ArmLevelChannelSlot(channel);
  (polarity >= 1 ? ArmLevelPositive : ArmLevelNegative)[slot] = volts;
}

double CDriverDigitizer::GetArmLevel(int16_t channel, int16_t polarity, int16_t query) {
  double* level = polarity > 0 ? ArmLevelPositive : ArmLevelNegative;
  int slot = ArmLevelChannelSlot(channel);
  if (query) {
    StopAutoUpdate();
    level[slot] = QueryReal(Format("ARM:LEV%hd:", channel) + (polarity > 0 ? "POS?" : "NEG?"));
  }
  return level[slot];
}

// ---------------------------------------------------------------------------
// Acquisition

int32_t CDriverDigitizer::IsBusy() { return m_busy; }

void CDriverDigitizer::Initiate() {
  BeginCall();
  if (!Desktop().AutoUpdateOn()) Channel1DataValid = Channel2DataValid = 0;
  ReadingCount = 0;
  EndCall(Invoke(m_entry.initImm));
  PendingChannels = 3;
}

void CDriverDigitizer::Abort() {
  m_status = Invoke(m_entry.abor);
  m_busy = 0;
  if (m_status < 0) AfxThrowUserException();
}

void CDriverDigitizer::Trigger() {
  StopAutoUpdate();
  Call(m_entry.trigStarImm);
}

void CDriverDigitizer::Arm() {
  StopAutoUpdate();
  Call(m_entry.armStarImm);
}

void CDriverDigitizer::InitVmeMemoryTransfer() {
  StopAutoUpdate();
  Send("VINS:VME:MEM:INIT");
}

void CDriverDigitizer::InitLbusMemoryTransfer() {
  StopAutoUpdate();
  Send("VINS:LBUS:MEM:INIT");
}

void CDriverDigitizer::ResetLocalBus() {
  StopAutoUpdate();
  Send("VINS:LBUS:RES");
}

void CDriverDigitizer::TestLocalBusTransfer() {
  StopAutoUpdate();
  ApplyLocalBusTestSideEffects();
  Send(kLocalBusTestBlock);
}

int32_t CDriverDigitizer::GetBatteryCharge() {
  StopAutoUpdate();
  return QueryInt("MEM:BATT:CHAR?");
}

void CDriverDigitizer::ZeroCalibrate() {
  StopAutoUpdate();
  PendingChannels = 0;
  Send("CAL:STOR:AUTO OFF");
  int32_t points = TriggerPoints;
  double period = TriggerTimer[0];
  if (points * period < 2.0 && points >= 100 && points <= 32767) {
    Call(m_entry.calZero, int16_t{1}, points, period, int16_t{1});
    Call(m_entry.calZero, int16_t{2}, points, period, int16_t{1});
  } else {
    Send("CAL1:ZERO DEF,DEF,ONE");
    Send("CAL2:ZERO DEF,DEF,ONE");
  }
  Send("CAL:STOR:AUTO ON");
}

int32_t CDriverDigitizer::DisableHighSpeed(int32_t mode) {
  StopAutoUpdate();
  BeginCall();
  m_status = Invoke(m_entry.disableHighSpeed, mode);
  m_busy = 0;
  return m_status;
}

int32_t CDriverDigitizer::GetHighSpeedStatus() {
  StopAutoUpdate();
  int32_t flags = -1;
  BeginCall();
  m_status = Invoke(m_entry.HighSpeedStatus, &flags);
  m_busy = 0;
  return flags;
}

int32_t CDriverDigitizer::GetA24Address() {
  StopAutoUpdate();
  int32_t address = 0;
  BeginCall();
  m_status = Invoke(m_entry.A24, &address);
  m_busy = 0;
  return address;
}

double CDriverDigitizer::GetTransferTime(int16_t query) {
  if (!query) return LastFetchSeconds;
  StopAutoUpdate();
  double seconds = 0.0;
  BeginCall();
  m_status = Invoke(m_entry.time2210, &seconds);
  m_busy = 0;
  return seconds;
}

void CDriverDigitizer::FindMaxMin(int16_t channel, double& maximum, double& maximumTime, double& minimum,
                                  double& minimumTime) {
  StopAutoUpdate();
  Call(m_entry.maxMin, channel, &maximum, &maximumTime, &minimum, &minimumTime);
}
