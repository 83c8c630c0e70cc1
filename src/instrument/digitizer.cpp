/*
 * Answers for a digitizer from its cache alone: settings are stored and read back there, status
 * queries give fixed neutral values, and the reading count is worked out from arm count and
 * trigger points. The limit functions bring a typed or stepped value into the range that the other
 * cached fields allow; they change only their argument or return the result, so storing it is left
 * to the caller. Arm count, trigger points and pre-arm points limit one another, so a change to
 * one can make the others' limits different.
 */
#include "instrument/digitizer.h"
#include "instrument/field_limits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int16_t kRefClk10 = 0, kRefInternal = 4;

int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

bool IsUnreachable(int32_t status) {
  return status == kStatusTimeout || status == kStatusConnectionLost || status == kStatusIoError ||
         status == kStatusLocked;
}

CDigitizer::CDigitizer() { InitCache(); }

CDigitizer::~CDigitizer() = default;

// ---- cache helpers ---------------------------------------------------------

void CDigitizer::ResetCache() {
  // These three values survive a reset and have to be read before the cache is overwritten.
  // InitCache, used at construction, keeps nothing.
  const int16_t battery = BatteryState, opcInitiate = OpcInitiate, modelB = ModelB;
  Cache() = CDigitizerCache{};
  BatteryState = battery;
  OpcInitiate = opcInitiate;
  ModelB = modelB;
}

void CDigitizer::InitCache() { Cache() = CDigitizerCache{}; }

void CDigitizer::UpdateReferencePeriod() {
  if (RefOscSource == kRefClk10) {
    ReferencePeriod = 1e-07;
  } else if (RefOscSource == kRefInternal) {
    ReferencePeriod = 5e-08;
  } else {
    // Written so that a NaN frequency is raised as well.
    if (!(RefOscFrequency >= 10000.0)) RefOscFrequency = 10000.0;
    // The floor of 10000 above keeps the divisor away from zero and the period at 1e-04 s or less.
    // The two fixed sources do not look at the frequency.
    ReferencePeriod = 1.0 / RefOscFrequency;
  }
}

void CDigitizer::ApplyLocalBusTestSideEffects() {
  LbusFeed = 2;
  LbusMode = 2;
  VmeMode = 0;
}

// ---- instrument-level defaults ---------------------------------------------

void CDigitizer::Reset() {}
int32_t CDigitizer::ReadQuestionableEvent() { return 0; }
int32_t CDigitizer::ReadQuestionableCondition() { return 0; }
int32_t CDigitizer::ReadOperationCondition() { return 0; }
void CDigitizer::SelfTest(std::string& text) { text = "0"; }
void CDigitizer::Sync() {}
int16_t CDigitizer::QueryOperationComplete() { return 1; }
void CDigitizer::DeviceClear() {}
void CDigitizer::Close() {}
int16_t CDigitizer::ReadStatusByte() { return 0; }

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

void CDigitizer::WriteSetting(const CSetting& setting, CSettingArgs args, double value) {
  if (setting.pending == CPending::Clears) PendingChannels = 0;
  // The effect runs before the store, so the stored value wins if both touch one field. It also
  // sees the value before the Ohms form reduces it: 50 reaches the effect as 50 and StoreValue as
  // 1.
  if (setting.effect) setting.effect(Cache(), static_cast<int16_t>(value));
  if (setting.form == CForm::Ohms) value = value != 0 ? 1 : 0;
  StoreValue(setting, Cache(), args, value);
}

double CDigitizer::ReadSetting(const CSetting& setting, CSettingArgs args, int16_t) {
  return CacheValue(setting, Cache(), args);
}

int16_t CDigitizer::IsModelB(int16_t) { return ModelB; }

// ---- acquisition defaults --------------------------------------------------

bool CDigitizer::InstrumentCameBack() { return false; }
int32_t CDigitizer::IsBusy() { return 0; }
void CDigitizer::Initiate() { ReadingCount = 0; }

