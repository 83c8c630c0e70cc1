// The application shell on real widgets (offscreen): start-up, the main window
// and its menu, panel switching and placement, timer 1, the System commands.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <algorithm>

#include "app/about_dlg.h"
#include "app/help_window.h"
#include "app/main_wnd.h"
#include "app/sfp_app.h"
#include "instrument/digitizer.h"
#include "instrument/the_digitizer.h"
#include "panels/framework/panel_host.h"
#include "panels/fixed_panel_dlg.h"
#include "panels/panel_objects.h"
#include "platform/dialog.h"
#include "platform/recording_desktop.h"
#include "resources/menu.h"
#include "platform/qt_desktop.h"
#include "resources/strings.h"
#include "support/scripted_digitizer.h"
#include "support/ui_test_main.h"

namespace {

// The application on Qt's own font and palette.
const UiTestLookChoice kLook(UiTestLook::Plain);

// A running application on the non-live digitizer: "/a" names a port where
// nothing listens, so no instrument is searched for and the refused driver
// session gives the non-live digitizer without a message.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = std::make_unique<CSfpApp>("/a TCPIP0::127.0.0.1::1::SOCKET");
    ASSERT_TRUE(app->InitInstance());
    wnd = app->MainWnd();
  }
  void TearDown() override {
    if (wnd) {
      wnd->close();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    app.reset();
  }
  // Replaces the Qt services (installed by the window) for the rest of the test.
  CRecordingDesktop& Record() {
    SetDesktop(&recording);
    return recording;
  }
  // Puts a scripted digitizer in the place of the application's one.
  CScriptedDigitizer& Script() {
    delete app->m_pDigitizer;
    auto* scripted = new CScriptedDigitizer();
    app->m_pDigitizer = scripted;
    SetTheDigitizer(scripted);
    return *scripted;
  }

  std::unique_ptr<CSfpApp> app;
  CMainWnd* wnd = nullptr;
  CRecordingDesktop recording;
};

std::vector<int> CheckedPanelCommands(CMainWnd* wnd) {
  std::vector<int> checked;
  for (int c : {ID_MAIN_PANEL, ID_CONFIGURE_PANEL, ID_ARM_PANEL, ID_TRIGGER_PANEL, ID_OUTPUT_PANEL,
                ID_VINSTRUMENT_PANEL, ID_STATUS_PANEL})
    if (wnd->IsMenuItemChecked(c)) checked.push_back(c);
  return checked;
}

}  // namespace

TEST(MainWindow, IsCentredByIntegerDivisionWithTitleAndFullMenu) {
  CMainWnd* wnd = new CMainWnd();
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  QRect r = wnd->WindowRect();
  EXPECT_EQ(r.size(), QSize(640, 404));
  EXPECT_EQ(r.topLeft(), QPoint((screen.width() - 640) / 2, (screen.height() - 404) / 2));
  EXPECT_EQ(wnd->windowTitle().toStdString(), "ZT Q3071 Digitizer");
  EXPECT_FALSE(wnd->windowFlags() & Qt::WindowMaximizeButtonHint);

  // Menu 102 in order, with access keys and separators.
  std::vector<std::string> texts;
  for (QAction* popup : wnd->menuBar()->actions()) {
    texts.push_back(popup->text().toStdString());
    for (QAction* item : popup->menu()->actions())
      texts.push_back(item->isSeparator() ? "-" : item->text().toStdString());
  }
  const std::vector<std::string> expected = {
      "&System", "&Auto Update", "&Reset", "&Sync", "Self &Test", "-", "&Exit",
      "&Panels", "&Main Panel", "&Configure Panel", "&Arm Panel", "&Trigger Panel", "&Output Panel",
      "&Vinstrument Panel", "&Status Panel",
      "&Help", "&Help Contents", "-", "&About..."};
  EXPECT_EQ(texts, expected);
  delete wnd;
}

