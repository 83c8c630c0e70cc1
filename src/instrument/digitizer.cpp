/*
 * Default behaviour of the instrument object, worked out from its cached settings without any I/O.
 * Setters write the cache and, with one exception, clear PendingChannels, so data taken under old
 * settings no longer counts as pending; getters read the cache back. Slot functions turn numbered
 * lines, inputs and channels into array indices first. Choosing a trigger or arm source also
 * switches off outputs on the lines it uses. The limit rules read the same cache to keep record
 * count times points within memory, and the stepping functions at the end are pure arithmetic.
 */
#include "instrument/digitizer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Trigger-source and arm-source indices that have cache side effects.
constexpr int16_t kTrigEclt0 = 1, kTrigEclt1 = 2, kTrigDualEcl = 3, kTrigExt1 = 4,
                  kTrigDualExt = 6, kTrigTtl0 = 9, kTrigTtl7 = 16;
constexpr int16_t kArmEclt0 = 1, kArmEclt1 = 2, kArmTtl0 = 3, kArmTtl7 = 10, kArmExt1 = 11;
constexpr int16_t kRefClk10 = 0, kRefInternal = 4;

// Brings a 64-bit result into int32_t range before narrowing. 65535 records of 524288 points make
// 34359214080, which comes out as 2147483647 instead of wrapping.
int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

// InitCache assigns over the member initialisers in the header, so a changed starting value has to
// be changed in both places.
CDigitizer::CDigitizer() { InitCache(); }

CDigitizer::~CDigitizer() = default;

// ---- cache helpers ---------------------------------------------------------

void CDigitizer::ResetCache() {
  // Assigned directly rather than through Store; PendingChannels is cleared once further down.
  Channel1DataValid = 0;
  Channel2DataValid = 0;
  std::fill(std::begin(InputState), std::end(InputState), int16_t{1});
  std::fill(std::begin(Filter), std::end(Filter), int16_t{0});
  std::fill(std::begin(Impedance), std::end(Impedance), int16_t{0});
  std::fill(std::begin(EclOutputState), std::end(EclOutputState), int16_t{0});
  ExtOutputState = 0;
  VmeMode = 0;
  std::fill(std::begin(TtlOutputState), std::end(TtlOutputState), int16_t{0});
  // SetRange, GetRange, SetFunction and GetFunction go back to channel 1 after a reset, since they
  // take their slot from this entry.
  CurrentChannel = 1;
  PendingChannels = 0;
  SimPhaseStep = 6.28;
  SimAmplitude = 1.0;
  TriggerPoints = 1;
  PreArmPoints = 0;
  TriggerSource = 7;
  RefOscSource = 4;
  RefOscFrequency = 20000000.0;
  EclFeed[0] = 2;
  EclFeed[1] = 0;
  ExtFeed = 4;
  TtlFeed = 0;
  VmeFeed = 3;
  LbusFeed = 2;
  LbusMode = 0;
  ArmSource[0] = 15;
  ArmSource[1] = 14;
  ArmSlope[0] = 0;
  ArmSlope[1] = 0;
  ArmCount = 1;
  ArmDelay = 0.0;
  ArmLevelPositive[0] = ArmLevelPositive[1] = 1.02241848;
  ArmLevelNegative[0] = ArmLevelNegative[1] = -1.02241848;
  Range[0] = Range[1] = 1.0235;
  TriggerTimer[0] = 5e-08;
  TriggerTimer[1] = 1e-07;
  Function[0] = Function[1] = 0;
  // Matches the internal reference source set above; the two must change together.
  ReferencePeriod = 5e-08;
  // Negative until a transfer time has been stored, so GetTransferTime can't be mistaken for a
  // measured zero.
  LastFetchSeconds = -1.0;
  ReadingCount = 0;
  RecordCount = 1;
}

