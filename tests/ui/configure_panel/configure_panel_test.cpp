// The Configure panel on real widgets (offscreen): over a scripted digitizer
// that records every call and fails the operations a test names, and over the
// non-live digitizer for the main paths; with the real fixed panel, whose data
// the panel's changes must drop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <map>
#include <set>

#include "app/sfp_app.h"
#include "controls/panel_color.h"
#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "controls/spin_arrows.h"
#include "controls/value_format.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/report_status.h"
#include "instrument/the_digitizer.h"
#include "panels/config_panel_dlg.h"
#include "panels/fixed_panel_dlg.h"
#include "panels/framework/panel_host.h"
#include "panels/panel_objects.h"
#include "platform/gdi.h"
#include "platform/recording_desktop.h"
#include "resources/templates/115_configure_panel.h"
#include "support/screen_desktop.h"
#include "support/panel_controls.h"
#include "support/panel_test_host.h"
#include "support/scripted_digitizer.h"

namespace {

constexpr int32_t kIoError = static_cast<int32_t>(0xBFFF003Eu);
const char* const kIoErrorBox = "API failure: bfff003e.";

using Calls = std::vector<std::string>;

class ConfigurePanelTest : public ::testing::Test, public CPanelControls<CConfigPanelDlg> {
 public:
  void SetUp() override {
    fixed = host.OpenFixedPanel();
    ASSERT_TRUE(host.ShowActive());
  }
  void TearDown() override { Close(); }

  CConfigPanelDlg* Open() {
    Close();
    return OpenFrom(func);
  }
  // Opens the panel and forgets what the opening did.
  CConfigPanelDlg* OpenQuiet() {
    Open();
    digitizer.calls.clear();
    desktop.events.clear();
    desktop.boxes.clear();
    return dialog;
  }

  CSfpButton* Button(int id) { return Item<CSfpButton>(id); }
  void Click(int id) { QTest::mouseClick(Button(id), Qt::LeftButton); }
  void AltClick(int id) {
    desktop.keys.insert(VK_MENU);
    Click(id);
    desktop.keys.clear();
  }

  Calls Traffic() const { return InstrumentTraffic(digitizer.calls); }
  // Marks data on display; Invalidated() tells whether a change dropped them.
  void ShowData() { digitizer.Channel1DataValid = digitizer.Channel2DataValid = 1; }
  bool Invalidated() const { return digitizer.Channel1DataValid == 0 && digitizer.Channel2DataValid == 0; }