TEST_F(AppTest, StartUpBuildsEightPanelsInOrderAndShowsTheMainPanel) {
  ASSERT_NE(app->m_pDigitizer, nullptr);
  std::vector<std::string> names;
  for (CPanel* p : app->m_panels) names.push_back(p->GetName());
  EXPECT_EQ(names, (std::vector<std::string>{"FIXED PANEL", "Main Panel", "Trigger Panel", "Arm Panel",
                                             "Output Trigger Panel", "Configure Panel",
                                             "Virtual Instrument Panel", "Status Panel"}));
  EXPECT_EQ(app->m_pFixedPanel, app->m_panels[0]);
  EXPECT_EQ(app->m_pCurrentPanel, app->m_panels[1]);
  EXPECT_NE(app->m_pFixedPanel->GetDialog(), nullptr);
  EXPECT_NE(app->m_pCurrentPanel->GetDialog(), nullptr);
  EXPECT_EQ(CheckedPanelCommands(wnd), std::vector<int>{ID_MAIN_PANEL});
  EXPECT_FALSE(wnd->IsMenuItemChecked(ID_AUTO_UPDATE));
  EXPECT_TRUE(wnd->Timer1().isActive());
  EXPECT_EQ(wnd->Timer1().interval(), 200);
  EXPECT_EQ(app->m_indicatorColor, QColor(64, 64, 64));  // non-live
  EXPECT_EQ(AppTitle(), "ZT Q3071 Soft Front Panel") << "the caption of the program's message boxes";
}

TEST_F(AppTest, PanelsCommandMovesTheCheckMarkAndRebuildsTheShownPanel) {
  struct Case {
    int command;
    const char* name;
  };
  const Case cases[] = {{ID_CONFIGURE_PANEL, "Configure Panel"}, {ID_ARM_PANEL, "Arm Panel"},
                        {ID_TRIGGER_PANEL, "Trigger Panel"},     {ID_OUTPUT_PANEL, "Output Trigger Panel"},
                        {ID_VINSTRUMENT_PANEL, "Virtual Instrument Panel"},
                        {ID_STATUS_PANEL, "Status Panel"},       {ID_MAIN_PANEL, "Main Panel"}};
  for (const Case& c : cases) {
    CPanel* before = app->m_pCurrentPanel;
    wnd->OnPanel(c.command);
    EXPECT_EQ(app->m_pCurrentPanel->GetName(), c.name);
    EXPECT_EQ(CheckedPanelCommands(wnd), std::vector<int>{c.command}) << c.name;
    if (before != app->m_pCurrentPanel) {
      EXPECT_EQ(before->GetDialog(), nullptr) << "old dialog left open";
    }
  }
  // The shown panel again: a new dialog replaces the old one.
  QPointer<CDialog> old = app->m_pCurrentPanel->GetDialog();
  wnd->OnPanel(ID_MAIN_PANEL);
  EXPECT_TRUE(old.isNull());
  EXPECT_NE(app->m_pCurrentPanel->GetDialog(), nullptr);
  EXPECT_EQ(CheckedPanelCommands(wnd), std::vector<int>{ID_MAIN_PANEL});
}

TEST_F(AppTest, FirstSwitchablePanelWidensTheWindowOnceSymmetrically) {
  // Start-up placed the Main panel: the window grew by twice the half of (D + 2).
  CDialog* fixed = app->m_pFixedPanel->GetDialog();
  CDialog* main = app->m_pCurrentPanel->GetDialog();
  const QRect F = fixed->geometry(), D = main->geometry();
  EXPECT_EQ(D.topLeft(), QPoint(F.width() + 2, 0));
  EXPECT_EQ(D.height(), F.height());
  EXPECT_EQ(app->m_panelPos.x, F.width() + 2);
  // The window kept its centre: its left edge moved out by the half.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(wnd->WindowRect().left(), (screen.width() - 640) / 2 + (-D.width() - 2) / 2);

  // Later panels never resize the window.
  const QRect before = wnd->WindowRect();
  for (int c : {ID_STATUS_PANEL, ID_ARM_PANEL, ID_MAIN_PANEL}) {
    wnd->OnPanel(c);
    EXPECT_EQ(wnd->WindowRect(), before);
    EXPECT_EQ(app->m_pCurrentPanel->GetDialog()->geometry().topLeft(), QPoint(F.width() + 2, 0));
  }
}