// The three entries set here are left out of ResetCache, which lets a later reset keep them while
// construction still gives them known values.
void CDigitizer::InitCache() {
  ResetCache();
  BatteryState = 0;
  OpcInitiate = 1;
  ModelB = 1;
}

// Reads the cached source, so it has to run after the source or frequency is changed. The fixed
// sources leave the cached frequency alone; an external 20000000 Hz gives 5e-08 s.
void CDigitizer::UpdateReferencePeriod() {
  if (RefOscSource == kRefClk10) {
    ReferencePeriod = 1e-07;
  } else if (RefOscSource == kRefInternal) {
    ReferencePeriod = 5e-08;
  } else {
    // Written so that a NaN frequency is raised as well.
    if (!(RefOscFrequency >= 10000.0)) RefOscFrequency = 10000.0;
    // The raised frequency stays in the cache, so GetRefOscFrequency then reports 10000 too, and
    // the period can't exceed 1e-04 s.
    ReferencePeriod = 1.0 / RefOscFrequency;
  }
}

// A line can't be driven as an output while it serves as the trigger input, so its output state is
// cleared. Indices without a branch here change nothing.
void CDigitizer::ApplyTriggerSourceSideEffects(int16_t index) {
  if (index == kTrigEclt0) {
    EclOutputState[0] = 0;
  } else if (index == kTrigEclt1) {
    EclOutputState[1] = 0;
  } else if (index == kTrigDualEcl) {
    // A dual source claims its outputs only when pre-arm points are in use. The test is made at
    // the moment of selection; SetPreArmPoints doesn't repeat it.
    if (PreArmPoints != 0) EclOutputState[0] = EclOutputState[1] = 0;
  } else if (index == kTrigExt1) {
    ExtOutputState = 0;
  } else if (index == kTrigDualExt) {
    if (PreArmPoints != 0) ExtOutputState = 0;
  } else if (index >= kTrigTtl0 && index <= kTrigTtl7) {
    TtlOutputState[index - kTrigTtl0] = 0;
  }
}

// Same rule for arm sources, but without any dependence on pre-arm points. Arm index 5 clears TTL
// output 2.
void CDigitizer::ApplyArmSourceSideEffects(int16_t index) {
  if (index == kArmEclt0) {
    EclOutputState[0] = 0;
  } else if (index == kArmEclt1) {
    EclOutputState[1] = 0;
  } else if (index >= kArmTtl0 && index <= kArmTtl7) {
    TtlOutputState[index - kArmTtl0] = 0;
  } else if (index == kArmExt1) {
    ExtOutputState = 0;
  }
}

// Writes the three entries directly, so PendingChannels keeps its value, unlike after the matching
// setters.
void CDigitizer::ApplyLocalBusTestSideEffects() {
  LbusFeed = 2;
  LbusMode = 2;
  VmeMode = 0;
}

// ---- slots -----------------------------------------------------------------

int CDigitizer::InputSlot(int16_t input) { return input >= 1 && input <= 4 ? input - 1 : -1; }
int CDigitizer::TtlLineSlot(int16_t line) { return line >= 0 && line <= 7 ? line : -1; }
int CDigitizer::EclLineSlot(int16_t line) { return line == 1 ? 1 : 0; }
int CDigitizer::TimerSlot(int16_t timer) { return timer == 2 ? 1 : 0; }
int CDigitizer::ArmSlot(int16_t arm) { return arm == 2 ? 1 : 0; }
int CDigitizer::ChannelSlot(int16_t channel) { return channel == 2 ? 1 : 0; }
// The fallback is the reverse of ChannelSlot: channel 0 lands in slot 1 here but in slot 0 there.
int CDigitizer::ArmLevelChannelSlot(int16_t channel) { return channel == 1 ? 0 : 1; }

// ---- instrument-level defaults ---------------------------------------------