  CSfpApp app{""};
  CTestHost host;
  CScreenDesktop desktop;
  CPanelDigitizer digitizer;
  CScopedTheDigitizer scoped{&digitizer};
  CFuncObj func;
  CFxdObj* fixed = nullptr;  // owned by the host
};

constexpr int kPortButtons[] = {IDC_CONF_STATE1,  IDC_CONF_STATE2,  IDC_CONF_STATE3,     IDC_CONF_STATE4,
                                IDC_CONF_FILTER1, IDC_CONF_FILTER2, IDC_CONF_FILTER3,    IDC_CONF_FILTER4,
                                IDC_CONF_IMPEDANCE1, IDC_CONF_IMPEDANCE2};

// ---- look ------------------------------------------------------------------

TEST_F(ConfigurePanelTest, ReadoutsTextsAndColours) {
  Open();
  EXPECT_EQ(Item<CReadout>(IDC_CONF_TITLE)->Text(), "Configure Panel");
  EXPECT_EQ(Item<CReadout>(IDC_CONF_FUNCTION_HEADING)->Text(), "Channel Functions");
  EXPECT_EQ(Item<CReadout>(IDC_CONF_PORT_HEADING)->Text(), "Input Ports");
  EXPECT_EQ(Item<CReadout>(IDC_CONF_FUNCTION_FRAME)->Text(), "");
  // Each row: a point, its colour; the fault is in the comment.
  struct Case {
    const char* what;
    QPoint at;
    QColor color;
  } cases[] = {
      {"background dark grey", {1, 1}, QColor(64, 64, 64)},
      {"background down to the bottom", {dialog->width() - 2, dialog->height() - 2}, QColor(64, 64, 64)},
      {"title teal", dialog->ItemRect(IDC_CONF_TITLE).topLeft() + QPoint(4, 4), QColor(0, 128, 128)},
      {"title sunken: shadow at the left", dialog->ItemRect(IDC_CONF_TITLE).topLeft() + QPoint(0, 8),
       QColor(128, 128, 128)},
      {"heading teal", dialog->ItemRect(IDC_CONF_PORT_HEADING).topLeft() + QPoint(3, 3), QColor(0, 128, 128)},
      {"frame light grey", dialog->ItemRect(IDC_CONF_PORT_FRAME).topRight() + QPoint(-6, 60), QColor(192, 192, 192)},
      {"frame raised: highlight at the left", dialog->ItemRect(IDC_CONF_FUNCTION_FRAME).topLeft() + QPoint(0, 40),
       QColor(255, 255, 255)},
      {"channel 1 function yellow", dialog->ItemRect(IDC_CONF_FUNCTION1).topLeft() + QPoint(4, 4),
       QColor(255, 255, 0)},
      {"channel 2 function cyan", dialog->ItemRect(IDC_CONF_FUNCTION2).topLeft() + QPoint(4, 4),
       QColor(0, 255, 255)},
      {"channel 1 range yellow", dialog->ItemRect(IDC_CONF_RANGE1).topLeft() + QPoint(4, 4), QColor(255, 255, 0)},
      {"channel 2 range cyan", dialog->ItemRect(IDC_CONF_RANGE2).topLeft() + QPoint(4, 4), QColor(0, 255, 255)},
  };
  for (const Case& c : cases) EXPECT_EQ(Pixel(c.at), c.color) << c.what;
  EXPECT_EQ(Edit(IDC_CONF_RANGE1)->palette().color(QPalette::Text), QColor(0, 0, 0));
  // The buttons show their own captions, never the template's texts.
  EXPECT_EQ(Text(IDC_CONF_RANGE1), "1.0235 V");
  EXPECT_EQ(Button(IDC_CONF_FUNCTION1)->ShownState(), 0);
  EXPECT_EQ(Button(IDC_CONF_STATE1)->ShownState(), 1);
}

TEST_F(ConfigurePanelTest, ColourRuleFollowsEachChannelsFunction) {
  // Each row: the two functions and the buttons that take a channel's colour;
  // the others show the button face, the fault being a port coloured for the
  // wrong channel or function.
  struct Case {
    int16_t f1, f2;
    std::set<int> yellow, cyan;
  } cases[] = {
      {0, 0, {IDC_CONF_STATE1, IDC_CONF_FILTER1, IDC_CONF_IMPEDANCE1}, {IDC_CONF_STATE2, IDC_CONF_FILTER2, IDC_CONF_IMPEDANCE2}},
      {1, 0, {IDC_CONF_STATE3, IDC_CONF_FILTER3}, {IDC_CONF_STATE2, IDC_CONF_FILTER2, IDC_CONF_IMPEDANCE2}},
      {0, 1, {IDC_CONF_STATE1, IDC_CONF_FILTER1, IDC_CONF_IMPEDANCE1}, {IDC_CONF_STATE4, IDC_CONF_FILTER4}},
      {1, 1, {IDC_CONF_STATE3, IDC_CONF_FILTER3}, {IDC_CONF_STATE4, IDC_CONF_FILTER4}},
  };
  for (const Case& c : cases) {
    digitizer.Function[0] = c.f1;
    digitizer.Function[1] = c.f2;
    Open();
    for (int id : kPortButtons) {
      const COLORREF expected = c.yellow.count(id) ? RGB(255, 255, 0) : c.cyan.count(id) ? RGB(0, 255, 255) : GetPanelColor(7);
      EXPECT_EQ(Button(id)->FaceColor(), expected) << "functions " << c.f1 << c.f2 << " button " << id;
      EXPECT_TRUE(Button(id)->isEnabled()) << id;  // the unused port stays operable
    }
    EXPECT_EQ(PixelIn(*c.yellow.begin(), {5, 5}), QColor(255, 255, 0));
  }
}

// ---- refresh ---------------------------------------------------------------

TEST_F(ConfigurePanelTest, RefreshBringsEveryControlBackToTheCache) {
  OpenQuiet();
  Edit(IDC_CONF_RANGE1)->setText("typed");
  Click(IDC_CONF_FILTER4);  // the button now shows a state the cache is about to lose
  digitizer.Function[0] = 1;
  digitizer.Function[1] = 0;
  digitizer.Range[0] = 51.175;
  digitizer.Range[1] = 0.51175;
  digitizer.InputState[0] = 0;
  digitizer.InputState[2] = 0;
  digitizer.Filter[1] = 1;
  digitizer.Filter[3] = 0;
  digitizer.Impedance[0] = 1;
  digitizer.CurrentChannel = 2;
  digitizer.calls.clear();
  func.RefreshDialog();  // what Reset and Sync run
  EXPECT_EQ(Text(IDC_CONF_RANGE1), "51.175 V");
  EXPECT_EQ(Text(IDC_CONF_RANGE2), "511.75 mV");
  const std::map<int, int> states = {
      {IDC_CONF_FUNCTION1, 1}, {IDC_CONF_FUNCTION2, 0}, {IDC_CONF_STATE1, 0},     {IDC_CONF_STATE2, 1},
      {IDC_CONF_STATE3, 0},    {IDC_CONF_STATE4, 1},    {IDC_CONF_FILTER1, 0},    {IDC_CONF_FILTER2, 1},
      {IDC_CONF_FILTER3, 0},   {IDC_CONF_FILTER4, 0},   {IDC_CONF_IMPEDANCE1, 1}, {IDC_CONF_IMPEDANCE2, 0}};
  for (const auto& [id, state] : states) {
    EXPECT_EQ(Button(id)->ShownState(), state) << id;
    EXPECT_EQ(Button(id)->RequestedState(), state) << id;
  }
  EXPECT_EQ(Button(IDC_CONF_STATE3)->FaceColor(), RGB(255, 255, 0));  // channel 1 now differential
  EXPECT_EQ(Button(IDC_CONF_STATE1)->FaceColor(), GetPanelColor(7));
  EXPECT_EQ(Traffic(), Calls{});
  EXPECT_EQ(digitizer.CurrentChannel, 2);
}

TEST_F(ConfigurePanelTest, ChoosingThePanelAgainShowsCachedValuesNotTypedOnes) {
  OpenQuiet();
  Edit(IDC_CONF_RANGE2)->setText("5");
  Open();
  EXPECT_EQ(Text(IDC_CONF_RANGE2), "1.0235 V");
}

// ---- port toggles ----------------------------------------------------------

TEST_F(ConfigurePanelTest, PortTogglesSendTheirPortsSettingAndKeepTheCommittedState) {
  // Each row: a button, its setter, what a click sends from the state at
  // creation, its read-back. Each row runs accepted, refused and timed out.
  struct Case {
    int id;
    const char* setter;
    const char* set;
    const char* get;
  } cases[] = {
      {IDC_CONF_STATE1, "SetInputState", "SetInputState(1,0)", "GetInputState(1,1)"},
      {IDC_CONF_STATE2, "SetInputState", "SetInputState(2,0)", "GetInputState(2,1)"},
      {IDC_CONF_STATE3, "SetInputState", "SetInputState(3,0)", "GetInputState(3,1)"},
      {IDC_CONF_STATE4, "SetInputState", "SetInputState(4,0)", "GetInputState(4,1)"},
      {IDC_CONF_FILTER1, "SetFilter", "SetFilter(1,1)", "GetFilter(1,1)"},
      {IDC_CONF_FILTER2, "SetFilter", "SetFilter(2,1)", "GetFilter(2,1)"},
      {IDC_CONF_FILTER3, "SetFilter", "SetFilter(3,1)", "GetFilter(3,1)"},
      {IDC_CONF_FILTER4, "SetFilter", "SetFilter(4,1)", "GetFilter(4,1)"},
      {IDC_CONF_IMPEDANCE1, "SetImpedance", "SetImpedance(1,1)", "GetImpedance(1,1)"},
      {IDC_CONF_IMPEDANCE2, "SetImpedance", "SetImpedance(2,1)", "GetImpedance(2,1)"},
  };
  // Each outcome: the status the set fails with (0: accepted), the traffic
  // after the set, the boxes, whether the button shows the click, whether the
  // data on display are dropped.
  struct Outcome {
    int32_t status;
    bool readBack;
    Calls boxes;
    bool showsClick;
    bool invalidated;
  } outcomes[] = {
      {0, false, {}, true, true},                       // accepted: kept, data dropped, not read back
      {kIoError, false, {kIoErrorBox}, true, false},    // refused: reported once, not read back (one box
                                                        // for a lost instrument), the committed state kept
      {kStatusTimeout, false, {"Time Out !"}, true, false},  // time-out: nothing more asked
  };
  for (const Case& c : cases) {
    for (const Outcome& o : outcomes) {
      digitizer.InitCache();
      digitizer.failures.clear();
      OpenQuiet();
      const int before = Button(c.id)->ShownState();
      if (o.status) digitizer.Fail(c.setter, o.status);
      ShowData();
      Click(c.id);
      Calls traffic{c.set};
      if (o.readBack) traffic.push_back(c.get);
      EXPECT_EQ(Traffic(), traffic) << c.set << " status " << o.status;
      EXPECT_EQ(desktop.BoxTexts(), o.boxes) << c.set;
      EXPECT_EQ(Button(c.id)->ShownState(), o.showsClick ? 1 - before : before) << c.set << " status " << o.status;
      EXPECT_EQ(Invalidated(), o.invalidated) << c.set << " status " << o.status;
      EXPECT_EQ(digitizer.withoutWaitCursor, Calls{}) << "the set ran without the wait cursor";
      EXPECT_EQ(desktop.waitDepth, 0);
    }
  }
  digitizer.failures.clear();
}

TEST_F(ConfigurePanelTest, AltClickOnAPortToggleOnlyReadsItBack) {
  // Each row: a button, the cache entry the instrument's answer lands in, the read-back.
  struct Case {
    int id;
    int16_t* answer;
    const char* get;
  } cases[] = {
      {IDC_CONF_STATE3, &digitizer.InputState[2], "GetInputState(3,1)"},
      {IDC_CONF_FILTER2, &digitizer.Filter[1], "GetFilter(2,1)"},
      {IDC_CONF_IMPEDANCE1, &digitizer.Impedance[0], "GetImpedance(1,1)"},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    OpenQuiet();
    const int before = Button(c.id)->ShownState();
    *c.answer = static_cast<int16_t>(1 - before);  // what the instrument holds
    ShowData();
    AltClick(c.id);
    EXPECT_EQ(Traffic(), Calls{c.get});
    EXPECT_EQ(Button(c.id)->ShownState(), 1 - before) << c.get;
    EXPECT_FALSE(Invalidated()) << c.get;
  }
}

// ---- function buttons ------------------------------------------------------

TEST_F(ConfigurePanelTest, FunctionButtonSetsItsOwnChannelAndRecolours) {
  // Each row: the button, the channel current before the click (put back
  // after), the port buttons that take the channel's colour.
  struct Case {
    int id;
    int16_t current;
    int16_t slot;
    std::vector<int> coloured;
    std::vector<int> plain;
  } cases[] = {
      {IDC_CONF_FUNCTION1, 2, 0, {IDC_CONF_STATE3, IDC_CONF_FILTER3},
       {IDC_CONF_STATE1, IDC_CONF_FILTER1, IDC_CONF_IMPEDANCE1}},
      {IDC_CONF_FUNCTION2, 1, 1, {IDC_CONF_STATE4, IDC_CONF_FILTER4},
       {IDC_CONF_STATE2, IDC_CONF_FILTER2, IDC_CONF_IMPEDANCE2}},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.Range[c.slot] = 0.51175;
    digitizer.CurrentChannel = c.current;
    OpenQuiet();
    ShowData();
    Click(c.id);
    EXPECT_EQ(Traffic(), Calls{"SetFunction(1)"});
    EXPECT_EQ(digitizer.Function[c.slot], 1) << "the other channel was set";
    EXPECT_EQ(digitizer.Function[1 - c.slot], 0);
    EXPECT_EQ(digitizer.CurrentChannel, c.current);
    EXPECT_EQ(Button(c.id)->ShownState(), 1);
    const COLORREF color = c.slot == 0 ? RGB(255, 255, 0) : RGB(0, 255, 255);
    for (int id : c.coloured) EXPECT_EQ(Button(id)->FaceColor(), color) << id;
    for (int id : c.plain) EXPECT_EQ(Button(id)->FaceColor(), GetPanelColor(7)) << id;
    EXPECT_TRUE(Invalidated());
    EXPECT_EQ(desktop.waitDepth, 0);
  }
}

TEST_F(ConfigurePanelTest, FunctionToSingleEndedShowsTheRangeTheDigitizerLowered) {
  CNonLiveDigitizer nonlive;
  CScopedTheDigitizer useNonLive(&nonlive);
  nonlive.Function[0] = 1;
  nonlive.Range[0] = 10.235;
  Open();
  EXPECT_EQ(Text(IDC_CONF_RANGE1), "10.235 V");
  Click(IDC_CONF_FUNCTION1);
  EXPECT_EQ(nonlive.Function[0], 0);
  EXPECT_EQ(Text(IDC_CONF_RANGE1), "1.0235 V");
  EXPECT_EQ(Button(IDC_CONF_STATE1)->FaceColor(), RGB(255, 255, 0));
  EXPECT_EQ(Button(IDC_CONF_STATE3)->FaceColor(), GetPanelColor(7));
  EXPECT_EQ(Button(IDC_CONF_FILTER3)->FaceColor(), GetPanelColor(7));
}

TEST_F(ConfigurePanelTest, FunctionButtonFailuresAndAlt) {
  // Each row: Alt held, the status SetFunction fails with, traffic, boxes,
  // the state shown and whether port 3 (differential) carries channel 1's colour.
  struct Case {
    const char* what;
    bool alt;
    int32_t status;
    Calls traffic;
    Calls boxes;
    int shown;
    bool port3Coloured;
  } cases[] = {
      // Alt: the instrument's function (differential) is shown, with its colours; nothing is sent.
      {"alt", true, 0, {"GetFunction(1)"}, {}, 1, true},
      // Refused: reported once, not read back; the button keeps the committed
      // state, the colours (applied only once accepted) stay single ended.
      {"refused", false, kIoError, {"SetFunction(1)"}, {kIoErrorBox}, 1, false},
      // Time-out: reported once, nothing more asked; the colours were not changed.
      {"time-out", false, kStatusTimeout, {"SetFunction(1)"}, {"Time Out !"}, 1, false},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.failures.clear();
    digitizer.CurrentChannel = 2;
    OpenQuiet();
    if (c.status) digitizer.Fail("SetFunction", c.status);
    if (c.alt) digitizer.Function[0] = 1;  // as the instrument answers
    ShowData();
    if (c.alt)
      AltClick(IDC_CONF_FUNCTION1);
    else
      Click(IDC_CONF_FUNCTION1);
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_EQ(desktop.BoxTexts(), c.boxes) << c.what;
    EXPECT_EQ(Button(IDC_CONF_FUNCTION1)->ShownState(), c.shown) << c.what;
    EXPECT_EQ(Button(IDC_CONF_STATE3)->FaceColor() == RGB(255, 255, 0), c.port3Coloured) << c.what;
    EXPECT_EQ(Button(IDC_CONF_STATE1)->FaceColor() == RGB(255, 255, 0), !c.port3Coloured) << c.what;
    EXPECT_FALSE(Invalidated()) << c.what;
    EXPECT_EQ(digitizer.CurrentChannel, 2) << c.what << ": put back on the failure path too";
    EXPECT_EQ(desktop.waitDepth, 0) << c.what;
  }
  digitizer.failures.clear();
}

// ---- range fields: Enter ------------------------------------------------------

TEST_F(ConfigurePanelTest, EnterSendsTheTypedRangeHeldWithinThePortsLimits) {
  // Each row: field, the channel's function, typed text, what is sent.
  struct Case {
    int field;
    int16_t function;
    const char* typed;
    const char* sent;
  } cases[] = {
      {IDC_CONF_RANGE1, 1, "500", "SetRange(102.35)"},  // differential top
      {IDC_CONF_RANGE1, 0, "500", "SetRange(1.0235)"},  // single-ended top
      {IDC_CONF_RANGE2, 0, "0.01", "SetRange(0.10235)"},  // bottom
      {IDC_CONF_RANGE2, 0, "200m", "SetRange(0.2)"},  // prefix read, not snapped to a range
      {IDC_CONF_RANGE1, 1, "50 V", "SetRange(50)"},
      {IDC_CONF_RANGE1, 0, "abc", "SetRange(0.10235)"},  // no number: 0, the smallest range
      {IDC_CONF_RANGE2, 1, "-20", "SetRange(0.10235)"},
      {IDC_CONF_RANGE2, 1, "1e999", "SetRange(102.35)"},  // overflowing text never reaches the instrument as inf
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    const int slot = c.field == IDC_CONF_RANGE1 ? 0 : 1;
    digitizer.Function[slot] = c.function;
    digitizer.CurrentChannel = static_cast<int16_t>(2 - slot);  // the other channel is current
    OpenQuiet();
    TypeAndEnter(c.field, c.typed);
    EXPECT_EQ(Traffic(), (Calls{c.sent, "GetRange(1)"})) << c.typed;
    EXPECT_EQ(Text(c.field), FormatEngineeringValue(digitizer.Range[slot], "V")) << "shows the range read back";
    EXPECT_EQ(digitizer.Range[1 - slot], 1.0235) << "the other channel's range was set";
    EXPECT_EQ(digitizer.CurrentChannel, 2 - slot);
    EXPECT_TRUE(desktop.boxes.empty());
  }
}

TEST_F(ConfigurePanelTest, OnlyAnAcceptedArrowReleaseDropsTheDataOnDisplay) {
  // Each row: how the range is sent, the failing setter (empty: none), data dropped.
  struct Case {
    const char* what;
    std::function<void(ConfigurePanelTest&)> send;
    const char* failing;
    bool invalidated;
  } cases[] = {
      {"arrow release", [](ConfigurePanelTest& t) { t.Scroll(IDC_CONF_RANGE2_SPIN, SB_ENDSCROLL); }, "", true},
      {"arrow release refused", [](ConfigurePanelTest& t) { t.Scroll(IDC_CONF_RANGE2_SPIN, SB_ENDSCROLL); },
       "SetRange", false},
      // A range typed with Enter leaves the data on display alone.
      {"Enter", [](ConfigurePanelTest& t) { t.TypeAndEnter(IDC_CONF_RANGE1, "0.5"); }, "", false},
      {"Enter refused", [](ConfigurePanelTest& t) { t.TypeAndEnter(IDC_CONF_RANGE1, "0.5"); }, "SetRange", false},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.failures.clear();
    OpenQuiet();
    if (*c.failing) digitizer.Fail(c.failing, kIoError);
    ShowData();
    c.send(*this);
    EXPECT_EQ(Invalidated(), c.invalidated) << c.what;
  }
  digitizer.failures.clear();
}

TEST_F(ConfigurePanelTest, EnterOutsideTheRangeFieldsAndEscapeDoNothing) {
  OpenQuiet();
  for (QWidget* focus : {static_cast<QWidget*>(Item<CReadout>(IDC_CONF_TITLE)),
                         static_cast<QWidget*>(Button(IDC_CONF_STATE1)), static_cast<QWidget*>(dialog)}) {
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_Return);
    QTest::keyClick(focus, Qt::Key_Escape);
  }
  EXPECT_EQ(Traffic(), Calls{});
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(Button(IDC_CONF_STATE1)->ShownState(), 1);
}