TEST(PlacePanelArithmetic, HalvesRoundTowardZeroOnBothSides) {
  // An odd dialog width: (D + 2) / 2 rounds toward zero, and so does its negative.
  struct Host : CPanelHost {
    QRect rect{100, 50, 300, 200};
    QWidget parent;
    QWidget* MainWindow() override { return &parent; }
    QRect MainWindowRect() override { return rect; }
    void SetMainWindowRect(const QRect& r) override { rect = r; }
    QSize MainWindowClientSize() override { return rect.size() - QSize(0, 20); }
    void CheckPanelCommand(int) override {}
    void RunSyncCommand() override {}
  } host;
  CPanelHost* previous = PanelHost();
  SetPanelHost(&host);
  struct Fixed : CPanel {
    Fixed() : CPanel("FIXED PANEL", 1) {}
    void Open(CDialog* d) { m_pDialog = d; }
  } fixed;
  static constexpr DlgTemplate kFixed{1, "", 100, 100, true, {}};
  static constexpr DlgTemplate kPanel{2, "", 99, 60, true, {}};  // 148.5 -> 149 pixels: (149 + 2) / 2 is a half
  CDialog fixedDlg(kFixed, &host.parent), panelDlg(kPanel, &host.parent);
  fixed.Open(&fixedDlg);
  host.m_panels = {&fixed};

  PlacePanel(&panelDlg);
  const int d = panelDlg.width();
  ASSERT_EQ(d, 149);
  // 151 / 2 is 75 on both sides (floor would take 76 on the left).
  EXPECT_EQ(host.rect.left(), 25);
  EXPECT_EQ(host.rect.x() + host.rect.width(), 475);
  EXPECT_EQ(host.rect.top(), 50);
  EXPECT_EQ(host.rect.height(), 200);
  EXPECT_EQ(panelDlg.geometry(), QRect(fixedDlg.width() + 2, 0, d, fixedDlg.height()));
  host.m_panels.clear();
  SetPanelHost(previous);
}

TEST_F(AppTest, TimerTickIsDroppedWhileOneIsRunning) {
  // The first tick runs the timer handler again from inside, as a message
  // box's nested loop would.
  struct ReenteringPanel : CPanel {
    explicit ReenteringPanel(CMainWnd* w) : CPanel("counter", 0), wnd(w) {}
    void TimerTick() override {
      if (++ticks == 1) wnd->OnTimer();
    }
    CMainWnd* wnd;
    int ticks = 0;
  };
  auto* counter = new ReenteringPanel(wnd);
  app->m_panels.push_back(counter);  // the application deletes it
  wnd->OnTimer();
  EXPECT_EQ(counter->ticks, 1) << "a tick during a tick must be dropped";
  wnd->OnTimer();
  EXPECT_EQ(counter->ticks, 2) << "the next tick after it runs";
}

TEST_F(AppTest, SelfTestShowsItsResultUnderItsOwnCaption) {
  CRecordingDesktop& desk = Record();
  wnd->OnSelfTest();
  ASSERT_EQ(desk.boxes.size(), 1u);
  EXPECT_EQ(desk.boxes[0].text, "Self Test Passed.");
  EXPECT_EQ(desk.boxes[0].caption, "ZT Q3071 Self Test");
  EXPECT_EQ(desk.waitDepth, 0);
}

TEST_F(AppTest, SystemCommandsReportFailuresOnceAndSkipWhatFollows) {
  constexpr int32_t kTimeOut = static_cast<int32_t>(0xBFFF0015);
  constexpr int32_t kOther = static_cast<int32_t>(0xBFFC0001);
  struct Case {
    const char* what;
    const char* failing;
    int32_t status;
    void (*command)(CMainWnd&);
    std::vector<std::string> boxes;  // in order
    int syncs;                       // Sync calls afterwards
  };
  const Case cases[] = {
      // A timed-out self test is reported, its box still shown, and no Sync follows.
      {"self test time-out", "SelfTest", kTimeOut, [](CMainWnd& w) { w.OnSelfTest(); }, {"Time Out !", ""}, 0},
      // Any other self-test failure: reported, box shown, then Sync.
      {"self test failure", "SelfTest", kOther, [](CMainWnd& w) { w.OnSelfTest(); }, {"API failure: bffc0001.", ""}, 1},
      {"sync failure", "Sync", kOther, [](CMainWnd& w) { w.OnSync(); }, {"API failure: bffc0001."}, 1},
      // A failed Reset is reported once and runs no Sync (its refresh is checked below).
      {"reset failure", "Reset", kOther, [](CMainWnd& w) { w.OnReset(); }, {"API failure: bffc0001."}, 0},
  };
  for (const Case& c : cases) {
    CScriptedDigitizer& d = Script();
    d.Fail(c.failing, c.status);
    d.status = c.status;
    CRecordingDesktop desk;
    CDesktop* previous = SetDesktop(&desk);
    c.command(*wnd);
    SetDesktop(previous);
    EXPECT_EQ(desk.BoxTexts(), c.boxes) << c.what;
    EXPECT_EQ(d.Count("Sync"), c.syncs) << c.what;
    EXPECT_EQ(desk.waitDepth, 0) << c.what << ": wait cursor left on";
    EXPECT_EQ(desk.timerPeriod, 300) << c.what << ": timer 1 not restarted at 300 ms";
    if (std::string(c.failing) == "SelfTest") {
      EXPECT_EQ(desk.boxes.back().caption, "ZT Q3071 Self Test");
    }
  }
}

