// The non-live digitizer: couplings of its settings and its synthetic
// waveforms.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "instrument/nonlive_digitizer.h"
#include "instrument/rand15.h"
#include "platform/recording_desktop.h"

namespace {

TEST(NonLiveDigitizer, CreationAndReset) {
  CNonLiveDigitizer d;
  EXPECT_EQ(d.SessionOpen, 0);
  EXPECT_EQ(d.BatteryState, 0);
  EXPECT_EQ(d.ModelB, 1);
  EXPECT_EQ(d.OpcInitiate, 1);
  EXPECT_EQ(d.SimPhaseStep, 6.28);
  EXPECT_EQ(d.SimAmplitude, 1.0);

  d.BatteryState = 1;
  d.OpcInitiate = 0;
  d.ArmCount = 4;
  d.TriggerPoints = 100;
  d.Range[0] = 5.1175;
  d.SimAmplitude = 0.6;
  d.SimPhaseStep = 0.01;
  // The phase step has to be worked out after the counts are back to 1: with the old 4 x 100 it
  // would be 0.0157.
  d.Reset();
  EXPECT_EQ(d.ArmCount, 1);
  EXPECT_EQ(d.TriggerPoints, 1);
  EXPECT_EQ(d.Range[0], 1.0235);
  EXPECT_EQ(d.SimPhaseStep, 6.28);  // 6.28 / (1 x 1) with the reset counts
  EXPECT_EQ(d.SimAmplitude, 1.0);
  EXPECT_EQ(d.BatteryState, 1);
  EXPECT_EQ(d.OpcInitiate, 0);

  std::string text;
  d.SelfTest(text);
  EXPECT_EQ(text, "Self Test Passed.");
  EXPECT_EQ(d.GetLastStatus(), 0);
  EXPECT_EQ(d.GetHighSpeedStatus(), -1);
}

// A request goes to the smallest range that holds it: 0.3 is above 0.2047, so it gets 0.51175. The
// ranges run in 1-2-5 steps from 0.10235 to 102.35 and larger requests stop at the last. The sign
// is not dropped, so -5.0 gets the smallest range and not 5.1175.
TEST(NonLiveDigitizer, RangeQuantisation) {
  struct Case {
    double request, range;
  } cases[] = {
      {0.0, 0.10235},    {0.10235, 0.10235}, {0.10236, 0.2047}, {0.3, 0.51175},
      {1.0235, 1.0235},  {1.0236, 2.047},    {5.0, 5.1175},     {10.235, 10.235},
      {20.0, 20.47},     {51.0, 51.175},     {51.18, 102.35},   {1000.0, 102.35},
      {-5.0, 0.10235},
  };
  for (const Case& c : cases) {
    CNonLiveDigitizer d;
    d.SetRange(c.request);
    EXPECT_EQ(d.Range[0], c.range) << c.request;
    EXPECT_EQ(d.Range[1], 1.0235) << "other channel changed";
  }
}

TEST(NonLiveDigitizer, RangeLimitsTheArmLevelsOfItsChannel) {
  CNonLiveDigitizer d;
  d.PendingChannels = 3;
  // The created levels of 1.02241848 do not fit the new range, so both are pulled in to about
  // 0.99894 x 0.10235. Channel 2 keeps its own.
  d.SetRange(0.10235);
  EXPECT_EQ(d.PendingChannels, 0);
  EXPECT_NEAR(d.ArmLevelPositive[0], 0.10224185, 5e-9);
  EXPECT_NEAR(d.ArmLevelNegative[0], -0.10224185, 5e-9);
  EXPECT_EQ(d.ArmLevelPositive[1], 1.02241848);

  // A wider range leaves levels already inside it alone.
  d.CurrentChannel = 2;
  // Written directly, because 3.0 lies outside the range the channel still has at this point.
  d.ArmLevelPositive[1] = 3.0;
  d.SetRange(10.0);
  EXPECT_EQ(d.ArmLevelPositive[1], 3.0);
  EXPECT_EQ(d.ArmLevelNegative[1], -1.02241848);
}

TEST(NonLiveDigitizer, SingleEndedPortLimitsRangeAndLevels) {
  CNonLiveDigitizer d;
  d.CurrentChannel = 2;
  d.Function[1] = 1;
  d.Range[1] = 2.047;
  d.ArmLevelPositive[1] = 2.0;
  d.ArmLevelNegative[1] = -2.0;
  d.PendingChannels = 3;

  // Selecting 1 changes no limits, so the wide range and the levels of 2.0 stay. They are then the
  // starting point for the change to 0, which caps the range at 1.0235 and pulls the levels in
  // with it.
  d.SetFunction(1);  // the port alone
  EXPECT_EQ(d.Range[1], 2.047);
  EXPECT_EQ(d.ArmLevelPositive[1], 2.0);

  d.SetFunction(0);
  EXPECT_EQ(d.Function[1], 0);
  EXPECT_EQ(d.Range[1], 1.0235);
  EXPECT_EQ(d.ArmLevelPositive[1], 1.02241848);
  EXPECT_EQ(d.ArmLevelNegative[1], -1.02241848);
  EXPECT_EQ(d.Range[0], 1.0235);
  EXPECT_EQ(d.PendingChannels, 3);  // left alone by the non-live port change
}

// After each call exactly one of the two timers is at the reference period. Setting one above the
// period puts the other on it; setting one to the period moves the other to 2 x p if it was there
// too, and otherwise leaves it, as with 3 x p. The upper limit is p x 4e8 = 20 seconds.
TEST(NonLiveDigitizer, TriggerTimerCoupling) {
  const double p = 5e-08;  // "INT" reference
  struct Case {
    int16_t timer;
    double request, t1Before, t2Before, t1, t2;
    const char* fault;
  } cases[] = {
      {1, 1e-09, p, 1e-07, p, 1e-07, "below the period not raised"},
      {1, 1e-06, p, 1e-07, 1e-06, p, "other timer not set to the period"},
      {1, p, 1e-06, p, p, 2 * p, "both timers at the period"},
      {1, 1e3, p, 1e-07, p * 4e8, p, "upper limit"},
      {2, 1e-06, 1e-06, 1e-07, p, 1e-06, "timer 2 pulls timer 1 to the period"},
      {2, 1e-09, p, 1e-06, 2 * p, p, "timer 2 at the period moves timer 1 off it"},
      {2, 1e-09, 3 * p, 1e-06, 3 * p, p, "timer 1 off the period left alone"},
  };
  for (const Case& c : cases) {
    CNonLiveDigitizer d;
    d.TriggerTimer[0] = c.t1Before;
    d.TriggerTimer[1] = c.t2Before;
    d.PendingChannels = 3;
    d.SetTriggerTimer(c.timer, c.request);
    EXPECT_DOUBLE_EQ(d.TriggerTimer[0], c.t1) << c.fault;
    EXPECT_DOUBLE_EQ(d.TriggerTimer[1], c.t2) << c.fault;
    // The pending channels survive here, unlike with the default SetTriggerTimer.
    EXPECT_EQ(d.PendingChannels, 3) << c.fault;
  }
}

TEST(NonLiveDigitizer, ReferenceSourceSetsPeriodAndLimits) {
  // CLK10 has a fixed period of 1e-07 whatever the frequency, while the external sources use 1 /
  // frequency: 5000 is first raised to 10000, giving 1e-04. A delay other than zero is held
  // between 1 and 655350 periods, so 100 seconds at 1e-06 becomes 0.65535.
  struct Case {
    int16_t index;
    double frequency, armDelay;
    double period, timer1, armDelayAfter;
    int16_t ecl0, ecl1;
  } cases[] = {
      {0, 2e7, 0.0, 1e-07, 1e-07, 0.0, 1, 1},                 // CLK10
      {4, 2e7, 1e-9, 5e-08, 5e-08, 5e-08, 1, 1},              // INT, delay raised
      {1, 5000.0, 1e-6, 1e-04, 1e-04, 1e-04, 0, 1},           // ECLT0, frequency raised
      {2, 1e6, 100.0, 1e-06, 1e-06, 1e-06 * 655350.0, 1, 0},  // ECLT1, delay capped
      {3, 1e5, 0.0, 1e-05, 1e-05, 0.0, 1, 1},                 // EXT2, zero delay stays
  };
  for (const Case& c : cases) {
    CNonLiveDigitizer d;
    d.EclOutputState[0] = d.EclOutputState[1] = 1;
    // Frequency and delay must be in place before the source is chosen, since that call derives
    // the period from one and limits the other.
    d.RefOscFrequency = c.frequency;
    d.ArmDelay = c.armDelay;
    d.PendingChannels = 3;
    d.SetRefOscSource(c.index);
    EXPECT_EQ(d.RefOscSource, c.index);
    EXPECT_EQ(d.PendingChannels, 0);
    EXPECT_DOUBLE_EQ(d.ReferencePeriod, c.period) << c.index;
    EXPECT_DOUBLE_EQ(d.TriggerTimer[0], c.timer1) << c.index;
    EXPECT_DOUBLE_EQ(d.ArmDelay, c.armDelayAfter) << c.index;
    EXPECT_EQ(d.EclOutputState[0], c.ecl0) << c.index;
    EXPECT_EQ(d.EclOutputState[1], c.ecl1) << c.index;
  }
}

TEST(NonLiveDigitizer, ReferenceFrequency) {
  CNonLiveDigitizer d;
  d.RefOscSource = 1;
  // Zero is raised to the lower limit before the division, so the period stays finite.
  d.SetRefOscFrequency(0.0);
  EXPECT_EQ(d.RefOscFrequency, 10000.0);
  EXPECT_DOUBLE_EQ(d.ReferencePeriod, 1e-04);
  EXPECT_DOUBLE_EQ(d.TriggerTimer[0], 1e-04);

  CNonLiveDigitizer internal;  // "INT": the frequency alone
  internal.SetRefOscFrequency(1e6);
  EXPECT_EQ(internal.RefOscFrequency, 1e6);
  EXPECT_EQ(internal.ReferencePeriod, 5e-08);

  CNonLiveDigitizer nan;
  nan.RefOscSource = 3;
  // Comparisons with NaN are false, so a simple "below the minimum" check would let it through
  // into the period. It must end at the minimum instead.
  nan.SetRefOscFrequency(std::nan(""));
  EXPECT_EQ(nan.RefOscFrequency, 10000.0);
}

TEST(NonLiveDigitizer, InitiateWithoutAutoUpdateDrawsNewWaveform) {
  CScopedRecordingDesktop desktop;
  // Seeding comes before Initiate, which draws the phase step first and the amplitude second; the
  // expected values depend on that order.
  SeedRand15(CRand15::kDefaultSeed);
  CNonLiveDigitizer d;
  d.TriggerPoints = 10;
  d.Channel1DataValid = d.Channel2DataValid = 1;
  d.ReadingCount = 10;
  d.Initiate();
  EXPECT_EQ(d.PendingChannels, 3);
  EXPECT_EQ(d.ReadingCount, 0);
  EXPECT_EQ(d.Channel1DataValid, 0);
  EXPECT_EQ(d.Channel2DataValid, 0);
  // The first two values of the seeded generator are 41 and 18467.
  EXPECT_DOUBLE_EQ(d.SimPhaseStep, (41 * 0.0007669301431318094 + 6.28) / 10);
  // The amplitude is 18467 x 1.5259e-05 + 0.5, about 0.782.
  EXPECT_DOUBLE_EQ(d.SimAmplitude, 18467 * 1.5259254737998596e-05 + 0.5);
}

TEST(NonLiveDigitizer, InitiateUnderAutoUpdateSweepsTheFrequency) {
  CScopedRecordingDesktop desktop;
  desktop.autoUpdate = true;
  CNonLiveDigitizer d;  // N = 1, step 6.28, amplitude 1.0
  d.Channel1DataValid = 1;
  d.Initiate();
  EXPECT_DOUBLE_EQ(d.SimPhaseStep, 6.28 * 1.2);
  EXPECT_EQ(d.Channel1DataValid, 1);
  // 6.28 x 1.2^10 is the first step beyond 33: back to 6.28, amplitude
  // 1.1 wraps to 0.5.
  for (int i = 0; i < 9; ++i) d.Initiate();
  // Nine steps of 1.2 give about 32.4, still within 33, while the tenth would give 38.9.
  EXPECT_DOUBLE_EQ(d.SimPhaseStep, 6.28);
  EXPECT_EQ(d.SimAmplitude, 0.5);
  // Ten more calls make one whole sweep, and the amplitude changes just once in it, from 0.5 to
  // 0.55.
  for (int i = 0; i < 10; ++i) d.Initiate();
  EXPECT_DOUBLE_EQ(d.SimAmplitude, 0.55);
  EXPECT_EQ(desktop.stopAutoUpdateCalls, 0);

  // With N readings the sweep runs from 6.28 / N while the step stays within 33 / N.
  for (int32_t n : {7, 4000}) {
    CNonLiveDigitizer e;
    e.TriggerPoints = n;
    // Writing TriggerPoints directly does not adapt the step, so the start of the sweep is set by
    // hand.
    e.SimPhaseStep = 6.28 / n;
    for (int i = 0; i < 9; ++i) e.Initiate();
    EXPECT_NEAR(e.SimPhaseStep, 6.28 / n * std::pow(1.2, 9), 1e-12) << "N = " << n << ": 33 / N not reached yet";
    e.Initiate();
    EXPECT_DOUBLE_EQ(e.SimPhaseStep, 6.28 / n) << "N = " << n << ": beyond 33 / N, back to 6.28 / N";
    EXPECT_EQ(e.SimAmplitude, 0.5) << "N = " << n;
  }
}

TEST(NonLiveDigitizer, SineSamplesTruncateTowardZero) {
  CNonLiveDigitizer d;
  d.TriggerPoints = 6;
  d.SimPhaseStep = 1.0;
  std::vector<int16_t> samples(6);
  d.Fetch(1, 6, samples.data());
  // sin(i) x 32736: 0, 27546.39, 29766.76, 4619.70, -24774.69, -31391.35
  EXPECT_EQ(samples, (std::vector<int16_t>{0, 27546, 29766, 4619, -24774, -31391}));

  d.SimAmplitude = 0.5;
  d.Fetch(1, 6, samples.data());
  EXPECT_EQ(samples[1], 13773);  // 13773.197

  // sin x amplitude x 32736 left to right gives 20001 here; the amplitude
  // folded into the full scale first gives 20000.999999999996, so 20000.
  d.SimAmplitude = 0.72608414316557313;
  d.Fetch(1, 2, samples.data());
  EXPECT_EQ(samples[1], 20001);
}

TEST(NonLiveDigitizer, SquareSamplesFollowTheHalfPeriods) {
  CNonLiveDigitizer d;
  d.TriggerPoints = 8;
  // Sample 4 is at 4 x 0.785 = 3.14, just below pi, and sample 5 at 3.925 is in the low half.
  d.SimPhaseStep = 6.28 / 8;
  std::vector<int16_t> samples(8);
  d.Fetch(2, 8, samples.data());
  // 6.28 falls short of 2 pi: sample 4 is still in the first half period.
  EXPECT_EQ(samples, (std::vector<int16_t>{24000, 24000, 24000, 24000, 24000, 0, 0, 0}));
}

TEST(NonLiveDigitizer, FetchRecoverAndCheckMarkTheirChannel) {
  struct Case {
    const char* op;
    int16_t channel;
    int32_t pendingAfter;
    int16_t valid1, valid2;
  } cases[] = {
      {"Fetch", 1, 2, 1, 0},  {"Fetch", 2, 1, 0, 1},  {"Fetch", 7, 1, 0, 1},
      {"Recover", 1, 3, 1, 0}, {"Recover", 2, 3, 0, 1},
  };
  // Fetch clears the pending bit of its channel, 1 or 2, so 3 becomes 2 or 1; Recover leaves both
  // bits. A channel other than 1, such as 7, is handled as channel 2.
  for (const Case& c : cases) {
    CNonLiveDigitizer d;
    d.PendingChannels = 3;
    int16_t sample = 0;
    if (std::string(c.op) == "Fetch")
      d.Fetch(c.channel, 1, &sample);
    else
      d.Recover(c.channel, 1, &sample);
    EXPECT_EQ(d.PendingChannels, c.pendingAfter) << c.op << c.channel;
    EXPECT_EQ(d.Channel1DataValid, c.valid1) << c.op << c.channel;
    EXPECT_EQ(d.Channel2DataValid, c.valid2) << c.op << c.channel;
    EXPECT_EQ(sample, c.channel == 1 ? 0 : 24000) << c.op << c.channel;
  }

  CNonLiveDigitizer d;
  d.PendingChannels = 3;
  d.SimPhaseStep = 1.0;
  // Start values that the waveforms do not produce here show that the buffer and both results were
  // really written.
  int16_t buffer[2] = {-1, -1};
  int32_t result = 9, bad = 9;
  d.FetchCheck(5, result, bad, 2, buffer, nullptr);  // 5 % 4 == 1: the sine
  EXPECT_EQ(buffer[1], 27546);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(bad, 0);
  d.FetchCheck(2, result, bad, 2, buffer, nullptr);
  EXPECT_EQ(buffer[1], 24000);
  // FetchCheck fills the buffer but neither clears a pending bit nor marks a channel's data as
  // valid.
  EXPECT_EQ(d.PendingChannels, 3);
  EXPECT_EQ(d.Channel1DataValid + d.Channel2DataValid, 0);

  // No buffer or no count: nothing written, nothing read.
  d.Fetch(1, 10, nullptr);
  d.Fetch(2, -3, buffer);
  EXPECT_EQ(buffer[0], 24000);
}

TEST(NonLiveDigitizer, FullMemoryRecordStaysInRange) {
  CNonLiveDigitizer d;
  d.TriggerPoints = 524288;
  d.SimPhaseStep = 31.4 / 524288;
  // The peak would be 3 x 32736 = 98208, far outside int16_t, so it has to be clamped before the
  // conversion. The step gives about five periods over the record, enough to reach both limits.
  d.SimAmplitude = 3.0;  // beyond full scale: saturates, no overflow
  std::vector<int16_t> samples(524288);
  d.Fetch(1, 524288, samples.data());
  EXPECT_EQ(samples[0], 0);
  EXPECT_EQ(*std::max_element(samples.begin(), samples.end()), 32767);
  EXPECT_EQ(*std::min_element(samples.begin(), samples.end()), -32768);
}

}  // namespace