// ---- range fields: arrows ------------------------------------------------------

TEST_F(ConfigurePanelTest, RangeArrowsStepAlongTheRanges) {
  // Each row: arrows, the channel's function, the range shown, scroll code, shown after.
  struct Case {
    int arrows;
    int16_t function;
    double start;
    int code;
    const char* shown;
  } cases[] = {
      {IDC_CONF_RANGE1_SPIN, 0, 0.2047, SB_LINEUP, "511.75 mV"},
      {IDC_CONF_RANGE1_SPIN, 0, 1.0235, SB_LINEDOWN, "511.75 mV"},
      {IDC_CONF_RANGE1_SPIN, 0, 0.2047, SB_LINEDOWN, "102.35 mV"},
      {IDC_CONF_RANGE1_SPIN, 0, 0.51175, SB_LINEDOWN, "204.7 mV"},
      {IDC_CONF_RANGE1_SPIN, 0, 1.0235, SB_LINEUP, "1.0235 V"},    // single-ended top: stays
      {IDC_CONF_RANGE1_SPIN, 0, 1.02, SB_LINEUP, "1.0235 V"},      // a step past the top is held at it
      {IDC_CONF_RANGE1_SPIN, 1, 1.0235, SB_LINEUP, "2.047 V"},     // differential goes on
      {IDC_CONF_RANGE2_SPIN, 1, 51.175, SB_LINEUP, "102.35 V"},
      {IDC_CONF_RANGE2_SPIN, 1, 102.35, SB_LINEUP, "102.35 V"},    // differential top: stays
      {IDC_CONF_RANGE2_SPIN, 1, 10.235, SB_LINEDOWN, "5.1175 V"},
      {IDC_CONF_RANGE2_SPIN, 1, 2.047, SB_LINEDOWN, "1.0235 V"},
      {IDC_CONF_RANGE2_SPIN, 0, 0.10235, SB_LINEDOWN, "102.35 mV"},  // bottom: the threshold is 0.10236
      {IDC_CONF_RANGE2_SPIN, 0, 0.105, SB_LINEDOWN, "102.35 mV"},    // a step below the bottom is held at it
      // Only the line codes step.
      {IDC_CONF_RANGE1_SPIN, 0, 0.2047, SB_PAGEUP, "204.7 mV"},
      {IDC_CONF_RANGE1_SPIN, 0, 0.2047, SB_PAGEDOWN, "204.7 mV"},
      {IDC_CONF_RANGE1_SPIN, 0, 0.2047, SB_TOP, "204.7 mV"},
      {IDC_CONF_RANGE1_SPIN, 0, 0.2047, SB_BOTTOM, "204.7 mV"},
      {IDC_CONF_RANGE1_SPIN, 0, 0.2047, 4, "204.7 mV"},  // thumb
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    const int slot = c.arrows == IDC_CONF_RANGE1_SPIN ? 0 : 1;
    const int field = slot == 0 ? IDC_CONF_RANGE1 : IDC_CONF_RANGE2;
    digitizer.Function[slot] = c.function;
    digitizer.Range[slot] = c.start;
    digitizer.Function[1 - slot] = static_cast<int16_t>(1 - c.function);  // the other channel's port must not count
    digitizer.CurrentChannel = static_cast<int16_t>(2 - slot);
    OpenQuiet();
    Scroll(c.arrows, c.code);
    EXPECT_EQ(Text(field), c.shown) << c.start << " code " << c.code << " port " << c.function;
    EXPECT_EQ(Traffic(), Calls{}) << "a step sends nothing";
    EXPECT_EQ(digitizer.CurrentChannel, 2 - slot);
  }
}

