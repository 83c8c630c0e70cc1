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
// Buffers for messages are allocated one larger than this and their last byte is zeroed after the
// call, so a text that fills the whole length still ends.
constexpr int32_t kMessageLength = 256;

// Long records need a longer I/O time-out: above these counts it becomes
// count / 6 ms on VXI and count x 3 / 4 ms on other interfaces.
constexpr int32_t kVxiFetchLimit = 72000;    // 0x11940
// Both limits come to 12000 ms by their own formula (72000 / 6 and 16000 x 3 / 4), so the computed
// time-out starts from the same value on either interface.
constexpr int32_t kOtherFetchLimit = 16000;  // 0x3E80


// printf-style formatting of our own command texts (never of an answer), in
// the C locale: SCPI numbers take a decimal point whatever locale the
// desktop gave the process (a decimal comma would split the parameter).
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...) {
  // Created on the first call and kept for the life of the process. If newlocale fails the pointer
  // is null, and the text is formatted in whatever locale is current.
  static const locale_t scpiLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char text[160];
  va_list args;
  va_start(args, format);
  // uselocale switches the calling thread alone, so other threads keep their locale while this
  // text is built.
  const locale_t previous = scpiLocale ? uselocale(scpiLocale) : static_cast<locale_t>(0);
  int n = std::vsnprintf(text, sizeof text, format, args);
  // Put back before the return, so that the caller's own number formatting is unaffected.
  if (previous) uselocale(previous);
  va_end(args);
  if (n < 0) return {};
  // vsnprintf returns the length it wanted, not the length it wrote. A text of 200 characters
  // gives n = 200 while 159 are in the buffer, so the length is cut to 159 before the string is
  // built.
  return std::string(text, static_cast<size_t>(std::min<int>(n, sizeof text - 1)));
}

const char* OnOff(int16_t on) { return on ? scpi::kOn : scpi::kOff; }

// The instrument's own limits on the settings that size the program's
// buffers and time-outs (the reading memory of 524288 readings per channel,
// 65535 records, 128 with pre-arm points). Each answer is held to its own
// limits as it is read, and to the memory with the other sizes once they are
// read as well: an answer outside them comes from no instrument state and is
// refused before it sizes anything.

// Arm count rounded up as the memory holds records with pre-arm points.
int64_t EffectiveArmCountOf(int64_t armCount, int64_t preArmPoints) {
  if (preArmPoints == 0) return armCount;
  // Takes the first power of two that holds the count: 5 arms occupy 8 records and 64 occupy 64.
  // From 65 on the loop finds none and the maximum for pre-arm records is used.
  for (int64_t power = 1; power <= 64; power *= 2)
    if (power >= armCount) return power;
  return kMaxPreArmRecords;
}

bool FitsMemory(int64_t armCount, int64_t points, int64_t preArmPoints) {
  return EffectiveArmCountOf(std::max<int64_t>(armCount, 1), preArmPoints) * std::max<int64_t>(points, 1) <=
         kMemoryReadings;
}

// Trigger points alone: 1, or 7 to the whole memory.
bool HeldTriggerPoints(int64_t points) { return points == 1 || (points >= 7 && points <= kMemoryReadings); }

// Pre-arm points: none, or 3 to 65535 and at least 7 fewer than the trigger points.
bool HeldPreArmPoints(int64_t preArmPoints, int64_t points) {
  // With 100 pre-arm points the trigger points must be at least 107. A negative count fails the
  // lower bound of 3.
  return preArmPoints == 0 || (preArmPoints >= 3 && preArmPoints <= kMaxRecords && points >= preArmPoints + 7);
}

