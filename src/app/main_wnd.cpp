/*
 * Runs the main window: it builds the menu, routes its commands to handlers, creates the panels
 * and ticks them from a timer. InitMainWindow opens the instrument before it makes the panels,
 * then syncs and shows the main panel. The handlers share the digitizer, the panel list and the
 * automatic-update flag through AfxGetApp(). Reset and Sync stop automatic update, talk to the
 * digitizer and then refresh the current and fixed panels; a CUserException from the digitizer
 * ends in ReportStatus. The destructor deletes the child dialogs before the application releases
 * its objects.
 */
#include "app/main_wnd.h"

#include <QAction>
#include <algorithm>
#include <iterator>
#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>

#include "app/about_dlg.h"
#include "app/help_window.h"
#include "app/sfp_app.h"
#include "instrument/digitizer.h"
#include "instrument/report_status.h"
#include "panels/framework/panel_dialog.h"
#include "panels/framework/panel_host.h"
#include "panels/panel_objects.h"
#include "platform/desktop.h"
#include "platform/dialog.h"
#include "platform/qt_desktop.h"
#include "platform/user_exception.h"
#include "resources/menu.h"
#include "resources/strings.h"

namespace {

// BuildMenu makes these commands checkable and UncheckPanelCommands clears them. A new panel
// command needs an entry here and a case in PanelNameOf, which otherwise answers with the status
// panel's name.
constexpr int kPanelCommands[] = {ID_MAIN_PANEL,  ID_TRIGGER_PANEL, ID_CONFIGURE_PANEL, ID_STATUS_PANEL,
                                  ID_ARM_PANEL,   ID_OUTPUT_PANEL,  ID_VINSTRUMENT_PANEL};

// The panel each Panels command shows, by the name of its string.
unsigned PanelNameOf(int command) {
  switch (command) {
    case ID_MAIN_PANEL:
      return IDS_MAIN_PANEL;
    case ID_CONFIGURE_PANEL:
      return IDS_CONFIGURE_PANEL;
    case ID_ARM_PANEL:
      return IDS_ARM_PANEL;
    case ID_TRIGGER_PANEL:
      return IDS_TRIGGER_PANEL;
    case ID_OUTPUT_PANEL:
      return IDS_OUTPUT_PANEL;
    case ID_VINSTRUMENT_PANEL:
      return IDS_VINSTRUMENT_PANEL;
    default:
      return IDS_STATUS_PANEL;
  }
}

// Dereferences without a test, so the application and its m_pDigitizer must exist before a handler
// runs.
CDigitizer& Digitizer() { return *AfxGetApp()->m_pDigitizer; }

}  // namespace

CMainWnd::CMainWnd() : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                                Qt::WindowCloseButtonHint) {
  // Closing deletes the window, so it must be created with new and not touched after close().
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(LoadString(IDS_MAIN_TITLE)));
  m_client = new QWidget(this);
  setCentralWidget(m_client);
  BuildMenu();

  m_desktop = std::make_unique<CQtDesktop>(&m_timer1);
  // Clears the flag and the check mark but does not call the fixed panel. A second call finds the
  // flag at 0 and changes nothing.
  m_desktop->stopAutoUpdate = [this] {
    CSfpApp* app = AfxGetApp();
    if (app->m_bAutoUpdate != 1) return;
    app->m_bAutoUpdate = 0;
    CheckMenuItem(ID_AUTO_UPDATE, false);
  };
  m_desktop->autoUpdateOn = [] { return AfxGetApp()->m_bAutoUpdate != 0; };
  SetDesktop(m_desktop.get());
  connect(&m_timer1, &QTimer::timeout, this, [this] { OnTimer(); });
  connect(new QShortcut(QKeySequence(Qt::Key_F6), this), &QShortcut::activated, this, [this] { OnSwitchPane(); });

  // 640 x 404, centred on the primary screen by integer division from its origin.
  QRect desktop = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect(0, 0, 640, 404);
  // On a 1920 x 1080 screen at the origin this gives the corner (640, 338).
  SetWindowRect(QRect(desktop.x() + (desktop.width() - 640) / 2, desktop.y() + (desktop.height() - 404) / 2, 640, 404));
}

CMainWnd::~CMainWnd() {
  // Stopped first so that no tick reaches the panels while they are being taken down.
  m_timer1.stop();
  // The child dialogs go with the window first; then the application releases
  // its objects (the final-destruction hook).
  // A copy: each deletion takes the dialog out of the client's child list.
  const QObjectList children = m_client->children();
  for (QObject* child : children)
    if (auto* dialog = qobject_cast<CDialog*>(child)) delete dialog;
  delete m_help;
  if (CSfpApp* app = AfxGetApp()) {
    app->ReleaseObjects();
    app->MainWindowDestroyed();
  }
  // m_desktop is destroyed with the members after this body, so the global pointer to it is
  // dropped here, once the releases above have run.
  SetDesktop(nullptr);
}

