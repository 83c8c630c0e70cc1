// The settings table: values in the panels' syntax, the limit rules on the
// cache, and the table's order, which a whole set-up is applied in.
#include <gtest/gtest.h>

#include <cmath>

#include "instrument/nonlive_digitizer.h"
#include "settings.h"

namespace {

// Gives the table's own entry, not a copy. The name must be one the table holds, as the reference
// is taken from the pointer found.
const CToolSetting& Named(const char* name) {
  const CToolSetting* s = FindSetting(name);
  EXPECT_NE(s, nullptr) << name;
  return *s;
}

// A choice is expected as its index in the list, whatever the case of the letters: "tim" and "7"
// both give 7 for trigger.source. For input1.impedance "75" gives 1, so there the text is matched
// as a choice and not taken as an index.
TEST(SettingValues, TextsReadAsThePanelsFieldsReadThem) {
  const struct {
    const char* setting;
    const char* text;
    double value;
  } good[] = {
      {"timer1", "2.5u", 2.5e-6},       {"timer1", "2.5us", 2.5e-6},   {"timer1", "50 nS", 50e-9},
      {"timer1", "1e-3", 1e-3},         {"channel1.range", "1.0235V", 1.0235},
      {"channel1.range", "500mV", 0.5}, {"channel1.range", " 0.2 ", 0.2},
      {"refosc.frequency", "10MHz", 1e7}, {"refosc.frequency", "10k", 1e4},
      {"arm.level1.negative", "-0.5", -0.5}, {"trigger.points", "2k", 2000},
      {"trigger.points", "1000 Points", 1000}, {"trigger.source", "tim", 7},
      {"trigger.source", "DTIM", 8},    {"trigger.source", "7", 7},      {"memory.battery", "on", 1},
      {"input1.impedance", "75", 1},    {"channel2.function", "Differential", 1},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(std::string(c.setting) + " " + c.text);
    std::string why;
    const std::optional<double> v = ParseSettingValue(Named(c.setting), c.text, why);
    ASSERT_TRUE(v.has_value()) << why;
    // The tolerance is relative, since scaling by a prefix may round the last digit: 2.5e-6 may be
    // off by 2.5e-18. An expected value of 0 would have to match exactly.
    EXPECT_NEAR(*v, c.value, std::fabs(c.value) * 1e-12);
  }
  // Each would be read as something else, or as 0, by a lenient reader.
  const struct {
    const char* setting;
    const char* text;
    const char* fault;
  } bad[] = {
      {"timer1", "abc", "no number"},         {"timer1", "", "empty"},
      {"timer1", "5 V", "another unit"},      {"timer1", "2 K", "upper-case K is no prefix"},
      {"timer1", "1us extra", "trailing words"}, {"timer1", "nan", "NaN"},
      {"timer1", "inf", "infinity"},          {"timer1", "0x10", "hexadecimal"},
      {"timer1", "1e999", "overflow to infinity"}, {"trigger.source", "TIMER", "a choice that is not listed"},
      {"trigger.source", "19", "an index past the list"}, {"arm2.source", "IMM", "arm 2 has no Immediate"},
      {"memory.battery", "-1", "a negative index"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(std::string(c.setting) + " '" + c.text + "'");
    std::string why;
    EXPECT_FALSE(ParseSettingValue(Named(c.setting), c.text, why).has_value()) << c.fault;
    // A refusal must also say why, whatever kind of setting it was.
    EXPECT_FALSE(why.empty());
  }
}

TEST(SettingValues, GetPrintsWhatSetReadsBack) {
  for (const CToolSetting& s : Settings()) {
    // A choice is tried with its last index, so the list must not be empty or size() - 1 would
    // wrap round. The comparison below is exact, so the printed text must lose no digit.
    const double v = s.kind == SettingKind::kChoice ? static_cast<double>(s.choices.size() - 1)
                     : s.kind == SettingKind::kCount ? 1000.0
                                                     : 2.5e-06;
    std::string why;
    const std::optional<double> back = ParseSettingValue(s, FormatSettingValue(s, v), why);
    ASSERT_TRUE(back.has_value()) << s.name << ": " << why;
    EXPECT_EQ(*back, v) << s.name;
  }
}

TEST(SettingLimits, HoldWithinThePanelsRules) {
  CNonLiveDigitizer d;
  // hold gives the value that the rules allow for v with the other fields of d as they are now.
  // The assignments between the checks are therefore part of each case, and moving one changes the
  // results after it.
  auto hold = [&](const char* name, double v) { return Named(name).hold(d, v); };
  d.TriggerPoints = 1000;
  EXPECT_EQ(hold("arm.count", 0), 1);
  // 524288 / 1000 is 524.288, and only whole records count, hence 524.
  EXPECT_EQ(hold("arm.count", 600), 524) << "records x points within the memory";
  EXPECT_EQ(hold("trigger.points", 3), 1) << "2 to 6 become 1 unless the points are 1 now";
  EXPECT_EQ(hold("trigger.points", 600000), 524288);
  // 1000 points less the 7 that must follow the arm leaves 993.
  EXPECT_EQ(hold("trigger.pre-arm", 995), 993) << "at least 7 points after the arm";
  EXPECT_EQ(hold("trigger.pre-arm", 1), 3) << "1 goes up to 3 from none";
  d.ArmDelay = 1e-6;
  EXPECT_EQ(hold("trigger.pre-arm", 100), 0) << "an arm delay forbids pre-arm points";
  // Back to no delay, as a delay and pre-arm points exclude each other and the next checks need
  // the points.
  d.ArmDelay = 0;
  d.PreArmPoints = 5;
  // With 10 points, 300 records take only 3000 and fit the memory easily, so the 128 below can
  // come only from the pre-arm rule.
  d.TriggerPoints = 10;
  EXPECT_EQ(hold("arm.count", 300), 128) << "at most 128 records with pre-arm points";
  EXPECT_EQ(hold("arm.delay", 1e-3), 0) << "no delay with pre-arm points";
  d.PreArmPoints = 0;
  // The longest delay is a multiple of the reference period, so the expected value is worked out
  // from d and not written in seconds.
  EXPECT_DOUBLE_EQ(hold("arm.delay", 1), 655350 * d.ReferencePeriod);
  EXPECT_DOUBLE_EQ(hold("channel1.range", 50), 1.0235) << "single ended tops at 1.0235 V";
  // The arrays count from 0: Function[0] belongs to channel1, and Range[1] further down to channel
  // 2.
  d.Function[0] = 1;
  EXPECT_DOUBLE_EQ(hold("channel1.range", 50), 50) << "differential reaches 102.35 V";
  EXPECT_DOUBLE_EQ(hold("channel2.range", 0.01), 0.10235);
  EXPECT_DOUBLE_EQ(hold("timer1", 1e-12), d.ReferencePeriod);
  d.Range[1] = 0.5;
  EXPECT_NEAR(hold("arm.level2.positive", 1), 0.5 * 0.998943312164, 1e-12) << "a level within its channel's range";
}

// Compares positions in the table. The closing loop compares addresses: were two entries to share
// a name, the lookup would return the same one for both and the other would fail.
TEST(SettingTable, OrderAppliesWhatBoundsASettingBeforeIt) {
  auto at = [](const char* name) {
    const auto& t = Settings();
    for (size_t i = 0; i < t.size(); ++i)
      if (t[i].name == name) return i;
    // An unknown name is reported here, and the position 0 returned after it only lets the lambda
    // finish.
    ADD_FAILURE() << name;
    return size_t{0};
  };
  // The first of each pair must come earlier, though not directly before the second. With
  // channel1.range ahead of channel1.function, a saved range of 50 would be held to 1.0235 while
  // the channel is still single ended, and the later switch to differential would not bring it
  // back.
  const std::pair<const char*, const char*> before[] = {
      {"memory.battery", "trigger.points"},  {"channel1.function", "channel1.range"},
      {"channel1.range", "arm.level1.positive"}, {"refosc.source", "timer1"},
      {"refosc.frequency", "arm.delay"},      {"arm.delay", "trigger.pre-arm"},
      {"vins.lbus.feed", "trigger.pre-arm"},  {"arm.count", "trigger.points"},
      {"trigger.points", "trigger.pre-arm"},  {"trigger.pre-arm", "trigger.source"},
      {"trigger.source", "output.ecl0.state"}, {"arm1.source", "output.ttl0.state"},
  };
  for (const auto& [first, second] : before) EXPECT_LT(at(first), at(second)) << first << " before " << second;
  // Names are unique.
  for (const CToolSetting& s : Settings()) EXPECT_EQ(FindSetting(s.name), &s) << s.name;
}

}  // namespace