// Arm count: 1 to 65535, at most 128 with pre-arm points, and the records fit the memory.
bool HeldArmCount(int64_t armCount, int64_t points, int64_t preArmPoints) {
  return armCount >= 1 && armCount <= kMaxRecords && (preArmPoints == 0 || armCount <= kMaxPreArmRecords) &&
         FitsMemory(armCount, points, preArmPoints);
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

// Reads an answer by position, so that the rules need no length checks of their own. It keeps a
// reference to the answer, which must outlive it; the rules build it as a local next to their
// parameter. In "MEM:CHAN1" with its quotes, character 1 is M, character 5 is C and character 9 is
// the 1.
class CAnswer {
 public:
  CAnswer(const std::string& answer, size_t maxQuotes) : m_text(answer) {
    while (m_skip < maxQuotes && m_skip < m_text.size() && m_text[m_skip] == '"') ++m_skip;
  }
  // Character n (1-based) after the quotes, or 0 when the answer is too short.
  char At(size_t n) const {
    // For n = 0 this unsigned sum may wrap, which is why n >= 1 is tested before i is used.
    size_t i = m_skip + n - 1;
    return (n >= 1 && i < m_text.size()) ? m_text[i] : '\0';
  }
  // The digit at place n within [0, highest], or -1.
  int Digit(size_t n, int highest) const {
    // A missing character arrives as the zero byte, which is no digit, so a short answer gives -1
    // like a wrong one does.
    char c = At(n);
    return (c >= '0' && c <= '0' + highest) ? c - '0' : -1;
  }

 private:
  const std::string& m_text;
  size_t m_skip = 0;
};

// Passes the failure on: without the test a missing digit would turn into base - 1, the index of
// another source.
int Offset(int base, int digit) { return digit < 0 ? -1 : base + digit; }

}  // namespace

// Looks at just the characters that tell the sources apart, so long and short spellings can give
// the same index. ECLT1 has the digit 1 in fifth place and gives 1 + 1 = 2; TTLT3 gives 9 + 3 =
// 12. An answer that fits no branch gives -1, on which QueryMnemonic keeps the cached index.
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
        // EXT without a fourth character is refused instead of being taken for the first external
        // input; EXT1 gives 4 and EXT2 gives 5.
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

// Same method as TriggerSource with another numbering: TTLT7 gives 3 + 7 = 10 and ECLT0 gives 1.
// The indexes of the two rules must not be mixed.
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
        // The fourth character separates the two internal sources, where a 2 or an E selects 13
        // and another character selects 12. An answer that stops after three characters decides
        // nothing and fails.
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
        // Less strict than the ECLT case of the trigger and arm rules: a fifth character other
        // than 1 counts as the first line, and just a missing one fails.
        return a.At(5) == '1' ? 2 : 1;
      }
      if (a.At(2) == 'X') return 3;
      return -1;
    case 'I': return 4;
  }
  return -1;
}

int EclFeed(const std::string& answer) {
  // Feeds are skipped over two leading quotes, where the source and mode rules allow one, so a
  // feed answered with a doubled opening quote is read the same way.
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
  // The inverse of SplitFeed. The prefix chooses the base index and where the suffix starts, after
  // the colon: character 5 for MEM: and 6 for CONV:. For "CONV:BOTH32" with base 4, character 6 is
  // B and character 10 is 3, which gives 4 + 2 + 1 = 7, the index from which SplitFeed(7, 4)
  // builds that same text.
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
      // CHAN needs its digit: "MEM:CHAN2" has the 2 in place 9 and gives 1, while an answer that
      // ends after CHAN is refused.
      if (!a.At(suffix + 4)) return -1;
      return a.At(suffix + 4) == '2' ? base + 1 : base;
  }
  return -1;
}

}  // namespace

// The base for CONV: must equal the perPrefix that the setter passes to SplitFeed, 4 for VME and 3
// for the local bus. If one changes without the other, a feed reads back as a different index than
// was set.
int VmeFeed(const std::string& answer) { return SplitFeedRule(answer, 4, true); }
int LbusFeed(const std::string& answer) { return SplitFeedRule(answer, 3, false); }

// The numbers are the positions SetLbusMode uses to pick from kLbusModes, so a reordered table
// needs this rule changed too.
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
  // Unlike the rules above, this one counts from 0 and includes the opening quote: in "VOLT3" the
  // digit is at position 5. SetFunction sends the channel plus 2 for port 1, so 3 and 4 mean port
  // 1 on channels 1 and 2. A shorter answer fails.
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

CDriverDigitizer::~CDriverDigitizer() {
  if (m_entry.close) m_entry.close(Session);
}

