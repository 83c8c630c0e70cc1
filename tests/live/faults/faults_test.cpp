// The live fault suite: the whole program on a simulated instrument that is
// killed mid-fetch, stopped and continued, drops the connection or answers
// slower than the time-out, over a raw socket and over VXI-11. For each fault: the failure is reported within the
// I/O time-out plus a margin, with exactly one box for the operator's action,
// nothing hangs or crashes, and once the instrument is back (continued, or
// restarted on the same port) Sync and the next action work again, with every
// answer in its own place.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main_wnd.h"
#include "drop_proxy.h"
#include "app/sfp_app.h"
#include "display/xy_display.h"
#include "instrument/driver_digitizer.h"
#include "panels/fixed_panel_dlg.h"
#include "platform/qt_desktop.h"
#include "support/live_support.h"
#include "support/ui_test_main.h"

namespace {

const UiTestLookChoice kLook(UiTestLook::Plain);

constexpr int kTimeoutMs = 1000;  // the I/O time-out the suite runs with
constexpr int kMarginMs = 2000;   // what a report may take beyond it

// What one operator action gave: its duration and the boxes it raised.
struct Outcome {
  qint64 ms = 0;
  std::vector<std::string> boxes;
};

enum class Transport { RawSocket, Vxi11 };

class LiveFaults : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    if (!CSimulatorProcess::Available()) GTEST_SKIP() << "no simulator executable";
    CQtDesktop::s_boxHook = [this](const std::string& text, const std::string&, unsigned) {
      boxes.push_back(text);
      return 1;
    };
  }
  void TearDown() override {
    if (wnd) {
      wnd->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    app.reset();
    CQtDesktop::s_boxHook = nullptr;
  }

  bool Vxi11() const { return GetParam() == Transport::Vxi11; }
  // The simulator listed as VXI0::24::INSTR, the program started on it, and
  // the session's I/O time-out lowered so that each fault is quick to see.
  // Over VXI-11 the link goes through a proxy that can drop it.
  void Start() {
    std::vector<std::string> options;
    if (Vxi11()) options = {"--vxi11-port", "0"};
    sim = std::make_unique<CSimulatorProcess>(options);
    ASSERT_TRUE(sim->Running()) << "simulator did not start";
    ASSERT_NO_FATAL_FAILURE(MarkSettings());  // start-up's Sync loads them
    std::string endpoint = sim->Endpoint();
    if (Vxi11()) {
      proxy = std::make_unique<CDropProxy>(sim->Vxi11Port());
      endpoint = "vxi11://127.0.0.1:" + std::to_string(proxy->Port());
    }
    table = std::make_unique<CResourceTable>(std::vector<std::string>{
        "VXI0::24::INSTR " + endpoint + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
    app = std::make_unique<CSfpApp>("");
    ASSERT_TRUE(app->InitInstance());
    wnd = app->MainWnd();
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    auto* driven = dynamic_cast<CDriverDigitizer*>(app->m_pDigitizer);
    ASSERT_NE(driven, nullptr) << "the program did not open the simulator";
    ASSERT_NO_FATAL_FAILURE(SetTimeout(kTimeoutMs));
  }
  void SetTimeout(int ms) {
    auto* driven = dynamic_cast<CDriverDigitizer*>(app->m_pDigitizer);
    ASSERT_NE(driven, nullptr);
    ASSERT_EQ(driven->EntryPoints().timeOut(driven->Session, ms), 0);
  }
  // A new simulator on the same port, as when the instrument is switched on again.
  void Restart(std::vector<std::string> options = {}) {
    const int port = sim->Port();
    const int vxi11Port = sim->Vxi11Port();
    sim->Kill();
    sim.reset();
    options.insert(options.end(), {"--port", std::to_string(port)});
    if (Vxi11()) options.insert(options.end(), {"--vxi11-port", std::to_string(vxi11Port)});
    sim = std::make_unique<CSimulatorProcess>(options);
    ASSERT_TRUE(sim->Running()) << "simulator did not restart";
    ASSERT_EQ(sim->Port(), port);
    if (Vxi11()) {
      ASSERT_EQ(sim->Vxi11Port(), vxi11Port);
    }
    ASSERT_NO_FATAL_FAILURE(MarkSettings());  // the instrument as the cache has it
  }
  Outcome Act(const std::function<void()>& action) {
    boxes.clear();
    QElapsedTimer clock;
    clock.start();
    action();
    return {clock.elapsed(), boxes};
  }
  CFixedPanelDlg& Fixed() { return *qobject_cast<CFixedPanelDlg*>(app->m_pFixedPanel->GetDialog()); }
  CDigitizer& Digitizer() { return *app->m_pDigitizer; }

  // The failure of one action: one box, of the expected kind, in time.
  void ExpectOneReport(const Outcome& o, const std::string& text) {
    EXPECT_LT(o.ms, kTimeoutMs + kMarginMs) << "reported too late";
    ASSERT_EQ(o.boxes.size(), 1u) << "one box per action; first: " << (o.boxes.empty() ? "" : o.boxes[0]);
    EXPECT_NE(o.boxes[0].find(text), std::string::npos) << o.boxes[0];
    EXPECT_FALSE(Digitizer().IsBusy());
  }
  // Settings made on the side: a record of 777 readings, filters 0 and 1.
  void MarkSettings(const char* filters = "INP1:FILT 0;:INP2:FILT 1") {
    CScpiConnection side(sim->Port());
    side.Send(std::string(filters) + ";:SENS:SWE:POIN 777;:TRIG:SOUR TIM");
    ASSERT_EQ(side.Query("*OPC?"), "1");
  }
  // Back in working order: the next action, an acquisition fetched and
  // shown, has no box (a late answer read in its place gives a bad answer);
  // then Sync is silent and puts every answer into its own cache entry.
  void ExpectWorking() {
    ASSERT_NO_FATAL_FAILURE(ExpectFetchWorks());
    ASSERT_NO_FATAL_FAILURE(MarkSettings("INP1:FILT 1;:INP2:FILT 0"));
    Outcome sync = Act([&] { wnd->OnSync(); });
    ASSERT_TRUE(sync.boxes.empty()) << sync.boxes[0];
    EXPECT_EQ(Digitizer().Filter[0], 1);
    EXPECT_EQ(Digitizer().Filter[1], 0);
    EXPECT_EQ(Digitizer().TriggerPoints, 777);
  }
  void ExpectFetchWorks() {
    Outcome fetch = Act([&] {
      Fixed().OnInitiate();
      WaitIdle();
      Fixed().OnFetch1();
    });
    ASSERT_TRUE(fetch.boxes.empty()) << fetch.boxes[0];
    EXPECT_EQ(Fixed().Display()->State().traces[0].count, 777);
  }
  // Until the acquisition is over (bounded).
  void WaitIdle() {
    CScpiConnection side(sim->Port());
    for (int i = 0; i < 300; ++i) {
      if ((std::atoi(side.Query("STAT:OPER:COND?").c_str()) & 0x341) == 0) return;
      QTest::qWait(10);
    }
  }

  std::unique_ptr<CSimulatorProcess> sim;
  std::unique_ptr<CDropProxy> proxy;
  std::unique_ptr<CResourceTable> table;
  std::unique_ptr<CSfpApp> app;
  CMainWnd* wnd = nullptr;
  std::vector<std::string> boxes;
};

}  // namespace

// Fault caught: a fetch that hangs or crashes when the instrument dies under
// it, more than one box for it, or a session that stays dead after a restart.
TEST_P(LiveFaults, KilledMidFetch) {
  ASSERT_NO_FATAL_FAILURE(Start());
  Fixed().OnInitiate();
  WaitIdle();
  // Stopped first, so that the fetch is surely waiting for its answer when
  // the instrument dies.
  sim->Signal(SIGSTOP);
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sim->Kill();
  });
  Outcome fetch = Act([&] { Fixed().OnFetch1(); });
  killer.join();
  ExpectOneReport(fetch, "API failure: ");

  ASSERT_NO_FATAL_FAILURE(Restart());
  ExpectWorking();
}

