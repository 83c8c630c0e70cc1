// The whole program against the simulated instrument: it finds the digitizer
// through VISA as a VXI instrument, opens the driver session, and every road
// from a panel to the instrument and back runs over a real socket.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <memory>

#include <QLineEdit>
#include <QTest>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "app/main_wnd.h"
#include "controls/value_format.h"
#include "display/xy_display.h"
#include "panels/fixed_panel_dlg.h"
#include "panels/main_panel_dlg.h"
#include "resources/templates/103_main_panel.h"
#include "resources/templates/114_trigger_panel.h"
#include "resources/templates/118_arm_panel.h"
#include "app/sfp_app.h"
#include "instrument/digitizer.h"
#include "platform/qt_desktop.h"
#include "platform/user_exception.h"
#include "resources/menu.h"
#include "support/live_support.h"
#include "support/ui_test_main.h"

namespace {

// The whole program on Qt's own font and palette.
const UiTestLookChoice kLook(UiTestLook::Plain);

// An answer read as a number in the instrument's own notation, whatever the
// test's locale (NaN when it is none).
double CLocaleNumber(std::string text) {
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  double value = std::nan("");
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

struct Box {
  std::string text, caption;
};

// The simulator listed as VXI0::24::INSTR, the program started on it, and every
// message box recorded (and answered OK) instead of shown.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same tests run a second time under a desktop locale with decimal
    // commas (made by the build, see CMakeLists.txt); there the locale must be
    // in force, or the run proves nothing.
    if (const char* locale = std::getenv("SFP_TEST_DECIMAL_COMMA_LOCALE")) {
      const lconv* numeric = std::localeconv();
      ASSERT_STREQ(numeric->decimal_point, ",")
          << "the locale " << locale << " is not in force (LOCPATH " << (std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "unset")
          << ")";
    }
    ASSERT_TRUE(sim.Running());
    table = std::make_unique<CResourceTable>(std::vector<std::string>{
        "VXI0::24::INSTR " + sim.Endpoint() + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
    CQtDesktop::s_boxHook = [this](const std::string& text, const std::string& caption, unsigned) {
      boxes.push_back({text, caption});
      return 1;
    };
  }
  void Start(const std::string& commandLine = "") {
    app = std::make_unique<CSfpApp>(commandLine);
    ASSERT_TRUE(app->InitInstance());
    wnd = app->MainWnd();
  }
  void TearDown() override {
    if (wnd) {
      wnd->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    app.reset();
    CQtDesktop::s_boxHook = nullptr;
  }
  CDigitizer& Digitizer() { return *app->m_pDigitizer; }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const Box& b : boxes) texts.push_back(b.text);
    return texts;
  }

  CSimulatorProcess sim;
  std::unique_ptr<CResourceTable> table;
  std::unique_ptr<CSfpApp> app;
  CMainWnd* wnd = nullptr;
  std::vector<Box> boxes;
};

}  // namespace

TEST_F(ProgramTest, StartUpFindsTheSimulatorAsAVxiInstrument) {
  Start();
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
  EXPECT_EQ(Digitizer().SessionOpen, 1);
  EXPECT_EQ(Digitizer().GetAddress(), "VXI0::24::INSTR");
  EXPECT_EQ(Digitizer().GetSlot(), 3);
  EXPECT_EQ(Digitizer().GetLogicalAddress(), 24);
  EXPECT_EQ(app->m_indicatorColor, QColor(0, 255, 0));
  EXPECT_EQ(Digitizer().IsModelB(0), 1);
}

TEST_F(ProgramTest, SyncLoadsTheCacheFromTheInstrument) {
  {
    CScpiConnection side(sim.Port());
    side.Send("SENS:SWE:POIN 777;:ARM:COUN 3;:TRIG:SOUR BUS");
    ASSERT_EQ(side.Query("SENS:SWE:POIN?"), "777");
  }
  Start();  // start-up runs Sync
  EXPECT_EQ(Digitizer().TriggerPoints, 777);
  EXPECT_EQ(Digitizer().ArmCount, 3);
  EXPECT_EQ(Digitizer().TriggerSource, 0);  // BUS

  CScpiConnection side(sim.Port());
  side.Send("SENS:SWE:POIN 1234");
  side.Query("*OPC?");
  wnd->OnSync();
  EXPECT_EQ(Digitizer().TriggerPoints, 1234);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ProgramTest, AMainPanelChangeReachesTheInstrument) {
  Start();
  auto* main = qobject_cast<CMainPanelDlg*>(app->m_pCurrentPanel->GetDialog());
  ASSERT_NE(main, nullptr);
  auto* points = main->GetItem<QLineEdit>(IDC_MAIN_TRIGGER_COUNT);
  ASSERT_NE(points, nullptr);
  wnd->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(wnd));
  points->setFocus();
  points->setText("2000");
  QTest::keyClick(points, Qt::Key_Return);

  CScpiConnection side(sim.Port());
  EXPECT_EQ(side.Query("SENS:SWE:POIN?"), "2000") << "the typed count must reach the instrument";
  EXPECT_EQ(Digitizer().TriggerPoints, 2000);
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
}