void CDriverDigitizer::NoteReopened() {
  int16_t reopened = 0;
  if (m_entry.reopened_Q && m_entry.reopened_Q(Session, &reopened) >= 0 && reopened) m_reopened = true;
}

bool CDriverDigitizer::InstrumentCameBack() {
  // Back once a call after the reopening reached it: an answer, or an error
  // the instrument itself reported.
  if (!m_reopened || m_busy || IsUnreachable(m_status) || m_status == kStatusBusy) return false;
  m_reopened = false;
  return true;
}

// Claims the digitizer for one driver call. A second call that arrives meanwhile, for example from
// a handler run during the first, gets kStatusBusy and an exception; m_busy is left set, so the
// first call keeps its claim.
void CDriverDigitizer::BeginCall() {
  if (m_busy) {
    m_status = kStatusBusy;
    AfxThrowUserException();
  }
  m_busy = 1;
}

// Releases the claim before it may throw, otherwise one failed call would make the following ones
// fail as busy. Zero and positive statuses pass as success.
void CDriverDigitizer::EndCall(int32_t status) {
  m_status = status;
  m_busy = 0;
  if (m_status < 0) AfxThrowUserException();
}

// For an answer that arrived in order but holds an impossible value. Callers use it before they
// assign the cached member, so the previous value survives.
void CDriverDigitizer::RefuseAnswer() {
  m_status = kStatusBadAnswer;
  m_busy = 0;
  AfxThrowUserException();
}

void CDriverDigitizer::Send(const std::string& command) { Call(m_entry.cmd, command.c_str()); }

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
  // Allocated before BeginCall, so that a failed allocation cannot leave the digitizer marked
  // busy. The extra byte holds the terminating zero for an answer of full length.
  std::vector<char> text(static_cast<size_t>(maxLength) + 1, '\0');
  BeginCall();
  int32_t status = Invoke(m_entry.cmdString_Q, query.c_str(), maxLength, text.data());
  // Done before EndCall and the conversion, so the string cannot run past the buffer if the driver
  // filled it without a zero.
  text[static_cast<size_t>(maxLength)] = '\0';
  EndCall(status);
  return std::string(text.data());
}

void CDriverDigitizer::WriteSetting(const CSetting& setting, CSettingArgs args, double value) {
  StopAutoUpdate();
  if (setting.pending == CPending::Clears) PendingChannels = 0;
  if (setting.effect) setting.effect(Cache(), static_cast<int16_t>(value));
  const std::string header = setting.Header(args);
  switch (setting.form) {
    case CForm::Switch: Send(header + " " + OnOff(static_cast<int16_t>(value))); break;
    case CForm::Int: SendInt(header, static_cast<int32_t>(value)); break;
    case CForm::Real: SendReal(header, value); break;
    case CForm::RealE: Send(header + Format(" %e", value)); break;
    case CForm::Choice:
    case CForm::Ohms: Send(header + " " + setting.param(static_cast<int16_t>(value))); break;
    case CForm::Custom: break;  // their operations are overridden and never come here
  }
  if (setting.form == CForm::Ohms) value = value != 0 ? 1 : 0;
  StoreValue(setting, Cache(), args, value);
}

double CDriverDigitizer::ReadSetting(const CSetting& setting, CSettingArgs args, int16_t query) {
  if (query) {
    StopAutoUpdate();
    switch (setting.form) {
      case CForm::Switch: StoreValue(setting, Cache(), args, static_cast<int16_t>(QueryInt(setting.Query(args)))); break;
      case CForm::Int: {
        const int32_t value = QueryInt(setting.Query(args));
        if (setting.rule.held && !setting.rule.held(value)) RefuseAnswer();
        StoreValue(setting, Cache(), args, value);
        break;
      }
      case CForm::Real:
      case CForm::RealE: StoreValue(setting, Cache(), args, QueryReal(setting.Query(args))); break;
      case CForm::Choice: QueryChoice(setting, args, kMnemonicAnswer); break;
      case CForm::Ohms: StoreValue(setting, Cache(), args, QueryInt(setting.Query(args)) > 55 ? 1 : 0); break;
      case CForm::Custom: break;
    }
  }
  return CacheValue(setting, Cache(), args);
}

