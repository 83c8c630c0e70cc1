// The digitizer interface on its cache: values at creation and after Reset,
// the limit rules, the default Set side effects, the index encodings and the
// 1-2-5 stepping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "instrument/digitizer.h"
#include "instrument/encodings.h"
#include "support/scripted_digitizer.h"

namespace {

// Every cache entry against its documented value at creation.
void ExpectCreationValues(const CDigitizer& d) {
  // BatteryState, OpcInitiate, ModelB and the session fields are left out on purpose: Reset keeps
  // them, so each caller checks them itself and this function serves after creation, Reset and
  // InitCache alike.
  EXPECT_EQ(d.Channel1DataValid, 0);
  EXPECT_EQ(d.Channel2DataValid, 0);
  for (int16_t v : d.InputState) EXPECT_EQ(v, 1);
  for (int16_t v : d.Filter) EXPECT_EQ(v, 0);
  for (int16_t v : d.Impedance) EXPECT_EQ(v, 0);
  for (int16_t v : d.EclOutputState) EXPECT_EQ(v, 0);
  EXPECT_EQ(d.ExtOutputState, 0);
  EXPECT_EQ(d.VmeMode, 0);
  for (int16_t v : d.TtlOutputState) EXPECT_EQ(v, 0);
  EXPECT_EQ(d.CurrentChannel, 1);
  EXPECT_EQ(d.PendingChannels, 0);
  EXPECT_EQ(d.TriggerPoints, 1);
  EXPECT_EQ(d.PreArmPoints, 0);
  EXPECT_EQ(d.TriggerSource, 7);
  EXPECT_EQ(d.RefOscSource, 4);
  EXPECT_EQ(d.RefOscFrequency, 20000000.0);
  EXPECT_EQ(d.EclFeed[0], 2);
  EXPECT_EQ(d.EclFeed[1], 0);
  EXPECT_EQ(d.ExtFeed, 4);
  EXPECT_EQ(d.TtlFeed, 0);
  // Feeds and sources are indices into the encoding tables: 3 is MEM:BOTH32 among the VME feeds,
  // and the 2 below is MEM:BOTH among the local bus feeds.
  EXPECT_EQ(d.VmeFeed, 3);
  EXPECT_EQ(d.LbusFeed, 2);
  EXPECT_EQ(d.LbusMode, 0);
  EXPECT_EQ(d.ArmSource[0], 15);
  EXPECT_EQ(d.ArmSource[1], 14);
  EXPECT_EQ(d.ArmSlope[0], 0);
  EXPECT_EQ(d.ArmSlope[1], 0);
  EXPECT_EQ(d.ArmCount, 1);
  EXPECT_EQ(d.ArmDelay, 0.0);
  for (double v : d.ArmLevelPositive) EXPECT_EQ(v, 1.02241848);
  for (double v : d.ArmLevelNegative) EXPECT_EQ(v, -1.02241848);
  for (double v : d.Range) EXPECT_EQ(v, 1.0235);
  EXPECT_EQ(d.TriggerTimer[0], 5e-08);
  EXPECT_EQ(d.TriggerTimer[1], 1e-07);
  EXPECT_EQ(d.Function[0], 0);
  EXPECT_EQ(d.Function[1], 0);
  // One period of the 20 MHz reference above: 1 / 20000000 = 5e-08, also the creation value of
  // timer 1.
  EXPECT_EQ(d.ReferencePeriod, 5e-08);
  EXPECT_EQ(d.LastFetchSeconds, -1.0);
  EXPECT_EQ(d.ReadingCount, 0);
  EXPECT_EQ(d.RecordCount, 1);
}

// Moves every entry away from its creation value.
void DisturbCache(CDigitizer& d) {
  // The fields are written directly, since going through the Set methods would bring their side
  // effects, such as clearing PendingChannels. The values need not be valid settings; they only
  // have to differ from those in ExpectCreationValues, and an entry added there needs a line here
  // too.
  d.Channel1DataValid = d.Channel2DataValid = 1;
  for (int16_t& v : d.InputState) v = 0;
  for (int16_t& v : d.Filter) v = 1;
  for (int16_t& v : d.Impedance) v = 1;
  for (int16_t& v : d.EclOutputState) v = 1;
  d.ExtOutputState = d.VmeMode = 1;
  for (int16_t& v : d.TtlOutputState) v = 1;
  d.CurrentChannel = 2;
  d.PendingChannels = 3;
  d.TriggerPoints = d.PreArmPoints = 99;
  d.TriggerSource = d.RefOscSource = 0;
  d.RefOscFrequency = 1.0;
  // One value does for all seven because none of them is 1 at creation: they start at 2, 0, 4, 0,
  // 3, 2 and 0.
  d.EclFeed[0] = d.EclFeed[1] = d.ExtFeed = d.TtlFeed = d.VmeFeed = d.LbusFeed = d.LbusMode = 1;
  d.ArmSource[0] = d.ArmSource[1] = d.ArmSlope[0] = d.ArmSlope[1] = 1;
  d.ArmCount = 9;
  d.ArmDelay = 1.0;
  d.ArmLevelPositive[0] = d.ArmLevelPositive[1] = d.ArmLevelNegative[0] = d.ArmLevelNegative[1] = 0.5;
  d.Range[0] = d.Range[1] = 5.0;
  d.TriggerTimer[0] = d.TriggerTimer[1] = 1.0;
  d.Function[0] = d.Function[1] = 1;
  d.ReferencePeriod = 1.0;
  d.LastFetchSeconds = 2.0;
  d.ReadingCount = d.RecordCount = 7;
  // The three entries Reset keeps are turned to the opposite of their creation values, so a Reset
  // that restored them and an InitCache that did not would both be noticed.
  d.BatteryState = 1;
  d.OpcInitiate = 0;
  d.ModelB = 0;
}

TEST(DigitizerCache, CreationValuesAndNonLiveKeptEntries) {
  CScriptedDigitizer d;
  ExpectCreationValues(d);
  EXPECT_EQ(d.SessionOpen, 0);
  EXPECT_EQ(d.BatteryState, 0);
  EXPECT_EQ(d.OpcInitiate, 1);
  EXPECT_EQ(d.ModelB, 1);
}

// Fault caught: a reset that misses an entry, or one that loses the battery
// state, operation-complete-on-initiate or model B flag, or the session.
TEST(DigitizerCache, ResetRestoresAllButTheThreeKeptEntries) {
  CScriptedDigitizer d;
  // The session is not part of DisturbCache, so it gets its own values here, different from those
  // of a new object, to show that Reset leaves it open.
  d.Session = 42;
  d.SessionOpen = 1;
  DisturbCache(d);
  d.Reset();
  ExpectCreationValues(d);
  EXPECT_EQ(d.BatteryState, 1);
  EXPECT_EQ(d.OpcInitiate, 0);
  EXPECT_EQ(d.ModelB, 0);
  EXPECT_EQ(d.Session, 42u);
  EXPECT_EQ(d.SessionOpen, 1);
}

TEST(DigitizerCache, InitCacheAlsoSetsTheKeptEntries) {
  CScriptedDigitizer d;
  // On a new object the check would pass even if InitCache did nothing, so the cache is disturbed
  // first.
  DisturbCache(d);
  d.InitCache();
  ExpectCreationValues(d);
  EXPECT_EQ(d.BatteryState, 0);
  EXPECT_EQ(d.OpcInitiate, 1);
  EXPECT_EQ(d.ModelB, 1);
}

// ---- EffectiveArmCount ---------------------------------------------------

TEST(DigitizerLimits, EffectiveArmCount) {
  // With pre-arm points the count is rounded up to a power of two and held to 128: 3 gives 4, 5
  // gives 8, 64 stays, 65 and 1000 give 128. Without them it is returned unchanged, even at 1000.
  struct Case {
    int32_t preArm, armCount, expected;
  } cases[] = {
      {0, 3, 3},      {0, 1000, 1000},  // no pre-arm points: the count itself
      {5, 1, 1},      {5, 3, 4},       {5, 4, 4},     {5, 5, 8},
      {5, 64, 64},    {5, 65, 128},    {5, 1000, 128},
  };
  for (const Case& c : cases) {
    CScriptedDigitizer d;
    d.PreArmPoints = c.preArm;
    d.ArmCount = c.armCount;
    EXPECT_EQ(d.EffectiveArmCount(), c.expected) << "pre-arm " << c.preArm << " count " << c.armCount;
  }
}

// ---- LimitArmCount -------------------------------------------------------

TEST(DigitizerLimits, LimitArmCount) {
  // Direction 0 holds the count to its limits, 1 steps up, and 2 or -1 steps down. The limit is
  // the smallest of 65535, the memory of 524288 readings divided by the points, and 128 when there
  // are pre-arm points. With 1000 points that is 524288 / 1000 = 524, so 523 may step up to 524
  // but 524 stays. A step up that is refused leaves the count as it was, which is why 2147483647
  // comes back unchanged.
  struct Case {
    int32_t points, preArm, count;
    int16_t direction;
    int32_t expected;
    const char* fault;
  } cases[] = {
      {1000, 0, 0, 0, 1, "below 1 not raised"},
      {1000, 0, 600, 0, 524, "memory limit count x points"},
      {10, 5, 300, 0, 128, "128-record limit with pre-arm points"},
      {10, 0, 300, 0, 300, "128-record limit applied without pre-arm points"},
      {1, 0, 70000, 0, 65535, "65535-record limit"},
      {1, 0, 65535, 1, 65535, "step up past 65535"},
      {1000, 0, 524, 1, 524, "step up past the memory"},
      {1000, 0, 523, 1, 524, "step up within the memory"},
      {10, 5, 128, 1, 128, "step up past 128 with pre-arm points"},
      {1, 0, 1, 2, 1, "step down below 1"},
      {1, 0, 5, -1, 4, "step down"},
      {0, 0, 600000, 0, 65535, "trigger points 0 divide by zero"},
      {1, 0, 2147483647, 1, 2147483647, "overflow of (count + 1) x points"},
  };
  for (const Case& c : cases) {
    CScriptedDigitizer d;
    d.TriggerPoints = c.points;
    d.PreArmPoints = c.preArm;
    int32_t count = c.count;
    // The count is changed through the reference, and the expected value is read from the local
    // variable, not from the cached ArmCount.
    d.LimitArmCount(count, c.direction);
    EXPECT_EQ(count, c.expected) << c.fault;
  }
}

// ---- LimitTriggerPoints --------------------------------------------------

TEST(DigitizerLimits, LimitTriggerPoints) {
  // A record has 1 point or at least 7, so 2 to 6 is moved: to 7 when the cached value is 1, to 1
  // otherwise. Steps jump the same gap. The top is the memory divided by the effective arm count:
  // 3 arms with pre-arm points count as 4, giving 524288 / 4 = 131072. The battery takes 4
  // readings off, leaving 524284. With pre-arm points the least is their number + 7, so 10 asks
  // for 17.
  struct Case {
    int32_t cached, preArm, armCount;
    int16_t battery;
    int32_t points;
    int16_t direction;
    int32_t expected;
    const char* fault;
  } cases[] = {
      {1, 0, 1, 0, 3, 0, 7, "2..6 from cached 1 goes to 7"},
      {100, 0, 1, 0, 3, 0, 1, "2..6 from other cached points goes to 1"},
      {1, 0, 1, 0, 600000, 0, 524288, "memory limit"},
      {1, 0, 1, 1, 600000, 0, 524284, "battery takes 4 readings"},
      {1, 0, 4, 0, 600000, 0, 131072, "memory shared by the arm count"},
      {1, 5, 3, 0, 600000, 0, 131072, "effective (power-of-two) arm count"},
      {1, 10, 1, 0, 8, 0, 17, "at least pre-arm + 7"},
      {1, 0, 1, 0, -4, 0, 1, "below 1"},
      {1, 0, 1, 0, 1, 1, 7, "up from 1 jumps to 7"},
      {1, 0, 524288, 0, 1, 1, 1, "up from 1 stays when memory below 7"},
      {1, 0, 1, 0, 7, 1, 8, "up by one"},
      {1, 0, 1, 0, 524288, 1, 524288, "up past the memory"},
      {1, 0, 1, 0, 7, 2, 1, "down from 7 jumps to 1"},
      {1, 0, 1, 0, 9, 2, 8, "down by one"},
      {1, 10, 1, 0, 17, 2, 17, "down below pre-arm + 7"},
      {1, 0, 0, 0, 100, 0, 100, "arm count 0 divides by zero"},
      {1, 0, 1, 0, 2147483647, 1, 2147483647, "overflow of points + 1"},
  };
  for (const Case& c : cases) {
    CScriptedDigitizer d;
    // The cached points and the proposed points are separate inputs: the cached value tells which
    // side of the 2 to 6 gap the user comes from.
    d.TriggerPoints = c.cached;
    d.PreArmPoints = c.preArm;
    d.ArmCount = c.armCount;
    d.BatteryState = c.battery;
    int32_t points = c.points;
    d.LimitTriggerPoints(points, c.direction);
    EXPECT_EQ(points, c.expected) << c.fault;
  }
}

// ---- LimitPreArmPoints / PreArmForbidden -----------------------------------

// The rule the Trigger panel and the command-line tool share for typed pre-arm points.
TEST(DigitizerLimits, LimitPreArmPoints) {
  // The most allowed is the smaller of points - 7 and 65535: 1000 points allow 993. Since 1 and 2
  // are not possible counts, they turn into 3 when the current value is 2 or less and into 0 when
  // it is larger, so stepping down from 3 reaches none. A record of 9 points allows only 9 - 7 =
  // 2, too few for 3, and gives 0.
  struct Case {
    int32_t typed;
    int64_t points;
    int32_t current;
    bool forbidden;
    int32_t expected;
    const char* fault;
  } cases[] = {
      {50, 1000, 0, false, 50, "a value in range is changed"},
      {995, 1000, 0, false, 993, "not held to points - 7"},
      {70000, 100000, 0, false, 65535, "not held to 65535"},
      {1, 1000, 0, false, 3, "1 coming from none must become 3"},
      {2, 1000, 2, false, 3, "2 coming from 2 or less must become 3"},
      {2, 1000, 10, false, 0, "2 coming from some must become 0"},
      {2, 9, 0, false, 0, "a record of fewer than 10 points allows no 3"},
      {0, 1000, 10, false, 0, "none asked for is none"},
      {-5, 1000, 0, false, 0, "a negative count kept"},
      {50, 1000, 0, true, 0, "forbidden pre-arm points kept"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CDigitizer::LimitPreArmPoints(c.typed, c.points, c.current, c.forbidden), c.expected) << c.fault;

  // The first row puts all three values exactly on their limits and must pass. Each later row
  // breaks one limit and keeps the others well inside, so a failure points to a single condition.
  // Feed 2 is MEM:BOTH, the last memory feed; 3 is CONV:CHAN1.
  struct Forbid {
    int32_t arms;
    double delay;
    int16_t feed;
    bool expected;
    const char* fault;
  } forbids[] = {
      {128, 1e-9, 2, false, "the limits themselves forbid"},
      {129, 0, 0, true, "more than 128 arms allowed"},
      {1, 2e-9, 0, true, "an arm delay allowed"},
      {1, 0, 3, true, "a local-bus feed beyond the memories allowed"},
  };
  for (const Forbid& f : forbids) EXPECT_EQ(CDigitizer::PreArmForbidden(f.arms, f.delay, f.feed), f.expected) << f.fault;
}

// ---- default operations on the cache -------------------------------------

TEST(DigitizerDefaults, EverySetButOpcInitiateClearsPendingChannels) {
  // The lambdas capture nothing, so they convert to the plain function pointer in set. A new Set
  // method needs a row of its own here, as nothing else makes this test call it.
  struct Case {
    const char* name;
    void (*set)(CDigitizer&);
    bool clears;
  } cases[] = {
      {"SetRange", [](CDigitizer& d) { d.SetRange(2.0); }, true},
      {"SetTriggerTimer", [](CDigitizer& d) { d.SetTriggerTimer(1, 1e-6); }, true},
      {"SetEclOutputState", [](CDigitizer& d) { d.SetEclOutputState(0, 1); }, true},
      {"SetExtOutputState", [](CDigitizer& d) { d.SetExtOutputState(1); }, true},
      {"SetVmeMode", [](CDigitizer& d) { d.SetVmeMode(1); }, true},
      {"SetTtlOutputState", [](CDigitizer& d) { d.SetTtlOutputState(3, 1); }, true},
      {"SetFunction", [](CDigitizer& d) { d.SetFunction(1); }, true},
      {"SetInputState", [](CDigitizer& d) { d.SetInputState(2, 0); }, true},
      {"SetBatteryState", [](CDigitizer& d) { d.SetBatteryState(1); }, true},
      {"SetFilter", [](CDigitizer& d) { d.SetFilter(4, 1); }, true},
      {"SetImpedance", [](CDigitizer& d) { d.SetImpedance(2, 1); }, true},
      {"SetTriggerPoints", [](CDigitizer& d) { d.SetTriggerPoints(100); }, true},
      {"SetTriggerSource", [](CDigitizer& d) { d.SetTriggerSource(0); }, true},
      {"SetRefOscSource", [](CDigitizer& d) { d.SetRefOscSource(0); }, true},
      {"SetRefOscFrequency", [](CDigitizer& d) { d.SetRefOscFrequency(1e6); }, true},
      {"SetArmSlope", [](CDigitizer& d) { d.SetArmSlope(1, 2); }, true},
      {"SetArmSource", [](CDigitizer& d) { d.SetArmSource(2, 0); }, true},
      {"SetEclFeed", [](CDigitizer& d) { d.SetEclFeed(1, 1); }, true},
      {"SetExtFeed", [](CDigitizer& d) { d.SetExtFeed(0); }, true},
      {"SetTtlFeed", [](CDigitizer& d) { d.SetTtlFeed(1); }, true},
      {"SetVmeFeed", [](CDigitizer& d) { d.SetVmeFeed(7); }, true},
      {"SetLbusFeed", [](CDigitizer& d) { d.SetLbusFeed(5); }, true},
      {"SetLbusMode", [](CDigitizer& d) { d.SetLbusMode(4); }, true},
      {"SetPreArmPoints", [](CDigitizer& d) { d.SetPreArmPoints(10); }, true},
      {"SetArmCount", [](CDigitizer& d) { d.SetArmCount(10); }, true},
      {"SetArmDelay", [](CDigitizer& d) { d.SetArmDelay(1e-3); }, true},
      {"SetArmLevel", [](CDigitizer& d) { d.SetArmLevel(1, 1, 0.5); }, true},
      {"ZeroCalibrate", [](CDigitizer& d) { d.ZeroCalibrate(); }, true},
      {"Abort", [](CDigitizer& d) { d.Abort(); }, true},
      {"SetOpcInitiate", [](CDigitizer& d) { d.SetOpcInitiate(0); }, false},
  };
  for (const Case& c : cases) {
    // A new digitizer for each row keeps the side effects of one Set out of the next.
    CScriptedDigitizer d;
    d.PendingChannels = 3;
    c.set(d);
    // PendingChannels starts at 3, so both a missing clear and a partial one, leaving 1 or 2,
    // fail.
    EXPECT_EQ(d.PendingChannels, c.clears ? 0 : 3) << c.name;
  }
}

// Fault caught: a Set that stores in the wrong slot or a Get that reads
// another one.
TEST(DigitizerDefaults, SetThenGetRoundTripsPerSlot) {
  CScriptedDigitizer d;
  // Numbering differs by setting: timers, inputs, filters, impedances and arms count from 1, while
  // ECL and TTL lines count from 0. The neighbouring slots are read back as well, to show they
  // kept their creation values.
  d.SetTriggerTimer(2, 3e-6);
  d.SetEclOutputState(1, 1);
  d.SetTtlOutputState(7, 1);
  d.SetInputState(4, 0);
  d.SetFilter(3, 1);
  // The impedance goes in as 75 but is stored as an index, so GetImpedance answers 1 below.
  d.SetImpedance(2, 75);
  d.SetArmSlope(2, 2);
  d.SetEclFeed(1, 1);
  // The sign of the second argument picks the array: -1 stores in the negative levels, and the
  // positive level of the same arm must stay at 1.02241848.
  d.SetArmLevel(2, -1, -0.25);
  // SetRange and SetFunction take no channel and act on CurrentChannel, so it has to be set before
  // them.
  d.CurrentChannel = 2;
  d.SetRange(5.0);
  d.SetFunction(1);
  EXPECT_EQ(d.GetTriggerTimer(2, 0), 3e-6);
  EXPECT_EQ(d.GetTriggerTimer(1, 0), 5e-08);
  EXPECT_EQ(d.GetEclOutputState(1, 0), 1);
  EXPECT_EQ(d.GetEclOutputState(0, 0), 0);
  EXPECT_EQ(d.GetTtlOutputState(7, 0), 1);
  EXPECT_EQ(d.GetInputState(4, 0), 0);
  EXPECT_EQ(d.GetInputState(1, 0), 1);
  EXPECT_EQ(d.GetFilter(3, 0), 1);
  EXPECT_EQ(d.GetImpedance(2, 0), 1);
  EXPECT_EQ(d.GetImpedance(1, 0), 0);
  EXPECT_EQ(d.GetArmSlope(2, 0), 2);
  EXPECT_EQ(d.GetArmSlope(1, 0), 0);
  EXPECT_EQ(d.GetEclFeed(1, 0), 1);
  EXPECT_EQ(d.GetEclFeed(0, 0), 2);
  EXPECT_EQ(d.GetArmLevel(2, -1, 0), -0.25);
  EXPECT_EQ(d.GetArmLevel(2, 1, 0), 1.02241848);
  EXPECT_EQ(d.Range[1], 5.0);
  EXPECT_EQ(d.Range[0], 1.0235);
  EXPECT_EQ(d.Function[1], 1);
  EXPECT_EQ(d.Function[0], 0);
}

// Fault caught: an out-of-range line or input number writing past an array.
TEST(DigitizerDefaults, OutOfRangeNumbersTouchNothing) {
  CScriptedDigitizer d;
  // An untouched second object supplies the creation values that the arrays are compared with.
  const CScriptedDigitizer before;
  for (int16_t n : {int16_t{-1}, int16_t{0}, int16_t{5}, int16_t{8}, int16_t{32767}}) {
    // 0 and 5 are valid TTL lines and are skipped here, leaving -1, 8 and 32767. For inputs and
    // filters, numbered 1 to 4, all five values are out of range.
    if (n < 0 || n > 7) d.SetTtlOutputState(n, 1);
    if (n < 1 || n > 4) {
      d.SetInputState(n, 0);
      d.SetFilter(n, 1);
    }
  }
  // The arrays are compared whole, so a bad number that lands on some other slot is noticed too.
  EXPECT_EQ(0, std::memcmp(d.TtlOutputState, before.TtlOutputState, sizeof d.TtlOutputState));
  EXPECT_EQ(0, std::memcmp(d.InputState, before.InputState, sizeof d.InputState));
  EXPECT_EQ(0, std::memcmp(d.Filter, before.Filter, sizeof d.Filter));
  EXPECT_EQ(d.GetTtlOutputState(8, 0), 0);
  // Every input state is 1 at creation, so an answer of 0 shows that no entry was read.
  EXPECT_EQ(d.GetInputState(0, 0), 0);
}

TEST(DigitizerDefaults, TriggerSourceTurnsOffTheOutputOfItsLine) {
  struct Case {
    int16_t index;
    int32_t preArm;
    int16_t ecl0, ecl1, ext, ttl3;
  } cases[] = {
      {0, 10, 1, 1, 1, 1},   // BUS: nothing
      {1, 0, 0, 1, 1, 1},    // ECLT0
      {2, 0, 1, 0, 1, 1},    // ECLT1
      {3, 0, 1, 1, 1, 1},    // DECL without pre-arm points
      {3, 10, 0, 0, 1, 1},   // DECL with pre-arm points
      {4, 0, 1, 1, 0, 1},    // EXT1
      {5, 10, 1, 1, 1, 1},   // EXT2: nothing
      {6, 0, 1, 1, 1, 1},    // DEXT without pre-arm points
      {6, 10, 1, 1, 0, 1},   // DEXT with pre-arm points
      {12, 0, 1, 1, 1, 0},   // TTLT3
      {17, 0, 1, 1, 1, 1},   // HOLD
      {-5, 0, 1, 1, 1, 1},   // outside the table: nothing
  };
  for (const Case& c : cases) {
    CScriptedDigitizer d;
    d.PreArmPoints = c.preArm;
    d.EclOutputState[0] = d.EclOutputState[1] = d.ExtOutputState = 1;
    for (int16_t& t : d.TtlOutputState) t = 1;
    d.SetTriggerSource(c.index);
    // The index is stored even when it is outside the table, as with -5; only the outputs are left
    // alone.
    EXPECT_EQ(d.TriggerSource, c.index);
    EXPECT_EQ(d.EclOutputState[0], c.ecl0) << c.index;
    EXPECT_EQ(d.EclOutputState[1], c.ecl1) << c.index;
    EXPECT_EQ(d.ExtOutputState, c.ext) << c.index;
    EXPECT_EQ(d.TtlOutputState[3], c.ttl3) << c.index;
    int16_t ttlOff = 0;
    for (int16_t t : d.TtlOutputState) ttlOff += t == 0;
    EXPECT_EQ(ttlOff, c.ttl3 == 0 ? 1 : 0) << c.index;
  }
}

TEST(DigitizerDefaults, ArmSourceTurnsOffTheOutputOfItsLine) {
  struct Case {
    int16_t index;
    int16_t ecl0, ecl1, ext, ttl0, ttl7;
  } cases[] = {
      {0, 1, 1, 1, 1, 1},  {1, 0, 1, 1, 1, 1},  {2, 1, 0, 1, 1, 1},  {3, 1, 1, 1, 0, 1},
      {10, 1, 1, 1, 1, 0}, {11, 1, 1, 0, 1, 1}, {12, 1, 1, 1, 1, 1}, {15, 1, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    CScriptedDigitizer d;
    d.EclOutputState[0] = d.EclOutputState[1] = d.ExtOutputState = 1;
    for (int16_t& t : d.TtlOutputState) t = 1;
    d.SetArmSource(2, c.index);
    // Arm 2 is stored in slot 1, because arms are numbered from 1.
    EXPECT_EQ(d.ArmSource[1], c.index);
    EXPECT_EQ(d.EclOutputState[0], c.ecl0) << c.index;
    EXPECT_EQ(d.EclOutputState[1], c.ecl1) << c.index;
    EXPECT_EQ(d.ExtOutputState, c.ext) << c.index;
    EXPECT_EQ(d.TtlOutputState[0], c.ttl0) << c.index;
    EXPECT_EQ(d.TtlOutputState[7], c.ttl7) << c.index;
  }
}

TEST(DigitizerDefaults, InstrumentLevelAnswers) {
  CScriptedDigitizer d;
  d.TestLocalBusTransfer();
  // Of these three only LbusMode moves on a new object, from 0 to 2; feed 2 and VME mode 0 are
  // also the creation values.
  EXPECT_EQ(d.LbusFeed, 2);
  EXPECT_EQ(d.LbusMode, 2);
  EXPECT_EQ(d.VmeMode, 0);

  d.ArmCount = 3;
  d.TriggerPoints = 100;
  // Naming the class calls the base version even where CScriptedDigitizer overrides it. The count
  // is 3 arms x 100 points = 300, and it is stored in ReadingCount as well as returned.
  EXPECT_EQ(d.CDigitizer::GetReadingCount(0), 300);
  EXPECT_EQ(d.ReadingCount, 300);
  d.CDigitizer::Initiate();
  EXPECT_EQ(d.ReadingCount, 0);

  // Starting from 5 shows that QueryError writes the code, not just the message.
  int32_t code = 5;
  std::string message;
  d.CDigitizer::QueryError(code, message);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(message, "None");
  std::string text;
  d.CDigitizer::SelfTest(text);
  EXPECT_EQ(text, "0");
  EXPECT_EQ(d.CDigitizer::GetAddress(), "Addr Unknown");
  EXPECT_EQ(d.CDigitizer::GetSlot(), -1);
  EXPECT_EQ(d.CDigitizer::GetHighSpeedStatus(), -1);
  // The four variables start with different values so that a write can be told from none: the
  // maximum becomes -1.0, while its time stays at 7.
  double mx = 0, tmx = 7, mn = 8, tmn = 9;
  d.CDigitizer::FindMaxMin(1, mx, tmx, mn, tmn);
  EXPECT_EQ(mx, -1.0);
  EXPECT_EQ(tmx, 7);
}

// ---- index encodings -----------------------------------------------------

TEST(Encodings, MnemonicsByIndex) {
  struct Case {
    const CEncoding& table;
    int16_t count;
    int16_t index;
    const char* mnemonic;
  } cases[] = {
      {kTriggerSources, 19, 0, "BUS"},       {kTriggerSources, 19, 8, "DTIM"},
      {kTriggerSources, 19, 9, "TTLT0"},     {kTriggerSources, 19, 16, "TTLT7"},
      {kTriggerSources, 19, 18, "VME"},      {kArmSources, 16, 3, "TTLT0"},
      {kArmSources, 16, 11, "EXT1"},         {kArmSources, 16, 15, "IMM"},
      {kArmSlopes, 3, 2, "EITH"},            {kRefOscSources, 5, 3, "EXT2"},
      {kEclFeeds, 3, 0, "EXT"},              {kExtFeeds, 5, 3, "SWE:OFFS:POIN"},
      {kTtlFeeds, 2, 1, "READ"},             {kVmeFeeds, 8, 3, "MEM:BOTH32"},
      {kVmeFeeds, 8, 5, "CONV:CHAN2"},       {kLbusFeeds, 6, 2, "MEM:BOTH"},
      {kLbusFeeds, 6, 3, "CONV:CHAN1"},      {kLbusModes, 5, 4, "PIP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.table.count, c.count);
    EXPECT_STREQ(c.table.Mnemonic(c.index), c.mnemonic);
    // Both ends are tried, one below the first index and one past the last, so a caller can tell a
    // bad index by the null pointer.
    EXPECT_EQ(c.table.Mnemonic(-1), nullptr);
    EXPECT_EQ(c.table.Mnemonic(c.count), nullptr);
  }
  // Item is the text for display and can differ from the mnemonic sent to the instrument: index 18
  // is VME as a mnemonic.
  EXPECT_STREQ(kTriggerSources.Item(18), "VME A24");
  EXPECT_STREQ(kArmSources.Item(kArm2SourceItems - 1), "Hold");
}

// ---- 1-2-5 stepping ------------------------------------------------------

TEST(Stepping, Pow10IsRepeatedMultiplication) {
  EXPECT_EQ(CDigitizer::Pow10(0), 1.0);
  EXPECT_EQ(CDigitizer::Pow10(3), 1000.0);
  // The product is written out because 0.1 x 0.1 in doubles is not the same number as the literal
  // 0.01.
  EXPECT_EQ(CDigitizer::Pow10(-2), 0.1 * 0.1);
  EXPECT_EQ(CDigitizer::Pow10(-3), 0.1 * 0.1 * 0.1);
  // The lowest int16_t value: the product underflows to zero long before the last factor.
  EXPECT_EQ(CDigitizer::Pow10(-32768), 0.0);  // no deep recursion
}

// Direction 1 steps up; 0 and -1 both step down, unlike the limit methods, where 0 only holds to
// the range. The value is divided by its decade and compared with the thresholds: 3 going down
// lies between 2.1 and 5.5 and gives 2, and 7 gives 5. A value just under a power of ten counts as
// that power, so 0.995 steps up to 2, not to 1.
TEST(Stepping, Step125) {
  struct Case {
    double v;
    int16_t direction;
    double expected;
  } cases[] = {
      {1, 1, 2},    {2, 1, 5},     {5, 1, 10},   {0.995, 1, 2}, {1, 0, 0.5}, {2, 0, 1},
      {5, -1, 2},   {3, 0, 2},     {7, 0, 5},    {0, 1, 0},     {-0.0, 0, 0},
      {-3, 1, -3},  // outside the sequence: unchanged
      // The thresholds, each on both sides: up 1.9 and 4.9, down 1.1, 2.1 and 5.5.
      {1.89, 1, 2},   {1.9, 1, 5},   {4.89, 1, 5},   {4.9, 1, 10},
      {1.09, 0, 0.5}, {1.1, 0, 1},   {2.09, 0, 1},   {2.1, 0, 2},  {5.49, 0, 2}, {5.5, 0, 5},
      // Below 1 the decades come from Pow10's repeated 0.1, compared exactly:
      // std::pow's nearest doubles differ in the last bit. 0.019 / (0.1 x 0.1)
      // is 1.8999999999999997, under the threshold.
      {0.019, 1, 2 * (0.1 * 0.1)},   {0.0019, 0, 1 * (0.1 * 0.1 * 0.1)},
      {0.00049, 1, 5 * (0.1 * 0.1 * 0.1 * 0.1)}, {0.03, 0, 2 * (0.1 * 0.1)},
  };
  // Exact: a loose comparison would hide a power computed another way.
  for (const Case& c : cases) EXPECT_EQ(CDigitizer::Step125(c.v, c.direction), c.expected) << c.v << " " << c.direction;
  // NaN is not equal to itself, so it cannot be a row of the table and is checked separately.
  EXPECT_TRUE(std::isnan(CDigitizer::Step125(std::nan(""), 1)));
}

}  // namespace
