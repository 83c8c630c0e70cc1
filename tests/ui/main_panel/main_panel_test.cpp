// The Main panel on real widgets (offscreen), over a scripted digitizer that
// records every call and fails the operations a test names.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>

#include "app/sfp_app.h"
#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "controls/spin_arrows.h"
#include "controls/value_format.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/the_digitizer.h"
#include "panels/fixed_panel_dlg.h"
#include "panels/framework/panel_host.h"
#include "panels/panel_objects.h"
#include "panels/main_panel_dlg.h"
#include "platform/gdi.h"
#include "platform/recording_desktop.h"
#include "resources/templates/103_main_panel.h"
#include "support/screen_desktop.h"
#include "support/panel_controls.h"
#include "support/panel_test_host.h"
#include "support/scripted_digitizer.h"

namespace {

constexpr int32_t kIoError = static_cast<int32_t>(0xBFFF003Eu);

// The scripted digitizer with a session record, a battery charge and an
// instrument that may hold another trigger count than the cache.
class CMainDigitizer : public CPanelDigitizer {
 public:
  int32_t GetSlot() override {
    CScriptedDigitizer::GetSlot();
    return slot;
  }
  std::string GetAddress() override {
    CScriptedDigitizer::GetAddress();
    return address;
  }
  int32_t GetBatteryCharge() override {
    CScriptedDigitizer::GetBatteryCharge();
    return charge;
  }
  int32_t GetTriggerPoints(int16_t query) override {
    const int32_t cached = CScriptedDigitizer::GetTriggerPoints(query);
    if (query != 0 && instrumentPoints > 0) TriggerPoints = instrumentPoints;
    return query != 0 && instrumentPoints > 0 ? instrumentPoints : cached;
  }

  int32_t slot = -1;
  std::string address = "Addr Unknown";
  int32_t charge = 1;
  int32_t instrumentPoints = 0;  // what the instrument answers to a trigger-count query; 0: the cache
};

class MainPanelTest : public ::testing::Test, public CPanelControls<CMainPanelDlg> {
 public:
  void SetUp() override {
    host.indicator = QColor(0, 255, 0);
    fixed = host.OpenFixedPanel();
    ASSERT_TRUE(host.ShowActive());
  }
  void TearDown() override { delete dialog; }

  CMainPanelDlg* Open() { return OpenFrom(pan1); }
  // Opens the panel and forgets what the opening did.
  CMainPanelDlg* OpenQuiet() {
    Open();
    digitizer.calls.clear();
    desktop.events.clear();
    desktop.boxes.clear();
    return dialog;
  }

  CSfpButton* Port() { return Item<CSfpButton>(IDC_MAIN_PORT); }
  CSfpButton* Memory() { return Item<CSfpButton>(IDC_MAIN_MEMORY); }

  std::vector<std::string> Traffic() const { return InstrumentTraffic(digitizer.calls); }