void CDriverDigitizer::QueryChoice(const CSetting& setting, CSettingArgs args, int32_t maxLength) {
  const int index = setting.rule.mnemonic(QueryText(setting.Query(args), maxLength));
  if (index >= 0) StoreValue(setting, Cache(), args, index);
}

// ---------------------------------------------------------------------------
// Instrument-level operations

void CDriverDigitizer::Reset() {
  StopAutoUpdate();
  // Refuses the reset while another call runs. DeviceClear then clears m_busy again, so the claim
  // is free when the reset itself is called. ResetCache has already run if that last call fails.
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
  // Leaves the auto-update running, unlike the two reads above it.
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
    std::string diagnosis = QueryText(scpi::kDiagnosis, kDiagTestAnswer);
    if (!diagnosis.empty()) text += ": " + diagnosis;
  }
  m_status = testStatus;
  if (m_status < 0) AfxThrowUserException();
}

void CDriverDigitizer::Sync() {
  StopAutoUpdate();
  // Every setting is read again: a reopening noticed before now is covered
  // (one noticed by the reads below is noted again).
  m_reopened = false;
  DeviceClear();
  // The record sizes are held to the memory together once all three are
  // read. When Sync ends before that with a combination the memory cannot
  // hold, the points it read go back, so the cache never sizes a buffer
  // beyond the memory.
  struct CSizesGuard {
    CDriverDigitizer& d;
    int32_t points, preArmPoints;
    ~CSizesGuard() {
      d.m_syncing = false;
      if (!FitsMemory(d.ArmCount, d.TriggerPoints, d.PreArmPoints)) {
        d.TriggerPoints = points;
        d.PreArmPoints = preArmPoints;
      }
    }
  } sizes{*this, TriggerPoints, PreArmPoints};
  m_syncing = true;
  CDigitizerCache defaults;
  for (int i = 0; i < settings::kCount; ++i) {
    const CSetting& setting = *settings::kAll[i];
    if (setting.sync == CSyncPlace::ModelB && !ModelB) {
      // Without the B model the setting is at its default, not asked.
      for (int k = 0; k < setting.syncedCount; ++k)
        StoreValue(setting, Cache(), setting.synced[k], CacheValue(setting, defaults, setting.synced[k]));
      continue;
    }
    if (setting.shape == CShape::Current) {
      // The run of current-channel settings, read channel by channel. The
      // selected channel is put back even when a read-back fails, so the
      // panels and the operations keep acting on the same channel.
      int end = i;
      while (end < settings::kCount && settings::kAll[end]->shape == CShape::Current) ++end;
      struct CChannelRestore {
        int16_t& current;
        int16_t saved;
        ~CChannelRestore() { current = (saved == 1 || saved == 2) ? saved : 1; }
      } restore{CurrentChannel, CurrentChannel};
      for (int k = 0; k < setting.syncedCount; ++k) {
        CurrentChannel = setting.synced[k].number;
        for (int j = i; j < end; ++j) settings::kAll[j]->readBack(*this, {});
      }
      i = end - 1;
      continue;
    }
    for (int k = 0; k < setting.syncedCount; ++k) setting.readBack(*this, setting.synced[k]);
  }
  m_busy = 0;
}

int16_t CDriverDigitizer::QueryOperationComplete() {
  StopAutoUpdate();
  int16_t complete = 0;
  Call(m_entry.opc_Q, &complete);
  return complete;
}

// The way out of a stuck call: it skips BeginCall, releases m_busy whatever state it was in, and
// leaves m_status untouched, so the status that led here can still be reported.
void CDriverDigitizer::DeviceClear() {
  Invoke(m_entry.dcl);
  m_busy = 0;
}

void CDriverDigitizer::Close() {
  if (m_entry.close) m_entry.close(Session);
}

int16_t CDriverDigitizer::ReadStatusByte() {
  StopAutoUpdate();
  int16_t statusByte = 0;
  Call(m_entry.readStatusByte_Q, &statusByte);
  return statusByte;
}

