// The Arm panel on real widgets (offscreen): the main paths on the non-live
// digitizer, failures and refusals on a scripted digitizer that records every
// call and fails the operations a test names, with the real fixed panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <functional>

#include "app/sfp_app.h"
#include "controls/readout.h"
#include "controls/spin_arrows.h"
#include "controls/value_format.h"
#include "instrument/encodings.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/the_digitizer.h"
#include "panels/arm_panel_dlg.h"
#include "panels/fixed_panel_dlg.h"
#include "panels/framework/panel_host.h"
#include "panels/panel_objects.h"
#include "platform/gdi.h"
#include "platform/recording_desktop.h"
#include "resources/templates/118_arm_panel.h"
#include "support/screen_desktop.h"
#include "support/panel_controls.h"
#include "support/panel_test_host.h"
#include "support/scripted_digitizer.h"

namespace {

constexpr int32_t kIoError = static_cast<int32_t>(0xBFFF003Eu);
constexpr const char* kIoErrorBox = "API failure: bfff003e.";

using Calls = std::vector<std::string>;

class ArmPanelTest : public ::testing::Test, public CPanelControls<CArmPanelDlg> {
 public:
  void SetUp() override {
    fixed = host.OpenFixedPanel();
    ASSERT_TRUE(host.ShowActive());
  }
  void TearDown() override { Close(); }

  CArmPanelDlg* Open() { return OpenFrom(arm); }
  // Opens the panel and forgets what the opening did.
  CArmPanelDlg* OpenQuiet() {
    Open();
    digitizer.calls.clear();
    desktop.events.clear();
    desktop.boxes.clear();
    return dialog;
  }
  // A fresh cache, no failures, set up by the case.
  void Reset(const std::function<void(CDigitizer&)>& setup = {}) {
    Close();
    digitizer.InitCache();
    digitizer.ClearFailures();
    if (setup) setup(digitizer);
  }

  // The operator picks an item of a list.
  void Choose(int listId, int index) {
    QComboBox* list = List(listId);
    list->setCurrentIndex(index);
    emit list->activated(index);
  }
  // The operator opens a list (the press that drops it down).
  void OpenList(int listId) {
    QComboBox* list = List(listId);
    QTest::mousePress(list, Qt::LeftButton);
    list->hidePopup();
    QTest::mouseRelease(list, Qt::LeftButton);
  }
  template <typename F>
  void WithAlt(F f) {
    desktop.keys.insert(VK_MENU);
    f();
    desktop.keys.clear();
  }

  Calls Traffic() const { return InstrumentTraffic(digitizer.calls); }
  bool DataDropped() const { return digitizer.Channel1DataValid == 0; }
  int32_t AxisLength() const { return fixed->Dialog()->Acquisition().DisplayedRecordLength(); }