  CSfpApp app{""};
  CTestHost host;
  CScreenDesktop desktop;
  CMainDigitizer digitizer;
  CScopedTheDigitizer scoped{&digitizer};
  CPan1Obj pan1;
  CFxdObj* fixed = nullptr;  // owned by the host
};

using Calls = std::vector<std::string>;

// ---- layout, session strip, colours ----------------------------------------

TEST_F(MainPanelTest, SessionStripShowsSlotAndTheAddressBeforeInst) {
  // Each row: slot, resource text, slot shown, address shown.
  struct Case {
    int32_t slot;
    const char* address;
    const char* slotText;
    const char* addressText;
  } cases[] = {
      {-1, "Addr Unknown", "U", "Addr Unknown"},  // non-live: slot unknown
      {0, "VXI0::9::INSTR", "0", "VXI0::9"},      // slot 0 is a slot, not unknown
      {12, "GPIB-VXI0::24::INSTR", "12", "GPIB-VXI0::24"},
      {3, "ABCDE::INSTR", "3", "ABCDE"},  // "::INST" at position 5: cut
      {3, "ABCD::INSTR", "3", "ABCD::INSTR"},  // at position 4: whole text
      {3, "::INSTR", "3", "::INSTR"},  // at position 0: whole text
  };
  for (const Case& c : cases) {
    digitizer.slot = c.slot;
    digitizer.address = c.address;
    Open();
    EXPECT_EQ(Item<CReadout>(IDC_MAIN_SLOT)->Text(), c.slotText) << c.address;
    EXPECT_EQ(Item<CReadout>(IDC_MAIN_ADDRESS)->Text(), c.addressText) << c.address;
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, SessionFailureIsReportedAndThePanelStillOpens) {
  digitizer.Fail("GetSlot", kIoError);
  Open();
  EXPECT_EQ(desktop.boxes.size(), 1u);
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(MainPanelTest, IsPlacedBesideTheFixedPanelAndWidensTheMainWindowOnce) {
  const QRect fixed = host.m_pFixedPanel->GetDialog()->geometry();
  const QRect before = host.rect;  // as the fixed panel sized it
  const int resizes = host.resizes;
  Open();
  const int w = dialog->width();
  const int half = (w + 2) / 2;
  EXPECT_EQ(dialog->geometry(), QRect(fixed.width() + 2, 0, w, fixed.height()));
  EXPECT_EQ(host.resizes, resizes + 1);
  EXPECT_EQ(host.rect, QRect(before.x() - half, before.y(), before.width() + 2 * half, before.height()));
  delete dialog;
  Open();  // a second panel keeps the width
  EXPECT_EQ(host.resizes, resizes + 1);
  EXPECT_EQ(dialog->geometry(), QRect(fixed.width() + 2, 0, w, fixed.height()));
}

TEST_F(MainPanelTest, LampShowsTheIndicatorColour) {
  for (QColor indicator : {QColor(0, 255, 0), QColor(64, 64, 64)}) {
    host.indicator = indicator;
    Open();
    const QRect lamp = dialog->ItemRect(IDC_MAIN_ACTIVE);
    EXPECT_EQ(Pixel(lamp.center()), indicator);
    EXPECT_EQ(PixelIn(IDC_MAIN_ACTIVE, {0, 0}), QColor(192, 192, 192));  // background beside the lamp
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, BackgroundHeaderAndBoxesHaveTheirColours) {
  Open();
  EXPECT_EQ(Pixel({1, 1}), QColor(64, 64, 64));                              // dialog background
  EXPECT_EQ(Pixel({dialog->width() - 2, dialog->height() - 2}), QColor(64, 64, 64));
  EXPECT_EQ(PixelIn(IDC_MAIN_HEADER, {4, 20}), QColor(0, 128, 128));       // header, teal
  EXPECT_EQ(PixelIn(IDC_MAIN_HEADER, {0, 10}), QColor(255, 255, 255));     // raised: highlight left
  EXPECT_EQ(PixelIn(IDC_MAIN_BOX, {0, 10}), QColor(255, 255, 255));        // raised
  EXPECT_EQ(PixelIn(IDC_MAIN_SESSION, {0, 10}), QColor(128, 128, 128));    // sunken: shadow left
  EXPECT_EQ(PixelIn(IDC_MAIN_CHANNEL_BOX, {4, 40}), QColor(192, 192, 192));
  EXPECT_EQ(PixelIn(IDC_MAIN_ADDRESS, {3, 3}), QColor(64, 64, 64));        // dark readout
}

// ---- numeric fields --------------------------------------------------------

TEST_F(MainPanelTest, RangeArrowsStepAlongTheRangesWithinThePortsLimits) {
  // Each row: port (0 single ended, 1 differential), cached range, scroll code, range shown after.
  struct Case {
    int16_t port;
    double start;
    int code;
    const char* shown;
  } cases[] = {
      {0, 1.0235, SB_LINEUP, "1.0235 V"},       // top of single ended: no further
      {0, 1.02, SB_LINEUP, "1.0235 V"},         // a step past the top is held at it
      {0, 0.51175, SB_PAGEUP, "1.0235 V"},
      {0, 0.2047, SB_TOP, "511.75 mV"},
      {1, 1.0235, SB_LINEUP, "2.047 V"},        // differential goes on
      {1, 2.047, SB_LINEUP, "5.1175 V"},
      {1, 5.1175, SB_LINEUP, "10.235 V"},
      {1, 51.175, SB_LINEUP, "102.35 V"},
      {1, 102.35, SB_LINEUP, "102.35 V"},       // top of differential
      {0, 0.10235, SB_LINEDOWN, "102.35 mV"},   // bottom: the threshold is 0.10236
      {0, 0.2047, SB_LINEDOWN, "102.35 mV"},
      {0, 0.15, SB_PAGEDOWN, "102.35 mV"},      // a step below the bottom is held at it
      {0, 1.0235, SB_BOTTOM, "511.75 mV"},
      {1, 102.35, SB_LINEDOWN, "51.175 V"},
      {1, 2.047, SB_LINEDOWN, "1.0235 V"},
      {0, 0.51175, 4, "511.75 mV"},             // SB_THUMBPOSITION: nothing
  };
  for (const Case& c : cases) {
    digitizer.Function[0] = c.port;
    digitizer.Range[0] = c.start;
    OpenQuiet();
    Scroll(IDC_MAIN_RANGE_SPIN, c.code);
    EXPECT_EQ(Text(IDC_MAIN_RANGE), c.shown) << c.port << " " << c.start << " code " << c.code;
    EXPECT_EQ(Traffic(), Calls{}) << "a step sends nothing";
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, ArrowsOnTypedTextOutsideTheLimitsLandWithinThem) {
  // Each row: field, typed text (not entered), scroll code, value shown after.
  struct Case {
    int field;
    int arrows;
    const char* typed;
    int code;
    const char* shown;
  } cases[] = {
      {IDC_MAIN_RANGE, IDC_MAIN_RANGE_SPIN, "-3", SB_LINEUP, "102.35 mV"},
      {IDC_MAIN_RANGE, IDC_MAIN_RANGE_SPIN, "abc", SB_LINEDOWN, "102.35 mV"},
      {IDC_MAIN_RANGE, IDC_MAIN_RANGE_SPIN, "1e300", SB_LINEDOWN, "1.0235 V"},
      {IDC_MAIN_TIMER, IDC_MAIN_TIMER_SPIN, "-1", SB_LINEUP, "50 nS"},
      {IDC_MAIN_TIMER, IDC_MAIN_TIMER_SPIN, "1e300", SB_LINEDOWN, "20 S"},
  };
  for (const Case& c : cases) {
    OpenQuiet();
    Edit(c.field)->setText(c.typed);
    Scroll(c.arrows, c.code);
    EXPECT_EQ(Text(c.field), c.shown) << c.typed;
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, HeldRangeArrowShowsTheWholeSequenceAndSendsOnceOnRelease) {
  // Each row: the port and the ranges one press after another shows, from the bottom.
  struct Case {
    int16_t port;
    std::vector<const char*> shown;
  } cases[] = {
      {0, {"204.7 mV", "511.75 mV", "1.0235 V", "1.0235 V"}},
      {1, {"204.7 mV", "511.75 mV", "1.0235 V", "2.047 V", "5.1175 V", "10.235 V", "20.47 V", "51.175 V",
           "102.35 V", "102.35 V"}},
  };
  for (const Case& c : cases) {
    digitizer.Function[0] = c.port;
    digitizer.Range[0] = 0.10235;
    OpenQuiet();
    for (const char* shown : c.shown) {
      Scroll(IDC_MAIN_RANGE_SPIN, SB_LINEUP);
      EXPECT_EQ(Text(IDC_MAIN_RANGE), shown) << "port " << c.port;
    }
    EXPECT_EQ(Traffic(), Calls{});
    Scroll(IDC_MAIN_RANGE_SPIN, SB_ENDSCROLL);
    const std::string top = c.port ? "102.35" : "1.0235";
    EXPECT_EQ(Traffic(), (Calls{"SetRange(" + top + ")", "GetRange(1)"}));
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, TimerAndCountArrowsKeepTheirLimits) {
  // Each row: arrows, scroll code, field shown after; the cache is set by `setup`.
  struct Case {
    const char* what;
    std::function<void(CMainDigitizer&)> setup;
    int arrows;
    int code;
    int field;
    const char* shown;
  } cases[] = {
      {"timer at the reference period", [](CMainDigitizer& d) { d.TriggerTimer[0] = 5e-08; }, IDC_MAIN_TIMER_SPIN,
       SB_LINEDOWN, IDC_MAIN_TIMER, "50 nS"},
      {"timer above the external period",
       [](CMainDigitizer& d) {
         d.ReferencePeriod = 3e-07;
         d.TriggerTimer[0] = 5e-07;
       },
       IDC_MAIN_TIMER_SPIN, SB_LINEDOWN, IDC_MAIN_TIMER, "300 nS"},
      {"timer up", [](CMainDigitizer& d) { d.TriggerTimer[0] = 5e-08; }, IDC_MAIN_TIMER_SPIN, SB_LINEUP,
       IDC_MAIN_TIMER, "100 nS"},
      {"timer at its top", [](CMainDigitizer& d) { d.TriggerTimer[0] = 10; }, IDC_MAIN_TIMER_SPIN, SB_LINEUP,
       IDC_MAIN_TIMER, "20 S"},
      {"trigger count from 1", [](CMainDigitizer& d) { d.TriggerPoints = 1; }, IDC_MAIN_TRIGGER_COUNT_SPIN,
       SB_LINEUP, IDC_MAIN_TRIGGER_COUNT, "7 Points"},
      {"trigger count down from 7", [](CMainDigitizer& d) { d.TriggerPoints = 7; }, IDC_MAIN_TRIGGER_COUNT_SPIN,
       SB_PAGEDOWN, IDC_MAIN_TRIGGER_COUNT, "1 Points"},
      {"trigger count at the memory with backup on",
       [](CMainDigitizer& d) {
         d.BatteryState = 1;
         d.TriggerPoints = 524284;
       },
       IDC_MAIN_TRIGGER_COUNT_SPIN, SB_LINEUP, IDC_MAIN_TRIGGER_COUNT, "524.284 kPoints"},
      {"trigger count at the memory of two arms",
       [](CMainDigitizer& d) {
         d.ArmCount = 2;
         d.TriggerPoints = 262144;
       },
       IDC_MAIN_TRIGGER_COUNT_SPIN, SB_LINEUP, IDC_MAIN_TRIGGER_COUNT, "262.144 kPoints"},
      {"arm count up", [](CMainDigitizer& d) { d.ArmCount = 1; }, IDC_MAIN_ARM_COUNT_SPIN, SB_LINEUP,
       IDC_MAIN_ARM_COUNT, "2 Bursts"},
      {"arm count at the memory",
       [](CMainDigitizer& d) {
         d.TriggerPoints = 1000;
         d.ArmCount = 524;
       },
       IDC_MAIN_ARM_COUNT_SPIN, SB_TOP, IDC_MAIN_ARM_COUNT, "524 Bursts"},
      {"arm count at 1", [](CMainDigitizer& d) { d.ArmCount = 1; }, IDC_MAIN_ARM_COUNT_SPIN, SB_BOTTOM,
       IDC_MAIN_ARM_COUNT, "1 Bursts"},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    c.setup(digitizer);
    OpenQuiet();
    Scroll(c.arrows, c.code);
    EXPECT_EQ(Text(c.field), c.shown) << c.what;
    EXPECT_EQ(Traffic(), Calls{}) << c.what;
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, ArrowReleaseSendsTheShownValue) {
  // Each row: arrows pressed up once, then released; what goes to the instrument.
  struct Case {
    int arrows;
    Calls traffic;
  } cases[] = {
      {IDC_MAIN_RANGE_SPIN, {"SetRange(0.51175)", "GetRange(1)"}},
      {IDC_MAIN_TIMER_SPIN, {"SetTriggerTimer(1,1e-07)", "GetTriggerTimer(1,1)", "GetTriggerTimer(2,1)"}},
      {IDC_MAIN_TRIGGER_COUNT_SPIN, {"SetTriggerPoints(7)"}},  // counts are never read back
      {IDC_MAIN_ARM_COUNT_SPIN, {"SetArmCount(2)"}},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.Range[0] = 0.2047;
    OpenQuiet();
    Scroll(c.arrows, SB_LINEUP);
    Scroll(c.arrows, SB_ENDSCROLL);
    EXPECT_EQ(Traffic(), c.traffic);
    EXPECT_EQ(desktop.waitDepth, 0);
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, EnterSendsTheTypedValueHeldWithinItsLimits) {
  // Each row: field, cache set-up, typed text, what goes to the instrument.
  struct Case {
    int field;
    std::function<void(CMainDigitizer&)> setup;
    const char* typed;
    Calls traffic;
  } cases[] = {
      {IDC_MAIN_RANGE, [](CMainDigitizer&) {}, "5", {"SetRange(1.0235)", "GetRange(1)"}},
      {IDC_MAIN_RANGE, [](CMainDigitizer&) {}, "0.01", {"SetRange(0.10235)", "GetRange(1)"}},
      {IDC_MAIN_RANGE, [](CMainDigitizer&) {}, "200m", {"SetRange(0.2)", "GetRange(1)"}},
      {IDC_MAIN_RANGE, [](CMainDigitizer&) {}, "abc", {"SetRange(0.10235)", "GetRange(1)"}},
      {IDC_MAIN_RANGE, [](CMainDigitizer& d) { d.Function[0] = 1; }, "50 V", {"SetRange(50)", "GetRange(1)"}},
      {IDC_MAIN_RANGE, [](CMainDigitizer& d) { d.Function[0] = 1; }, "1k", {"SetRange(102.35)", "GetRange(1)"}},
      {IDC_MAIN_TIMER, [](CMainDigitizer&) {}, "1n",
       {"SetTriggerTimer(1,5e-08)", "GetTriggerTimer(1,1)", "GetTriggerTimer(2,1)"}},
      {IDC_MAIN_TIMER, [](CMainDigitizer& d) { d.ReferencePeriod = 1e-07; }, "50n",
       {"SetTriggerTimer(1,1e-07)", "GetTriggerTimer(1,1)", "GetTriggerTimer(2,1)"}},
      {IDC_MAIN_TIMER, [](CMainDigitizer&) {}, "100",
       {"SetTriggerTimer(1,20)", "GetTriggerTimer(1,1)", "GetTriggerTimer(2,1)"}},
      {IDC_MAIN_TRIGGER_COUNT, [](CMainDigitizer&) {}, "3", {"SetTriggerPoints(7)"}},
      {IDC_MAIN_TRIGGER_COUNT, [](CMainDigitizer&) {}, "600000", {"SetTriggerPoints(524288)"}},
      {IDC_MAIN_TRIGGER_COUNT, [](CMainDigitizer&) {}, "99.9", {"SetTriggerPoints(99)"}},
      {IDC_MAIN_TRIGGER_COUNT, [](CMainDigitizer&) {}, "-5e30", {"SetTriggerPoints(1)"}},
      {IDC_MAIN_ARM_COUNT, [](CMainDigitizer&) {}, "0", {"SetArmCount(1)"}},
      {IDC_MAIN_ARM_COUNT, [](CMainDigitizer&) {}, "1e12", {"SetArmCount(65535)"}},
      {IDC_MAIN_ARM_COUNT, [](CMainDigitizer& d) { d.TriggerPoints = 1000; }, "600", {"SetArmCount(524)"}},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    c.setup(digitizer);
    OpenQuiet();
    TypeAndEnter(c.field, c.typed);
    EXPECT_EQ(Traffic(), c.traffic) << c.typed;
    EXPECT_TRUE(desktop.boxes.empty()) << c.typed;
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, EnterShowsWhatWasSentOrReadBack) {
  OpenQuiet();
  TypeAndEnter(IDC_MAIN_TRIGGER_COUNT, "3");
  EXPECT_EQ(Text(IDC_MAIN_TRIGGER_COUNT), "7 Points");
  TypeAndEnter(IDC_MAIN_RANGE, "5");
  EXPECT_EQ(Text(IDC_MAIN_RANGE), "1.0235 V");
  // With the focus elsewhere Enter sends nothing.
  Item<CReadout>(IDC_MAIN_BOX)->setFocus();
  digitizer.calls.clear();
  QTest::keyClick(dialog, Qt::Key_Return);
  QTest::keyClick(dialog, Qt::Key_Escape);  // and Escape does nothing either
  EXPECT_EQ(Traffic(), Calls{});
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(MainPanelTest, FailedSetIsReportedOnceAndReadBackUnlessTimedOut) {
  // Each row: field, typed text, operation that fails and its status, traffic,
  // boxes, the text shown after: the instrument's value where it is read back,
  // else the value sent (a count never snaps back to the cache).
  struct Case {
    int field;
    const char* typed;
    const char* failing;
    int32_t status;
    Calls traffic;
    Calls boxes;
    const char* shown;
  } cases[] = {
      {IDC_MAIN_RANGE, "0.5", "SetRange", kIoError, {"SetRange(0.5)", "GetRange(1)"}, {"API failure: bfff003e."},
       "1.0235 V"},
      {IDC_MAIN_RANGE, "0.5", "SetRange", kStatusTimeout, {"SetRange(0.5)"}, {"Time Out !"}, "500 mV"},
      {IDC_MAIN_TIMER, "1u", "SetTriggerTimer", kIoError,
       {"SetTriggerTimer(1,1e-06)", "GetTriggerTimer(1,1)", "GetTriggerTimer(2,1)"}, {"API failure: bfff003e."},
       "50 nS"},
      {IDC_MAIN_TIMER, "1u", "SetTriggerTimer", kStatusTimeout, {"SetTriggerTimer(1,1e-06)"}, {"Time Out !"},
       "1 uS"},
      {IDC_MAIN_TRIGGER_COUNT, "100", "SetTriggerPoints", kIoError, {"SetTriggerPoints(100)"},
       {"API failure: bfff003e."}, "100 Points"},
      {IDC_MAIN_ARM_COUNT, "5", "SetArmCount", kIoError, {"SetArmCount(5)"}, {"API failure: bfff003e."}, "5 Bursts"},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.failures.clear();
    OpenQuiet();
    digitizer.Fail(c.failing, c.status);
    TypeAndEnter(c.field, c.typed);
    EXPECT_EQ(Traffic(), c.traffic) << c.failing << " " << c.status;
    EXPECT_EQ(desktop.BoxTexts(), c.boxes) << c.failing << " " << c.status;
    EXPECT_EQ(Text(c.field), c.shown) << c.failing << " " << c.status;
    EXPECT_EQ(digitizer.withoutWaitCursor, Calls{}) << c.failing << ": instrument called without the wait cursor";
    EXPECT_EQ(desktop.waitDepth, 0);
    digitizer.failures.clear();
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, LosingTheFocusDiscardsTypedText) {
  OpenQuiet();
  // Each row: how the focus leaves the field.
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"background click", [&] { QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2)); }},
      {"click on the main box", [&] { QTest::mouseClick(Item<CReadout>(IDC_MAIN_BOX), Qt::LeftButton, {}, QPoint(5, 120)); }},
      {"another field", [&] { Edit(IDC_MAIN_TIMER)->setFocus(); }},
  };
  for (const auto& [what, leave] : ways) {
    for (int field : {IDC_MAIN_RANGE, IDC_MAIN_ARM_COUNT}) {
      QLineEdit* edit = Edit(field);
      const QString shown = edit->text();
      edit->setFocus();
      edit->setText("0.7");
      leave();
      EXPECT_EQ(edit->text(), shown) << what;
      EXPECT_NE(dialog->FocusedId(), field) << what;
    }
  }
  EXPECT_EQ(Traffic(), Calls{});
}

TEST_F(MainPanelTest, AltOnGettingTheFocusReadsBackAndMovesTheFocusToTheMainBox) {
  // Each row: field and what it asks the instrument.
  struct Case {
    int field;
    Calls traffic;
    const char* shown;
  } cases[] = {
      {IDC_MAIN_RANGE, {"GetRange(1)"}, "511.75 mV"},
      {IDC_MAIN_TIMER, {"GetTriggerTimer(1,1)"}, "50 nS"},
      {IDC_MAIN_TRIGGER_COUNT, {"GetTriggerPoints(1)"}, "100 Points"},
      {IDC_MAIN_ARM_COUNT, {"GetArmCount(1)"}, "1 Bursts"},
  };
  for (const Case& c : cases) {
    digitizer.Range[0] = 0.51175;
    digitizer.instrumentPoints = 100;
    OpenQuiet();
    desktop.keys.insert(VK_MENU);
    Edit(c.field)->setFocus();
    desktop.keys.clear();
    EXPECT_EQ(Traffic(), c.traffic);
    EXPECT_EQ(Text(c.field), c.shown);
    EXPECT_EQ(dialog->FocusedId(), IDC_MAIN_BOX);
    // Without Alt, getting the focus asks nothing.
    digitizer.calls.clear();
    Edit(c.field)->setFocus();
    EXPECT_EQ(Traffic(), Calls{});
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, FieldColours) {
  // Range in the channel's colour with black text, timer grey with white text
  // (their control colours); the counts keep the standard edit colours.
  struct Case {
    int16_t channel;
    int field;
    QColor base;
    QColor text;
  } cases[] = {
      {1, IDC_MAIN_RANGE, QColor(255, 255, 0), QColor(0, 0, 0)},
      {2, IDC_MAIN_RANGE, QColor(0, 255, 255), QColor(0, 0, 0)},
      {1, IDC_MAIN_TIMER, QColor(128, 128, 128), QColor(255, 255, 255)},
  };
  for (const Case& c : cases) {
    digitizer.CurrentChannel = c.channel;
    Open();
    const QPalette pal = Edit(c.field)->palette();
    EXPECT_EQ(pal.color(QPalette::Base), c.base) << c.field;
    EXPECT_EQ(pal.color(QPalette::Text), c.text) << c.field;
    EXPECT_EQ(PixelIn(c.field, {4, 4}), c.base) << c.field;
    delete dialog;
    dialog = nullptr;
  }
  Open();
  for (int field : {IDC_MAIN_ARM_COUNT, IDC_MAIN_TRIGGER_COUNT})
    EXPECT_EQ(Edit(field)->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
}

TEST_F(MainPanelTest, ChannelListIsWhiteOnGreyCellsOverTheDarkBrush) {
  Open();
  auto* list = Item<QComboBox>(IDC_MAIN_CHANNEL);
  const QPalette pal = list->view()->palette();
  EXPECT_EQ(pal.brush(QPalette::Base).color(), QColor(64, 64, 64));
  EXPECT_EQ(pal.color(QPalette::Text), QColor(255, 255, 255));
  for (int i = 0; i < list->count(); ++i) {
    EXPECT_EQ(list->itemData(i, Qt::BackgroundRole).value<QColor>(), QColor(128, 128, 128)) << i;
    EXPECT_EQ(list->itemData(i, Qt::ForegroundRole).value<QColor>(), QColor(255, 255, 255)) << i;
  }
}

TEST_F(MainPanelTest, RefreshBringsEveryControlBackToTheCache) {
  OpenQuiet();
  Edit(IDC_MAIN_RANGE)->setText("typed");
  digitizer.ArmCount = 3;
  digitizer.TriggerPoints = 2000;
  digitizer.TriggerTimer[0] = 2e-06;
  digitizer.CurrentChannel = 2;
  digitizer.Range[1] = 10.235;
  digitizer.Function[1] = 1;
  digitizer.BatteryState = 1;
  pan1.RefreshDialog();  // what Reset and Sync run
  EXPECT_EQ(Text(IDC_MAIN_ARM_COUNT), "3 Bursts");
  EXPECT_EQ(Text(IDC_MAIN_TRIGGER_COUNT), "2 kPoints");
  EXPECT_EQ(Text(IDC_MAIN_TIMER), "2 uS");
  EXPECT_EQ(Item<QComboBox>(IDC_MAIN_CHANNEL)->currentIndex(), 1);
  EXPECT_EQ(Text(IDC_MAIN_RANGE), "10.235 V");
  EXPECT_EQ(Port()->ShownState(), 1);
  EXPECT_EQ(Memory()->ShownState(), 1);
  // The range and the Port button take the colour of the channel they now show.
  EXPECT_EQ(Edit(IDC_MAIN_RANGE)->palette().color(QPalette::Base), QColor(0, 255, 255));
  EXPECT_EQ(Port()->FaceColor(), RGB(0, 255, 255));
  EXPECT_EQ(Traffic(), Calls{});
  // Back on channel 1 (as Reset leaves it): yellow again.
  digitizer.CurrentChannel = 1;
  pan1.RefreshDialog();
  EXPECT_EQ(Edit(IDC_MAIN_RANGE)->palette().color(QPalette::Base), QColor(255, 255, 0));
  EXPECT_EQ(Port()->FaceColor(), RGB(255, 255, 0));
  EXPECT_EQ(Item<QComboBox>(IDC_MAIN_CHANNEL)->currentIndex(), 0);
  // The count arrows step from the refreshed counts.
  Scroll(IDC_MAIN_ARM_COUNT_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_MAIN_ARM_COUNT), "4 Bursts");
}

TEST_F(MainPanelTest, MemoryReadBackShowsTheInstrumentsTriggerCount) {
  digitizer.TriggerPoints = 524288;
  digitizer.instrumentPoints = 524284;  // the instrument shortened the record for the backup
  OpenQuiet();
  QTest::mouseClick(Memory(), Qt::LeftButton);
  EXPECT_EQ(Text(IDC_MAIN_TRIGGER_COUNT), "524.284 kPoints");
  Scroll(IDC_MAIN_TRIGGER_COUNT_SPIN, SB_LINEUP);  // the arrows step from the count read back
  EXPECT_EQ(Text(IDC_MAIN_TRIGGER_COUNT), "524.284 kPoints");
}

TEST_F(MainPanelTest, NewPanelShowsCachedValuesNotTypedOnes) {
  digitizer.Range[0] = 0.2047;
  Open();
  EXPECT_EQ(Text(IDC_MAIN_RANGE), "204.7 mV");
  EXPECT_EQ(Text(IDC_MAIN_TIMER), "50 nS");
  EXPECT_EQ(Text(IDC_MAIN_ARM_COUNT), "1 Bursts");
  EXPECT_EQ(Text(IDC_MAIN_TRIGGER_COUNT), "1 Points");
  EXPECT_EQ(Port()->FaceColor(), RGB(255, 255, 0));
  EXPECT_EQ(Port()->ShownState(), 0);
  EXPECT_EQ(Memory()->ShownState(), 0);
}

// ---- the fixed panel after each change ---------------------------------------

TEST_F(MainPanelTest, ChangesTellTheFixedPanelWhereTheirRulesSay) {
  // Each row: an action, the operation failed (empty: none), whether the data
  // on display are dropped, whether the record axis is laid out again.
  struct Case {
    const char* what;
    std::function<void(MainPanelTest&)> act;
    const char* failing;
    bool invalidated;
    bool axis;
    bool timedOut = false;  // the failure is the time-out
  } cases[] = {
      {"range Enter", [](MainPanelTest& t) { t.TypeAndEnter(IDC_MAIN_RANGE, "0.5"); }, "", true, false},
      // Enter drops the data in its read-back step, which runs after a refusal too.
      {"range Enter refused", [](MainPanelTest& t) { t.TypeAndEnter(IDC_MAIN_RANGE, "0.5"); }, "SetRange", true,
       false},
      {"timer Enter refused", [](MainPanelTest& t) { t.TypeAndEnter(IDC_MAIN_TIMER, "1u"); }, "SetTriggerTimer",
       true, false},
      {"range arrow", [](MainPanelTest& t) { t.Scroll(IDC_MAIN_RANGE_SPIN, SB_ENDSCROLL); }, "", true, false},
      {"timer Enter", [](MainPanelTest& t) { t.TypeAndEnter(IDC_MAIN_TIMER, "1u"); }, "", true, false},
      // A refused or timed-out release drops the data too: the instrument may have taken the value.
      {"timer arrow refused", [](MainPanelTest& t) { t.Scroll(IDC_MAIN_TIMER_SPIN, SB_ENDSCROLL); },
       "SetTriggerTimer", true, false},
      {"range arrow refused", [](MainPanelTest& t) { t.Scroll(IDC_MAIN_RANGE_SPIN, SB_ENDSCROLL); }, "SetRange",
       true, false},
      {"timer arrow timed out", [](MainPanelTest& t) { t.Scroll(IDC_MAIN_TIMER_SPIN, SB_ENDSCROLL); },
       "SetTriggerTimer", true, false, true},
      {"range arrow timed out", [](MainPanelTest& t) { t.Scroll(IDC_MAIN_RANGE_SPIN, SB_ENDSCROLL); }, "SetRange",
       true, false, true},
      {"port", [](MainPanelTest& t) { QTest::mouseClick(t.Port(), Qt::LeftButton); }, "", true, false},
      {"port refused", [](MainPanelTest& t) { QTest::mouseClick(t.Port(), Qt::LeftButton); }, "SetFunction", false,
       false},
      // The memory button drops the data before it sends.
      {"memory", [](MainPanelTest& t) { QTest::mouseClick(t.Memory(), Qt::LeftButton); }, "", true, false},
      {"memory refused", [](MainPanelTest& t) { QTest::mouseClick(t.Memory(), Qt::LeftButton); },
       "SetBatteryState", true, false},
      {"trigger count Enter", [](MainPanelTest& t) { t.TypeAndEnter(IDC_MAIN_TRIGGER_COUNT, "77"); }, "", true,
       true},
      {"trigger count refused", [](MainPanelTest& t) { t.TypeAndEnter(IDC_MAIN_TRIGGER_COUNT, "77"); },
       "SetTriggerPoints", false, false},
      {"arm count arrow", [](MainPanelTest& t) { t.Scroll(IDC_MAIN_ARM_COUNT_SPIN, SB_ENDSCROLL); }, "", true,
       true},
      {"arm count refused", [](MainPanelTest& t) { t.TypeAndEnter(IDC_MAIN_ARM_COUNT, "3"); }, "SetArmCount", false,
       false},
      {"channel change",
       [](MainPanelTest& t) {
         auto* list = t.Item<QComboBox>(IDC_MAIN_CHANNEL);
         list->setCurrentIndex(1);
         emit list->activated(1);
       },
       "", false, false},
      {"Alt on the trigger count",
       [](MainPanelTest& t) {
         t.desktop.keys.insert(VK_MENU);
         t.Edit(IDC_MAIN_TRIGGER_COUNT)->setFocus();
         t.desktop.keys.clear();
       },
       "", true, true},
      {"Alt on the range",
       [](MainPanelTest& t) {
         t.desktop.keys.insert(VK_MENU);
         t.Edit(IDC_MAIN_RANGE)->setFocus();
         t.desktop.keys.clear();
       },
       "", false, false},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.failures.clear();
    OpenQuiet();
    if (*c.failing) digitizer.Fail(c.failing, c.timedOut ? kStatusTimeout : kIoError);
    const int32_t shownLength = fixed->Dialog()->Acquisition().DisplayedRecordLength();
    digitizer.Channel1DataValid = digitizer.Channel2DataValid = 1;
    digitizer.TriggerPoints = 13;  // a layout the display has not been told of
    c.act(*this);
    EXPECT_EQ(digitizer.Channel1DataValid == 0, c.invalidated) << c.what;
    EXPECT_EQ(fixed->Dialog()->Acquisition().DisplayedRecordLength() != shownLength, c.axis) << c.what;
    digitizer.failures.clear();
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, RefreshLaysOutTheRecordAxisKeepingTheData) {
  OpenQuiet();
  digitizer.TriggerPoints = 100;
  digitizer.ArmCount = 3;
  digitizer.Channel1DataValid = 1;
  pan1.RefreshDialog();
  EXPECT_EQ(fixed->Dialog()->Acquisition().DisplayedRecordLength(), 300);
  EXPECT_EQ(digitizer.Channel1DataValid, 1);
}

// ---- on the non-live digitizer ---------------------------------------------

TEST_F(MainPanelTest, NonLivePanelWorksOnTheSimulatedCache) {
  CNonLiveDigitizer nonlive;
  CScopedTheDigitizer useNonLive(&nonlive);
  host.indicator = QColor(64, 64, 64);
  Open();
  EXPECT_EQ(Item<CReadout>(IDC_MAIN_SLOT)->Text(), "U");
  EXPECT_EQ(Item<CReadout>(IDC_MAIN_ADDRESS)->Text(), "Addr Unknown");
  EXPECT_EQ(Pixel(dialog->ItemRect(IDC_MAIN_ACTIVE).center()), QColor(64, 64, 64));
  // Differential, then one range up: beyond the single-ended top.
  QTest::mouseClick(Port(), Qt::LeftButton);
  EXPECT_EQ(nonlive.Function[0], 1);
  Scroll(IDC_MAIN_RANGE_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_MAIN_RANGE), "2.047 V");
  Scroll(IDC_MAIN_RANGE_SPIN, SB_ENDSCROLL);
  EXPECT_EQ(Text(IDC_MAIN_RANGE), FormatEngineeringValue(nonlive.Range[0], "V"));
  EXPECT_GT(nonlive.Range[0], 1.0235);
  // Single ended again: the range the digitizer kept comes back into the field.
  QTest::mouseClick(Port(), Qt::LeftButton);
  EXPECT_EQ(Text(IDC_MAIN_RANGE), "1.0235 V");
  TypeAndEnter(IDC_MAIN_TRIGGER_COUNT, "3");
  EXPECT_EQ(nonlive.TriggerPoints, 7);
  TypeAndEnter(IDC_MAIN_TIMER, "1p");
  EXPECT_EQ(nonlive.TriggerTimer[0], nonlive.ReferencePeriod);
  EXPECT_TRUE(desktop.boxes.empty());
}

// ---- channel and port ------------------------------------------------------

TEST_F(MainPanelTest, ChannelChangeShowsTheChannelsCacheInItsColourWithoutTraffic) {
  digitizer.Function[1] = 1;
  digitizer.Range[1] = 10.235;
  OpenQuiet();
  EXPECT_EQ(Port()->FaceColor(), RGB(255, 255, 0));
  auto* list = Item<QComboBox>(IDC_MAIN_CHANNEL);
  ASSERT_EQ(list->currentIndex(), 0);
  list->setCurrentIndex(1);
  emit list->activated(1);
  EXPECT_EQ(digitizer.CurrentChannel, 2);
  EXPECT_EQ(Port()->FaceColor(), RGB(0, 255, 255));
  EXPECT_EQ(Port()->ShownState(), 1);
  EXPECT_EQ(Text(IDC_MAIN_RANGE), "10.235 V");
  EXPECT_EQ(Edit(IDC_MAIN_RANGE)->palette().color(QPalette::Base), QColor(0, 255, 255));
  EXPECT_EQ(Traffic(), Calls{});  // nothing sent, nothing asked
  EXPECT_TRUE(desktop.boxes.empty());
  // Back on channel 1, yellow again with its own range.
  list->setCurrentIndex(0);
  emit list->activated(0);
  EXPECT_EQ(Port()->FaceColor(), RGB(255, 255, 0));
  EXPECT_EQ(Edit(IDC_MAIN_RANGE)->palette().color(QPalette::Base), QColor(255, 255, 0));
  EXPECT_EQ(Text(IDC_MAIN_RANGE), "1.0235 V");
  EXPECT_EQ(Traffic(), Calls{});
}

TEST_F(MainPanelTest, PortClickSendsTheRequestedPort) {
  OpenQuiet();
  QTest::mouseClick(Port(), Qt::LeftButton);
  EXPECT_EQ(Traffic(), Calls{"SetFunction(1)"});
  EXPECT_EQ(Port()->ShownState(), 1);
  EXPECT_EQ(digitizer.Function[0], 1);
  EXPECT_EQ(desktop.waitDepth, 0);
}

TEST_F(MainPanelTest, PortClickWithAltOnlyReadsThePortBack) {
  OpenQuiet();
  desktop.keys.insert(VK_MENU);
  digitizer.Function[0] = 1;  // as the instrument would answer
  QTest::mouseClick(Port(), Qt::LeftButton);
  EXPECT_EQ(Traffic(), Calls{"GetFunction(1)"});
  EXPECT_EQ(Port()->ShownState(), 1);
}

TEST_F(MainPanelTest, RefusedPortIsReportedOnceAndTheButtonKeepsTheCommittedState) {
  OpenQuiet();
  digitizer.Fail("SetFunction", kIoError);
  QTest::mouseClick(Port(), Qt::LeftButton);
  EXPECT_EQ(desktop.BoxTexts(), Calls{"API failure: bfff003e."});
  EXPECT_EQ(Traffic(), Calls{"SetFunction(1)"});
  EXPECT_EQ(Port()->ShownState(), 1);
  EXPECT_EQ(desktop.waitDepth, 0);
}

// ---- memory battery backup -------------------------------------------------

TEST_F(MainPanelTest, MemoryButton) {
  // Each row: the fault it would catch is named in the comment.
  struct Case {
    const char* what;
    int32_t charge;
    int32_t failSet;        // status SetBatteryState fails with, 0: accepted
    int32_t failReadBack;   // status GetBatteryState fails with, 0: answered
    Calls traffic;
    Calls boxes;
    int shown;  // the button's state afterwards
  } cases[] = {
      // Battery good: set, then the trigger count read back, no warning.
      {"good charge", 1, 0, 0, {"SetBatteryState(1)", "GetTriggerPoints(1)"}, {}, 1},
      // Low charge: the warning, and the backup stays on.
      {"low charge", 0, 0, 0, {"SetBatteryState(1)", "GetTriggerPoints(1)"}, {"Caution: Battery Low"}, 1},
      // A refused set is reported once, then the state and the count are read back.
      {"refused",
       1,
       kIoError,
       0,
       {"SetBatteryState(1)", "GetBatteryState(1)", "GetTriggerPoints(1)"},
       {"API failure: bfff003e."},
       0},
      // The state and the count are read back in one step: a failed state
      // read-back is reported and ends it; the button keeps the committed state.
      {"refused, read-back fails",
       1,
       kIoError,
       kIoError,
       {"SetBatteryState(1)", "GetBatteryState(1)"},
       {"API failure: bfff003e.", "API failure: bfff003e."},
       1},
      // A time-out asks nothing more.
      {"time-out", 1, kStatusTimeout, 0, {"SetBatteryState(1)"}, {"Time Out !"}, 1},
  };
  for (const Case& c : cases) {
    digitizer.charge = c.charge;
    digitizer.BatteryState = 0;
    digitizer.ClearFailure("SetBatteryState");
    digitizer.ClearFailure("GetBatteryState");
    if (c.failSet) digitizer.Fail("SetBatteryState", c.failSet);
    if (c.failReadBack) digitizer.Fail("GetBatteryState", c.failReadBack);
    OpenQuiet();
    QTest::mouseClick(Memory(), Qt::LeftButton);
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_EQ(desktop.BoxTexts(), c.boxes) << c.what;
    EXPECT_EQ(Memory()->ShownState(), c.shown) << c.what;
    EXPECT_EQ(desktop.waitDepth, 0) << c.what;
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, ALostInstrumentGivesOneBoxPerStep) {
  // Each row: an action with every instrument call failing, what it asks and
  // how many boxes it gives. The fault each catches: steps merged into one
  // attempt (too few boxes) or split apart (too many).
  struct Case {
    const char* what;
    std::function<void(MainPanelTest&)> act;
    Calls traffic;
  } cases[] = {
      // Set, timer 1, timer 2: three steps.
      {"timer release", [](MainPanelTest& t) { t.Scroll(IDC_MAIN_TIMER_SPIN, SB_ENDSCROLL); },
       {"SetTriggerTimer(1,5e-08)", "GetTriggerTimer(1,1)", "GetTriggerTimer(2,1)"}},
      {"timer Enter", [](MainPanelTest& t) { t.TypeAndEnter(IDC_MAIN_TIMER, "1u"); },
       {"SetTriggerTimer(1,1e-06)", "GetTriggerTimer(1,1)", "GetTriggerTimer(2,1)"}},
      {"range release", [](MainPanelTest& t) { t.Scroll(IDC_MAIN_RANGE_SPIN, SB_ENDSCROLL); },
       {"SetRange(1.0235)", "GetRange(1)"}},
      // The set, then one step: the state (which fails and ends it), not the count.
      {"memory", [](MainPanelTest& t) { QTest::mouseClick(t.Memory(), Qt::LeftButton); },
       {"SetBatteryState(1)", "GetBatteryState(1)"}},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.failures.clear();
    OpenQuiet();
    for (const char* op : {"SetTriggerTimer", "SetRange", "SetBatteryState"}) digitizer.Fail(op, kIoError);
    for (const char* op : {"GetTriggerTimer", "GetRange", "GetBatteryState", "GetTriggerPoints"})
      digitizer.FailQuery(op, kIoError);
    c.act(*this);
    digitizer.ClearFailures();
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_EQ(desktop.BoxTexts(), Calls(c.traffic.size(), "API failure: bfff003e.")) << c.what;
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, MemoryClickWithAltOnlyReadsTheStateBack) {
  OpenQuiet();
  desktop.keys.insert(VK_MENU);
  digitizer.BatteryState = 1;
  QTest::mouseClick(Memory(), Qt::LeftButton);
  EXPECT_EQ(Traffic(), Calls{"GetBatteryState(1)"});
  EXPECT_EQ(Memory()->ShownState(), 1);
}

// ---- double-click forwarded by the buttons ----------------------------------

TEST_F(MainPanelTest, DoubleClickOnAButtonRunsItsClickAgain) {
  // Each row: the button double-clicked and what its second click sends.
  struct Case {
    int id;
    Calls traffic;
  } cases[] = {
      {IDC_MAIN_PORT, {"SetFunction(1)"}},
      {IDC_MAIN_MEMORY, {"SetBatteryState(1)", "GetTriggerPoints(1)"}},
  };
  for (const Case& c : cases) {
    OpenQuiet();
    auto* button = Item<CSfpButton>(c.id);
    const QPointF at(button->rect().center());
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(button, &dbl);
    QCoreApplication::processEvents();  // the button posts the double-click to the dialog
    EXPECT_EQ(Traffic(), c.traffic) << c.id;
    EXPECT_EQ(button->ShownState(), 1) << c.id;
    delete dialog;
    dialog = nullptr;
  }
  // Anywhere else a double-click does nothing.
  OpenQuiet();
  dialog->ForwardDoubleClick(MK_LBUTTON, QPoint(2, 2));
  dialog->ForwardDoubleClick(MK_LBUTTON, dialog->ItemRect(IDC_MAIN_BOX).topLeft() + QPoint(3, 3));
  EXPECT_EQ(Traffic(), Calls{});
}

}  // namespace
