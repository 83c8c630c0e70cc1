// The Trigger panel on real widgets (offscreen): the main paths over the
// non-live digitizer, failures, refusals and instrument traffic over a
// scripted digitizer that records every call and fails the operations a test
// names. The fixed panel is the real one, so record-axis and data changes show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/sfp_app.h"
#include "controls/readout.h"
#include "controls/spin_arrows.h"
#include "controls/value_format.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/the_digitizer.h"
#include "panels/fixed_panel_dlg.h"
#include "panels/framework/panel_host.h"
#include "panels/panel_objects.h"
#include "panels/trig_panel_dlg.h"
#include "platform/recording_desktop.h"
#include "resources/templates/114_trigger_panel.h"
#include "support/screen_desktop.h"
#include "support/panel_controls.h"
#include "support/panel_test_host.h"
#include "support/scripted_digitizer.h"

namespace {

constexpr int32_t kIoError = static_cast<int32_t>(0xBFFF003Eu);

using Calls = std::vector<std::string>;

class TriggerPanelTest : public ::testing::Test, public CPanelControls<CTrigPanelDlg> {
 public:
  void SetUp() override {
    fixed = host.OpenFixedPanel();
    ASSERT_TRUE(host.ShowActive());
  }
  void TearDown() override { Close(); }

  CTrigPanelDlg* Open() { return OpenFrom(trig); }
  // Opens the panel and forgets what the opening did.
  CTrigPanelDlg* OpenQuiet() {
    Open();
    digitizer.calls.clear();
    desktop.events.clear();
    desktop.boxes.clear();
    return dialog;
  }

  // The operator's choice of a list item (CBN_SELCHANGE).
  void Select(int listId, int index) {
    QComboBox* list = List(listId);
    list->setCurrentIndex(index);
    emit list->activated(index);
  }
  // A press on a closed list (CBN_DROPDOWN); the list that opens is closed again.
  void OpenList(int listId) {
    QComboBox* list = List(listId);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), list->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list, &press);
    list->hidePopup();
  }
  void WithAlt(const std::function<void()>& act) {
    desktop.keys.insert(VK_MENU);
    act();
    desktop.keys.clear();
  }
  void StepUpAndRelease(int arrowsId) {
    Scroll(arrowsId, SB_LINEUP);
    Scroll(arrowsId, SB_ENDSCROLL);
  }
  int32_t RecordLength() const { return fixed->Dialog()->Acquisition().DisplayedRecordLength(); }

  Calls Traffic() const { return InstrumentTraffic(digitizer.calls); }

  CSfpApp app{""};
  CTestHost host;
  CScreenDesktop desktop;
  CPanelDigitizer digitizer;
  CScopedTheDigitizer scoped{&digitizer};
  CTrigObj trig;
  CFxdObj* fixed = nullptr;  // owned by the host
};

// The same panel over the non-live digitizer.
class NonLiveTriggerPanelTest : public TriggerPanelTest {
 public:
  CNonLiveDigitizer nonlive;
  CScopedTheDigitizer useNonLive{&nonlive};
};

// ---- look ---------------------------------------------------------------------

TEST_F(TriggerPanelTest, TitleFramesAndBackground) {
  Open();
  EXPECT_EQ(Item<CReadout>(IDC_TRIG_TITLE)->Text(), "Trigger Panel");
  EXPECT_EQ(Pixel({1, 1}), QColor(64, 64, 64));
  EXPECT_EQ(Pixel({dialog->width() - 2, dialog->height() - 2}), QColor(64, 64, 64));
  // Each row: a point in a readout and its colour (bevels: sunken has the shadow
  // at the left, raised the highlight).
  struct Case {
    int id;
    QPoint at;
    QColor color;
  } cases[] = {
      {IDC_TRIG_TITLE, {3, 10}, QColor(0, 128, 128)},
      {IDC_TRIG_TITLE, {0, 10}, QColor(128, 128, 128)},      // sunken
      {IDC_TRIG_FRAME, {4, 4}, QColor(192, 192, 192)},
      {IDC_TRIG_FRAME, {0, 100}, QColor(255, 255, 255)},     // raised
      {IDC_TRIG_REF_FRAME, {4, 30}, QColor(192, 192, 192)},
      {IDC_TRIG_REF_FRAME, {0, 30}, QColor(128, 128, 128)},  // sunken
  };
  for (const Case& c : cases) EXPECT_EQ(PixelIn(c.id, c.at), c.color) << c.id << " at " << c.at.x() << "," << c.at.y();
  // The fields keep the system's edit colours.
  EXPECT_EQ(Edit(IDC_TRIG_TIMER1)->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
}

TEST_F(TriggerPanelTest, ListsHoldTheSourcesInIndexOrder) {
  Open();
  const std::vector<const char*> triggerSources = {
      "BUS",        "ECL Trig 0", "ECL Trig 1", "Dual ECL",   "External 1", "External 2", "Dual External",
      "Timer",      "Dual Timer", "TTL Trig 0", "TTL Trig 1", "TTL Trig 2", "TTL Trig 3", "TTL Trig 4",
      "TTL Trig 5", "TTL Trig 6", "TTL Trig 7", "Hold",       "VME A24"};
  const std::vector<const char*> refSources = {"VXI Clock 10", "ECL Trig 0", "ECL Trig 1", "External 2", "Internal"};
  for (const auto& [id, items] : {std::pair{IDC_TRIG_SOURCE, triggerSources}, std::pair{IDC_TRIG_REF_SOURCE, refSources}}) {
    QComboBox* list = List(id);
    ASSERT_EQ(list->count(), static_cast<int>(items.size())) << id;
    for (int i = 0; i < list->count(); ++i) EXPECT_EQ(list->itemText(i).toStdString(), items[static_cast<size_t>(i)]);
    EXPECT_FALSE(list->isEditable());
  }
}

// ---- refresh ------------------------------------------------------------------

TEST_F(TriggerPanelTest, RefreshBringsEveryControlBackToTheCacheWithoutTraffic) {
  Open();
  // The panel opens on the cache at creation.
  const std::vector<std::pair<int, const char*>> atCreation = {
      {IDC_TRIG_POINTS, "1 Points"}, {IDC_TRIG_PREARM, "0 Points"}, {IDC_TRIG_TIMER1, "50 nS"},
      {IDC_TRIG_TIMER2, "100 nS"},   {IDC_TRIG_FREQUENCY, "20 MHz"}};
  for (const auto& [id, text] : atCreation) EXPECT_EQ(Text(id), text) << id;
  EXPECT_EQ(List(IDC_TRIG_SOURCE)->currentIndex(), 7);
  EXPECT_EQ(List(IDC_TRIG_REF_SOURCE)->currentIndex(), 4);

  digitizer.calls.clear();
  Edit(IDC_TRIG_TIMER1)->setText("typed");
  Scroll(IDC_TRIG_POINTS_SPIN, SB_LINEUP);  // the working count moves, unsent
  List(IDC_TRIG_SOURCE)->setCurrentIndex(2);
  digitizer.TriggerPoints = 1024;
  digitizer.PreArmPoints = 10;
  digitizer.ArmCount = 200;
  digitizer.TriggerTimer[0] = 2e-06;
  digitizer.TriggerTimer[1] = 3e-07;
  digitizer.RefOscFrequency = 12e6;
  digitizer.TriggerSource = 8;
  digitizer.RefOscSource = 0;
  digitizer.Channel1DataValid = 1;
  trig.RefreshDialog();  // what Reset and Sync run
  const std::vector<std::pair<int, const char*>> refreshed = {
      {IDC_TRIG_POINTS, "1.024 kPoints"}, {IDC_TRIG_PREARM, "10 Points"}, {IDC_TRIG_TIMER1, "2 uS"},
      {IDC_TRIG_TIMER2, "300 nS"},        {IDC_TRIG_FREQUENCY, "12 MHz"}};
  for (const auto& [id, text] : refreshed) EXPECT_EQ(Text(id), text) << id;
  EXPECT_EQ(List(IDC_TRIG_SOURCE)->currentIndex(), 8);
  EXPECT_EQ(List(IDC_TRIG_REF_SOURCE)->currentIndex(), 0);
  EXPECT_EQ(Traffic(), Calls{});
  // The record axis is laid out again, keeping the data.
  EXPECT_EQ(RecordLength(), 200 * 1024);
  EXPECT_EQ(digitizer.Channel1DataValid, 1);
  // The arrows step from the refreshed counts; the arm-count copy (200 records)
  // forbids pre-arm points.
  Scroll(IDC_TRIG_POINTS_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_TRIG_POINTS), "1.025 kPoints");
  Scroll(IDC_TRIG_PREARM_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_TRIG_PREARM), "0 Points");
}