  CSfpApp app{""};
  CTestHost host;
  CScreenDesktop desktop;
  CPanelDigitizer digitizer;
  CScopedTheDigitizer scoped{&digitizer};
  CArmObj arm;
  CFxdObj* fixed = nullptr;  // owned by the host
};

// ---- look, lists, keys -----------------------------------------------------

TEST_F(ArmPanelTest, LooksAsLaidOut) {
  Open();
  EXPECT_EQ(Pixel({1, 1}), QColor(64, 64, 64));                           // dark background
  EXPECT_EQ(Item<CReadout>(IDC_ARM_TITLE)->Text(), "Arm Panel");
  EXPECT_EQ(PixelIn(IDC_ARM_TITLE, {3, 2}), QColor(0, 128, 128));         // teal title
  EXPECT_EQ(PixelIn(IDC_ARM_TITLE, {0, 5}), QColor(128, 128, 128));       // sunken: shadow left
  EXPECT_EQ(PixelIn(IDC_ARM_FRAME, {0, 60}), QColor(255, 255, 255));      // raised: highlight left
  EXPECT_EQ(PixelIn(IDC_ARM_FRAME, {4, 140}), QColor(192, 192, 192));
  for (int frame : {IDC_ARM_FRAME_ARM1, IDC_ARM_FRAME_ARM2, IDC_ARM_FRAME_CHANNEL1, IDC_ARM_FRAME_CHANNEL2})
    EXPECT_EQ(PixelIn(frame, {0, 30}), QColor(128, 128, 128)) << frame;  // sunken
  // No control colours: the fields keep the standard edit colours.
  EXPECT_EQ(Edit(IDC_ARM_LEVEL1_POS)->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
}

TEST_F(ArmPanelTest, ListItemsAreTheEncodingsInIndexOrder) {
  // Each row: list, number of items; a list out of order would send the wrong index.
  struct Case {
    int id;
    int count;
    const CEncoding& encoding;
  } cases[] = {
      {IDC_ARM_SOURCE1, 16, kArmSources},
      {IDC_ARM_SOURCE2, 15, kArmSources},  // no "Immediate" for arm 2
      {IDC_ARM_SLOPE1, 3, kArmSlopes},
      {IDC_ARM_SLOPE2, 3, kArmSlopes},
  };
  Open();
  for (const Case& c : cases) {
    ASSERT_EQ(List(c.id)->count(), c.count) << c.id;
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(List(c.id)->itemText(i).toStdString(), c.encoding.Item(i));
  }
  EXPECT_EQ(List(IDC_ARM_SOURCE1)->itemText(11).toStdString(), "External 1");
  EXPECT_EQ(List(IDC_ARM_SOURCE1)->itemText(15).toStdString(), "Immediate");
  EXPECT_EQ(List(IDC_ARM_SLOPE1)->itemText(2).toStdString(), "Either");
}

TEST_F(ArmPanelTest, EscapeHidesThePanelAndEnterElsewhereSendsNothing) {
  OpenQuiet();
  Item<CReadout>(IDC_ARM_TITLE)->setFocus();
  QTest::keyClick(dialog, Qt::Key_Return);
  EXPECT_EQ(Traffic(), Calls{});
  EXPECT_TRUE(dialog->isVisible());
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(arm.GetDialog(), dialog);  // hidden, still the panel's dialog
  // The next opening builds a fresh panel.
  Close();
  Open();
  EXPECT_TRUE(dialog->isVisible());
}

// ---- refresh -----------------------------------------------------------------

TEST_F(ArmPanelTest, RefreshBringsEveryControlBackToTheCache) {
  OpenQuiet();
  Edit(IDC_ARM_DELAY)->setText("typed");
  Edit(IDC_ARM_LEVEL2_NEG)->setText("typed");
  Choose(IDC_ARM_SLOPE2, 1);
  digitizer.calls.clear();
  digitizer.ArmCount = 7;
  digitizer.ArmDelay = 2e-06;
  digitizer.ArmLevelPositive[0] = 0.5;
  digitizer.ArmLevelNegative[0] = -0.25;
  digitizer.ArmLevelPositive[1] = 0.125;
  digitizer.ArmLevelNegative[1] = -0.0625;
  digitizer.ArmSource[0] = 11;
  digitizer.ArmSource[1] = 3;
  digitizer.ArmSlope[0] = 1;
  digitizer.ArmSlope[1] = 0;
  digitizer.TriggerPoints = 10;
  digitizer.Channel1DataValid = 1;
  arm.RefreshDialog();
  EXPECT_EQ(Text(IDC_ARM_COUNT), "7 Bursts");
  EXPECT_EQ(Text(IDC_ARM_DELAY), "2 uS");
  EXPECT_EQ(Text(IDC_ARM_LEVEL1_POS), "500 mV");
  EXPECT_EQ(Text(IDC_ARM_LEVEL1_NEG), "-250 mV");
  EXPECT_EQ(Text(IDC_ARM_LEVEL2_POS), "125 mV");
  EXPECT_EQ(Text(IDC_ARM_LEVEL2_NEG), "-62.5 mV");
  EXPECT_EQ(List(IDC_ARM_SOURCE1)->currentIndex(), 11);
  EXPECT_EQ(List(IDC_ARM_SOURCE2)->currentIndex(), 3);
  EXPECT_EQ(List(IDC_ARM_SLOPE1)->currentIndex(), 1);
  EXPECT_EQ(List(IDC_ARM_SLOPE2)->currentIndex(), 0);
  EXPECT_EQ(Traffic(), Calls{});
  EXPECT_EQ(AxisLength(), 70);          // record axis laid out again...
  EXPECT_FALSE(DataDropped());          // ...keeping the data
  // The count arrows step from the refreshed count, not from the old one.
  Scroll(IDC_ARM_COUNT_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_ARM_COUNT), "8 Bursts");
}

// ---- count and delay -------------------------------------------------------

TEST_F(ArmPanelTest, CountEntryIsLimitedSentAndLaysOutTheAxis) {
  // Each row: cache set-up, typed count, count sent and shown.
  struct Case {
    std::function<void(CDigitizer&)> setup;
    const char* typed;
    int32_t sent;
  } cases[] = {
      {{}, "0", 1},                                                           // below 1
      {[](CDigitizer& d) { d.TriggerPoints = 1000; }, "600", 524},            // memory of 524288 readings
      {[](CDigitizer& d) { d.PreArmPoints = 5; d.TriggerPoints = 10; }, "300", 128},  // pre-arm limit
      {{}, "99.9", 99},                                                       // truncated
      {{}, "1e12", 65535},                                                    // no overflow
      {{}, "abc", 1},
  };
  for (const Case& c : cases) {
    Reset(c.setup);
    OpenQuiet();
    digitizer.Channel1DataValid = 1;
    TypeAndEnter(IDC_ARM_COUNT, c.typed);
    EXPECT_EQ(Traffic(), Calls{"SetArmCount(" + std::to_string(c.sent) + ")"}) << c.typed;
    EXPECT_EQ(Text(IDC_ARM_COUNT), FormatEngineeringValue(c.sent, "Bursts")) << c.typed;
    EXPECT_EQ(AxisLength(), c.sent * digitizer.TriggerPoints) << c.typed;
    EXPECT_TRUE(DataDropped()) << c.typed;
  }
}

TEST_F(ArmPanelTest, DelayEntryIsLimitedSentAndReadBack) {
  // Each row: cache set-up, typed delay, delay sent.
  struct Case {
    std::function<void(CDigitizer&)> setup;
    const char* typed;
    const char* sent;
    const char* shown;
  } cases[] = {
      {{}, "-1", "0", "0 S"},
      {{}, "5u", "5e-06", "5 uS"},
      {{}, "1", "0.0327675", "32.7675 mS"},                          // 655350 reference periods of 50 ns
      {[](CDigitizer& d) { d.ReferencePeriod = 1e-07; }, "1", "0.065535", "65.535 mS"},
      {[](CDigitizer& d) { d.PreArmPoints = 3; }, "5u", "0", "0 S"},  // pre-arm points: no delay
  };
  for (const Case& c : cases) {
    Reset(c.setup);
    OpenQuiet();
    digitizer.Channel1DataValid = 1;
    TypeAndEnter(IDC_ARM_DELAY, c.typed);
    EXPECT_EQ(Traffic(), (Calls{std::string("SetArmDelay(") + c.sent + ")", "GetArmDelay(1)"})) << c.typed;
    EXPECT_EQ(Text(IDC_ARM_DELAY), c.shown) << c.typed;
    EXPECT_TRUE(DataDropped()) << c.typed;
  }
}

TEST_F(ArmPanelTest, DelayArrowsRunZeroPeriodThenOneTwoFive) {
  // Each row: cache set-up, scroll code pressed repeatedly, the delays shown one after another.
  struct Case {
    std::function<void(CDigitizer&)> setup;
    int code;
    std::vector<const char*> shown;
  } cases[] = {
      {{}, SB_LINEUP, {"50 nS", "100 nS", "200 nS", "500 nS", "1 uS", "2 uS"}},
      {[](CDigitizer& d) { d.ArmDelay = 2e-07; }, SB_LINEDOWN, {"100 nS", "50 nS", "0 S", "0 S"}},
      {[](CDigitizer& d) { d.ArmDelay = 0.03; }, SB_PAGEUP, {"32.7675 mS", "32.7675 mS"}},  // held at the top
      {[](CDigitizer& d) { d.ArmDelay = 1e-06; d.PreArmPoints = 2; }, SB_TOP, {"0 S"}},
      {[](CDigitizer& d) { d.ArmDelay = 7e-08; }, SB_BOTTOM, {"50 nS", "0 S"}},
      // An external reference: 400 ns steps down to 200 ns, below P = 300 ns.
      {[](CDigitizer& d) { d.ReferencePeriod = 3e-07; d.ArmDelay = 4e-07; }, SB_PAGEDOWN, {"0 S"}},
      {[](CDigitizer& d) { d.ArmDelay = 1e-06; }, 5, {"1 uS"}},         // thumb: nothing
  };
  for (const Case& c : cases) {
    Reset(c.setup);
    OpenQuiet();
    for (const char* shown : c.shown) {
      Scroll(IDC_ARM_DELAY_SPIN, c.code);
      EXPECT_EQ(Text(IDC_ARM_DELAY), shown) << "code " << c.code;
    }
    EXPECT_EQ(Traffic(), Calls{}) << "a step sends nothing";
  }
  // The release sends the shown delay and reads it back.
  Reset();
  OpenQuiet();
  digitizer.Channel1DataValid = 1;
  Scroll(IDC_ARM_DELAY_SPIN, SB_LINEUP);
  Scroll(IDC_ARM_DELAY_SPIN, SB_ENDSCROLL);
  EXPECT_EQ(Traffic(), (Calls{"SetArmDelay(5e-08)", "GetArmDelay(1)"}));
  EXPECT_TRUE(DataDropped());
  EXPECT_EQ(desktop.waitDepth, 0);
}

TEST_F(ArmPanelTest, CountArrowsStepTheWorkingCountAndSendOnRelease) {
  Reset([](CDigitizer& d) { d.TriggerPoints = 1000; d.ArmCount = 523; });
  OpenQuiet();
  Edit(IDC_ARM_COUNT)->setText("5");  // typed, not entered: the arrows step the working count
  Scroll(IDC_ARM_COUNT_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_ARM_COUNT), "524 Bursts");
  Scroll(IDC_ARM_COUNT_SPIN, SB_PAGEUP);  // the memory is full
  EXPECT_EQ(Text(IDC_ARM_COUNT), "524 Bursts");
  Scroll(IDC_ARM_COUNT_SPIN, SB_BOTTOM);
  EXPECT_EQ(Text(IDC_ARM_COUNT), "523 Bursts");
  EXPECT_EQ(Traffic(), Calls{});
  Scroll(IDC_ARM_COUNT_SPIN, SB_ENDSCROLL);
  EXPECT_EQ(Traffic(), Calls{"SetArmCount(523)"});  // counts are not read back
  EXPECT_EQ(AxisLength(), 523000);
}