void CDigitizer::Reset() {}
int32_t CDigitizer::ReadQuestionableEvent() { return 0; }
int32_t CDigitizer::ReadQuestionableCondition() { return 0; }
int32_t CDigitizer::ReadOperationCondition() { return 0; }
void CDigitizer::SelfTest(std::string& text) { text = "0"; }
void CDigitizer::Sync() {}
// Answers complete at once, so a caller polling for completion doesn't wait.
int16_t CDigitizer::QueryOperationComplete() { return 1; }
void CDigitizer::DeviceClear() {}
void CDigitizer::Close() {}
int16_t CDigitizer::ReadStatusByte() { return 0; }

// Reports an empty error queue: a caller that reads errors until the code is 0 stops after one
// call.
int32_t CDigitizer::QueryError(int32_t& code, std::string& message) {
  code = 0;
  message = "None";
  return 0;
}

int32_t CDigitizer::GetLastStatus() { return 0; }
int32_t CDigitizer::GetSlot() { return -1; }
int32_t CDigitizer::GetLogicalAddress() { return -1; }
std::string CDigitizer::GetAddress() { return "Addr Unknown"; }
void CDigitizer::ClearStatus() {}

// ---- settings defaults -----------------------------------------------------

void CDigitizer::SetRange(double volts) { Store(Range[CurrentChannelSlot()], volts); }
// The query argument is unnamed here and in the other default getters, so it has no influence on
// the answer.
double CDigitizer::GetRange(int16_t) { return Range[CurrentChannelSlot()]; }

void CDigitizer::SetTriggerTimer(int16_t timer, double seconds) { Store(TriggerTimer[TimerSlot(timer)], seconds); }
double CDigitizer::GetTriggerTimer(int16_t timer, int16_t) { return TriggerTimer[TimerSlot(timer)]; }

void CDigitizer::SetEclOutputState(int16_t line, int16_t on) { Store(EclOutputState[EclLineSlot(line)], on); }
int16_t CDigitizer::GetEclOutputState(int16_t line, int16_t) {
  return EclOutputState[EclLineSlot(line)];
}

void CDigitizer::SetExtOutputState(int16_t on) { Store(ExtOutputState, on); }
int16_t CDigitizer::GetExtOutputState(int16_t) { return ExtOutputState; }

// The one setter that bypasses Store: changing this flag leaves PendingChannels as it was.
void CDigitizer::SetOpcInitiate(int16_t on) { OpcInitiate = on; }
int16_t CDigitizer::GetOpcInitiate(int16_t) { return OpcInitiate; }

void CDigitizer::SetVmeMode(int16_t on) { Store(VmeMode, on); }
int16_t CDigitizer::GetVmeMode(int16_t) { return VmeMode; }

void CDigitizer::SetTtlOutputState(int16_t line, int16_t on) {
  // Pending data is dropped even when the line number is out of range. CacheEntry then gives null
  // for slot -1, and nothing is stored.
  PendingChannels = 0;
  if (int16_t* entry = CacheEntry(TtlOutputState, TtlLineSlot(line))) *entry = on;
}
int16_t CDigitizer::GetTtlOutputState(int16_t line, int16_t) {
  const int16_t* entry = CacheEntry(TtlOutputState, TtlLineSlot(line));
  return entry ? *entry : 0;
}

void CDigitizer::SetFunction(int16_t port) { Store(Function[CurrentChannelSlot()], port); }
int16_t CDigitizer::GetFunction(int16_t) { return Function[CurrentChannelSlot()]; }

void CDigitizer::SetInputState(int16_t input, int16_t on) {
  PendingChannels = 0;
  if (int16_t* entry = CacheEntry(InputState, InputSlot(input))) *entry = on;
}
int16_t CDigitizer::GetInputState(int16_t input, int16_t) {
  const int16_t* entry = CacheEntry(InputState, InputSlot(input));
  return entry ? *entry : 0;
}

void CDigitizer::SetBatteryState(int16_t on) { Store(BatteryState, on); }
int16_t CDigitizer::GetBatteryState(int16_t) { return BatteryState; }