TEST_F(AppTest, AutoUpdateFollowsTheFixedPanelAndTimerOne) {
  // Through the application's own desktop services; boxes are answered here.
  std::vector<std::string> boxes;
  CQtDesktop::s_boxHook = [&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    return 1;
  };
  CDigitizer& d = *app->m_pDigitizer;

  // A trigger source that needs the operator: refused, the item stays unchecked.
  d.TriggerSource = 17;  // HOLD
  wnd->OnAutoUpdate();
  EXPECT_EQ(app->m_bAutoUpdate, 0);
  EXPECT_FALSE(wnd->IsMenuItemChecked(ID_AUTO_UPDATE));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Can not do AutoUpdate with selected Arm and/or Trigger Sources.\n");

  // The timer source: on, checked; timer 1's ticks run the steps and keep it on.
  d.TriggerSource = 7;  // TIM
  wnd->OnAutoUpdate();
  EXPECT_EQ(app->m_bAutoUpdate, 1);
  EXPECT_TRUE(wnd->IsMenuItemChecked(ID_AUTO_UPDATE));
  for (int i = 0; i < 5; ++i) wnd->OnTimer();
  EXPECT_EQ(app->m_bAutoUpdate, 1);
  EXPECT_EQ(boxes.size(), 1u);

  // Any instrument operation switches it off and removes the check mark.
  StopAutoUpdate();
  EXPECT_EQ(app->m_bAutoUpdate, 0);
  EXPECT_FALSE(wnd->IsMenuItemChecked(ID_AUTO_UPDATE));
  CQtDesktop::s_boxHook = nullptr;
}

TEST_F(AppTest, HelpOpensAtItsContentsAndAboutCarriesItsLines) {
  wnd->OnHelpContents();
  auto* help = wnd->findChild<CHelpWindow*>();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  const QString text = help->Browser()->toPlainText();
  for (const char* topic : {"Fixed panel", "Main Panel", "Hidden modifier keys", "Command-line switches", "/a ADDRESS"})
    EXPECT_TRUE(text.contains(topic, Qt::CaseInsensitive)) << topic;

  CAboutDlg about(wnd);
  about.Create();
  EXPECT_EQ(about.windowTitle(), "About zts3071");
  QStringList lines;
  for (QLabel* label : about.findChildren<QLabel*>()) lines << label->text();
  for (const char* line : {"ztq3071 soft front panel", "VERSION: A.02.04",
                           "Plug Play Driver revison required: A.02.04 or greater",
                           "3071 firmware revison date code required: A.01.00 or greater",
                           "VISA version required: 1.0 or greater"})
    EXPECT_TRUE(lines.contains(line)) << line;
  // OK closes it.
  about.GetItem<QPushButton>(1)->click();
  EXPECT_FALSE(about.isVisible());
}

TEST_F(AppTest, ExitReleasesPanelsAndDigitizer) {
  wnd->OnExit();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  wnd = nullptr;
  EXPECT_TRUE(app->m_panels.empty());
  EXPECT_EQ(app->m_pDigitizer, nullptr);
  EXPECT_EQ(app->m_darkBrush, nullptr);
}

// ---- the System commands refresh what they changed ------------------------