TEST_F(ArmPanelTest, CountUpArrowReachesTheCountThatFillsTheMemoryExactly) {
  // 512 records of 1024 points are the memory's 524288 readings: the last
  // step up is allowed, the next is not.
  Reset([](CDigitizer& d) { d.TriggerPoints = 1024; d.ArmCount = 511; });
  OpenQuiet();
  Scroll(IDC_ARM_COUNT_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_ARM_COUNT), "512 Bursts");
  Scroll(IDC_ARM_COUNT_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_ARM_COUNT), "512 Bursts");
}

// ---- levels ----------------------------------------------------------------

TEST_F(ArmPanelTest, LevelEntryIsHeldInsideTheRangeAndReadBack) {
  // Each row: field, channel 2's range, typed level, the call sent.
  struct Case {
    int field;
    double range2;
    const char* typed;
    const char* set;
    const char* get;
  } cases[] = {
      {IDC_ARM_LEVEL1_POS, 1.0235, "5", "SetArmLevel(1,1,1.02242)", "GetArmLevel(1,1,1)"},
      {IDC_ARM_LEVEL1_NEG, 1.0235, "-5", "SetArmLevel(1,-1,-1.02242)", "GetArmLevel(1,-1,1)"},
      {IDC_ARM_LEVEL1_POS, 1.0235, "-300m", "SetArmLevel(1,1,-0.3)", "GetArmLevel(1,1,1)"},
      // Channel 2's limit comes from channel 2's range, whichever channel is current.
      {IDC_ARM_LEVEL2_POS, 0.2047, "1", "SetArmLevel(2,1,0.204484)", "GetArmLevel(2,1,1)"},
      {IDC_ARM_LEVEL2_NEG, 0.2047, "-1", "SetArmLevel(2,-1,-0.204484)", "GetArmLevel(2,-1,1)"},
      {IDC_ARM_LEVEL2_NEG, 0.2047, "abc", "SetArmLevel(2,-1,0)", "GetArmLevel(2,-1,1)"},
  };
  for (const Case& c : cases) {
    Reset([&](CDigitizer& d) { d.Range[1] = c.range2; });
    OpenQuiet();
    digitizer.Channel1DataValid = 1;
    TypeAndEnter(c.field, c.typed);
    EXPECT_EQ(Traffic(), (Calls{c.set, c.get})) << c.typed;
    EXPECT_EQ(digitizer.CurrentChannel, 1) << "current channel restored";
    EXPECT_TRUE(DataDropped()) << c.typed;
    EXPECT_TRUE(desktop.boxes.empty());
  }
  // The shown level is the one read back.
  Reset();
  OpenQuiet();
  TypeAndEnter(IDC_ARM_LEVEL1_NEG, "-5");
  EXPECT_EQ(Text(IDC_ARM_LEVEL1_NEG), "-1.02242 V");
  EXPECT_DOUBLE_EQ(digitizer.ArmLevelNegative[0], -1.0235 * 0.998943312164);
}

