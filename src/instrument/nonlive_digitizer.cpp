/*
 * Simulates the digitizer without an instrument: settings live in member variables and readings
 * are computed waveforms. Initiate picks a phase step and amplitude, and the fetching methods then
 * render a sine or a square wave from them, so repeated fetches after one Initiate return the same
 * samples. Setters coerce each request to a permitted value and then adjust the settings that
 * depend on it, such as arm levels after a range change or timers after a reference change.
 */
#include "instrument/nonlive_digitizer.h"

#include <algorithm>
#include <cmath>

#include "instrument/rand15.h"
#include "platform/desktop.h"
#include "resources/strings.h"

namespace {

constexpr double kSineFullScale = 32736.0;
constexpr int16_t kSquareHigh = 24000;
constexpr double kOneOverPi = 0.3183098885739365;
constexpr double kSingleEndedRange = 1.0235;
constexpr double kSingleEndedArmLevel = 1.02241848;
// Gives the arm level limit for a range: 1.0235 V allows about 1.02241848 V, which matches
// kSingleEndedArmLevel.
constexpr double kArmLevelPerRange = 0.998943312164;
constexpr double kTimerSpan = 400000000.0;
constexpr double kArmDelaySpan = 655350.0;

struct RangeStep {
  double below;
  double range;
};
// Must stay in ascending order because the first match wins. Each threshold lies just above its
// range, so asking for exactly 0.2047 yields 0.2047.
constexpr RangeStep kRanges[] = {
    {0.10236, 0.10235}, {0.20475, 0.2047}, {0.5118, 0.51175}, {1.0236, 1.0235}, {2.0475, 2.047},
    {5.118, 5.1175},    {10.236, 10.235},  {20.475, 20.47},   {51.18, 51.175},
};
constexpr double kTopRange = 102.35;

// Sources whose reference period follows the external frequency.
bool IsExternalReference(int16_t index) { return index >= 1 && index <= 3; }

}  // namespace

// Widened before multiplying, since 100000 arms of 100000 points overflow 32 bits. The floor of 1
// keeps the divisions by this value defined.
double CNonLiveDigitizer::Readings() const {
  return static_cast<double>(std::max<int64_t>(int64_t{ArmCount} * TriggerPoints, 1));
}

void CNonLiveDigitizer::Reset() {
  ResetCache();
  SimAmplitude = 1.0;
  SimPhaseStep = 6.28 / Readings();
}

void CNonLiveDigitizer::SelfTest(std::string& text) { text = LoadString(IDS_SELF_TEST_PASSED); }

void CNonLiveDigitizer::Initiate() {
  // One bit per channel; Fetch clears bit 0 for channel 1 and bit 1 otherwise.
  PendingChannels = 3;
  ReadingCount = 0;
  const double n = Readings();
  if (!Desktop().AutoUpdateOn()) {
    Channel1DataValid = 0;
    Channel2DataValid = 0;
    const int r1 = Rand15();
    const int r2 = Rand15();
    // A draw of 0 puts about one sine period across all readings, and 32767 about five.
    SimPhaseStep = (r1 * 0.0007669301431318094 + 6.28) / n;
    SimAmplitude = r2 * 1.5259254737998596e-05 + 0.5;
  } else {
    // Under automatic update the wave evolves instead of jumping. From 6.28 / n, nine calls raise
    // the step to about 32.4 / n; the tenth passes 33 / n, so the step restarts and the amplitude
    // grows by a tenth, falling back to 0.5 once above 1.
    SimPhaseStep = SimPhaseStep * 1.2;
    if (33.0 / n < SimPhaseStep) {
      SimPhaseStep = 6.28 / n;
      SimAmplitude = SimAmplitude * 1.1;
      if (SimAmplitude > 1.0) SimAmplitude = 0.5;
    }
  }
}

void CNonLiveDigitizer::WriteSine(int32_t count, int16_t* buffer) const {
  if (buffer == nullptr) return;
  const double step = SimPhaseStep, amplitude = SimAmplitude;
  for (int32_t i = 0; i < count; ++i) {
    // Left to right: folding amplitude and full scale into one factor first
    // rounds differently and moves some samples by one count.
    const double v = std::sin(i * step) * amplitude * kSineFullScale;
    // Truncation toward zero; a value outside 16 bits (only from an amplitude
    // set above 1 from outside) saturates instead of overflowing.
    buffer[i] = v >= 32767.0 ? int16_t{32767}
                : v <= -32768.0 ? int16_t{-32768}
                : v == v       ? static_cast<int16_t>(v)
                               : int16_t{0};
  }
}

void CNonLiveDigitizer::WriteSquare(int32_t count, int16_t* buffer) const {
  if (buffer == nullptr) return;
  const double step = SimPhaseStep;
  for (int32_t i = 0; i < count; ++i) {
    // A phase of 4 rad is 1.27 half periods, truncated to 1, which is odd and gives 0. The
    // amplitude plays no part.
    const double half_periods = std::trunc(i * step * kOneOverPi);
    // An even number of half periods is high. Within 2^62 the integer test
    // gives what fmod would, much faster.
    const bool even = std::fabs(half_periods) < 4.6e18 ? (static_cast<int64_t>(half_periods) & 1) == 0
                                                       : std::fmod(half_periods, 2.0) == 0.0;
    buffer[i] = even ? kSquareHigh : int16_t{0};
  }
}

