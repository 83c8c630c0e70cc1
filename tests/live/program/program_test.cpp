// The whole program against the simulated instrument: it finds the digitizer
// through VISA as a VXI instrument, opens the driver session, and every road
// from a panel to the instrument and back runs over a real socket.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <memory>

#include <QLineEdit>
#include <QTest>
#include <cstring>

#include "app/main_wnd.h"
#include "display/xy_display.h"
#include "panels/fixed_panel_dlg.h"
#include "panels/main_panel_dlg.h"
#include "resources/templates/103_main_panel.h"
#include "app/sfp_app.h"
#include "instrument/digitizer.h"
#include "platform/qt_desktop.h"
#include "resources/menu.h"
#include "support/live_support.h"
#include "support/ui_test_main.h"

namespace {

// The whole program on Qt's own font and palette.
const UiTestLookChoice kLook(UiTestLook::Plain);

struct Box {
  std::string text, caption;
};

// The simulator listed as VXI0::24::INSTR, the program started on it, and every
// message box recorded (and answered OK) instead of shown.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  main->activateWindow();
  points->setFocus();
  points->setText("2000");
  QTest::keyClick(points, Qt::Key_Return);

  CScpiConnection side(sim.Port());
  EXPECT_EQ(side.Query("SENS:SWE:POIN?"), "2000") << "the typed count must reach the instrument";
  EXPECT_EQ(Digitizer().TriggerPoints, 2000);
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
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