TEST_F(ArmPanelTest, HeldLevelArrowTakesGrowingStepsFromTheConfirmedLevel) {
  // From a confirmed level of 0 in units of L/1505 (L = 1.0235 V x 0.998943312164):
  // steps of 1 until the shown value is more than 0.5 % of L away, then 3 up
  // to 2.1 %, 10 up to 7.5 %, then 30.
  const double unit = 1.0235 * 0.998943312164 * 0.000664451827242525;
  std::vector<int> expected;
  expected.insert(expected.end(), 8, 1);
  expected.insert(expected.end(), 8, 3);
  expected.insert(expected.end(), 9, 10);
  expected.insert(expected.end(), 2, 30);
  // Each row: field and direction.
  struct Case {
    int field;
    int arrows;
    int code;
    int sign;
  } cases[] = {
      {IDC_ARM_LEVEL1_POS, IDC_ARM_LEVEL1_POS_SPIN, SB_LINEUP, 1},
      {IDC_ARM_LEVEL2_NEG, IDC_ARM_LEVEL2_NEG_SPIN, SB_LINEDOWN, -1},
  };
  for (const Case& c : cases) {
    Reset([](CDigitizer& d) {
      d.ArmLevelPositive[0] = 0;
      d.ArmLevelNegative[1] = 0;
    });
    OpenQuiet();
    std::vector<int> steps;
    double last = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      Scroll(c.arrows, c.code);
      const double v = ParseValue(Text(c.field));
      steps.push_back(static_cast<int>(std::lround((v - last) / unit)) * c.sign);
      last = v;
    }
    EXPECT_EQ(steps, expected) << c.field;
    EXPECT_EQ(Traffic(), Calls{});
    // The release confirms the level: the next press starts with a small step again.
    Scroll(c.arrows, SB_ENDSCROLL);
    EXPECT_EQ(Traffic().size(), 2u);
    Scroll(c.arrows, c.code);
    EXPECT_EQ(std::lround((ParseValue(Text(c.field)) - last) / unit) * c.sign, 1);
  }
}

TEST_F(ArmPanelTest, LevelArrowsStopAtTheLimits) {
  // Each row: field, arrows, cached level, code, level shown.
  struct Case {
    int field;
    int arrows;
    int code;
    const char* shown;
  } cases[] = {
      {IDC_ARM_LEVEL1_POS, IDC_ARM_LEVEL1_POS_SPIN, SB_LINEUP, "1.02242 V"},   // at +L
      {IDC_ARM_LEVEL1_NEG, IDC_ARM_LEVEL1_NEG_SPIN, SB_BOTTOM, "-1.02242 V"},  // at -L
  };
  for (const Case& c : cases) {
    Reset();
    OpenQuiet();
    Scroll(c.arrows, c.code);
    EXPECT_EQ(Text(c.field), c.shown);
  }
  // Typed text beyond the limits lands inside them, so the release never sends it.
  struct Typed {
    int field;
    int arrows;
    const char* typed;
    int code;
    const char* shown;
  } typed[] = {
      {IDC_ARM_LEVEL2_POS, IDC_ARM_LEVEL2_POS_SPIN, "7", SB_LINEDOWN, "1.02242 V"},
      {IDC_ARM_LEVEL2_NEG, IDC_ARM_LEVEL2_NEG_SPIN, "-7", SB_LINEUP, "-1.02242 V"},
      {IDC_ARM_LEVEL1_POS, IDC_ARM_LEVEL1_POS_SPIN, "abc", SB_LINEUP, "679.348 uV"},
      {IDC_ARM_DELAY, IDC_ARM_DELAY_SPIN, "1", SB_LINEDOWN, "32.7675 mS"},
      {IDC_ARM_DELAY, IDC_ARM_DELAY_SPIN, "1", SB_LINEUP, "32.7675 mS"},
  };
  for (const Typed& c : typed) {
    Reset([](CDigitizer& d) { d.ArmLevelPositive[0] = 0; });
    OpenQuiet();
    Edit(c.field)->setText(c.typed);
    Scroll(c.arrows, c.code);
    EXPECT_EQ(Text(c.field), c.shown) << c.typed;
    EXPECT_EQ(Traffic(), Calls{});
  }
}