TEST_F(AppTest, ResetAndSyncRefreshTheCurrentAndTheFixedPanelOnlyWhenTheySucceed) {
  struct Case {
    const char* what;
    const char* failing;  // nullptr: the command succeeds
    void (*command)(CMainWnd&);
    double xMax;  // the fixed panel's axis afterwards
  } cases[] = {
      {"reset", nullptr, [](CMainWnd& w) { w.OnReset(); }, 1.2},  // one reading, shown as two
      {"sync", nullptr, [](CMainWnd& w) { w.OnSync(); }, 2344.2},
      {"failed reset", "Reset", [](CMainWnd& w) { w.OnReset(); }, 4999.2},
      {"failed sync", "Sync", [](CMainWnd& w) { w.OnSync(); }, 4999.2},
  };
  // The current panel counts its refreshes (a real one would also redraw the
  // fixed panel's axis through UpdateRecordAxis, hiding the fixed panel's own).
  struct CRefreshCounter : CPanel {
    CRefreshCounter() : CPanel("refresh counter", 0) {}
    void RefreshDialog() override { ++refreshes; }
    int refreshes = 0;
  };
  auto* current = new CRefreshCounter();
  app->m_panels.push_back(current);  // the application deletes it
  CPanel* shown = app->m_pCurrentPanel;
  app->m_pCurrentPanel = current;
  for (const Case& c : cases) {
    CScriptedDigitizer& d = Script();
    // What the fixed panel shows now: a 5000-reading axis.
    auto* fixed = qobject_cast<CFixedPanelDlg*>(app->m_pFixedPanel->GetDialog());
    ASSERT_NE(fixed, nullptr);
    d.TriggerPoints = 5000;
    fixed->UpdateRecordAxis(0);
    current->refreshes = 0;
    d.TriggerPoints = 2345;  // what Sync would have loaded (Reset sets 1)
    if (c.failing) d.Fail(c.failing, static_cast<int32_t>(0xBFFC0001));
    CRecordingDesktop desk;
    CDesktop* previous = SetDesktop(&desk);
    c.command(*wnd);
    SetDesktop(previous);
    const bool refreshed = c.failing == nullptr;
    EXPECT_EQ(desk.boxes.size(), refreshed ? 0u : 1u) << c.what;
    EXPECT_EQ(current->refreshes, refreshed ? 1 : 0) << c.what << ": the current panel";
    EXPECT_DOUBLE_EQ(fixed->Display()->State().xMax, c.xMax) << c.what << ": the fixed panel";
  }
  app->m_pCurrentPanel = shown;
}

TEST_F(AppTest, TheFixedPanelRunsSyncAfterAStepSwitchesAutomaticUpdateOff) {
  std::vector<std::string> boxes;
  CQtDesktop::s_boxHook = [&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    return 1;
  };
  CScriptedDigitizer& d = Script();
  d.TriggerSource = 7;  // TIM
  d.ArmSource[0] = d.ArmSource[1] = 15;
  wnd->OnAutoUpdate();
  ASSERT_EQ(app->m_bAutoUpdate, 1);
  d.calls.clear();
  wnd->OnTimer();
  EXPECT_EQ(d.Count("Fetch"), 2) << "a step ran";
  EXPECT_EQ(d.Count("Sync"), 0) << "automatic update still on: no Sync";
  // The next step loses the instrument and switches automatic update off.
  d.Fail("Fetch", static_cast<int32_t>(0xBFFF00A6));
  wnd->OnTimer();
  EXPECT_EQ(app->m_bAutoUpdate, 0);
  EXPECT_EQ(d.Count("Sync"), 1) << "the settings are read back after the step";
  wnd->OnTimer();
  EXPECT_EQ(d.Count("Sync"), 1) << "off: no step, no Sync";
  CQtDesktop::s_boxHook = nullptr;
}

TEST_F(AppTest, MenuActionsSetTheirCheckMarks) {
  std::vector<std::string> boxes;
  CQtDesktop::s_boxHook = [&](const std::string& text, const std::string&, unsigned) {
    boxes.push_back(text);
    return 1;
  };
  CDigitizer& d = *app->m_pDigitizer;
  QAction* autoUpdate = wnd->MenuAction(ID_AUTO_UPDATE);
  ASSERT_NE(autoUpdate, nullptr);
  struct Step {
    int16_t trigger;
    bool checked;
    const char* fault;
  } steps[] = {
      {17, false, "refused (HOLD): the click must not leave a check mark"},
      {7, true, "on: checked"},
      {7, false, "off again: unchecked"},
  };
  for (const Step& s : steps) {
    d.TriggerSource = s.trigger;
    autoUpdate->trigger();
    EXPECT_EQ(autoUpdate->isChecked(), s.checked) << s.fault;
    EXPECT_EQ(app->m_bAutoUpdate, s.checked ? 1 : 0) << s.fault;
  }
  // Panels: the chosen item alone is checked, also when chosen twice.
  for (int command : {ID_ARM_PANEL, ID_ARM_PANEL, ID_STATUS_PANEL}) {
    wnd->MenuAction(command)->trigger();
    EXPECT_EQ(CheckedPanelCommands(wnd), std::vector<int>{command});
  }
  EXPECT_EQ(app->m_pCurrentPanel->GetName(), "Status Panel");
  CQtDesktop::s_boxHook = nullptr;
}