void CMainWnd::BuildMenu() {
  for (const MenuPopup& popup : MainMenu()) {
    QMenu* menu = menuBar()->addMenu(QString::fromLatin1(popup.text));
    for (const MenuItem& item : popup.items) {
      if (!item.text) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(QString::fromLatin1(item.text));
      const int command = item.command;
      // Only Auto Update and the Panels items carry check marks; their commands
      // set them, so a click does not toggle them by itself.
      const bool checkable = command == ID_AUTO_UPDATE ||
                             std::find(std::begin(kPanelCommands), std::end(kPanelCommands), command) !=
                                 std::end(kPanelCommands);
      action->setCheckable(checkable);
      m_actions[command] = action;
      connect(action, &QAction::triggered, this, [this, command, checkable] {
        // Qt has already flipped the mark when triggered fires; flipping it back lets the handler
        // start from the old state. setChecked does not fire triggered again.
        if (checkable) m_actions[command]->setChecked(!m_actions[command]->isChecked());
        DispatchHandler([&] {
          switch (command) {
            case ID_AUTO_UPDATE:
              OnAutoUpdate();
              break;
            case ID_RESET:
              OnReset();
              break;
            case ID_SYNC:
              OnSync();
              break;
            case ID_SELF_TEST:
              OnSelfTest();
              break;
            case ID_APP_EXIT:
              OnExit();
              break;
            case ID_HELP_CONTENTS:
              OnHelpContents();
              break;
            case ID_APP_ABOUT:
              OnAbout();
              break;
            default:
              OnPanel(command);
          }
        });
      });
    }
  }
}

// Null for a command that is not in the menu; CheckMenuItem and IsMenuItemChecked rely on that and
// then do nothing or answer false.
QAction* CMainWnd::MenuAction(int command) const {
  auto it = m_actions.find(command);
  return it == m_actions.end() ? nullptr : it->second;
}

void CMainWnd::CheckMenuItem(int command, bool checked) {
  if (QAction* a = MenuAction(command)) a->setChecked(checked);
}

bool CMainWnd::IsMenuItemChecked(int command) const {
  QAction* a = MenuAction(command);
  return a && a->isChecked();
}

void CMainWnd::UncheckPanelCommands() {
  for (int command : kPanelCommands) CheckMenuItem(command, false);
}

QRect CMainWnd::WindowRect() const {
  QRect frame = frameGeometry();
  return frame.isValid() ? frame : geometry();
}

void CMainWnd::SetWindowRect(const QRect& rect) {
  // The window manager's frame (none offscreen) lies outside the widget's size;
  // move() places the frame's corner.
  const QSize frame = frameGeometry().size() - geometry().size();
  // With a frame that adds 2 x 30 pixels, a 640 x 404 rectangle leaves a widget of 638 x 374. The
  // fixed size also keeps the user from resizing the window.
  setFixedSize(rect.width() - frame.width(), rect.height() - frame.height());
  move(rect.topLeft());
}

QSize CMainWnd::ClientSize() const {
  // The layout places the client area only when it runs; make it run now.
  if (layout()) layout()->activate();
  return m_client->size();
}



void CMainWnd::OnSwitchPane() {
  CSfpApp* app = AfxGetApp();
  CDialog* fixed = app->m_pFixedPanel ? app->m_pFixedPanel->GetDialog() : nullptr;
  CDialog* shown = app->m_pCurrentPanel ? app->m_pCurrentPanel->GetDialog() : nullptr;
  if (shown && shown->isHidden()) shown = nullptr;  // ended by Enter or Escape
  QWidget* focus = QApplication::focusWidget();
  const bool inShown = shown && focus && shown->isAncestorOf(focus);
  // F6 goes to the fixed panel when the focus is inside the shown panel or no panel is shown;
  // otherwise, also when nothing has the focus, it goes to the shown panel.
  CDialog* target = inShown || !shown ? fixed : shown;
  if (target) target->TakeFocus(Qt::OtherFocusReason);
}