// Reports failure through its return value instead of throwing, which lets error reporting itself
// use it. BeginCall can still throw when the digitizer is busy. The message is copied out whatever
// the status.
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
    // Clears the device before the message box opens, so the interface is usable again while the
    // box waits for the user.
    DeviceClear();
    AfxMessageBox(LoadString(IDS_TIME_OUT));
  }
  return m_status;
}

int32_t CDriverDigitizer::GetLastStatus() { return m_status; }

// -1 stands for unknown, when the session is not open or no session information was supplied;
// GetAddress answers "Addr Unknown" in the same case.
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
  Send(scpi::kClearStatus);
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
    // Widened before the multiplication, since count x 3 overflows 32 bits from about 716 million
    // readings. Examples: 144000 readings on VXI get 24000 ms, 20000 on another interface get
    // 15000 ms.
    int64_t ms = vxi ? int64_t{count} / 6 : int64_t{count} * 3 / 4;
    Call(m_entry.timeOut, static_cast<int32_t>(ms));
    raised = true;
  }
  BeginCall();
  // The clock runs around the transfer alone, so changing the time-out before and after does not
  // count into the elapsed time.
  int64_t start = Desktop().Milliseconds();
  int32_t status = transfer();
  elapsedMs = Desktop().Milliseconds() - start;
  // Restored whether or not the transfer worked, so one long record cannot leave later calls with
  // a long wait. The result is passed back separately, because the transfer's own failure has to
  // be reported first.
  restoreStatus = raised ? Invoke(m_entry.timeOut, kStandardTimeoutMs) : 0;
  m_status = status;
  m_busy = 0;
  return status;
}

// Does not stop the auto-update, in contrast to FetchCheck and Recover.
void CDriverDigitizer::Fetch(int16_t channel, int32_t count, int16_t* buffer) {
  int32_t restore = 0;
  int64_t elapsed = 0;
  int32_t status = TimedTransfer(
      count, [&] { return Invoke(m_entry.fetc_Q, channel, count, buffer); }, restore, elapsed);
  LastFetchSeconds = static_cast<double>(elapsed) / 1000.0;
  // Any status but a time-out marks the channel as delivered, before an error is raised.
  // PendingChannels is a bit mask with 1 for channel 1 and 2 for channel 2: after Initiate it is
  // 3, and fetching channel 2 leaves 3 & ~2 = 1.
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
  // Reached when the data came through but the standard time-out could not be set again. m_status
  // is replaced so that GetLastStatus names this failure and not the successful transfer.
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
  // Records the duration for GetTransferTime, but leaves the data-valid flags and the pending
  // channels as they are.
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
  // A partial recovery is kept as one record of the delivered length, so later reading counts
  // match the buffer. This happens before the throw, so the count is right even when the short
  // status is raised as an error.
  if (delivered != count || status == kStatusShortRecover) {
    RecordCount = 1;
    ReadingCount = delivered;
  }
  if (status < 0) AfxThrowUserException();
  if (restore < 0) {
    m_status = restore;
    AfxThrowUserException();
  }
  // The flag is set after the error checks, so a recovery that threw does not mark its channel
  // valid; Fetch sets it earlier.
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
    std::string header = QueryText(scpi::kRecordHeader, kRecordHeaderAnswer);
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
  Call(m_entry.cmdInt16Arr_Q, scpi::kPackedCount, int32_t{6}, words, &got);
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
  const int16_t n = CurrentChannel == 2 ? 2 : 1;
  const int slot = n - 1;
  const std::string header = settings::kRange.Header({n});
  if (volts < 1.5 && Function[slot] == 1) SendReal(header, 5.0);
  SendReal(header, volts);
  Range[slot] = volts;
  if (Function[slot] == 1) SetFunction(1);
  GetArmLevel(n, 1, 1);
  GetArmLevel(n, -1, 1);
}