// ---- timers ---------------------------------------------------------------------

TEST_F(NonLiveTriggerPanelTest, TimerEntryIsHeldBetweenOneAndFourHundredMillionPeriods) {
  // Each row: reference source, timer field, typed text, value the timer takes.
  struct Case {
    int16_t reference;
    int field;
    const char* typed;
    double sent;
    const char* shown;
  } cases[] = {
      {4, IDC_TRIG_TIMER1, "1n", 5e-08, "50 nS"},      // below P = 50 ns
      {4, IDC_TRIG_TIMER1, "100", 20.0, "20 S"},       // above 400000000 x P
      {4, IDC_TRIG_TIMER2, "1u", 1e-06, "1 uS"},
      {4, IDC_TRIG_TIMER1, "abc", 5e-08, "50 nS"},     // no number reads as 0
      {0, IDC_TRIG_TIMER1, "1n", 1e-07, "100 nS"},     // VXI Clock 10: P = 100 ns
      {0, IDC_TRIG_TIMER2, "100", 40.0, "40 S"},
  };
  for (const Case& c : cases) {
    nonlive.Reset();
    nonlive.SetRefOscSource(c.reference);
    Open();
    TypeAndEnter(c.field, c.typed);
    const int slot = c.field == IDC_TRIG_TIMER1 ? 0 : 1;
    EXPECT_NEAR(nonlive.TriggerTimer[slot], c.sent, c.sent * 1e-9) << c.typed;
    EXPECT_EQ(Text(c.field), c.shown) << c.typed;
    // The other timer shows what the digitizer made of it.
    const int other = c.field == IDC_TRIG_TIMER1 ? IDC_TRIG_TIMER2 : IDC_TRIG_TIMER1;
    EXPECT_EQ(Edit(other)->text().toStdString(), FormatEngineeringValue(nonlive.TriggerTimer[1 - slot], "S")) << c.typed;
    EXPECT_TRUE(desktop.boxes.empty());
    Close();
  }
}

TEST_F(NonLiveTriggerPanelTest, TimerArrowsStepInMultiplesOfTheReferencePeriod) {
  // Each row: reference source, start, code, the values one press after another shows.
  struct Case {
    int16_t reference;
    double start;
    int code;
    std::vector<const char*> shown;
  } cases[] = {
      {4, 5e-08, SB_LINEUP, {"100 nS", "200 nS", "500 nS", "1 uS", "2 uS"}},
      {0, 1e-07, SB_LINEUP, {"200 nS", "400 nS", "1 uS", "2 uS", "4 uS"}},
      {0, 1e-06, SB_LINEDOWN, {"400 nS", "200 nS", "100 nS", "100 nS"}},   // held at P
      {4, 1e-06, SB_PAGEDOWN, {"500 nS", "200 nS", "100 nS", "50 nS", "50 nS"}},
      {4, 10.0, SB_TOP, {"20 S", "20 S"}},                                 // held at 400000000 x P
      {4, 1e-06, 5 /* SB_THUMBTRACK */, {"1 uS"}},                            // thumb codes: nothing
  };
  for (const Case& c : cases) {
    nonlive.Reset();
    nonlive.SetRefOscSource(c.reference);
    nonlive.TriggerTimer[0] = c.start;
    Open();
    for (const char* shown : c.shown) {
      Scroll(IDC_TRIG_TIMER1_SPIN, c.code);
      EXPECT_EQ(Text(IDC_TRIG_TIMER1), shown) << "reference " << c.reference << " from " << c.start;
    }
    EXPECT_DOUBLE_EQ(nonlive.TriggerTimer[0], c.start) << "an arrow press sends nothing";
    Close();
  }
}