TEST_F(ConfigurePanelTest, TypedTextOutsideTheLimitsIsHeldByTheArrows) {
  // Each row: typed (not entered), scroll code, shown after.
  struct Case {
    const char* typed;
    int code;
    const char* shown;
  } cases[] = {
      {"-3", SB_LINEUP, "102.35 mV"},
      {"-3", SB_LINEDOWN, "102.35 mV"},
      {"abc", SB_LINEUP, "102.35 mV"},  // no number: 0, held at the bottom
      {"500", SB_LINEUP, "1.0235 V"},
      {"1e300", SB_LINEDOWN, "1.0235 V"},
  };
  for (const Case& c : cases) {
    OpenQuiet();
    Edit(IDC_CONF_RANGE1)->setText(c.typed);
    Scroll(IDC_CONF_RANGE1_SPIN, c.code);
    EXPECT_EQ(Text(IDC_CONF_RANGE1), c.shown) << c.typed;
  }
}

TEST_F(ConfigurePanelTest, HeldArrowSendsOnceOnRelease) {
  // Each row: the channel's function, presses from the bottom, what the release sends.
  struct Case {
    int16_t function;
    int presses;
    const char* sent;
  } cases[] = {
      {1, 10, "SetRange(102.35)"},
      {0, 5, "SetRange(1.0235)"},  // at the top the release sends the top again
      {0, 0, "SetRange(0.10235)"},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.Function[1] = c.function;
    digitizer.Range[1] = 0.10235;
    OpenQuiet();
    ShowData();
    for (int i = 0; i < c.presses; ++i) Scroll(IDC_CONF_RANGE2_SPIN, SB_LINEUP);
    EXPECT_EQ(Traffic(), Calls{});
    Scroll(IDC_CONF_RANGE2_SPIN, SB_ENDSCROLL);
    EXPECT_EQ(Traffic(), (Calls{c.sent, "GetRange(1)"}));
    EXPECT_EQ(digitizer.Range[0], 1.0235) << "channel 1 untouched";
    EXPECT_TRUE(Invalidated());
    EXPECT_EQ(desktop.waitDepth, 0);
  }
}