// ---- sources and slopes ----------------------------------------------------

TEST_F(ArmPanelTest, SourceAndSlopeChoicesKeepTheCrossRules) {
  // Each row: cached sources and slopes, the list chosen and its item, what is
  // sent, the items the four lists show afterwards (source 1, source 2, slope 1,
  // slope 2), and whether the data on display are dropped.
  struct Case {
    const char* what;
    int16_t source1, source2, slope1, slope2;
    int list, item;
    Calls traffic;
    std::vector<int> shown;
    bool dropped;
  } cases[] = {
      {"Immediate on arm 1 puts arm 2 on Hold and sends it", 0, 3, 0, 0, IDC_ARM_SOURCE1, 15,
       {"SetArmSource(2,14)", "SetArmSource(1,15)"}, {15, 14, 0, 0}, true},
      {"Immediate on arm 1 with arm 2 already on Hold", 0, 14, 0, 0, IDC_ARM_SOURCE1, 15,
       {"SetArmSource(1,15)"}, {15, 14, 0, 0}, true},
      {"External 1 on arm 1 while Either: Positive first", 0, 14, 2, 0, IDC_ARM_SOURCE1, 11,
       {"SetArmSlope(1,0)", "SetArmSource(1,11)"}, {11, 14, 0, 0}, true},
      {"External 1 on arm 2 while Either: Positive first", 0, 14, 0, 2, IDC_ARM_SOURCE2, 11,
       {"SetArmSlope(2,0)", "SetArmSource(2,11)"}, {0, 11, 0, 0}, true},
      {"arm 2 off Hold while arm 1 is Immediate: Hold, sent once", 15, 14, 0, 0, IDC_ARM_SOURCE2, 3,
       {"SetArmSource(2,14)"}, {15, 14, 0, 0}, true},
      {"Either on External 1 snaps back to the cached slope", 11, 14, 1, 0, IDC_ARM_SLOPE1, 2, {},
       {11, 14, 1, 0}, false},
      {"Either on arm 2 with External 1 on arm 1 only", 11, 3, 0, 0, IDC_ARM_SLOPE2, 2, {"SetArmSlope(2,2)"},
       {11, 3, 0, 2}, true},
      {"a plain slope", 0, 14, 0, 0, IDC_ARM_SLOPE1, 1, {"SetArmSlope(1,1)"}, {0, 14, 1, 0}, true},
      {"a plain source", 0, 14, 0, 0, IDC_ARM_SOURCE2, 13, {"SetArmSource(2,13)"}, {0, 13, 0, 0}, true},
  };
  for (const Case& c : cases) {
    Reset([&](CDigitizer& d) {
      d.ArmSource[0] = c.source1;
      d.ArmSource[1] = c.source2;
      d.ArmSlope[0] = c.slope1;
      d.ArmSlope[1] = c.slope2;
    });
    OpenQuiet();
    digitizer.Channel1DataValid = 1;
    Choose(c.list, c.item);
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    const std::vector<int> shown = {List(IDC_ARM_SOURCE1)->currentIndex(), List(IDC_ARM_SOURCE2)->currentIndex(),
                                    List(IDC_ARM_SLOPE1)->currentIndex(), List(IDC_ARM_SLOPE2)->currentIndex()};
    EXPECT_EQ(shown, c.shown) << c.what;
    EXPECT_EQ(DataDropped(), c.dropped) << c.what;
    EXPECT_TRUE(desktop.boxes.empty()) << c.what;
    EXPECT_EQ(desktop.waitDepth, 0) << c.what;
  }
}

// ---- Alt: read back only ---------------------------------------------------