TEST_F(TriggerPanelTest, TimerSendsInvalidateTheDataAndReadBothTimersBack) {
  // Each row: action, operation failed and its status, traffic, box texts, timer 1 shown after.
  struct Case {
    const char* what;
    std::function<void(TriggerPanelTest&)> act;
    int32_t failure;  // SetTriggerTimer's status; 0: accepted
    Calls traffic;
    Calls boxes;
    const char* shown;
  } cases[] = {
      {"Enter", [](TriggerPanelTest& t) { t.TypeAndEnter(IDC_TRIG_TIMER1, "1u"); }, 0,
       {"SetTriggerTimer(1,1e-06)", "GetTriggerTimer(1,1)", "GetTriggerTimer(2,1)"}, {}, "1 uS"},
      // The release reads timer 2, then timer 1; Enter timer 1, then timer 2, whichever was sent.
      {"arrow released", [](TriggerPanelTest& t) { t.StepUpAndRelease(IDC_TRIG_TIMER1_SPIN); }, 0,
       {"SetTriggerTimer(1,1e-07)", "GetTriggerTimer(2,1)", "GetTriggerTimer(1,1)"}, {}, "100 nS"},
      {"timer 2 arrow released", [](TriggerPanelTest& t) { t.StepUpAndRelease(IDC_TRIG_TIMER2_SPIN); }, 0,
       {"SetTriggerTimer(2,2e-07)", "GetTriggerTimer(2,1)", "GetTriggerTimer(1,1)"}, {}, "50 nS"},
      {"timer 2 Enter", [](TriggerPanelTest& t) { t.TypeAndEnter(IDC_TRIG_TIMER2, "2u"); }, 0,
       {"SetTriggerTimer(2,2e-06)", "GetTriggerTimer(1,1)", "GetTriggerTimer(2,1)"}, {}, "50 nS"},
      // Refused: reported once, then what the instrument holds is read back and shown.
      {"Enter refused", [](TriggerPanelTest& t) { t.TypeAndEnter(IDC_TRIG_TIMER1, "1u"); }, kIoError,
       {"SetTriggerTimer(1,1e-06)", "GetTriggerTimer(1,1)", "GetTriggerTimer(2,1)"}, {"API failure: bfff003e."},
       "50 nS"},
      // Time-out: reported once and nothing more is asked; the value sent stays shown.
      {"Enter timed out", [](TriggerPanelTest& t) { t.TypeAndEnter(IDC_TRIG_TIMER1, "1u"); }, kStatusTimeout,
       {"SetTriggerTimer(1,1e-06)"}, {"Time Out !"}, "1 uS"},
      // A failed release ends the step: nothing is read back, the released value stays.
      {"arrow refused", [](TriggerPanelTest& t) { t.StepUpAndRelease(IDC_TRIG_TIMER1_SPIN); }, kIoError,
       {"SetTriggerTimer(1,1e-07)"}, {"API failure: bfff003e."}, "100 nS"},
      {"arrow timed out", [](TriggerPanelTest& t) { t.StepUpAndRelease(IDC_TRIG_TIMER1_SPIN); }, kStatusTimeout,
       {"SetTriggerTimer(1,1e-07)"}, {"Time Out !"}, "100 nS"},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.failures.clear();
    if (c.failure) digitizer.Fail("SetTriggerTimer", c.failure);
    OpenQuiet();
    digitizer.Channel1DataValid = 1;
    c.act(*this);
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_EQ(desktop.BoxTexts(), c.boxes) << c.what;
    EXPECT_EQ(Text(IDC_TRIG_TIMER1), c.shown) << c.what;
    EXPECT_EQ(digitizer.Channel1DataValid, 0) << c.what << ": the data on display are stale after any attempt";
    EXPECT_EQ(digitizer.withoutWaitCursor, Calls{}) << c.what;
    EXPECT_EQ(desktop.waitDepth, 0) << c.what;
    Close();
  }
}

// ---- reference oscillator -------------------------------------------------------

TEST_F(NonLiveTriggerPanelTest, FrequencyEntryIsHeldBetweenTenKilohertzAndTwentyMegahertz) {
  // Each row: typed text, frequency taken, text shown.
  struct Case {
    const char* typed;
    double sent;
    const char* shown;
  } cases[] = {
      {"5k", 10000.0, "10 kHz"},
      {"50M", 20000000.0, "20 MHz"},
      {"10.5M", 10500000.0, "10.5 MHz"},
      {"-3", 10000.0, "10 kHz"},
  };
  for (const Case& c : cases) {
    nonlive.Reset();
    Open();
    TypeAndEnter(IDC_TRIG_FREQUENCY, c.typed);
    EXPECT_DOUBLE_EQ(nonlive.RefOscFrequency, c.sent) << c.typed;
    EXPECT_EQ(Text(IDC_TRIG_FREQUENCY), c.shown) << c.typed;
    Close();
  }
}

TEST_F(NonLiveTriggerPanelTest, ExternalFrequencyMovesTheTimersAndTheirSteps) {
  nonlive.SetRefOscSource(3);  // "External 2" at 20 MHz: P = 50 ns
  Open();
  TypeAndEnter(IDC_TRIG_FREQUENCY, "10k");  // P = 100 us
  EXPECT_DOUBLE_EQ(nonlive.ReferencePeriod, 1e-04);
  // The digitizer raised both timers to the new period; the fields show it.
  EXPECT_EQ(Text(IDC_TRIG_TIMER1), "100 uS");
  EXPECT_EQ(Text(IDC_TRIG_TIMER2), "100 uS");
  Scroll(IDC_TRIG_TIMER1_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_TRIG_TIMER1), "200 uS");
  // Frequency arrows: 1-2-5 steps within the limits, sent on release.
  for (const char* shown : {"20 kHz", "50 kHz", "100 kHz"}) {
    Scroll(IDC_TRIG_FREQUENCY_SPIN, SB_LINEUP);
    EXPECT_EQ(Text(IDC_TRIG_FREQUENCY), shown);
  }
  EXPECT_DOUBLE_EQ(nonlive.RefOscFrequency, 10000.0);
  Scroll(IDC_TRIG_FREQUENCY_SPIN, SB_ENDSCROLL);
  EXPECT_DOUBLE_EQ(nonlive.RefOscFrequency, 100000.0);
  EXPECT_EQ(Text(IDC_TRIG_TIMER1), FormatEngineeringValue(nonlive.TriggerTimer[0], "S"));
  for (int i = 0; i < 3; ++i) Scroll(IDC_TRIG_FREQUENCY_SPIN, SB_LINEDOWN);
  EXPECT_EQ(Text(IDC_TRIG_FREQUENCY), "10 kHz");  // held at the bottom
  TypeAndEnter(IDC_TRIG_FREQUENCY, "15M");
  for (int i = 0; i < 2; ++i) Scroll(IDC_TRIG_FREQUENCY_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_TRIG_FREQUENCY), "20 MHz");  // held at the top
  EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(NonLiveTriggerPanelTest, VxiClockReferenceStepsTheTimersInHundredNanoseconds) {
  Open();
  Select(IDC_TRIG_REF_SOURCE, 0);
  EXPECT_EQ(nonlive.RefOscSource, 0);
  // Timer 1 was 50 ns, below the new period: the digitizer raised it.
  EXPECT_EQ(Text(IDC_TRIG_TIMER1), "100 nS");
  for (const char* shown : {"200 nS", "400 nS", "1 uS"}) {
    Scroll(IDC_TRIG_TIMER1_SPIN, SB_LINEUP);
    EXPECT_EQ(Text(IDC_TRIG_TIMER1), shown);
  }
  Scroll(IDC_TRIG_TIMER1_SPIN, SB_ENDSCROLL);
  EXPECT_NEAR(nonlive.TriggerTimer[0], 1e-06, 1e-15);
}