TEST_F(ConfigurePanelTest, SendFailuresOfEnterAndTheArrowRelease) {
  // Each row: how channel 1's range is sent (Enter on "0.5", or the up arrow
  // from 204.7 mV and its release), what fails with which status, traffic,
  // boxes, the text shown after, and after one more up press (which steps
  // from what the field shows, with the scroll-busy flag clear again).
  // Enter reads back after a refusal; the release does not.
  struct Case {
    const char* what;
    bool arrow;
    const char* failing;
    int32_t status;
    Calls traffic;
    Calls boxes;
    const char* shown;
    const char* nextUp;
  } cases[] = {
      {"Enter refused: snaps back", false, "SetRange", kIoError, {"SetRange(0.5)", "GetRange(1)"}, {kIoErrorBox},
       "204.7 mV", "511.75 mV"},
      {"Enter timed out: the value sent, nothing asked", false, "SetRange", kStatusTimeout, {"SetRange(0.5)"},
       {"Time Out !"}, "500 mV", "511.75 mV"},
      {"Enter's read-back failed: the set still took", false, "GetRange", kIoError, {"SetRange(0.5)", "GetRange(1)"},
       {kIoErrorBox}, "500 mV", "511.75 mV"},
      {"release refused: one box, not read back", true, "SetRange", kIoError, {"SetRange(0.51175)"}, {kIoErrorBox},
       "511.75 mV", "1.0235 V"},
      {"release timed out", true, "SetRange", kStatusTimeout, {"SetRange(0.51175)"}, {"Time Out !"}, "511.75 mV",
       "1.0235 V"},
      {"release's read-back failed", true, "GetRange", kIoError, {"SetRange(0.51175)", "GetRange(1)"}, {kIoErrorBox},
       "511.75 mV", "1.0235 V"},
  };
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.failures.clear();
    digitizer.CurrentChannel = 2;
    digitizer.Range[0] = 0.2047;
    OpenQuiet();
    if (std::string(c.failing) == "GetRange")
      digitizer.FailQuery(c.failing, c.status);
    else
      digitizer.Fail(c.failing, c.status);
    if (c.arrow) {
      Scroll(IDC_CONF_RANGE1_SPIN, SB_LINEUP);
      Scroll(IDC_CONF_RANGE1_SPIN, SB_ENDSCROLL);
    } else {
      TypeAndEnter(IDC_CONF_RANGE1, "0.5");
    }
    digitizer.ClearFailures();
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_EQ(desktop.BoxTexts(), c.boxes) << c.what;
    EXPECT_EQ(Text(IDC_CONF_RANGE1), c.shown) << c.what;
    EXPECT_EQ(digitizer.CurrentChannel, 2) << c.what;
    EXPECT_EQ(desktop.waitDepth, 0) << c.what;
    Scroll(IDC_CONF_RANGE1_SPIN, SB_LINEUP);
    EXPECT_EQ(Text(IDC_CONF_RANGE1), c.nextUp) << c.what;
  }
}