TEST_F(AppTest, FindPanelTakesTheFirstPanelOfExactlyThatName) {
  struct Named : CPanel {
    explicit Named(const char* name) : CPanel(name, 0) {}
  };
  CPanel* arm = app->m_panels[3];
  ASSERT_EQ(arm->GetName(), "Arm Panel");
  app->m_panels.push_back(new Named("Arm Panel"));  // the application deletes it
  struct Case {
    const char* name;
    CPanel* found;
    const char* fault;
  } cases[] = {
      {"Arm Panel", arm, "a later panel of the same name wins"},
      {"Arm", nullptr, "a prefix matches"},
      {"arm panel", nullptr, "the case is ignored"},
      {"Arm Panel ", nullptr, "a trailing blank is ignored"},
      {"FIXED PANEL", app->m_pFixedPanel, "the fixed panel is not found"},
  };
  for (const Case& c : cases) EXPECT_EQ(FindPanel(c.name), c.found) << c.fault;
}

// Sync and Reset refresh the fixed panel, which ends the automatic-update
// cycle: the check mark must go with it, on the non-live digitizer too, where
// no instrument operation switches automatic update off by itself.
TEST_F(AppTest, SyncAndResetEndAutomaticUpdateWithItsCheckMark) {
  CQtDesktop::s_boxHook = [](const std::string&, const std::string&, unsigned) { return 1; };
  CDigitizer& d = *app->m_pDigitizer;
  d.TriggerSource = 7;  // TIM
  auto* fixed = qobject_cast<CFixedPanelDlg*>(app->m_pFixedPanel->GetDialog());
  ASSERT_NE(fixed, nullptr);
  for (const char* command : {"Sync", "Reset"}) {
    wnd->OnAutoUpdate();
    ASSERT_EQ(app->m_bAutoUpdate, 1) << command;
    wnd->OnTimer();
    ASSERT_EQ(fixed->Acquisition().AutoUpdateRunning(), 1) << command;
    if (std::string(command) == "Sync") wnd->OnSync(); else wnd->OnReset();
    EXPECT_EQ(fixed->Acquisition().AutoUpdateRunning(), 0) << command;
    EXPECT_EQ(app->m_bAutoUpdate, 0) << command << ": automatic update ends with the cycle";
    EXPECT_FALSE(wnd->IsMenuItemChecked(ID_AUTO_UPDATE)) << command;
  }
  // Switched on again, it runs again.
  wnd->OnAutoUpdate();
  EXPECT_EQ(fixed->Acquisition().AutoUpdateRunning(), 1);
  EXPECT_TRUE(wnd->IsMenuItemChecked(ID_AUTO_UPDATE));
  CQtDesktop::s_boxHook = nullptr;
}

namespace {
// The widgets that Tab (or Shift+Tab) visits from the focus until the focus
// comes back to where it started, or 60 presses.
std::vector<QWidget*> TabWalk(bool forward) {
  QWidget* start = QApplication::focusWidget();
  std::vector<QWidget*> walk;
  for (int i = 0; i < 60; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    walk.push_back(QApplication::focusWidget());
    if (walk.back() == start) break;
  }
  return walk;
}
}  // namespace