int32_t CDigitizer::GetReadingCount(int32_t) {
  // Multiplied in 64 bits and then clamped: 65536 arms of 65536 points give 2147483647 instead of
  // wrapping to 0.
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

// Only maximum is set; the other three outputs keep what the caller had in them.
void CDigitizer::FindMaxMin(int16_t, double& maximum, double&, double&, double&) { maximum = -1.0; }

// ---- limit rules -----------------------------------------------------------

int32_t CDigitizer::EffectiveArmCount() const {
  // With pre-arm points the count is rounded up to a power of two, so 5 arms count as 8 and
  // anything above 64 as 128. Without them the count is used as it is.
  if (PreArmPoints == 0) return ArmCount;
  for (int32_t power = 1; power <= 64; power *= 2)
    if (power >= ArmCount) return power;
  return 128;
}

void CDigitizer::LimitArmCount(int32_t& count, int16_t direction) const {
  // Trigger points below 1 would divide by zero; the cache never holds them
  // from the panels, but an instrument answer might.
  const int64_t points = std::max<int64_t>(TriggerPoints, 1);
  int64_t c = count;
  // Direction 0 checks a typed value, 1 steps up and anything else steps down. The memory limit
  // comes last, after the fixed limits, because it depends on the count they leave.
  if (direction == 0) {
    if (c < 1) c = 1;
    if (c > kMaxPreArmRecords && PreArmPoints > 0) c = kMaxPreArmRecords;
    if (c > kMaxRecords) c = kMaxRecords;
    if (c * points > kMemoryReadings) c = kMemoryReadings / points;
  } else if (direction == 1) {
    // A step that would exceed memory leaves the count where it was.
    if (c < kMaxRecords && (c + 1) * points <= kMemoryReadings) c = c + 1;
    if (c > kMaxPreArmRecords && PreArmPoints > 0) c = kMaxPreArmRecords;
  } else {
    if (c > 1) c = c - 1;
  }
  count = ClampToInt32(c);
}

int32_t CDigitizer::LimitPreArmPoints(int32_t typed, int64_t points, int32_t current, bool forbidden) {
  int64_t pa = typed;
  // May go negative for short records; the next test then turns it into 0.
  if (pa > points - kPointsAfterArm) pa = points - kPointsAfterArm;
  // 1 and 2 go up to 3 coming from none, down to 0 coming from some; none
  // asked for is none.
  if (pa < kPreArmMin) pa = (pa <= 0 || current > 2 || points < 10) ? 0 : kPreArmMin;
  if (pa > kPreArmMax) pa = kPreArmMax;
  // Comes last so that it overrides the minimum applied above.
  if (forbidden) pa = 0;
  return static_cast<int32_t>(pa);
}

bool CDigitizer::PreArmForbidden(int32_t armCount, double armDelay, int16_t lbusFeed) {
  return armCount > kPreArmMaxArms || armDelay > kPreArmMaxArmDelay || lbusFeed > kLbusLastMemoryFeed;
}

void CDigitizer::LimitTriggerPoints(int32_t& points, int16_t direction) const {
  // The rounded count is used, so 5 arms with pre-arm points share the memory as 8 would.
  int64_t m = kMemoryReadings / std::max<int32_t>(EffectiveArmCount(), 1);
  if (BatteryState != 0) m -= 4;
  const int64_t p = PreArmPoints;
  int64_t v = points;
  if (direction == 0) {
    // Lengths 2 to 6 are not used, and the current value decides the way out: typing 4 gives 7
    // when the length was 1, and 1 otherwise.
    if (v >= 2 && v <= 6) v = TriggerPoints == 1 ? 7 : 1;
    if (p > 0 && v < p + 7) v = p + 7;
    if (v < 1) v = 1;
    // Applied last, so the memory limit wins over the minimum of p + 7.
    if (v > m) v = m;
  } else if (direction == 1) {
    if (v == 1) {
      if (m >= 7) v = 7;
    } else if (v + 1 <= m) {
      v = v + 1;
    }
  } else {
    if (v > 1) v = v - 1;
    // Stepping down from 7 passes 6 and lands on 1. With 10 pre-arm points the next line stops the
    // descent at 17.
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
  // At most one of the two loops runs, depending on the sign of n; for 0 the result stays 1.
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
    // The extra 1% puts a value just below a power of ten in the decade above: 0.9999 gets d = 0
    // and steps to 2, as 1 would.
    const double scaled = v * 1.01;
    if (!std::isfinite(scaled)) return v;
    const auto d = static_cast<int16_t>(std::floor(std::log10(scaled)));
    const double m = v / Pow10(d);
    // The thresholds sit just below 2 and 5, so a slightly low 2 still steps to 5. A value between
    // steps goes up to the next one: 3 gives 5, 7 gives 10.
    if (m < 1.9) return 2 * Pow10(d);
    if (m < 4.9) return 5 * Pow10(d);
    return 1 * Pow10(static_cast<int16_t>(d + 1));
  }
  const auto d = static_cast<int16_t>(std::floor(std::log10(v)));
  const double m = v / Pow10(d);
  // Here the thresholds sit just above 1, 2 and 5, so 1 gives 0.5, 2 gives 1, 5 gives 2 and 7
  // gives 5. No 1% is needed: 0.9999 falls in the decade below with m = 9.999 and also gives 0.5.
  if (m < 1.1) return 5 * Pow10(static_cast<int16_t>(d - 1));
  if (m < 2.1) return 1 * Pow10(d);
  if (m < 5.5) return 2 * Pow10(d);
  return 5 * Pow10(d);
}