int16_t CDigitizer::IsModelB(int16_t) { return ModelB; }

void CDigitizer::SetFilter(int16_t input, int16_t on) {
  PendingChannels = 0;
  if (int16_t* entry = CacheEntry(Filter, InputSlot(input))) *entry = on;
}
int16_t CDigitizer::GetFilter(int16_t input, int16_t) {
  const int16_t* entry = CacheEntry(Filter, InputSlot(input));
  return entry ? *entry : 0;
}

void CDigitizer::SetImpedance(int16_t channel, int16_t impedance) {
  PendingChannels = 0;
  // Any nonzero argument is stored as 1, so readers of the cache can rely on 0 or 1.
  Impedance[ChannelSlot(channel)] = impedance != 0 ? 1 : 0;
}
int16_t CDigitizer::GetImpedance(int16_t channel, int16_t) { return Impedance[ChannelSlot(channel)]; }

void CDigitizer::SetTriggerPoints(int32_t points) { Store(TriggerPoints, points); }
int32_t CDigitizer::GetTriggerPoints(int16_t) { return TriggerPoints; }

int16_t CDigitizer::GetTriggerSource(int16_t) { return TriggerSource; }
void CDigitizer::SetTriggerSource(int16_t index) {
  PendingChannels = 0;
  // Works from the index passed in, not from TriggerSource, so the outputs are cleared before the
  // new source is recorded.
  ApplyTriggerSourceSideEffects(index);
  TriggerSource = index;
}

int16_t CDigitizer::GetRefOscSource(int16_t) { return RefOscSource; }
void CDigitizer::SetRefOscSource(int16_t index) { Store(RefOscSource, index); }

double CDigitizer::GetRefOscFrequency(int16_t) { return RefOscFrequency; }
void CDigitizer::SetRefOscFrequency(double hertz) { Store(RefOscFrequency, hertz); }

int16_t CDigitizer::GetArmSlope(int16_t arm, int16_t) { return ArmSlope[ArmSlot(arm)]; }
void CDigitizer::SetArmSlope(int16_t arm, int16_t index) { Store(ArmSlope[ArmSlot(arm)], index); }

int16_t CDigitizer::GetArmSource(int16_t arm, int16_t) { return ArmSource[ArmSlot(arm)]; }
void CDigitizer::SetArmSource(int16_t arm, int16_t index) {
  PendingChannels = 0;
  ApplyArmSourceSideEffects(index);
  ArmSource[ArmSlot(arm)] = index;
}

int16_t CDigitizer::GetEclFeed(int16_t line, int16_t) { return EclFeed[EclLineSlot(line)]; }
void CDigitizer::SetEclFeed(int16_t line, int16_t index) { Store(EclFeed[EclLineSlot(line)], index); }

int16_t CDigitizer::GetExtFeed(int16_t) { return ExtFeed; }
void CDigitizer::SetExtFeed(int16_t index) { Store(ExtFeed, index); }

int16_t CDigitizer::GetTtlFeed(int16_t) { return TtlFeed; }
void CDigitizer::SetTtlFeed(int16_t index) { Store(TtlFeed, index); }

int16_t CDigitizer::GetVmeFeed(int16_t) { return VmeFeed; }
void CDigitizer::SetVmeFeed(int16_t index) { Store(VmeFeed, index); }

int16_t CDigitizer::GetLbusFeed(int16_t) { return LbusFeed; }
void CDigitizer::SetLbusFeed(int16_t index) { Store(LbusFeed, index); }

void CDigitizer::SetLbusMode(int16_t index) { Store(LbusMode, index); }
int16_t CDigitizer::GetLbusMode(int16_t) { return LbusMode; }

void CDigitizer::SetPreArmPoints(int32_t points) { Store(PreArmPoints, points); }
int32_t CDigitizer::GetPreArmPoints(int16_t) { return PreArmPoints; }