TEST_F(ArmPanelTest, AltOnlyReadsTheSettingBack) {
  // Each row: the action done with Alt held, what it asks, the control and what
  // it shows afterwards. The instrument's values differ from those shown.
  struct Case {
    const char* what;
    std::function<void(ArmPanelTest&)> act;
    Calls traffic;
    int id;
    std::string shown;
    bool toTitle;
  } cases[] = {
      {"choosing a source", [](ArmPanelTest& t) { t.Choose(IDC_ARM_SOURCE1, 3); }, {"GetArmSource(1,1)"},
       IDC_ARM_SOURCE1, "Internal 1", true},
      {"choosing a slope", [](ArmPanelTest& t) { t.Choose(IDC_ARM_SLOPE2, 2); }, {"GetArmSlope(2,1)"},
       IDC_ARM_SLOPE2, "Negative", true},
      {"opening a slope list", [](ArmPanelTest& t) { t.OpenList(IDC_ARM_SLOPE2); }, {"GetArmSlope(2,1)"},
       IDC_ARM_SLOPE2, "Negative", false},
      {"opening a source list", [](ArmPanelTest& t) { t.OpenList(IDC_ARM_SOURCE2); }, {"GetArmSource(2,1)"},
       IDC_ARM_SOURCE2, "TTL Trig 7", false},
      {"entering a level", [](ArmPanelTest& t) { t.Edit(IDC_ARM_LEVEL2_NEG)->setFocus(); },
       {"GetArmLevel(2,-1,1)"}, IDC_ARM_LEVEL2_NEG, "-500 mV", true},
      {"entering the delay", [](ArmPanelTest& t) { t.Edit(IDC_ARM_DELAY)->setFocus(); }, {"GetArmDelay(1)"},
       IDC_ARM_DELAY, "20 uS", true},
      {"entering the count", [](ArmPanelTest& t) { t.Edit(IDC_ARM_COUNT)->setFocus(); }, {"GetArmCount(1)"},
       IDC_ARM_COUNT, "3 Bursts", true},
  };
  for (const Case& c : cases) {
    Reset();
    OpenQuiet();
    // What the instrument holds (the scripted instrument answers from the cache).
    digitizer.ArmSource[0] = 12;
    digitizer.ArmSource[1] = 10;
    digitizer.ArmSlope[1] = 1;
    digitizer.ArmLevelNegative[1] = -0.5;
    digitizer.ArmDelay = 2e-05;
    digitizer.ArmCount = 3;
    digitizer.TriggerPoints = 10;
    digitizer.Channel1DataValid = 1;
    WithAlt([&] { c.act(*this); });
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    if (QComboBox* list = List(c.id))
      EXPECT_EQ(list->currentText().toStdString(), c.shown) << c.what;
    else
      EXPECT_EQ(Text(c.id), c.shown) << c.what;
    if (c.toTitle) {
      EXPECT_EQ(dialog->FocusedId(), IDC_ARM_TITLE) << c.what;
    }
    // Only the count's read-back lays out the record axis again (and drops the data).
    EXPECT_EQ(DataDropped(), c.id == IDC_ARM_COUNT) << c.what;
    if (c.id == IDC_ARM_COUNT) {
      EXPECT_EQ(AxisLength(), 30);
    }
    EXPECT_EQ(desktop.waitDepth, 0) << c.what;
  }
  // Without Alt, opening a list or entering a field asks nothing.
  Reset();
  OpenQuiet();
  OpenList(IDC_ARM_SLOPE1);
  Edit(IDC_ARM_LEVEL1_POS)->setFocus();
  EXPECT_EQ(Traffic(), Calls{});
  // A failed read-back on entering a field is reported once; the focus stays.
  const std::pair<int, const char*> fields[] = {
      {IDC_ARM_COUNT, "GetArmCount"}, {IDC_ARM_DELAY, "GetArmDelay"}, {IDC_ARM_LEVEL2_POS, "GetArmLevel"}};
  for (const auto& entry : fields) {
    const int field = entry.first;
    const char* const getter = entry.second;
    Reset();
    OpenQuiet();
    digitizer.FailQuery(getter, kIoError);
    QLineEdit* edit = Edit(field);
    WithAlt([&] {
      desktop.onBox = LetGoOfAltAfterAFewBoxes;
      edit->setFocus();
      WaitForTheWindowBack();
      desktop.onBox = nullptr;
    });
    digitizer.ClearFailures();
    EXPECT_EQ(desktop.BoxTexts(), Calls{kIoErrorBox}) << getter;
    EXPECT_EQ(dialog->FocusedId(), field) << getter << ": the focus left after a failed read-back";
  }
}

// ---- failures ----------------------------------------------------------------