// The test whose arrows the error box presses (onBox takes a plain function).
ConfigurePanelTest* g_pressing = nullptr;

TEST_F(ConfigurePanelTest, WhileAnErrorBoxIsUpOnlyTheReleaseGetsThrough) {
  digitizer.Range[0] = 0.2047;
  OpenQuiet();
  digitizer.Fail("SetRange", kIoError);
  g_pressing = this;
  desktop.onBox = [](CRecordingDesktop&) {
    ConfigurePanelTest& t = *g_pressing;
    t.desktop.onBox = nullptr;
    t.digitizer.failures.clear();
    t.Scroll(IDC_CONF_RANGE1_SPIN, SB_LINEUP);  // ignored: the first release is still being handled
    EXPECT_EQ(t.Text(IDC_CONF_RANGE1), "204.7 mV");
    t.Scroll(IDC_CONF_RANGE1_SPIN, SB_ENDSCROLL);  // gets through and sends
  };
  Scroll(IDC_CONF_RANGE1_SPIN, SB_ENDSCROLL);
  EXPECT_EQ(Traffic(), (Calls{"SetRange(0.2047)", "SetRange(0.2047)", "GetRange(1)"}));
  EXPECT_EQ(desktop.BoxTexts(), Calls{kIoErrorBox});
  // Afterwards the arrows step again.
  Scroll(IDC_CONF_RANGE1_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_CONF_RANGE1), "511.75 mV");
}