void CDigitizer::SetArmCount(int32_t count) { Store(ArmCount, count); }
int32_t CDigitizer::GetArmCount(int16_t) { return ArmCount; }

void CDigitizer::SetArmDelay(double seconds) { Store(ArmDelay, seconds); }
double CDigitizer::GetArmDelay(int16_t) { return ArmDelay; }

double CDigitizer::GetArmLevel(int16_t channel, int16_t polarity, int16_t) {
  int slot = ArmLevelChannelSlot(channel);
  // Only a polarity above zero picks the positive level; zero counts as negative. SetArmLevel uses
  // the same test, so both reach the same entry.
  return polarity > 0 ? ArmLevelPositive[slot] : ArmLevelNegative[slot];
}
void CDigitizer::SetArmLevel(int16_t channel, int16_t polarity, double volts) {
  PendingChannels = 0;
  int slot = ArmLevelChannelSlot(channel);
  (polarity > 0 ? ArmLevelPositive[slot] : ArmLevelNegative[slot]) = volts;
}

// ---- acquisition defaults --------------------------------------------------

int32_t CDigitizer::IsBusy() { return 0; }
// The count stays 0 only until GetReadingCount is called, which fills in the complete acquisition.
void CDigitizer::Initiate() { ReadingCount = 0; }

int32_t CDigitizer::GetReadingCount(int32_t) {
  // Widening ArmCount first makes the multiplication 64-bit; a 32-bit product could overflow
  // before the clamp saw it.
  ReadingCount = ClampToInt32(int64_t{ArmCount} * TriggerPoints);
  return ReadingCount;
}

void CDigitizer::Abort() { PendingChannels = 0; }
void CDigitizer::Trigger() {}
void CDigitizer::Arm() {}
void CDigitizer::InitVmeMemoryTransfer() {}
void CDigitizer::InitLbusMemoryTransfer() {}
void CDigitizer::ResetLocalBus() {}
void CDigitizer::TestLocalBusTransfer() { ApplyLocalBusTestSideEffects(); }
int32_t CDigitizer::GetBatteryCharge() { return 1; }
void CDigitizer::ZeroCalibrate() { PendingChannels = 0; }
int32_t CDigitizer::DisableHighSpeed(int32_t) { return 0; }
int32_t CDigitizer::GetHighSpeedStatus() { return -1; }
int32_t CDigitizer::GetA24Address() { return 0; }
double CDigitizer::GetTransferTime(int16_t) { return LastFetchSeconds; }

// Only maximum is written. The other three outputs keep whatever the caller put in them.
void CDigitizer::FindMaxMin(int16_t, double& maximum, double&, double&, double&) { maximum = -1.0; }

// ---- limit rules -----------------------------------------------------------

int32_t CDigitizer::EffectiveArmCount() const {
  // With pre-arm points the count is rounded up to a power of two: 5 records take the space of 8,
  // and anything above 64 takes 128.
  if (PreArmPoints == 0) return ArmCount;
  for (int32_t power = 1; power <= 64; power *= 2)
    if (power >= ArmCount) return power;
  return 128;
}

void CDigitizer::LimitArmCount(int32_t& count, int16_t direction) const {
  // Trigger points below 1 would divide by zero; the cache never holds them
  // from the panels, but an instrument answer might.
  const int64_t points = std::max<int64_t>(TriggerPoints, 1);
  // Held in 64 bits so that count times points can't overflow in the comparisons below.
  int64_t c = count;
  if (direction == 0) {
    if (c < 1) c = 1;
    if (c > kMaxPreArmRecords && PreArmPoints > 0) c = kMaxPreArmRecords;
    if (c > kMaxRecords) c = kMaxRecords;
    // Memory is the last limit applied. With 100000 points, 10 records are cut to 524288 / 100000
    // = 5.
    if (c * points > kMemoryReadings) c = kMemoryReadings / points;
  } else if (direction == 1) {
    // Steps up only if the larger count still fits: at 262144 points, 1 becomes 2 and 2 stays.
    if (c < kMaxRecords && (c + 1) * points <= kMemoryReadings) c = c + 1;
    if (c > kMaxPreArmRecords && PreArmPoints > 0) c = kMaxPreArmRecords;
  } else {
    if (c > 1) c = c - 1;
  }
  count = ClampToInt32(c);
}