// The real numbers a panel sends travel as SCPI text: typed into the Trigger
// and Arm panels, they must reach the instrument as the same values (a
// decimal comma would be refused), and the fields show them as they always have.
TEST_F(ProgramTest, TimersAndArmDelayTypedIntoThePanelsReachTheInstrument) {
  struct Case {
    unsigned panel;
    int field;
    const char* typed;
    const char* query;  // asked on another connection
    double held;        // what the instrument holds afterwards
    const char* shown;  // what the field shows afterwards
  };
  const Case cases[] = {
      {ID_TRIGGER_PANEL, IDC_TRIG_TIMER1, "2.5e-6", "TRIG:TIM1?", 2.5e-6, "2.5 uS"},
      {ID_TRIGGER_PANEL, IDC_TRIG_TIMER2, "0.0015", "TRIG:TIM2?", 1.5e-3, "1.5 mS"},
      {ID_ARM_PANEL, IDC_ARM_DELAY, "1.25e-5", "ARM:DEL?", 1.25e-5, "12.5 uS"},
      // As the desktop writes it: "2,5u" where it writes a decimal comma
      // (read as 2 s before), "2.5u" elsewhere.
      {ID_TRIGGER_PANEL, IDC_TRIG_TIMER1, nullptr, "TRIG:TIM1?", 2.5e-6, "2.5 uS"},
  };
  const std::string desktopTyped = std::string("2") + DesktopDecimalSeparator() + "5u";
  Start();
  wnd->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(wnd));
  CScpiConnection side(sim.Port());
  for (const Case& c : cases) {
    const std::string typed = c.typed ? c.typed : desktopTyped;
    SCOPED_TRACE(typed);
    wnd->OnPanel(c.panel);
    CDialog* panel = app->m_pCurrentPanel->GetDialog();
    ASSERT_NE(panel, nullptr);
    auto* field = panel->GetItem<QLineEdit>(c.field);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    field->setText(QString::fromStdString(typed));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
    boxes.clear();
    const std::string answer = side.Query(c.query);
    EXPECT_NEAR(CLocaleNumber(answer), c.held, c.held * 1e-9) << answer;
    EXPECT_EQ(field->text().toStdString(), c.shown);
  }
  EXPECT_EQ(side.Query("SYST:ERR?"), "0,\"No error\"");
}

TEST_F(ProgramTest, Fetch1ShowsTheInstrumentsWaveform) {
  {
    CScpiConnection side(sim.Port());
    side.Send("SENS:SWE:POIN 500;:TRIG:SOUR TIM;:TRIG:TIM1 1e-6");
    side.Query("*OPC?");
  }
  Start();
  auto* fixed = qobject_cast<CFixedPanelDlg*>(app->m_pFixedPanel->GetDialog());
  ASSERT_NE(fixed, nullptr);
  fixed->OnInitiate();
  // Wait (bounded) until the acquisition is over: no measuring bits left.
  CScpiConnection side(sim.Port());
  for (int i = 0; i < 200; ++i) {
    const int condition = std::atoi(side.Query("STAT:OPER:COND?").c_str());
    if ((condition & 0x341) == 0) break;  // calibrating, waiting, partitioning, taking readings
    QTest::qWait(10);
  }
  fixed->OnFetch1();
  ASSERT_TRUE(boxes.empty()) << boxes[0].text;

  const CXyTrace& trace = fixed->Display()->State().traces[0];
  ASSERT_EQ(trace.count, 500);
  ASSERT_GT(trace.state, 0) << "trace 1 must be shown";

  // The same readings, fetched from the instrument directly.
  side.Send("FORM PACK");
  side.Send("FETC1?");
  char header[2];
  ASSERT_TRUE(side.ReadExactly(header, 2));
  ASSERT_EQ(header[0], '#');
  std::string digits(static_cast<size_t>(header[1] - '0'), '0');
  ASSERT_TRUE(side.ReadExactly(digits.data(), digits.size()));
  ASSERT_EQ(std::stoi(digits), 1000);
  std::vector<unsigned char> bytes(1001);
  ASSERT_TRUE(side.ReadExactly(reinterpret_cast<char*>(bytes.data()), bytes.size()));
  for (int i = 0; i < 500; ++i) {
    const int16_t reading = static_cast<int16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    ASSERT_EQ(trace.samples[i], reading) << "reading " << i;
  }
}

