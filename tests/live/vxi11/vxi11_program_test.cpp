// The whole program on the simulator over VXI-11: the resource table lists the
// VXI-11 endpoint as VXI0::24::INSTR, the program's VXI search finds it with
// its slot and logical address, and the driver's traffic (settings, Sync, a
// binary fetch) runs over the core channel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "app/main_wnd.h"
#include "app/sfp_app.h"
#include "display/xy_display.h"
#include "instrument/digitizer.h"
#include "panels/fixed_panel_dlg.h"
#include "platform/qt_desktop.h"
#include "support/live_support.h"
#include "support/ui_test_main.h"

namespace {

const UiTestLookChoice kLook(UiTestLook::Plain);

class Vxi11ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Running()) << sim.StartLine();
    ASSERT_NE(sim.Vxi11Port(), 0) << sim.StartLine();
    // Only the VXI-11 endpoint is listed: the raw socket is not how the program gets there.
    table = std::make_unique<CResourceTable>(std::vector<std::string>{
        "VXI0::24::INSTR vxi11://127.0.0.1:" + std::to_string(sim.Vxi11Port()) +
        "/inst0 intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
    CQtDesktop::s_boxHook = [this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return 1;
    };
    app = std::make_unique<CSfpApp>("");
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

  CSimulatorProcess sim{{"--vxi11-port", "0"}};
  std::unique_ptr<CResourceTable> table;
  std::unique_ptr<CSfpApp> app;
  CMainWnd* wnd = nullptr;
  std::vector<std::string> boxes;
};

}  // namespace

TEST_F(Vxi11ProgramTest, FoundAsAVxiInstrumentAndOperatedOverVxi11) {
  ASSERT_TRUE(boxes.empty()) << boxes[0];
  EXPECT_EQ(Digitizer().SessionOpen, 1);
  EXPECT_EQ(Digitizer().GetAddress(), "VXI0::24::INSTR");
  EXPECT_EQ(Digitizer().GetSlot(), 3);
  EXPECT_EQ(Digitizer().GetLogicalAddress(), 24);
  EXPECT_EQ(app->m_indicatorColor, QColor(0, 255, 0));

  // A setting from the program reaches the instrument (seen over the raw socket).
  CScpiConnection side(sim.Port());
  side.Send("SENS:SWE:POIN 700;:TRIG:SOUR TIM;:TRIG:TIM1 1e-6");
  ASSERT_EQ(side.Query("*OPC?"), "1");
  wnd->OnSync();
  EXPECT_EQ(Digitizer().TriggerPoints, 700) << "Sync reads the settings over VXI-11";

  // An acquisition and a binary fetch of its readings.
  auto* fixed = qobject_cast<CFixedPanelDlg*>(app->m_pFixedPanel->GetDialog());
  ASSERT_NE(fixed, nullptr);
  fixed->OnInitiate();
  for (int i = 0; i < 200; ++i) {
    if ((std::atoi(side.Query("STAT:OPER:COND?").c_str()) & 0x341) == 0) break;
    QTest::qWait(10);
  }
  fixed->OnFetch1();
  ASSERT_TRUE(boxes.empty()) << boxes[0];
  const CXyTrace& trace = fixed->Display()->State().traces[0];
  ASSERT_EQ(trace.count, 700);
  side.Send("FORM ASC");
  const std::string first = side.Query("DIAG:FETC1? 0,1");
  EXPECT_EQ(trace.samples[0], std::atoi(first.c_str())) << "the fetched readings are the instrument's";
}