void CDigitizer::LimitTriggerPoints(int32_t& points, int16_t direction) const {
  // Points available per record: 8 effective records leave 65536 each, or 65532 with battery
  // backup on.
  int64_t m = kMemoryReadings / std::max<int32_t>(EffectiveArmCount(), 1);
  if (BatteryState != 0) m -= 4;
  const int64_t p = PreArmPoints;
  int64_t v = points;
  if (direction == 0) {
    // Counts 2 to 6 aren't allowed. The cached count decides which way to jump: from 1 the edit
    // goes up to 7, from any other count it drops to 1.
    if (v >= 2 && v <= 6) v = TriggerPoints == 1 ? 7 : 1;
    if (p > 0 && v < p + 7) v = p + 7;
    if (v < 1) v = 1;
    // Applied after the pre-arm minimum, so when the two conflict the memory limit wins.
    if (v > m) v = m;
  } else if (direction == 1) {
    // Stepping up crosses the gap in one move, from 1 to 7, and stays at 1 if 7 doesn't fit.
    if (v == 1) {
      if (m >= 7) v = 7;
    } else if (v + 1 <= m) {
      v = v + 1;
    }
  } else {
    if (v > 1) v = v - 1;
    // Stepping down from 7 gives 6, which falls in the gap and becomes 1. With 10 pre-arm points
    // the next line lifts that to 17.
    if (v < 7) v = 1;
    if (p > 0 && v < p + 7) v = p + 7;
  }
  points = ClampToInt32(v);
}

// ---- stepping --------------------------------------------------------------

double CDigitizer::Pow10(int16_t n) {
  // The same products, in the same order, as the recursive definition:
  // Pow10(-2) is 1 x 0.1 x 0.1, not the nearest double to 0.01.
  double result = 1.0;
  // At most one of the two loops runs, depending on the sign; n = 0 skips both and gives 1.
  for (int i = 0; i < n; ++i) result *= 10.0;
  for (int i = 0; i > n; --i) result *= 0.1;
  return result;
}

double CDigitizer::Step125(double v, int16_t direction) {
  if (v == 0.0) return 0.0;
  // Negative, infinite and NaN values have no place in the sequence; they are
  // returned as they came rather than turned into an out-of-range exponent.
  if (!(v > 0.0) || !std::isfinite(v)) return v;
  if (direction > 0) {
    // The 1% margin makes a value just short of a decade through rounding count as that decade:
    // 0.99999 steps to 2 instead of 1.
    const double scaled = v * 1.01;
    if (!std::isfinite(scaled)) return v;
    const auto d = static_cast<int16_t>(std::floor(std::log10(scaled)));
    // Mantissa relative to the decade, compared with loose bounds so that rounding can't repeat a
    // step: 2 gives 5, and 5 gives 10.
    const double m = v / Pow10(d);
    if (m < 1.9) return 2 * Pow10(d);
    if (m < 4.9) return 5 * Pow10(d);
    return 1 * Pow10(static_cast<int16_t>(d + 1));
  }
  const auto d = static_cast<int16_t>(std::floor(std::log10(v)));
  const double m = v / Pow10(d);
  // A mantissa near 1 has to drop a decade, so 1 steps to 0.5. In the other cases 2 gives 1, 5
  // gives 2, and an in-between 7 gives 5.
  if (m < 1.1) return 5 * Pow10(static_cast<int16_t>(d - 1));
  if (m < 2.1) return 1 * Pow10(d);
  if (m < 5.5) return 2 * Pow10(d);
  return 5 * Pow10(d);
}