TEST_F(TriggerPanelTest, FrequencySendsAndTheirFailures) {
  // Each row: action, SetRefOscFrequency's status (0: accepted), traffic,
  // boxes, shown. Only the release reads the frequency back; the cached timers
  // are shown after every attempt (the digitizer re-reads them itself).
  struct Case {
    const char* what;
    std::function<void(TriggerPanelTest&)> act;
    int32_t failure;
    Calls traffic;
    Calls boxes;
    const char* shown;
  } cases[] = {
      {"Enter", [](TriggerPanelTest& t) { t.TypeAndEnter(IDC_TRIG_FREQUENCY, "5M"); }, 0,
       {"SetRefOscFrequency(5e+06)"}, {}, "5 MHz"},
      {"arrow released", [](TriggerPanelTest& t) { t.Scroll(IDC_TRIG_FREQUENCY_SPIN, SB_ENDSCROLL); }, 0,
       {"SetRefOscFrequency(2e+07)", "GetRefOscFrequency(1)"}, {}, "20 MHz"},
      // A refused or timed-out entry keeps the operator's text; nothing more is asked.
      {"Enter refused", [](TriggerPanelTest& t) { t.TypeAndEnter(IDC_TRIG_FREQUENCY, "5M"); }, kIoError,
       {"SetRefOscFrequency(5e+06)"}, {"API failure: bfff003e."}, "5M"},
      {"Enter timed out", [](TriggerPanelTest& t) { t.TypeAndEnter(IDC_TRIG_FREQUENCY, "5M"); }, kStatusTimeout,
       {"SetRefOscFrequency(5e+06)"}, {"Time Out !"}, "5M"},
      {"arrow refused",
       [](TriggerPanelTest& t) {
         t.Scroll(IDC_TRIG_FREQUENCY_SPIN, SB_LINEDOWN);
         t.Scroll(IDC_TRIG_FREQUENCY_SPIN, SB_ENDSCROLL);
       },
       kIoError, {"SetRefOscFrequency(1e+07)"}, {"API failure: bfff003e."}, "10 MHz"},
      {"arrow timed out",
       [](TriggerPanelTest& t) {
         t.Scroll(IDC_TRIG_FREQUENCY_SPIN, SB_LINEDOWN);
         t.Scroll(IDC_TRIG_FREQUENCY_SPIN, SB_ENDSCROLL);
       },
       kStatusTimeout, {"SetRefOscFrequency(1e+07)"}, {"Time Out !"}, "10 MHz"},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.failures.clear();
    if (c.failure) digitizer.Fail("SetRefOscFrequency", c.failure);
    OpenQuiet();
    digitizer.Channel1DataValid = 1;
    digitizer.TriggerTimer[0] = 3e-06;  // as the digitizer would move it to a new reference
    c.act(*this);
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_EQ(desktop.BoxTexts(), c.boxes) << c.what;
    EXPECT_EQ(Text(IDC_TRIG_FREQUENCY), c.shown) << c.what;
    EXPECT_EQ(Text(IDC_TRIG_TIMER1), "3 uS") << c.what << ": the cached timers not shown";
    EXPECT_EQ(digitizer.Channel1DataValid, 0) << c.what;
    EXPECT_EQ(digitizer.withoutWaitCursor, Calls{}) << c.what;
    Close();
  }
}

TEST_F(TriggerPanelTest, ReferenceSourceSelection) {
  // Each row: Alt held, SetRefOscSource's status, traffic, boxes, item shown after.
  struct Case {
    const char* what;
    bool alt;
    int32_t failure;
    Calls traffic;
    Calls boxes;
    int shown;
  } cases[] = {
      {"accepted", false, 0, {"SetRefOscSource(0)"}, {}, 0},
      // Refused: the cached source comes back, nothing is asked.
      {"refused", false, kIoError, {"SetRefOscSource(0)"}, {"API failure: bfff003e."}, 4},
      {"timed out", false, kStatusTimeout, {"SetRefOscSource(0)"}, {"Time Out !"}, 0},
      {"Alt", true, 0, {"GetRefOscSource(1)"}, {}, 4},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.failures.clear();
    if (c.failure) digitizer.Fail("SetRefOscSource", c.failure);
    OpenQuiet();
    digitizer.Channel1DataValid = 1;
    digitizer.TriggerTimer[1] = 4e-07;  // as the digitizer would move it to a new reference
    if (c.alt)
      WithAlt([&] { Select(IDC_TRIG_REF_SOURCE, 0); });
    else
      Select(IDC_TRIG_REF_SOURCE, 0);
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_EQ(desktop.BoxTexts(), c.boxes) << c.what;
    EXPECT_EQ(List(IDC_TRIG_REF_SOURCE)->currentIndex(), c.shown) << c.what;
    if (c.alt) {
      EXPECT_EQ(dialog->FocusedId(), IDC_TRIG_TITLE);
      EXPECT_EQ(digitizer.Channel1DataValid, 1) << "a read-back keeps the data";
    } else {
      EXPECT_EQ(Text(IDC_TRIG_TIMER2), "400 nS") << c.what << ": the timers shown from the cache";
      EXPECT_EQ(digitizer.Channel1DataValid, 0) << c.what;
    }
    EXPECT_EQ(desktop.waitDepth, 0) << c.what;
    Close();
  }
}

// ---- trigger source -------------------------------------------------------------