void CMainWnd::InitMainWindow() {
  CSfpApp* app = AfxGetApp();
  app->OpenInstrument();

  // First in m_panels, so OnTimer ticks it before the others.
  auto* fixed = new CFxdObj();
  fixed->OpenDialog();
  app->m_panels.push_back(fixed);
  app->m_pFixedPanel = fixed;

  app->m_panels.push_back(new CPan1Obj());
  app->m_panels.push_back(new CTrigObj());
  app->m_panels.push_back(new CArmObj());
  app->m_panels.push_back(new COutpObj());
  app->m_panels.push_back(new CFuncObj());
  app->m_panels.push_back(new CVinsObj());
  app->m_panels.push_back(new CStatObj());

  Desktop().SetTimer1(200);
  show();
  // OnSync catches a CUserException itself, so the main panel is still shown when the first sync
  // fails.
  OnSync();
  OnPanel(ID_MAIN_PANEL);
}

void CMainWnd::OnAutoUpdate() {
  CSfpApp* app = AfxGetApp();
  auto* fixed = static_cast<CFxdObj*>(FindPanel(LoadString(IDS_FIXED_PANEL)));
  app->m_bAutoUpdate = !app->m_bAutoUpdate;
  if (fixed) fixed->SetAutoUpdate(app->m_bAutoUpdate);
  // Taken from the flag after SetAutoUpdate has returned, so the mark is right even if that call
  // led to automatic update being switched off again.
  CheckMenuItem(ID_AUTO_UPDATE, app->m_bAutoUpdate == 1);
}

void CMainWnd::RefreshPanels() {
  CSfpApp* app = AfxGetApp();
  for (CPanel* panel : {app->m_pCurrentPanel, app->m_pFixedPanel}) {
    // Either pointer may be null, for instance before a first panel has been picked.
    if (!panel) continue;
    panel->RefreshDialog();
    if (CDialog* dialog = panel->GetDialog()) dialog->update();
  }
}

// Reset and Sync refresh the fixed panel, which ends a running automatic-update
// cycle; automatic update is switched off first, as every driver-backed
// operation does, so that its check mark never outlives the cycle.
void CMainWnd::OnReset() {
  StopAutoUpdate();
  CWaitCursor wait;
  try {
    Digitizer().Reset();
  } catch (const CUserException&) {
    ReportStatus(Digitizer().GetLastStatus());
    // After a failed reset the panels are left as they were.
    return;
  }
  RefreshPanels();
}

void CMainWnd::OnSync() {
  StopAutoUpdate();
  CWaitCursor wait;
  try {
    Digitizer().Sync();
    // Inside the try so that a CUserException raised while the panels refresh is reported as well.
    RefreshPanels();
  } catch (const CUserException&) {
    ReportStatus(Digitizer().GetLastStatus());
  }
}

void CMainWnd::OnSelfTest() {
  std::string text;  // the report; at most 320 characters are shown
  bool timedOut = false;
  // Paired by hand rather than with CWaitCursor: the wait must end before ReportStatus and the
  // message box, which both come before the end of this function.
  Desktop().BeginWaitCursor();
  try {
    Digitizer().SelfTest(text);
    Desktop().EndWaitCursor();
  } catch (const CUserException&) {
    Desktop().EndWaitCursor();
    timedOut = Digitizer().GetLastStatus() == static_cast<int32_t>(0xBFFF0015);
    ReportStatus(Digitizer().GetLastStatus());
  }
  if (text.size() > 319) text.resize(319);
  Desktop().MessageBox(text, "ZT Q3071 Self Test", MB_OK);
  // A timeout skips the sync; after any other outcome, a failed test included, the panels are
  // brought up to date.
  if (!timedOut) OnSync();
}

// closeEvent accepts, and the delete-on-close attribute then destroys the window.
void CMainWnd::OnExit() { close(); }

void CMainWnd::OnPanel(int command) {
  ShowPanel(LoadString(PanelNameOf(command)), command);
}

void CMainWnd::OnHelpContents() {
  // Made at the first request and kept, so later requests reuse the same window.
  if (!m_help) m_help = new CHelpWindow(this);
  static_cast<CHelpWindow*>(m_help)->ShowContents();
}

void CMainWnd::OnAbout() {
  CAboutDlg about(this);
  about.DoModal();
}

void CMainWnd::OnTimer() {
  // A handler below may open a message box, whose event loop lets the timer fire again; such a
  // nested tick is dropped, not queued.
  if (m_bInTimer) return;
  m_bInTimer = 1;
  // An instrument that came back may hold other settings than the panels
  // show: read them all back before anything acts on them.
  if (Digitizer().InstrumentCameBack()) OnSync();
  CSfpApp* app = AfxGetApp();
  // Indexed, with the size read anew on each round, so the loop stays valid if a tick adds a panel
  // to the list.
  for (size_t i = 0; i < app->m_panels.size(); ++i) {
    CPanel* panel = app->m_panels[i];
    DispatchHandler([&] { panel->TimerTick(); });
  }
  m_bInTimer = 0;
}

void CMainWnd::closeEvent(QCloseEvent* event) { event->accept(); }