double CDriverDigitizer::GetRange(int16_t query) {
  const int16_t n = CurrentChannel == 2 ? 2 : 1;
  if (query) {
    StopAutoUpdate();
    Range[n - 1] = QueryReal(settings::kRange.Query({n}));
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
  // "SENS<channel>:FUNC \"VOLT<input>\"": the differential input is channel + 2.
  Send(settings::kFunction.Header({CurrentChannel}) + scpi::kFunctionVolt +
       std::to_string(static_cast<int16_t>(CurrentChannel + 2 * port)) + "\"");
  Function[slot] = port;
}

int16_t CDriverDigitizer::GetFunction(int16_t query) {
  int slot = CurrentChannelSlot();
  if (query) {
    StopAutoUpdate();
    const int port = settings::kFunction.rule.mnemonic(
        QueryText(settings::kFunction.Query({CurrentChannel}), kFunctionAnswer));
    if (port >= 0) Function[slot] = static_cast<int16_t>(port);
  }
  return Function[slot];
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
    // Starts from the cached state, so an output the driver leaves untouched changes nothing.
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
    m_status = Invoke(m_entry.cmdString_Q, scpi::kIdentity, kIdentityAnswer, text.data());
    text[kIdentityAnswer] = '\0';
    m_busy = 0;
    std::string identity(text.data());
    ModelB = (m_status >= 0 && identity.find("Q3071B", 1) != std::string::npos) ? 1 : 0;
  }
  return ModelB;
}

void CDriverDigitizer::SetTriggerPoints(int32_t points) {
  StopAutoUpdate();
  PendingChannels = 0;
  SendInt(settings::kTriggerPoints.header, points);
  TriggerPoints = points;
}

int32_t CDriverDigitizer::GetTriggerPoints(int16_t query) {
  if (query) {
    StopAutoUpdate();
    const int32_t points = QueryInt(settings::kTriggerPoints.Query({}));
    // Sync reads the pre-arm points and the arm count after the points and
    // holds the three to the memory there: the cached ones may be what a
    // client elsewhere has changed since.
    if (!HeldTriggerPoints(points) || (!m_syncing && !FitsMemory(ArmCount, points, PreArmPoints))) RefuseAnswer();
    TriggerPoints = points;
  }
  return TriggerPoints;
}

void CDriverDigitizer::SetRefOscSource(int16_t index) {
  StopAutoUpdate();
  PendingChannels = 0;
  if (index == 1) EclOutputState[0] = 0;
  if (index == 2) EclOutputState[1] = 0;
  BeginCall();
  const std::string command = settings::kRefOscSource.Header({}) + " " + settings::kRefOscSource.param(index);
  int32_t status = Invoke(m_entry.cmd, command.c_str());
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
    QueryChoice(settings::kRefOscSource, {}, kMnemonicAnswer);
    UpdateReferencePeriod();
  }
  return RefOscSource;
}

void CDriverDigitizer::SetRefOscFrequency(double hertz) {
  StopAutoUpdate();
  PendingChannels = 0;
  BeginCall();
  int32_t status = Invoke(m_entry.cmdReal, settings::kRefOscFrequency.header, hertz);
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
    RefOscFrequency = QueryReal(settings::kRefOscFrequency.Query({}));
    if (IsExternalReference(RefOscSource)) UpdateReferencePeriod();
  }
  return RefOscFrequency;
}

void CDriverDigitizer::SetPreArmPoints(int32_t points) {
  StopAutoUpdate();
  PendingChannels = 0;
  // The instrument counts pre-arm points as a negative offset.
  SendInt(settings::kPreArmPoints.header, static_cast<int32_t>(-static_cast<int64_t>(points)));
  PreArmPoints = points;
}

int32_t CDriverDigitizer::GetPreArmPoints(int16_t query) {
  if (query) {
    StopAutoUpdate();
    // The instrument counts pre-arm points as a negative offset.
    const int64_t points = -static_cast<int64_t>(QueryInt(settings::kPreArmPoints.Query({})));
    if (!HeldPreArmPoints(points, TriggerPoints)) RefuseAnswer();
    PreArmPoints = static_cast<int32_t>(points);
  }
  return PreArmPoints;
}

void CDriverDigitizer::SetArmCount(int32_t count) {
  StopAutoUpdate();
  PendingChannels = 0;
  SendInt(settings::kArmCount.header, count);
  ArmCount = count;
}