TEST_F(TriggerPanelTest, TriggerSourceSelection) {
  // Each row: item chosen, Alt held, SetTriggerSource's status, traffic, boxes, item shown after.
  struct Case {
    const char* what;
    int index;
    bool alt;
    int32_t failure;
    Calls traffic;
    Calls boxes;
    int shown;
  } cases[] = {
      {"External 1", 4, false, 0, {"SetTriggerSource(4)"}, {}, 4},
      // Dual timer sets both timers on the instrument: both are read back.
      {"Dual Timer", 8, false, 0, {"SetTriggerSource(8)", "GetTriggerTimer(1,1)", "GetTriggerTimer(2,1)"}, {}, 8},
      // Refused: reported once; the instrument's source and pre-arm points come back.
      {"refused",
       8,
       false,
       kIoError,
       {"SetTriggerSource(8)", "GetTriggerSource(1)", "GetPreArmPoints(1)"},
       {"API failure: bfff003e."},
       7},
      // Time-out: reported once, nothing more asked, the choice stays.
      {"timed out", 8, false, kStatusTimeout, {"SetTriggerSource(8)"}, {"Time Out !"}, 8},
      {"Alt", 4, true, 0, {"GetTriggerSource(1)"}, {}, 7},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.failures.clear();
    if (c.failure) digitizer.Fail("SetTriggerSource", c.failure);
    OpenQuiet();
    digitizer.Channel1DataValid = 1;
    if (c.alt)
      WithAlt([&] { Select(IDC_TRIG_SOURCE, c.index); });
    else
      Select(IDC_TRIG_SOURCE, c.index);
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_EQ(desktop.BoxTexts(), c.boxes) << c.what;
    EXPECT_EQ(List(IDC_TRIG_SOURCE)->currentIndex(), c.shown) << c.what;
    EXPECT_EQ(digitizer.Channel1DataValid, c.alt ? 1 : 0) << c.what;
    if (c.alt) {
      EXPECT_EQ(dialog->FocusedId(), IDC_TRIG_TITLE);
    }
    EXPECT_EQ(desktop.waitDepth, 0) << c.what;
    Close();
  }
}

TEST_F(TriggerPanelTest, RefusedTriggerSourceShowsThePreArmPointsTheInstrumentHolds) {
  digitizer.TriggerPoints = 100;
  OpenQuiet();
  digitizer.PreArmPoints = 20;  // what the instrument answers
  digitizer.TriggerPoints = 40;  // a record layout the display has not been told of
  digitizer.Fail("SetTriggerSource", kIoError);
  Select(IDC_TRIG_SOURCE, 3);
  EXPECT_EQ(Text(IDC_TRIG_PREARM), "20 Points");
  EXPECT_EQ(desktop.boxes.size(), 1u);
  EXPECT_EQ(RecordLength(), 40 * digitizer.ArmCount) << "the record axis not laid out for the points read back";
  // The pre-arm arrows step from the points read back.
  Scroll(IDC_TRIG_PREARM_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_TRIG_PREARM), "21 Points");
}

TEST_F(TriggerPanelTest, OpeningAListWithAltReadsItBack) {
  // Each row: the list and the query it sends with Alt held.
  struct Case {
    int list;
    Calls traffic;
  } cases[] = {
      {IDC_TRIG_SOURCE, {"GetTriggerSource(1)"}},
      {IDC_TRIG_REF_SOURCE, {"GetRefOscSource(1)"}},
  };
  for (const Case& c : cases) {
    OpenQuiet();
    OpenList(c.list);
    EXPECT_EQ(Traffic(), Calls{}) << "without Alt, opening a list asks nothing";
    digitizer.TriggerSource = 2;
    digitizer.RefOscSource = 1;
    WithAlt([&] { OpenList(c.list); });
    EXPECT_EQ(Traffic(), c.traffic);
    EXPECT_EQ(List(c.list)->currentIndex(), c.list == IDC_TRIG_SOURCE ? 2 : 1);
    EXPECT_EQ(desktop.waitDepth, 0);
    Close();
    digitizer.InitCache();
  }
  // A failed read-back is reported once.
  OpenQuiet();
  digitizer.Fail("GetTriggerSource", kIoError);
  WithAlt([&] { OpenList(IDC_TRIG_SOURCE); });
  EXPECT_EQ(desktop.BoxTexts(), Calls{"API failure: bfff003e."});
}

// ---- trigger points -------------------------------------------------------------

TEST_F(NonLiveTriggerPanelTest, TriggerPointsEntryFollowsTheMemoryRule) {
  // Each row: cached points, cached pre-arm points, battery backup, typed text, points taken.
  struct Case {
    int32_t cached;
    int32_t preArm;
    int16_t battery;
    const char* typed;
    int32_t taken;
    const char* shown;
  } cases[] = {
      {1, 0, 0, "3", 7, "7 Points"},             // from 1, a value of 2 to 6 goes up to 7
      {100, 0, 0, "3", 1, "1 Points"},           // otherwise down to 1
      {100, 20, 0, "10", 27, "27 Points"},       // at least pre-arm + 7
      {100, 20, 0, "26", 27, "27 Points"},
      {1, 0, 0, "600000", 524288, "524.288 kPoints"},
      {1, 0, 1, "600000", 524284, "524.284 kPoints"},  // battery backup takes 4
      {1, 0, 0, "1e12", 524288, "524.288 kPoints"},    // no overflow on the way
      {100, 0, 0, "-5", 1, "1 Points"},
      {100, 0, 0, "abc", 1, "1 Points"},
      {1, 0, 0, "2.5k", 2500, "2.5 kPoints"},
  };
  for (const Case& c : cases) {
    nonlive.Reset();
    nonlive.TriggerPoints = c.cached;
    nonlive.PreArmPoints = c.preArm;
    nonlive.BatteryState = c.battery;
    Open();
    TypeAndEnter(IDC_TRIG_POINTS, c.typed);
    EXPECT_EQ(nonlive.TriggerPoints, c.taken) << c.typed << " from " << c.cached;
    EXPECT_EQ(Text(IDC_TRIG_POINTS), c.shown) << c.typed;
    EXPECT_EQ(RecordLength(), c.taken) << "the record axis follows";
    Close();
  }
}