// Tab and Shift+Tab stay within the dialog that holds the focus (Tab from a
// panel's last field must not reach the fixed panel's Zero Cal, where Space
// would calibrate), and F6 moves between the switchable and the fixed panel.
TEST_F(AppTest, TabCyclesWithinEachPanelAndF6MovesBetweenThePanels) {
  CQtDesktop::s_boxHook = [](const std::string&, const std::string&, unsigned) { return 1; };
  wnd->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(wnd));
  CDialog* fixed = app->m_pFixedPanel->GetDialog();
  for (int command : {ID_MAIN_PANEL, ID_CONFIGURE_PANEL, ID_ARM_PANEL, ID_TRIGGER_PANEL, ID_OUTPUT_PANEL,
                      ID_VINSTRUMENT_PANEL, ID_STATUS_PANEL}) {
    wnd->OnPanel(command);
    CDialog* panel = app->m_pCurrentPanel->GetDialog();
    ASSERT_NE(panel, nullptr);
    QTest::keyClick(wnd, Qt::Key_F6);
    QWidget* start = QApplication::focusWidget();
    ASSERT_TRUE(start && panel->isAncestorOf(start)) << command << ": F6 from nowhere enters the panel";

    const std::vector<QWidget*> walk = TabWalk(true);
    EXPECT_EQ(walk.back(), start) << command << ": Tab comes back round";
    for (QWidget* w : walk) EXPECT_TRUE(w && panel->isAncestorOf(w)) << command << ": Tab left the panel";
    std::vector<QWidget*> back = TabWalk(false);
    std::reverse(back.begin(), back.end());
    std::rotate(back.begin(), back.begin() + 1, back.end());
    EXPECT_EQ(back, walk) << command << ": Shift+Tab walks the same stops backwards";

    // F6 to the fixed panel, whose Tab cycle stays there too, and back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* inPanel = QApplication::focusWidget();
    QTest::keyClick(inPanel, Qt::Key_F6);
    QWidget* inFixed = QApplication::focusWidget();
    ASSERT_TRUE(inFixed && fixed->isAncestorOf(inFixed)) << command << ": F6 reaches the fixed panel";
    for (QWidget* w : TabWalk(true)) EXPECT_TRUE(w && fixed->isAncestorOf(w)) << command << ": Tab left the fixed panel";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    EXPECT_EQ(QApplication::focusWidget(), inPanel) << command << ": F6 returns to the panel's last control";
  }
  // A panel hidden by Escape takes no focus: F6 stays in the fixed panel.
  wnd->OnPanel(ID_ARM_PANEL);
  QTest::keyClick(wnd, Qt::Key_F6);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(app->m_pCurrentPanel->GetDialog()->isHidden());
  for (int press = 0; press < 2; ++press) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(wnd), Qt::Key_F6);
    EXPECT_TRUE(QApplication::focusWidget() && fixed->isAncestorOf(QApplication::focusWidget())) << "press " << press;
  }
  CQtDesktop::s_boxHook = nullptr;
}

// Layout guard: every switchable panel keeps its template's declared size,
// and each of its controls, as built, lies within the panel's width and the
// fixed panel's height, to which the panel is cut when placed beside it (a
// taller panel would be clipped without a word).
TEST_F(AppTest, EverySwitchablePanelFitsBesideTheFixedPanel) {
  struct Case {
    int command, templateId, cx, cy;  // the declared size in dialog units
  } cases[] = {{ID_MAIN_PANEL, 103, 177, 173},      {ID_CONFIGURE_PANEL, 115, 177, 177},
               {ID_TRIGGER_PANEL, 114, 177, 177},   {ID_ARM_PANEL, 118, 177, 177},
               {ID_OUTPUT_PANEL, 120, 177, 177},    {ID_VINSTRUMENT_PANEL, 122, 177, 177},
               {ID_STATUS_PANEL, 106, 177, 177}};
  CDialog* fixed = app->m_pFixedPanel->GetDialog();
  ASSERT_EQ(fixed->Template().cy, 175);
  const int height = fixed->height();
  ASSERT_EQ(height, DluToPixelsY(175));
  for (const Case& c : cases) {
    wnd->OnPanel(c.command);
    CDialog* panel = app->m_pCurrentPanel->GetDialog();
    ASSERT_NE(panel, nullptr);
    const DlgTemplate& t = panel->Template();
    EXPECT_EQ(t.id, c.templateId);
    EXPECT_EQ(t.cx, c.cx) << c.templateId;
    EXPECT_EQ(t.cy, c.cy) << c.templateId;
    EXPECT_EQ(panel->height(), height) << c.templateId << " is placed as tall as the fixed panel";
    const QRect area(0, 0, panel->width(), height);
    int checked = 0;
    for (QWidget* w : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!w->isVisibleTo(panel)) continue;
      ++checked;
      EXPECT_TRUE(area.contains(w->geometry())) << c.templateId << ": control " << w->objectName().toStdString()
                                                << " at " << w->geometry().x() << "," << w->geometry().y() << " "
                                                << w->geometry().width() << "x" << w->geometry().height()
                                                << " leaves the panel's " << area.width() << "x" << area.height();
    }
    EXPECT_GT(checked, 0) << c.templateId << ": the controls were found";
  }
}