int32_t CDriverDigitizer::GetArmCount(int16_t query) {
  if (query) {
    StopAutoUpdate();
    const int32_t count = QueryInt(settings::kArmCount.Query({}));
    if (!HeldArmCount(count, TriggerPoints, PreArmPoints)) RefuseAnswer();
    ArmCount = count;
    RecordCount = ArmCount;
  }
  return ReadingCount != 0 ? RecordCount : ArmCount;
}

void CDriverDigitizer::SetArmLevel(int16_t channel, int16_t polarity, double volts) {
  StopAutoUpdate();
  PendingChannels = 0;
  const bool positive = polarity >= 1;
  SendReal(settings::kArmLevel.Header({channel}) + (positive ? scpi::kLevelPositive : scpi::kLevelNegative) + " ",
           volts);
  (positive ? ArmLevelPositive : ArmLevelNegative)[ArmLevelChannelSlot(channel)] = volts;
}

double CDriverDigitizer::GetArmLevel(int16_t channel, int16_t polarity, int16_t query) {
  const bool positive = polarity > 0;
  double& level = (positive ? ArmLevelPositive : ArmLevelNegative)[ArmLevelChannelSlot(channel)];
  if (query) {
    StopAutoUpdate();
    level = QueryReal(settings::kArmLevel.Header({channel}) + (positive ? scpi::kLevelPositive : scpi::kLevelNegative) +
                      "?");
  }
  return level;
}

// ---------------------------------------------------------------------------
// Acquisition

int32_t CDriverDigitizer::IsBusy() { return m_busy; }

void CDriverDigitizer::Initiate() {
  // Claimed before the flags change, so a refused start leaves the data of the previous
  // acquisition marked as it was.
  BeginCall();
  if (!Desktop().AutoUpdateOn()) Channel1DataValid = Channel2DataValid = 0;
  // Makes GetArmCount return the arm setting until readings are counted again.
  ReadingCount = 0;
  EndCall(Invoke(m_entry.initImm));
  // Both channel bits are set after EndCall, which throws on failure, so a start that failed
  // leaves no channel newly pending.
  PendingChannels = 3;
}

void CDriverDigitizer::Abort() {
  // Skips BeginCall, so an abort is accepted while another call holds m_busy, and it releases that
  // claim.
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
  Send(scpi::kVmeMemoryInit);
}

void CDriverDigitizer::InitLbusMemoryTransfer() {
  StopAutoUpdate();
  Send(scpi::kLbusMemoryInit);
}

void CDriverDigitizer::ResetLocalBus() {
  StopAutoUpdate();
  Send(scpi::kLbusReset);
}

void CDriverDigitizer::TestLocalBusTransfer() {
  StopAutoUpdate();
  ApplyLocalBusTestSideEffects();
  Send(scpi::kLocalBusTestBlock);
}

int32_t CDriverDigitizer::GetBatteryCharge() {
  StopAutoUpdate();
  return QueryInt(scpi::kBatteryCharge);
}

void CDriverDigitizer::ZeroCalibrate() {
  StopAutoUpdate();
  PendingChannels = 0;
  Send(scpi::kCalStoreOff);
  int32_t points = TriggerPoints;
  double period = TriggerTimer[0];
  if (points * period < 2.0 && points >= 100 && points <= 32767) {
    Call(m_entry.calZero, int16_t{1}, points, period, int16_t{1});
    Call(m_entry.calZero, int16_t{2}, points, period, int16_t{1});
  } else {
    Send(scpi::kCal1Zero);
    Send(scpi::kCal2Zero);
  }
  Send(scpi::kCalStoreOn);
}

// Returns the status instead of throwing on a negative one, so the caller has to check it.
int32_t CDriverDigitizer::DisableHighSpeed(int32_t mode) {
  StopAutoUpdate();
  BeginCall();
  m_status = Invoke(m_entry.disableHighSpeed, mode);
  m_busy = 0;
  return m_status;
}

int32_t CDriverDigitizer::GetHighSpeedStatus() {
  StopAutoUpdate();
  // Preset to -1, which is what the caller gets if the driver writes nothing. A failure shows in
  // GetLastStatus, not as an exception.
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
  // The cached time is the one measured around the last Fetch or FetchCheck; Recover does not
  // update it. With query set, the driver supplies the time instead and the cached one stays
  // unchanged.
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