// Every setting the instrument holds comes back into its cache entry through
// Sync: the instrument's answer forms (mnemonics, quoted feeds, "VOLT4",
// numbers) against the program's answer rules.
TEST_F(ProgramTest, SyncReadsEverySettingBackIntoItsCacheEntry) {
  struct Case {
    const char* command;  // sent to the instrument on another connection
    std::function<double(const CDigitizer&)> entry;
    double expected;
  };
  const Case cases[] = {
      {"TRIG:SOUR TTLT3", [](const CDigitizer& d) { return d.TriggerSource; }, 12},
      {"ARM:SOUR1 BUS", [](const CDigitizer& d) { return d.ArmSource[0]; }, 0},
      {"ARM:SOUR2 EXT1", [](const CDigitizer& d) { return d.ArmSource[1]; }, 11},
      {"ARM:SLOP1 NEG", [](const CDigitizer& d) { return d.ArmSlope[0]; }, 1},
      {"ARM:SLOP2 EITH", [](const CDigitizer& d) { return d.ArmSlope[1]; }, 2},
      {"ROSC:SOUR CLK10", [](const CDigitizer& d) { return d.RefOscSource; }, 0},
      {"ROSC:EXT:FREQ 10e6", [](const CDigitizer& d) { return d.RefOscFrequency; }, 10e6},
      {"OUTP:ECLT0:FEED \"ROSC\"", [](const CDigitizer& d) { return d.EclFeed[0]; }, 1},
      {"OUTP:ECLT1:FEED \"TRIG\"", [](const CDigitizer& d) { return d.EclFeed[1]; }, 2},
      {"OUTP:EXT:FEED \"SWE:OFFS:POIN\"", [](const CDigitizer& d) { return d.ExtFeed; }, 3},
      {"OUTP:TTLT0:FEED \"READ\"", [](const CDigitizer& d) { return d.TtlFeed; }, 1},
      {"VINS:VME:FEED \"CONV:BOTH32\"", [](const CDigitizer& d) { return d.VmeFeed; }, 7},
      {"VINS:LBUS:FEED \"MEM:CHAN2\"", [](const CDigitizer& d) { return d.LbusFeed; }, 1},
      {"VINS:LBUS:MODE GEN", [](const CDigitizer& d) { return d.LbusMode; }, 2},
      {"VINS:VME GEN", [](const CDigitizer& d) { return d.VmeMode; }, 1},
      {"SENS2:FUNC \"VOLT4\"", [](const CDigitizer& d) { return d.Function[1]; }, 1},
      {"SENS1:FUNC \"VOLT3\"", [](const CDigitizer& d) { return d.Function[0]; }, 1},
      {"SENS1:VOLT:RANG 5", [](const CDigitizer& d) { return d.Range[0]; }, 5.1175},  // differential
      {"SENS:SWE:POIN 300", [](const CDigitizer& d) { return d.TriggerPoints; }, 300},
      {"SENS:SWE:OFFS:POIN -20", [](const CDigitizer& d) { return d.PreArmPoints; }, 20},
      {"ARM:COUN 4", [](const CDigitizer& d) { return d.ArmCount; }, 4},
      {"INP3 OFF", [](const CDigitizer& d) { return d.InputState[2]; }, 0},
      {"INP2:FILT ON", [](const CDigitizer& d) { return d.Filter[1]; }, 1},
      {"INP2:IMP 75", [](const CDigitizer& d) { return d.Impedance[1]; }, 1},
      {"OUTP:TTLT5 ON", [](const CDigitizer& d) { return d.TtlOutputState[5]; }, 1},
      {"OUTP:ECLT1 ON", [](const CDigitizer& d) { return d.EclOutputState[1]; }, 1},
      {"STAT:OPC:INIT OFF", [](const CDigitizer& d) { return d.OpcInitiate; }, 0},
      {"MEM:BATT ON", [](const CDigitizer& d) { return d.BatteryState; }, 1},
  };
  Start();
  CScpiConnection side(sim.Port());
  for (const Case& c : cases) {
    side.Send(c.command);
    ASSERT_EQ(side.Query("SYST:ERR?"), "0,\"No error\"") << "the instrument refused " << c.command;
  }
  wnd->OnSync();
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.entry(Digitizer()), c.expected) << c.command;
  EXPECT_DOUBLE_EQ(Digitizer().ReferencePeriod, 1e-07) << "CLK10 gives a 100 ns reference period";
}