TEST_F(NonLiveTriggerPanelTest, TriggerPointsArrowsStepTheWorkingCount) {
  // Each row: cached points, cached pre-arm points, code, shown after one press.
  struct Case {
    int32_t cached;
    int32_t preArm;
    int code;
    const char* shown;
  } cases[] = {
      {1, 0, SB_LINEUP, "7 Points"},
      {7, 0, SB_LINEDOWN, "1 Points"},
      {8, 0, SB_PAGEDOWN, "7 Points"},
      {27, 20, SB_BOTTOM, "27 Points"},    // not below pre-arm + 7
      {100, 0, SB_TOP, "101 Points"},
      {524288, 0, SB_LINEUP, "524.288 kPoints"},
  };
  for (const Case& c : cases) {
    nonlive.Reset();
    nonlive.TriggerPoints = c.cached;
    nonlive.PreArmPoints = c.preArm;
    Open();
    Edit(IDC_TRIG_POINTS)->setText("12345");  // typed text is not what the arrows step
    Scroll(IDC_TRIG_POINTS_SPIN, c.code);
    EXPECT_EQ(Text(IDC_TRIG_POINTS), c.shown) << c.cached << " code " << c.code;
    EXPECT_EQ(nonlive.TriggerPoints, c.cached);
    Scroll(IDC_TRIG_POINTS_SPIN, SB_ENDSCROLL);
    EXPECT_EQ(FormatEngineeringValue(nonlive.TriggerPoints, "Points"), c.shown);
    Close();
  }
  Open();
  EXPECT_EQ(Item<CSpinArrows>(IDC_TRIG_POINTS_SPIN)->RangeMin(), 1);
  EXPECT_EQ(Item<CSpinArrows>(IDC_TRIG_POINTS_SPIN)->RangeMax(), 32767);
  EXPECT_EQ(Item<CSpinArrows>(IDC_TRIG_PREARM_SPIN)->RangeMax(), 32767);
}

TEST_F(TriggerPanelTest, TriggerPointsSendsAndTheirFailures) {
  // Each row: action, SetTriggerPoints' status, traffic, boxes, shown, record axis laid out anew.
  struct Case {
    const char* what;
    std::function<void(TriggerPanelTest&)> act;
    int32_t failure;
    Calls traffic;
    Calls boxes;
    const char* shown;
    bool axis;
  } cases[] = {
      {"Enter", [](TriggerPanelTest& t) { t.TypeAndEnter(IDC_TRIG_POINTS, "77"); }, 0, {"SetTriggerPoints(77)"}, {},
       "77 Points", true},
      {"arrow released",
       [](TriggerPanelTest& t) {
         t.Scroll(IDC_TRIG_POINTS_SPIN, SB_LINEUP);
         t.Scroll(IDC_TRIG_POINTS_SPIN, SB_ENDSCROLL);
       },
       0, {"SetTriggerPoints(7)"}, {}, "7 Points", true},
      // Refused: reported once, the operator's count stays (the next arrow steps
      // from it), the record stays as it was.
      {"Enter refused", [](TriggerPanelTest& t) { t.TypeAndEnter(IDC_TRIG_POINTS, "77"); }, kIoError,
       {"SetTriggerPoints(77)"}, {"API failure: bfff003e."}, "77", false},
      {"Enter timed out", [](TriggerPanelTest& t) { t.TypeAndEnter(IDC_TRIG_POINTS, "77"); }, kStatusTimeout,
       {"SetTriggerPoints(77)"}, {"Time Out !"}, "77", false},
      {"arrow refused",
       [](TriggerPanelTest& t) {
         t.Scroll(IDC_TRIG_POINTS_SPIN, SB_LINEUP);
         t.Scroll(IDC_TRIG_POINTS_SPIN, SB_ENDSCROLL);
       },
       kIoError, {"SetTriggerPoints(7)"}, {"API failure: bfff003e."}, "7 Points", false},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.failures.clear();
    if (c.failure) digitizer.Fail("SetTriggerPoints", c.failure);
    OpenQuiet();
    digitizer.Channel1DataValid = 1;
    c.act(*this);
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_EQ(desktop.BoxTexts(), c.boxes) << c.what;
    EXPECT_EQ(Text(IDC_TRIG_POINTS), c.shown) << c.what;
    EXPECT_EQ(digitizer.Channel1DataValid == 0, c.axis) << c.what << ": a new record layout drops the data";
    EXPECT_EQ(desktop.waitDepth, 0) << c.what;
    // The working count is the one sent: the next arrow steps from it.
    digitizer.ClearFailures();
    Scroll(IDC_TRIG_POINTS_SPIN, SB_LINEUP);
    EXPECT_EQ(Text(IDC_TRIG_POINTS), std::string(c.what).rfind("Enter", 0) == 0 ? "78 Points" : "8 Points") << c.what;
    Close();
  }
}

// ---- pre-arm points -------------------------------------------------------------

struct PreArmSetting {
  int32_t points = 100;    // cached (and working) trigger points
  int32_t preArm = 0;      // cached pre-arm points
  int32_t arms = 1;        // cached arm count
  double armDelay = 0.0;
  int16_t lbusFeed = 2;    // 3 to 5 feed the converters
  int16_t source = 7;      // 8: Dual Timer
};

void Apply(CDigitizer& d, const PreArmSetting& s) {
  d.TriggerPoints = s.points;
  d.PreArmPoints = s.preArm;
  d.ArmCount = s.arms;
  d.ArmDelay = s.armDelay;
  d.LbusFeed = s.lbusFeed;
  d.TriggerSource = s.source;
}

TEST_F(TriggerPanelTest, PreArmEntryFollowsThePreArmRule) {
  // Each row: setting, typed text, pre-arm points sent.
  struct Case {
    const char* what;
    PreArmSetting setting;
    const char* typed;
    int32_t sent;
  } cases[] = {
      {"2 from 0 goes up to 3", {}, "2", 3},
      {"2 from 5 goes down to 0", {.preArm = 5}, "2", 0},
      {"1 from 0", {}, "1", 3},
      {"at most points - 7", {}, "200", 93},
      {"too few points for pre-arm", {.points = 9}, "5", 0},
      {"0 asked is 0", {}, "0", 0},
      {"negative asked is 0", {}, "-20", 0},
      {"at most 65535", {.points = 100000}, "70000", 65535},
      {"typed huge", {.points = 100000}, "1e12", 65535},
      {"more than 128 records", {.arms = 129}, "20", 0},
      {"128 records", {.arms = 128}, "20", 20},
      {"an arm delay", {.armDelay = 2e-09}, "20", 0},
      {"an arm delay of 1 ns", {.armDelay = 1e-09}, "20", 20},
      {"a converter feed on the local bus", {.lbusFeed = 3}, "20", 0},
      {"a memory feed on the local bus", {.lbusFeed = 0}, "20", 20},
  };
  for (const Case& c : cases) {
    Apply(digitizer, c.setting);
    OpenQuiet();
    TypeAndEnter(IDC_TRIG_PREARM, c.typed);
    const std::string sent = "SetPreArmPoints(" + std::to_string(c.sent) + ")";
    EXPECT_EQ(Traffic(), (Calls{sent, "GetTriggerSource(1)", "GetPreArmPoints(1)"})) << c.what;
    EXPECT_EQ(Text(IDC_TRIG_PREARM), FormatEngineeringValue(c.sent, "Points")) << c.what;
    Close();
  }
}