TEST_F(ArmPanelTest, EachFieldAndListFollowsItsOwnFailureRule) {
  const Calls levels = {"GetArmLevel(1,1,1)", "GetArmLevel(1,-1,1)", "GetArmLevel(2,1,1)", "GetArmLevel(2,-1,1)"};
  auto with = [](Calls head, const Calls& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Each row: the action, the operation that fails and its status, what goes
  // to the instrument, the control checked and what it shows afterwards.
  struct Case {
    const char* what;
    std::function<void(ArmPanelTest&)> act;
    const char* failing;
    int32_t status;
    Calls traffic;
    int id;
    std::string shown;
  } cases[] = {
      // A refused source or slope: the four levels and the setting read back.
      {"source", [](ArmPanelTest& t) { t.Choose(IDC_ARM_SOURCE1, 3); }, "SetArmSource", kIoError,
       with(with({"SetArmSource(1,3)"}, levels), {"GetArmSource(1,1)"}), IDC_ARM_SOURCE1, "Immediate"},
      {"slope", [](ArmPanelTest& t) { t.Choose(IDC_ARM_SLOPE2, 1); }, "SetArmSlope", kIoError,
       with(with({"SetArmSlope(2,1)"}, levels), {"GetArmSlope(2,1)"}), IDC_ARM_SLOPE2, "Positive"},
      // A refused level: both polarities of the channel read back.
      {"level", [](ArmPanelTest& t) { t.TypeAndEnter(IDC_ARM_LEVEL1_POS, "0.5"); }, "SetArmLevel", kIoError,
       {"SetArmLevel(1,1,0.5)", "GetArmLevel(1,1,1)", "GetArmLevel(1,-1,1)"}, IDC_ARM_LEVEL1_NEG, "-300 mV"},
      {"level arrow",
       [](ArmPanelTest& t) {
         t.Scroll(IDC_ARM_LEVEL2_NEG_SPIN, SB_LINEUP);
         t.Scroll(IDC_ARM_LEVEL2_NEG_SPIN, SB_ENDSCROLL);
       },
       "SetArmLevel", kIoError, {"SetArmLevel(2,-1,-1.02174)", "GetArmLevel(2,-1,1)", "GetArmLevel(2,1,1)"},
       IDC_ARM_LEVEL2_NEG, "-1.02242 V"},
      // A level whose set was taken but whose read-back failed: read again, then the other polarity.
      {"level read-back", [](ArmPanelTest& t) { t.TypeAndEnter(IDC_ARM_LEVEL1_POS, "0.5"); }, "GetArmLevel",
       kIoError, {"SetArmLevel(1,1,0.5)", "GetArmLevel(1,1,1)", "GetArmLevel(1,1,1)", "GetArmLevel(1,-1,1)"},
       IDC_ARM_LEVEL1_NEG, "-300 mV"},
      // A refused delay or count entry ends the step: nothing read back (one
      // box for a lost instrument), the entered value stays.
      {"delay", [](ArmPanelTest& t) { t.TypeAndEnter(IDC_ARM_DELAY, "1u"); }, "SetArmDelay", kIoError,
       {"SetArmDelay(1e-06)"}, IDC_ARM_DELAY, "1u"},
      {"count", [](ArmPanelTest& t) { t.TypeAndEnter(IDC_ARM_COUNT, "5"); }, "SetArmCount", kIoError,
       {"SetArmCount(5)"}, IDC_ARM_COUNT, "5"},
      {"count arrow",
       [](ArmPanelTest& t) {
         t.Scroll(IDC_ARM_COUNT_SPIN, SB_LINEUP);
         t.Scroll(IDC_ARM_COUNT_SPIN, SB_ENDSCROLL);
       },
       "SetArmCount", kIoError, {"SetArmCount(2)"}, IDC_ARM_COUNT, "2 Bursts"},
      // A failed delay release still reads the delay back.
      {"delay arrow",
       [](ArmPanelTest& t) {
         t.Scroll(IDC_ARM_DELAY_SPIN, SB_LINEUP);
         t.Scroll(IDC_ARM_DELAY_SPIN, SB_ENDSCROLL);
       },
       "SetArmDelay", kIoError, {"SetArmDelay(5e-08)", "GetArmDelay(1)"}, IDC_ARM_DELAY, "0 S"},
      // After a time-out nothing more is asked; a list keeps the operator's choice.
      {"source timed out", [](ArmPanelTest& t) { t.Choose(IDC_ARM_SOURCE1, 3); }, "SetArmSource", kStatusTimeout,
       {"SetArmSource(1,3)"}, IDC_ARM_SOURCE1, "TTL Trig 0"},
      {"slope timed out", [](ArmPanelTest& t) { t.Choose(IDC_ARM_SLOPE1, 1); }, "SetArmSlope", kStatusTimeout,
       {"SetArmSlope(1,1)"}, IDC_ARM_SLOPE1, "Negative"},
      // A timed-out level shows the value sent: the instrument may have taken it.
      {"level timed out", [](ArmPanelTest& t) { t.TypeAndEnter(IDC_ARM_LEVEL1_POS, "0.5"); }, "SetArmLevel",
       kStatusTimeout, {"SetArmLevel(1,1,0.5)"}, IDC_ARM_LEVEL1_POS, "500 mV"},
      {"delay timed out", [](ArmPanelTest& t) { t.TypeAndEnter(IDC_ARM_DELAY, "1u"); }, "SetArmDelay",
       kStatusTimeout, {"SetArmDelay(1e-06)"}, IDC_ARM_DELAY, "1u"},
      {"delay arrow timed out",
       [](ArmPanelTest& t) {
         t.Scroll(IDC_ARM_DELAY_SPIN, SB_LINEUP);
         t.Scroll(IDC_ARM_DELAY_SPIN, SB_ENDSCROLL);
       },
       "SetArmDelay", kStatusTimeout, {"SetArmDelay(5e-08)"}, IDC_ARM_DELAY, "50 nS"},
  };
  for (const Case& c : cases) {
    Reset();
    OpenQuiet();
    // The instrument moved the other polarity (seen only by a read-back).
    digitizer.ArmLevelNegative[0] = -0.3;
    if (std::string(c.failing).rfind("Get", 0) == 0)
      digitizer.FailQuery(c.failing, c.status, 1);
    else
      digitizer.Fail(c.failing, c.status);
    digitizer.Channel1DataValid = 1;
    c.act(*this);
    digitizer.ClearFailures();
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_EQ(desktop.BoxTexts(), Calls{c.status == kStatusTimeout ? "Time Out !" : kIoErrorBox}) << c.what;
    if (QComboBox* list = List(c.id))
      EXPECT_EQ(list->currentText().toStdString(), c.shown) << c.what;
    else
      EXPECT_EQ(Text(c.id), c.shown) << c.what;
    EXPECT_EQ(desktop.waitDepth, 0) << c.what;
    EXPECT_EQ(digitizer.withoutWaitCursor, Calls{}) << c.what;
    EXPECT_EQ(digitizer.CurrentChannel, 1) << c.what;
    // Sources, slopes, levels and the delay release drop the data after a
    // failure too; a refused count or delay entry leaves them.
    const bool dropped = std::string(c.what).rfind("count", 0) != 0 && std::string(c.what) != "delay" &&
                         std::string(c.what) != "delay timed out";
    EXPECT_EQ(DataDropped(), dropped) << c.what;
  }
  // After a refused count the next arrow steps from the entered count.
  Reset();
  OpenQuiet();
  digitizer.Fail("SetArmCount", kIoError);
  TypeAndEnter(IDC_ARM_COUNT, "5");
  digitizer.ClearFailures();
  Scroll(IDC_ARM_COUNT_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_ARM_COUNT), "6 Bursts");
}

