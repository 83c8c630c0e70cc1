// The acquisition operations of the whole program on the simulated instrument:
// what the recording fakes cannot show. Recover reads the instrument's memory,
// a double-click on the display digitizes both channels, automatic update runs
// on timer 1, and a lost instrument ends automatic update after one report.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <memory>

#include "app/main_wnd.h"
#include "app/sfp_app.h"
#include "controls/sfp_button.h"
#include "display/xy_display.h"
#include "instrument/digitizer.h"
#include "panels/fixed_panel_dlg.h"
#include "platform/qt_desktop.h"
#include "resources/menu.h"
#include "support/live_support.h"
#include "support/ui_test_main.h"

namespace {

const UiTestLookChoice kLook(UiTestLook::Plain);

// The simulator as VXI0::24::INSTR, the program started on it, message boxes
// recorded and answered OK.
class AcquisitionLiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Running());
    table = std::make_unique<CResourceTable>(std::vector<std::string>{
        "VXI0::24::INSTR " + sim.Endpoint() + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
    CQtDesktop::s_boxHook = [this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return 1;
    };
  }
  // The instrument set up on another connection, then the program started.
  void Start(const std::string& setup) {
    {
      CScpiConnection side(sim.Port());
      side.Send(setup);
      ASSERT_EQ(side.Query("SYST:ERR?"), "0,\"No error\"") << setup;
    }
    app = std::make_unique<CSfpApp>("");
    ASSERT_TRUE(app->InitInstance());
    wnd = app->MainWnd();
    fixed = qobject_cast<CFixedPanelDlg*>(app->m_pFixedPanel->GetDialog());
    ASSERT_NE(fixed, nullptr);
    ASSERT_TRUE(boxes.empty()) << boxes[0];
  }
  void TearDown() override {
    if (wnd) {
      wnd->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    app.reset();
    CQtDesktop::s_boxHook = nullptr;
  }
  const CXyTrace& Trace(int n) const { return fixed->Display()->State().traces[n - 1]; }
  // Runs the event loop (timer 1 included) until done() or the limit.
  bool RunUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
      if (clock.elapsed() > limitMs) return false;
      QTest::qWait(20);
    }
    return true;
  }
  // A channel's readings read from the instrument's memory directly.
  std::vector<int16_t> Readings(CScpiConnection& side, int channel) {
    side.Send("FORM PACK");
    side.Send("FETC" + std::to_string(channel) + ":REC?");
    char header[2] = {};
    std::vector<int16_t> out;
    if (!side.ReadExactly(header, 2) || header[0] != '#') return out;
    std::string digits(static_cast<size_t>(header[1] - '0'), '0');
    if (!side.ReadExactly(digits.data(), digits.size())) return out;
    std::vector<unsigned char> bytes(static_cast<size_t>(std::stoi(digits)) + 1);  // with the line feed
    if (!side.ReadExactly(reinterpret_cast<char*>(bytes.data()), bytes.size())) return out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) out.push_back(static_cast<int16_t>((bytes[i] << 8) | bytes[i + 1]));
    return out;
  }
  void WaitIdle(CScpiConnection& side) {
    for (int i = 0; i < 500; ++i) {
      if ((std::atoi(side.Query("STAT:OPER:COND?").c_str()) & 0x341) == 0) return;
      QTest::qWait(10);
    }
    ADD_FAILURE() << "the instrument did not finish its acquisition";
  }

  CSimulatorProcess sim;
  std::unique_ptr<CResourceTable> table;
  std::unique_ptr<CSfpApp> app;
  CMainWnd* wnd = nullptr;
  CFixedPanelDlg* fixed = nullptr;
  std::vector<std::string> boxes;
};

}  // namespace