// Every setting the program sends reaches the instrument in a form it takes:
// the command texts against the instrument's parser, seen on another connection.
TEST_F(ProgramTest, EverySettingTheProgramSendsReachesTheInstrument) {
  struct Case {
    const char* what;
    std::function<void(CDigitizer&)> set;
    const char* query;   // asked on another connection
    const char* answer;  // what the instrument holds afterwards
  };
  const Case cases[] = {
      {"trigger source TTL 3", [](CDigitizer& d) { d.SetTriggerSource(12); }, "TRIG:SOUR?", "TTLT3"},
      {"arm source 2 EXT1", [](CDigitizer& d) { d.SetArmSource(2, 11); }, "ARM:SOUR2?", "EXT1"},
      {"arm slope 1 either", [](CDigitizer& d) { d.SetArmSlope(1, 2); }, "ARM:SLOP1?", "EITH"},
      {"ECL feed 0 ROSC", [](CDigitizer& d) { d.SetEclFeed(0, 1); }, "OUTP:ECLT0:FEED?", "\"ROSC\""},
      {"external feed", [](CDigitizer& d) { d.SetExtFeed(3); }, "OUTP:EXT:FEED?", "\"SWE:OFFS:POIN\""},
      {"TTL feed READ", [](CDigitizer& d) { d.SetTtlFeed(1); }, "OUTP:TTLT0:FEED?", "\"READ\""},
      {"VME feed", [](CDigitizer& d) { d.SetVmeFeed(7); }, "VINS:VME:FEED?", "\"CONV:BOTH32\""},
      {"local bus feed", [](CDigitizer& d) { d.SetLbusFeed(1); }, "VINS:LBUS:FEED?", "\"MEM:CHAN2\""},
      {"local bus mode", [](CDigitizer& d) { d.SetLbusMode(4); }, "VINS:LBUS?", "PIP"},
      {"VME mode", [](CDigitizer& d) { d.SetVmeMode(1); }, "VINS:VME?", "GEN"},
      {"trigger points", [](CDigitizer& d) { d.SetTriggerPoints(4096); }, "SENS:SWE:POIN?", "4096"},
      {"pre-arm points", [](CDigitizer& d) { d.SetPreArmPoints(100); }, "SENS:SWE:OFFS:POIN?", "-100"},
      {"arm count", [](CDigitizer& d) { d.SetArmCount(8); }, "ARM:COUN?", "8"},
      {"input 4 off", [](CDigitizer& d) { d.SetInputState(4, 0); }, "INP4?", "0"},
      {"filter 1 on", [](CDigitizer& d) { d.SetFilter(1, 1); }, "INP1:FILT?", "1"},
      {"TTL output 7", [](CDigitizer& d) { d.SetTtlOutputState(7, 1); }, "OUTP:TTLT7?", "1"},
      {"external output", [](CDigitizer& d) { d.SetExtOutputState(1); }, "OUTP:EXT?", "1"},
      {"operation complete", [](CDigitizer& d) { d.SetOpcInitiate(0); }, "STAT:OPC:INIT?", "0"},
      {"battery", [](CDigitizer& d) { d.SetBatteryState(1); }, "MEM:BATT?", "1"},
      {"channel 2 differential",
       [](CDigitizer& d) {
         d.CurrentChannel = 2;
         d.SetFunction(1);
         d.CurrentChannel = 1;
       },
       "SENS2:FUNC?", "\"VOLT4\""},
  };
  Start();
  CScpiConnection side(sim.Port());
  for (const Case& c : cases) {
    try {
      c.set(Digitizer());
    } catch (const CUserException&) {
      ADD_FAILURE() << c.what << ": refused with status " << std::hex << Digitizer().GetLastStatus();
      continue;
    }
    EXPECT_EQ(side.Query(c.query), c.answer) << c.what;
  }
  EXPECT_EQ(side.Query("SYST:ERR?"), "0,\"No error\"");
}