TEST_F(TriggerPanelTest, PreArmArrowsSkipOneAndTwo) {
  // Each row: setting, code, the values one press after another shows.
  struct Case {
    const char* what;
    PreArmSetting setting;
    int code;
    std::vector<const char*> shown;
  } cases[] = {
      {"up from 0", {}, SB_LINEUP, {"3 Points", "4 Points"}},
      {"up held at points - 7", {.points = 12, .preArm = 4}, SB_PAGEUP, {"5 Points", "5 Points"}},
      {"up with too few points", {.points = 9}, SB_LINEUP, {"0 Points"}},
      {"up held at 65535", {.points = 100000, .preArm = 65534}, SB_TOP, {"65.535 kPoints", "65.535 kPoints"}},
      {"up with many records", {.arms = 200}, SB_LINEUP, {"0 Points"}},
      {"up with an arm delay", {.armDelay = 1e-06}, SB_LINEUP, {"0 Points"}},
      {"up with a converter feed", {.lbusFeed = 5}, SB_LINEUP, {"0 Points"}},
      {"down", {.preArm = 4}, SB_LINEDOWN, {"3 Points", "0 Points", "0 Points"}},
      {"down with dual timer stops at 3", {.preArm = 4, .source = 8}, SB_PAGEDOWN, {"3 Points", "3 Points"}},
  };
  for (const Case& c : cases) {
    Apply(digitizer, c.setting);
    OpenQuiet();
    for (const char* shown : c.shown) {
      Scroll(IDC_TRIG_PREARM_SPIN, c.code);
      EXPECT_EQ(Text(IDC_TRIG_PREARM), shown) << c.what;
    }
    EXPECT_EQ(Traffic(), Calls{}) << c.what;
    Close();
  }
}

TEST_F(TriggerPanelTest, PreArmSendsReadTheSourceBackAndLayOutTheRecord) {
  // Each row: action, prior status word, SetPreArmPoints' status, traffic,
  // boxes, shown, whether the source is read back, record-axis updates.
  struct Case {
    const char* what;
    std::function<void(TriggerPanelTest&)> act;
    int32_t priorStatus;
    int32_t failure;
    Calls traffic;
    Calls boxes;
    const char* shown;
    bool sourceRead;
    int axisUpdates;
  } cases[] = {
      {"Enter", [](TriggerPanelTest& t) { t.TypeAndEnter(IDC_TRIG_PREARM, "20"); }, 0, 0,
       {"SetPreArmPoints(20)", "GetTriggerSource(1)", "GetPreArmPoints(1)"}, {}, "20 Points", true, 1},
      // The release reads nothing back.
      {"arrow released", [](TriggerPanelTest& t) { t.StepUpAndRelease(IDC_TRIG_PREARM_SPIN); }, 0, 0,
       {"SetPreArmPoints(3)"}, {}, "3 Points", false, 1},
      {"arrow refused", [](TriggerPanelTest& t) { t.StepUpAndRelease(IDC_TRIG_PREARM_SPIN); }, 0, kIoError,
       {"SetPreArmPoints(3)"}, {"API failure: bfff003e."}, "3 Points", false, 0},
      // An earlier operation's time-out has nothing to do with this set.
      {"after an earlier time-out", [](TriggerPanelTest& t) { t.TypeAndEnter(IDC_TRIG_PREARM, "20"); },
       kStatusTimeout, 0, {"SetPreArmPoints(20)", "GetTriggerSource(1)", "GetPreArmPoints(1)"}, {}, "20 Points",
       true, 1},
      {"refused", [](TriggerPanelTest& t) { t.TypeAndEnter(IDC_TRIG_PREARM, "20"); }, 0, kIoError,
       {"SetPreArmPoints(20)", "GetTriggerSource(1)", "GetPreArmPoints(1)"}, {"API failure: bfff003e."},
       "0 Points", true, 1},
      // Its own time-out: reported once, nothing more asked, the value sent
      // shown, and the record laid out anew all the same.
      {"timed out", [](TriggerPanelTest& t) { t.TypeAndEnter(IDC_TRIG_PREARM, "20"); }, 0, kStatusTimeout,
       {"SetPreArmPoints(20)"}, {"Time Out !"}, "20 Points", false, 1},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.ClearFailures();
    digitizer.TriggerPoints = 100;
    if (c.failure) digitizer.Fail("SetPreArmPoints", c.failure);
    OpenQuiet();
    digitizer.status = c.priorStatus;
    digitizer.TriggerSource = 8;  // the instrument moved the source
    digitizer.Channel1DataValid = 1;
    c.act(*this);
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_EQ(desktop.BoxTexts(), c.boxes) << c.what;
    EXPECT_EQ(Text(IDC_TRIG_PREARM), c.shown) << c.what;
    EXPECT_EQ(List(IDC_TRIG_SOURCE)->currentIndex(), c.sourceRead ? 8 : 7) << c.what;
    // The record axis reads the cached arm count; nothing else here does.
    EXPECT_EQ(digitizer.Count("GetArmCount"), c.axisUpdates) << c.what << ": record axis laid out that often";
    EXPECT_EQ(digitizer.Channel1DataValid == 0, c.axisUpdates > 0) << c.what;
    EXPECT_EQ(digitizer.withoutWaitCursor, Calls{}) << c.what;
    EXPECT_EQ(desktop.waitDepth, 0) << c.what;
    Close();
  }
}

// ---- focus, Alt read-back, keys ---------------------------------------------------