TEST_F(ConfigurePanelTest, WithAutomaticUpdateOnTheFirstPressOnlyStopsIt) {
  OpenQuiet();
  desktop.autoUpdate = true;
  Scroll(IDC_CONF_RANGE1_SPIN, SB_LINEDOWN);
  EXPECT_FALSE(desktop.autoUpdate);
  EXPECT_EQ(Text(IDC_CONF_RANGE1), "1.0235 V");
  EXPECT_EQ(Traffic(), Calls{});
  Scroll(IDC_CONF_RANGE1_SPIN, SB_LINEDOWN);
  EXPECT_EQ(Text(IDC_CONF_RANGE1), "511.75 mV");
}

// ---- range fields: focus -------------------------------------------------------

TEST_F(ConfigurePanelTest, LeavingARangeFieldDiscardsTypedText) {
  digitizer.Range[1] = 5.1175;
  OpenQuiet();
  // Each row: how the focus leaves the field, and where it goes (a click on
  // the background gives it to the title readout).
  const struct Way {
    const char* what;
    std::function<void()> leave;
    int focus;
  } ways[] = {
      {"background click", [&] { QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2)); }, IDC_CONF_TITLE},
      {"the other field", [&] { Edit(IDC_CONF_RANGE1)->setFocus(); }, IDC_CONF_RANGE1},
  };
  for (const Way& w : ways) {
    QLineEdit* edit = Edit(IDC_CONF_RANGE2);
    edit->setFocus();
    edit->setText("0.7");
    w.leave();
    EXPECT_EQ(edit->text(), "5.1175 V") << w.what;
    EXPECT_EQ(dialog->FocusedId(), w.focus) << w.what;
  }
  EXPECT_EQ(Traffic(), Calls{});
}

TEST_F(ConfigurePanelTest, AltOnEnteringARangeFieldReadsItsChannelBack) {
  // Each row: field, its cache slot.
  struct Case {
    int field;
    int slot;
  } cases[] = {{IDC_CONF_RANGE1, 0}, {IDC_CONF_RANGE2, 1}};
  for (const Case& c : cases) {
    digitizer.InitCache();
    digitizer.CurrentChannel = static_cast<int16_t>(2 - c.slot);
    OpenQuiet();
    digitizer.Range[c.slot] = 0.2047;  // as the instrument answers
    desktop.keys.insert(VK_MENU);
    Edit(c.field)->setFocus();
    desktop.keys.clear();
    EXPECT_EQ(Traffic(), Calls{"GetRange(1)"});
    EXPECT_EQ(Text(c.field), "204.7 mV");
    EXPECT_EQ(dialog->FocusedId(), IDC_CONF_TITLE);
    EXPECT_EQ(digitizer.CurrentChannel, 2 - c.slot);
    // Without Alt, entering asks nothing.
    digitizer.calls.clear();
    Edit(c.field)->setFocus();
    EXPECT_EQ(Traffic(), Calls{});
  }
  // A failed read-back is reported; the focus still leaves.
  OpenQuiet();
  digitizer.FailQuery("GetRange", kIoError);
  desktop.keys.insert(VK_MENU);
  desktop.onBox = LetGoOfAltAfterAFewBoxes;
  Edit(IDC_CONF_RANGE1)->setFocus();
  WaitForTheWindowBack();
  desktop.onBox = nullptr;
  desktop.keys.clear();
  digitizer.ClearFailures();
  EXPECT_EQ(desktop.BoxTexts(), Calls{kIoErrorBox});
  EXPECT_EQ(dialog->FocusedId(), IDC_CONF_TITLE);
}