TEST_F(ProgramTest, InstrumentErrorsReachTheOperatorInQueueOrder) {
  Start();
  ASSERT_TRUE(boxes.empty());
  {
    // Two errors in the instrument's queue, made on another connection.
    CScpiConnection side(sim.Port());
    side.Send("BOGUS:HEADER");
    side.Send("SENS:SWE:POIN banana");
    side.Query("*OPC?");
  }
  wnd->OnSync();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text.rfind("Instrument reports error: -113 ", 0), 0u) << boxes[0].text;
  EXPECT_EQ(boxes[1].text.rfind("Instrument reports error: -1", 0), 0u) << boxes[1].text;
  EXPECT_EQ(boxes[0].caption, "ZT Q3071 Soft Front Panel");
  EXPECT_EQ(wnd->Timer1().interval(), 300);

  // The queue is empty now: the next Sync is silent.
  boxes.clear();
  wnd->OnSync();
  EXPECT_TRUE(boxes.empty());
}

// The instrument restarts (killed, then started again on the same port with
// its power-on settings): the driver opens the session again on the next call,
// the program reads the instrument's settings back, and Initiate and Fetch work
// with no box, the panels showing what the instrument holds.
TEST_F(ProgramTest, AnInstrumentThatRestartedIsReadBackAndInitiateAndFetchWork) {
  {
    CScpiConnection side(sim.Port());
    side.Send("SENS:SWE:POIN 1000;:TRIG:SOUR TIM;:TRIG:TIM1 1e-6");
    side.Query("*OPC?");
  }
  Start();
  ASSERT_TRUE(boxes.empty()) << boxes[0].text;
  auto* main = qobject_cast<CMainPanelDlg*>(app->m_pCurrentPanel->GetDialog());
  ASSERT_NE(main, nullptr);
  auto* points = main->GetItem<QLineEdit>(IDC_MAIN_TRIGGER_COUNT);
  ASSERT_NE(points, nullptr);
  ASSERT_EQ(points->text().toStdString(), "1 kPoints");

  const int port = sim.Port();
  sim.Kill();
  CSimulatorProcess restarted({"--port", std::to_string(port)});
  ASSERT_TRUE(restarted.Running());
  ASSERT_EQ(restarted.Port(), port);

  auto* fixed = qobject_cast<CFixedPanelDlg*>(app->m_pFixedPanel->GetDialog());
  ASSERT_NE(fixed, nullptr);
  fixed->OnInitiate();
  // The program reads the instrument back on its own, within a few timer ticks.
  for (int i = 0; i < 100 && points->text().toStdString() != "1 Points"; ++i) QTest::qWait(20);
  EXPECT_EQ(points->text().toStdString(), "1 Points");
  EXPECT_EQ(Digitizer().TriggerPoints, 1);
  fixed->OnFetch1();
  EXPECT_TRUE(boxes.empty()) << boxes[0].text;
  EXPECT_GT(fixed->Display()->State().traces[0].state, 0) << "trace 1 must be shown";
}

TEST_F(ProgramTest, KilledInstrumentIsReportedWithinTheTimeOutAndThePanelKeepsWorking) {
  Start();
  ASSERT_TRUE(boxes.empty());
  sim.Kill();

  QElapsedTimer clock;
  clock.start();
  wnd->OnSync();
  EXPECT_LT(clock.elapsed(), 13000) << "must end within the 12 s I/O time-out";
  ASSERT_FALSE(boxes.empty()) << "a lost instrument must be reported";
  EXPECT_EQ(boxes[0].text.rfind("API failure: ", 0), 0u) << boxes[0].text;
  EXPECT_FALSE(Digitizer().IsBusy());

  // Still operable: other commands report again, nothing crashes or hangs.
  boxes.clear();
  wnd->OnSelfTest();
  EXPECT_FALSE(boxes.empty());
  wnd->OnPanel(ID_STATUS_PANEL);
  wnd->OnPanel(ID_MAIN_PANEL);
  EXPECT_NE(app->m_pCurrentPanel->GetDialog(), nullptr);
}