void CNonLiveDigitizer::Fetch(int16_t channel, int32_t count, int16_t* buffer) {
  if (channel == 1) {
    Channel1DataValid = 1;
    PendingChannels &= ~1;
    WriteSine(count, buffer);
  } else {
    Channel2DataValid = 1;
    PendingChannels &= ~2;
    WriteSquare(count, buffer);
  }
}

void CNonLiveDigitizer::FetchCheck(int16_t code, int32_t& result, int32_t& badPoints, int32_t count,
                                   int16_t* buffer, int16_t*) {
  // Codes 1, 5 and 9 give the sine; a negative code has a remainder of zero or less and gives the
  // square.
  if (code % 4 == 1)
    WriteSine(count, buffer);
  else
    WriteSquare(count, buffer);
  result = 0;
  badPoints = 0;
}

// Unlike Fetch, leaves PendingChannels as it was.
void CNonLiveDigitizer::Recover(int16_t channel, int32_t count, int16_t* buffer) {
  if (channel == 1) {
    Channel1DataValid = 1;
    WriteSine(count, buffer);
  } else {
    Channel2DataValid = 1;
    WriteSquare(count, buffer);
  }
}

// A negative request gets the smallest range; NaN fails each comparison and gets the top one.
double CNonLiveDigitizer::QuantiseRange(double volts) {
  for (const RangeStep& step : kRanges)
    if (volts < step.below) return step.range;
  return kTopRange;
}

void CNonLiveDigitizer::LimitArmLevels(double limit) {
  const int slot = CurrentChannelSlot();
  ArmLevelPositive[slot] = std::clamp(ArmLevelPositive[slot], -limit, limit);
  ArmLevelNegative[slot] = std::clamp(ArmLevelNegative[slot], -limit, limit);
}

void CNonLiveDigitizer::SetRange(double volts) {
  PendingChannels = 0;
  const double range = QuantiseRange(volts);
  Range[CurrentChannelSlot()] = range;
  // The limit follows the quantised range, not the requested volts.
  LimitArmLevels(range * kArmLevelPerRange);
}

void CNonLiveDigitizer::SetFunction(int16_t port) {
  const int slot = CurrentChannelSlot();
  Function[slot] = port;
  if (port == 0) {
    if (Range[slot] > kSingleEndedRange) Range[slot] = kSingleEndedRange;
    LimitArmLevels(kSingleEndedArmLevel);
  }
}

void CNonLiveDigitizer::SetTriggerTimer(int16_t timer, double seconds) {
  const double p = ReferencePeriod;
  double x = seconds;
  if (x > p * kTimerSpan) x = p * kTimerSpan;
  if (!(x >= p)) x = p;  // also a NaN request
  // At most one timer may exceed the period p, and both may not equal it. With p = 1e-7, setting
  // timer 1 to 1e-3 forces timer 2 to p; setting timer 1 back to p then moves timer 2 to 2e-7.
  if (timer == 1) {
    TriggerTimer[0] = x;
    if (x > p)
      TriggerTimer[1] = p;
    else if (TriggerTimer[1] == p)
      TriggerTimer[1] = 2 * p;
  } else {
    if (x > p)
      TriggerTimer[0] = p;
    else if (TriggerTimer[0] == p)
      TriggerTimer[0] = 2 * p;
    TriggerTimer[1] = x;
  }
}

void CNonLiveDigitizer::LimitTimersAndDelay() {
  const double p = ReferencePeriod;
  for (double& t : TriggerTimer) {
    if (t > p * kTimerSpan) t = p * kTimerSpan;
    if (t < p) t = p;
  }
  // A zero delay stays zero instead of being raised to one period.
  if (ArmDelay > 0.0) {
    if (ArmDelay > p * kArmDelaySpan) ArmDelay = p * kArmDelaySpan;
    if (ArmDelay < p) ArmDelay = p;
  }
}

void CNonLiveDigitizer::SetRefOscSource(int16_t index) {
  RefOscSource = index;
  PendingChannels = 0;
  // Has to precede LimitTimersAndDelay, which reads ReferencePeriod.
  UpdateReferencePeriod();
  if (index == 1) EclOutputState[0] = 0;
  if (index == 2) EclOutputState[1] = 0;
  LimitTimersAndDelay();
}

void CNonLiveDigitizer::SetRefOscFrequency(double hertz) {
  // NaN also ends up at 10000, so the period derived below is at most 1e-4 s.
  RefOscFrequency = hertz >= 10000.0 ? hertz : 10000.0;
  PendingChannels = 0;
  if (IsExternalReference(RefOscSource)) {
    ReferencePeriod = 1.0 / RefOscFrequency;
    LimitTimersAndDelay();
  }
}