// Fault caught: a stopped instrument that blocks the program past its time-out,
// or whose late answers, once it continues, land in the wrong cache entries.
TEST_P(LiveFaults, StoppedMidSessionThenContinued) {
  ASSERT_NO_FATAL_FAILURE(Start());
  sim->Signal(SIGSTOP);
  Outcome sync = Act([&] { wnd->OnSync(); });
  ExpectOneReport(sync, "Time Out !");
  sim->Signal(SIGCONT);
  ExpectWorking();
}

// Fault caught: a dropped connection reported late, twice or as success, or a
// session that cannot reach the instrument again. Over VXI-11 the link drops
// between a call and its reply; the driver must not send the call again.
TEST_P(LiveFaults, ConnectionDroppedAfterAFewMessages) {
  ASSERT_NO_FATAL_FAILURE(Start());
  if (Vxi11()) {
    proxy->DropAfter(3);
  } else {
    ASSERT_NO_FATAL_FAILURE(Restart({"--drop-after", "3"}));
  }
  Outcome sync = Act([&] { wnd->OnSync(); });
  ExpectOneReport(sync, "API failure: ");
  if (Vxi11()) proxy->DropAfter(0);
  ASSERT_NO_FATAL_FAILURE(Restart());
  ExpectWorking();
}

// Fault caught: an instrument slower than the time-out blocking the program,
// reported more than once, or leaving its late answers for later calls. The
// instrument stays slow: with a time-out above its delay the next action gets
// its own answers while the late ones are still on their way.
TEST_P(LiveFaults, AnswersSlowerThanTheTimeOut) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(Restart({"--latency", "1500"}));
  Outcome sync = Act([&] { wnd->OnSync(); });
  ExpectOneReport(sync, "Time Out !");
  ASSERT_NO_FATAL_FAILURE(SetTimeout(4000));
  ExpectFetchWorks();
}

INSTANTIATE_TEST_SUITE_P(Transports, LiveFaults, ::testing::Values(Transport::RawSocket, Transport::Vxi11),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                           return info.param == Transport::Vxi11 ? std::string("Vxi11") : std::string("RawSocket");
                         });