// Readings acquired before the program started are in the instrument's
// memory: Recover shows both channels as they are there.
TEST_F(AcquisitionLiveTest, RecoverShowsTheInstrumentsMemory) {
  Start("SENS:SWE:POIN 300;:TRIG:SOUR TIM;:TRIG:TIM1 1e-6");
  CScpiConnection side(sim.Port());
  side.Send("FORM PACK;:INIT");
  WaitIdle(side);
  fixed->OnRecover();
  ASSERT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_EQ(app->m_pDigitizer->ReadingCount, 300);
  EXPECT_EQ(fixed->Button(IDC_RECOVER)->ShownState(), 1) << "\"Recovered\"";
  for (int channel : {1, 2}) {
    const std::vector<int16_t> memory = Readings(side, channel);
    ASSERT_EQ(memory.size(), 300u) << channel;
    const CXyTrace& trace = Trace(channel);
    ASSERT_EQ(trace.count, 300) << channel;
    EXPECT_GT(trace.state, 0) << "trace " << channel << " shown";
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), trace.samples)) << "channel " << channel;
  }
  // Initiate leaves the recovered state.
  fixed->OnInitiate();
  EXPECT_EQ(fixed->Button(IDC_RECOVER)->ShownState(), 0);
  EXPECT_TRUE(boxes.empty());
}

// A double-click on the display, released with no key held: initiate, wait
// for the instrument, fetch both channels.
TEST_F(AcquisitionLiveTest, DoubleClickOnTheDisplayDigitizesBothChannels) {
  Start("SENS:SWE:POIN 400;:TRIG:SOUR TIM;:TRIG:TIM1 1e-6");
  CXyDisplay* display = fixed->Display();
  auto mouse = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF p(80, 80);
    QMouseEvent e(type, p, display->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(display, &e);
  };
  mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
  mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
  ASSERT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_EQ(app->m_pDigitizer->PendingChannels, 0) << "both channels fetched";
  CScpiConnection side(sim.Port());
  for (int channel : {1, 2}) {
    const CXyTrace& trace = Trace(channel);
    ASSERT_EQ(trace.count, 400) << channel;
    EXPECT_GT(trace.state, 0) << "trace " << channel << " shown";
    const std::vector<int16_t> memory = Readings(side, channel);
    ASSERT_EQ(memory.size(), 400u);
    EXPECT_TRUE(std::equal(memory.begin(), memory.end(), trace.samples)) << "channel " << channel;
  }
}

// Automatic update on timer 1 fetches both channels again and again. When the
// instrument is killed, the failing step is reported, automatic update goes
// off with its check mark, the Sync that follows may report once more, and
// then no more boxes come.
TEST_F(AcquisitionLiveTest, AutomaticUpdateRunsOnTheTimerAndStopsOnALostInstrument) {
  Start("SENS:SWE:POIN 200;:TRIG:SOUR TIM;:TRIG:TIM1 1e-6");
  wnd->OnAutoUpdate();
  ASSERT_EQ(app->m_bAutoUpdate, 1);
  ASSERT_TRUE(wnd->IsMenuItemChecked(ID_AUTO_UPDATE));
  ASSERT_TRUE(RunUntil([&] { return Trace(1).count == 200 && Trace(2).count == 200; }, 10000))
      << "automatic update fetched nothing";
  EXPECT_GT(Trace(1).state, 0);
  EXPECT_GT(Trace(2).state, 0);
  EXPECT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_EQ(app->m_bAutoUpdate, 1);

  sim.Kill();
  ASSERT_TRUE(RunUntil([&] { return app->m_bAutoUpdate == 0; }, 30000)) << "automatic update kept running";
  EXPECT_FALSE(wnd->IsMenuItemChecked(ID_AUTO_UPDATE));
  // Timer 1 keeps ticking (300 ms after a report): give it several ticks.
  QTest::qWait(1500);
  ASSERT_GE(boxes.size(), 1u) << "the failing step must be reported";
  EXPECT_LE(boxes.size(), 2u) << "one box for the step, at most one for the Sync after it; then none";
  for (const std::string& b : boxes) EXPECT_FALSE(b.empty());
}