TEST_F(TriggerPanelTest, AltOnGettingTheFocusReadsBackAndMovesTheFocusToTheTitle) {
  // Each row: field, what it asks the instrument, what it shows.
  struct Case {
    int field;
    Calls traffic;
    const char* shown;
  } cases[] = {
      {IDC_TRIG_TIMER1, {"GetTriggerTimer(1,1)"}, "2 uS"},
      {IDC_TRIG_TIMER2, {"GetTriggerTimer(2,1)"}, "400 nS"},
      {IDC_TRIG_FREQUENCY, {"GetRefOscFrequency(1)"}, "5 MHz"},
      {IDC_TRIG_POINTS, {"GetTriggerPoints(1)"}, "100 Points"},
      {IDC_TRIG_PREARM, {"GetPreArmPoints(1)"}, "10 Points"},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    OpenQuiet();
    // What the instrument holds, unknown to the panel.
    digitizer.TriggerTimer[0] = 2e-06;
    digitizer.TriggerTimer[1] = 4e-07;
    digitizer.RefOscFrequency = 5e6;
    digitizer.TriggerPoints = 100;
    digitizer.PreArmPoints = 10;
    WithAlt([&] { Edit(c.field)->setFocus(); });
    EXPECT_EQ(Traffic(), c.traffic) << c.field;
    EXPECT_EQ(Text(c.field), c.shown) << c.field;
    EXPECT_EQ(dialog->FocusedId(), IDC_TRIG_TITLE) << c.field;
    EXPECT_EQ(desktop.waitDepth, 0);
    digitizer.calls.clear();
    Edit(c.field)->setFocus();
    EXPECT_EQ(Traffic(), Calls{}) << "without Alt, getting the focus asks nothing";
    Close();
  }
  // A failed read-back is reported once and the focus stays in the field;
  // its return from the box, with Alt still held, reads nothing again.
  for (const Case& c : cases) {
    OpenQuiet();
    const std::string getter = c.traffic.front().substr(0, c.traffic.front().find('('));
    digitizer.FailQuery(getter, kIoError);
    WithAlt([&] {
      desktop.onBox = LetGoOfAltAfterAFewBoxes;
      Edit(c.field)->setFocus();
      WaitForTheWindowBack();
      desktop.onBox = nullptr;
    });
    digitizer.ClearFailures();
    EXPECT_EQ(desktop.BoxTexts(), Calls{"API failure: bfff003e."}) << c.field;
    EXPECT_EQ(dialog->FocusedId(), c.field) << c.field << ": the focus left after a failed read-back";
    Close();
  }
}

TEST_F(TriggerPanelTest, TypedTextIsDiscardedWhenTheFocusLeaves) {
  digitizer.TriggerPoints = 100;
  digitizer.PreArmPoints = 10;
  OpenQuiet();
  const std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"background click", [&] { QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2)); }},
      {"another field", [&] { Edit(IDC_TRIG_TIMER2)->setFocus(); }},
  };
  for (const auto& [what, leave] : ways) {
    for (int field : {IDC_TRIG_TIMER1, IDC_TRIG_FREQUENCY, IDC_TRIG_POINTS, IDC_TRIG_PREARM}) {
      QLineEdit* edit = Edit(field);
      const QString shown = edit->text();
      edit->setFocus();
      edit->setText("7");
      leave();
      EXPECT_EQ(edit->text(), shown) << what << " " << field;
      EXPECT_NE(dialog->FocusedId(), field) << what;
    }
  }
  // The arrows still step the cached counts.
  Scroll(IDC_TRIG_PREARM_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_TRIG_PREARM), "11 Points");
  EXPECT_EQ(Traffic(), Calls{});
}

TEST_F(TriggerPanelTest, EnterElsewhereAndEscapeDoNothing) {
  OpenQuiet();
  List(IDC_TRIG_SOURCE)->setFocus();
  QTest::keyClick(List(IDC_TRIG_SOURCE), Qt::Key_Return);
  Item<CReadout>(IDC_TRIG_TITLE)->setFocus();
  QTest::keyClick(dialog, Qt::Key_Return);
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(Traffic(), Calls{});
}

TEST_F(TriggerPanelTest, WithAutomaticUpdateOnTheFirstArrowPressOnlyStopsIt) {
  // Each row: arrows and a code that would change the value.
  for (auto [arrows, code] : {std::pair{IDC_TRIG_TIMER1_SPIN, SB_LINEUP}, std::pair{IDC_TRIG_PREARM_SPIN, SB_LINEUP},
                              std::pair{IDC_TRIG_FREQUENCY_SPIN, SB_LINEDOWN}}) {
    digitizer.TriggerPoints = 100;
    OpenQuiet();
    desktop.autoUpdate = true;
    const std::string timer = Text(IDC_TRIG_TIMER1), preArm = Text(IDC_TRIG_PREARM), freq = Text(IDC_TRIG_FREQUENCY);
    Scroll(arrows, code);
    EXPECT_FALSE(desktop.autoUpdate);
    EXPECT_EQ(Text(IDC_TRIG_TIMER1), timer);
    EXPECT_EQ(Text(IDC_TRIG_PREARM), preArm);
    EXPECT_EQ(Text(IDC_TRIG_FREQUENCY), freq);
    Scroll(arrows, code);  // now it steps
    EXPECT_NE(Text(IDC_TRIG_TIMER1) + Text(IDC_TRIG_PREARM) + Text(IDC_TRIG_FREQUENCY), timer + preArm + freq);
    EXPECT_EQ(Traffic(), Calls{});
    Close();
  }
}

TEST_F(TriggerPanelTest, WhileAnErrorBoxIsShownOnlyTheReleaseGetsThrough) {
  // The error box of a failed release runs a nested loop; the arrow's own
  // events arriving meanwhile are passed over, its release is not.
  OpenQuiet();
  digitizer.Fail("SetTriggerTimer", kIoError);
  static TriggerPanelTest* self = nullptr;
  static std::vector<std::string> seen;
  self = this;
  seen.clear();
  desktop.onBox = [](CRecordingDesktop& d) {
    d.onBox = nullptr;
    self->Scroll(IDC_TRIG_TIMER1_SPIN, SB_LINEUP);
    seen.push_back(self->Text(IDC_TRIG_TIMER1));
  };
  Scroll(IDC_TRIG_TIMER1_SPIN, SB_ENDSCROLL);
  EXPECT_EQ(seen, (std::vector<std::string>{"50 nS"}));
  // The flag is clear again afterwards.
  Scroll(IDC_TRIG_TIMER1_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_TRIG_TIMER1), "100 nS");
}

}  // namespace