// ---- double click ----------------------------------------------------------

TEST_F(ConfigurePanelTest, DoubleClickRunsTheClickOfTheButtonUnderThePoint) {
  // Each row: the button double-clicked and what its second click sends.
  const std::vector<std::pair<int, const char*>> cases = {
      {IDC_CONF_FUNCTION1, "SetFunction(1)"}, {IDC_CONF_FUNCTION2, "SetFunction(1)"},
      {IDC_CONF_STATE1, "SetInputState(1,0)"}, {IDC_CONF_STATE2, "SetInputState(2,0)"},
      {IDC_CONF_STATE3, "SetInputState(3,0)"}, {IDC_CONF_STATE4, "SetInputState(4,0)"},
      {IDC_CONF_FILTER1, "SetFilter(1,1)"},    {IDC_CONF_FILTER2, "SetFilter(2,1)"},
      {IDC_CONF_FILTER3, "SetFilter(3,1)"},    {IDC_CONF_FILTER4, "SetFilter(4,1)"},
      {IDC_CONF_IMPEDANCE1, "SetImpedance(1,1)"}, {IDC_CONF_IMPEDANCE2, "SetImpedance(2,1)"},
  };
  for (const auto& [id, sent] : cases) {
    digitizer.InitCache();
    OpenQuiet();
    CSfpButton* button = Button(id);
    const QPointF at(button->rect().center());
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(button, &dbl);
    QCoreApplication::processEvents();  // the button posts the double-click to the dialog
    EXPECT_EQ(Traffic(), Calls{sent}) << id;
  }
  // Elsewhere (background, frames, range fields) nothing runs.
  OpenQuiet();
  for (QPoint at : {QPoint(2, 2), dialog->ItemRect(IDC_CONF_PORT_FRAME).topLeft() + QPoint(3, 3),
                    dialog->ItemRect(IDC_CONF_RANGE1).center()})
    dialog->ForwardDoubleClick(MK_LBUTTON, at);
  EXPECT_EQ(Traffic(), Calls{});
}

TEST_F(ConfigurePanelTest, EachClickOfADoubleClickSendsTheNextState) {
  OpenQuiet();
  CSfpButton* button = Button(IDC_CONF_FILTER2);
  const QPointF at(button->rect().center());
  QTest::mouseClick(button, Qt::LeftButton, {}, at.toPoint());
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(button, &dbl);
  QCoreApplication::processEvents();
  EXPECT_EQ(Traffic(), (Calls{"SetFilter(2,1)", "SetFilter(2,0)"}));
  EXPECT_EQ(button->ShownState(), 0);
}

// ---- non-live ---------------------------------------------------------------

TEST_F(ConfigurePanelTest, NonLivePanelWorksOnTheSimulatedCache) {
  CNonLiveDigitizer nonlive;
  CScopedTheDigitizer useNonLive(&nonlive);
  Open();
  // Channel 2 differential, then its range up beyond the single-ended top.
  Click(IDC_CONF_FUNCTION2);
  EXPECT_EQ(nonlive.Function[1], 1);
  EXPECT_EQ(Button(IDC_CONF_STATE4)->FaceColor(), RGB(0, 255, 255));
  Scroll(IDC_CONF_RANGE2_SPIN, SB_LINEUP);
  EXPECT_EQ(Text(IDC_CONF_RANGE2), "2.047 V");
  Scroll(IDC_CONF_RANGE2_SPIN, SB_ENDSCROLL);
  EXPECT_GT(nonlive.Range[1], 1.0235);
  EXPECT_EQ(Text(IDC_CONF_RANGE2), FormatEngineeringValue(nonlive.Range[1], "V"));
  TypeAndEnter(IDC_CONF_RANGE1, "0.3");
  EXPECT_EQ(Text(IDC_CONF_RANGE1), FormatEngineeringValue(nonlive.Range[0], "V"));
  // The port toggles land in the cache, port by port.
  Click(IDC_CONF_STATE3);
  Click(IDC_CONF_FILTER4);
  Click(IDC_CONF_IMPEDANCE2);
  EXPECT_EQ(nonlive.InputState[2], 0);
  EXPECT_EQ(nonlive.Filter[3], 1);
  EXPECT_EQ(nonlive.Impedance[1], 1);
  EXPECT_EQ(nonlive.InputState[0] + nonlive.InputState[1] + nonlive.InputState[3], 3);
  EXPECT_EQ(nonlive.Filter[0] + nonlive.Filter[1] + nonlive.Filter[2], 0);
  EXPECT_EQ(nonlive.Impedance[0], 0);
  EXPECT_EQ(nonlive.CurrentChannel, 1);
  EXPECT_TRUE(desktop.boxes.empty());
  // Refresh shows what the panel sent.
  func.RefreshDialog();
  EXPECT_EQ(Button(IDC_CONF_STATE3)->ShownState(), 0);
  EXPECT_EQ(Button(IDC_CONF_FUNCTION2)->ShownState(), 1);
}

}  // namespace