// ---- leaving a field ---------------------------------------------------------

TEST_F(ArmPanelTest, LeavingAFieldDiscardsTypedText) {
  OpenQuiet();
  // Each row: how the focus leaves the field.
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"background click", [&] { QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2)); }},
      {"another field", [&] { Edit(IDC_ARM_DELAY)->setFocus(); }},
  };
  for (const auto& [what, leave] : ways) {
    for (int field : {IDC_ARM_COUNT, IDC_ARM_LEVEL2_POS}) {
      QLineEdit* edit = Edit(field);
      const QString shown = edit->text();
      edit->setFocus();
      edit->setText("0.7");
      leave();
      EXPECT_EQ(edit->text(), shown) << what;
      EXPECT_NE(dialog->FocusedId(), field) << what;
    }
  }
  // A background click takes the focus to the title from a list too.
  List(IDC_ARM_SLOPE1)->setFocus();
  QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
  EXPECT_EQ(dialog->FocusedId(), IDC_ARM_TITLE);
  // The count arrows step the cached count, not the discarded text.
  Scroll(IDC_ARM_COUNT_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_ARM_COUNT), "2 Bursts");
  EXPECT_EQ(Traffic(), Calls{});
}

// ---- on the non-live digitizer ---------------------------------------------

TEST_F(ArmPanelTest, NonLivePanelChangesTheSimulatedSettings) {
  CNonLiveDigitizer nonlive;
  CScopedTheDigitizer useNonLive(&nonlive);
  Open();
  EXPECT_EQ(List(IDC_ARM_SOURCE1)->currentText().toStdString(), "Immediate");  // the cache at creation
  EXPECT_EQ(List(IDC_ARM_SOURCE2)->currentText().toStdString(), "Hold");
  TypeAndEnter(IDC_ARM_COUNT, "0");
  EXPECT_EQ(nonlive.ArmCount, 1);
  TypeAndEnter(IDC_ARM_COUNT, "12");
  EXPECT_EQ(nonlive.ArmCount, 12);
  EXPECT_EQ(Text(IDC_ARM_COUNT), "12 Bursts");
  TypeAndEnter(IDC_ARM_DELAY, "1");
  EXPECT_DOUBLE_EQ(nonlive.ArmDelay, 655350 * 5e-08);
  EXPECT_EQ(Text(IDC_ARM_DELAY), "32.7675 mS");
  Scroll(IDC_ARM_DELAY_SPIN, SB_BOTTOM);
  Scroll(IDC_ARM_DELAY_SPIN, SB_ENDSCROLL);
  EXPECT_DOUBLE_EQ(nonlive.ArmDelay, 0.02);
  TypeAndEnter(IDC_ARM_LEVEL2_NEG, "-5");
  EXPECT_DOUBLE_EQ(nonlive.ArmLevelNegative[1], -1.0235 * 0.998943312164);
  TypeAndEnter(IDC_ARM_LEVEL1_POS, "250m");
  EXPECT_DOUBLE_EQ(nonlive.ArmLevelPositive[0], 0.25);
  EXPECT_EQ(Text(IDC_ARM_LEVEL1_POS), "250 mV");
  Scroll(IDC_ARM_LEVEL1_POS_SPIN, SB_LINEDOWN);
  Scroll(IDC_ARM_LEVEL1_POS_SPIN, SB_ENDSCROLL);
  EXPECT_LT(nonlive.ArmLevelPositive[0], 0.25);
  // Sources and slopes with their cross rules.
  Choose(IDC_ARM_SOURCE1, 0);
  Choose(IDC_ARM_SOURCE2, 3);
  Choose(IDC_ARM_SLOPE1, 2);
  EXPECT_EQ(nonlive.ArmSlope[0], 2);
  Choose(IDC_ARM_SOURCE1, 11);  // "Either" does not stay with "External 1"
  EXPECT_EQ(nonlive.ArmSource[0], 11);
  EXPECT_EQ(nonlive.ArmSlope[0], 0);
  Choose(IDC_ARM_SOURCE1, 15);  // "Immediate" puts arm 2 on "Hold"
  EXPECT_EQ(nonlive.ArmSource[0], 15);
  EXPECT_EQ(nonlive.ArmSource[1], 14);
  EXPECT_TRUE(desktop.boxes.empty());
}

}  // namespace
