/*
 * Sets up and tears down the program's shared objects and answers the panels' requests that
 * concern the main window. Construction registers the object globally and as panel host before the
 * window exists; InitInstance then sets the palette and builds the window. While there is no
 * window, the host methods return null or empty values, or do nothing.
 */
#include "app/sfp_app.h"

#include <QApplication>
#include <QPalette>

#include "app/main_wnd.h"
#include "app/select_instrument_dlg.h"
#include "instrument/digitizer.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/the_digitizer.h"
#include "platform/desktop.h"
#include "resources/strings.h"

namespace {
CSfpApp* g_app = nullptr;
}

CSfpApp* AfxGetApp() { return g_app; }

CSfpApp::CSfpApp(std::string commandLine) : m_commandLine(std::move(commandLine)) {
  g_app = this;
  SetAppTitle(LoadString(IDS_APP_TITLE));
  m_darkBrush = new QBrush(QColor(64, 64, 64));
  SetPanelHost(this);
}

CSfpApp::~CSfpApp() {
  // Panels go first, while this object is still the registered host, so code run by their deletion
  // can still reach it.
  ReleaseObjects();
  SetPanelHost(nullptr);
  if (g_app == this) g_app = nullptr;
}

bool CSfpApp::InitInstance() {
  // Default dialog colours: light grey background, black text.
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::Window, QColor(192, 192, 192));
  palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
  // The system colours the controls draw with: button face, shadow, highlight.
  palette.setColor(QPalette::Button, QColor(192, 192, 192));
  palette.setColor(QPalette::Dark, QColor(128, 128, 128));
  palette.setColor(QPalette::Light, QColor(255, 255, 255));
  // setColor without a group writes the Disabled group too, so the grey Disabled entries must
  // follow these calls or they would be overwritten.
  palette.setColor(QPalette::ButtonText, QColor(0, 0, 0));
  // Disabled controls keep their greyed text.
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
  QApplication::setPalette(palette);

  m_pMainWnd = new CMainWnd();
  // m_pMainWnd must already be set here: OpenInstrument takes it as the chooser's owner, and the
  // host methods reach the window through it.
  m_pMainWnd->InitMainWindow();
  return true;
}

// The list is emptied and the pointers are nulled, so a second call, such as the destructor's,
// frees nothing twice.
void CSfpApp::ReleaseObjects() {
  for (CPanel* panel : m_panels) delete panel;
  m_panels.clear();
  m_pCurrentPanel = nullptr;
  m_pFixedPanel = nullptr;
  delete m_darkBrush;
  m_darkBrush = nullptr;
  if (m_pDigitizer) {
    // Withdrawn before the delete, so TheDigitizer() does not hand out a freed object.
    SetTheDigitizer(nullptr);
    delete m_pDigitizer;
    m_pDigitizer = nullptr;
  }
}

namespace {
QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
}  // namespace

int CSfpApp::OpenInstrument() {
  QWidget* owner = m_pMainWnd;
  int result = m_session.OpenInstrument(
      m_commandLine, m_pDigitizer,
      [owner](const std::vector<std::string>& candidates) { return ChooseInstrument(owner, candidates); });
  // Read only after the session call, and whether the result is 0 or 1.
  m_indicatorColor = ToQColor(m_session.GetInstrumentColor());
  return result;
}

void CSfpApp::CreateNonLiveDigitizer() {
  m_session.CreateNonLiveDigitizer(m_pDigitizer);
  m_indicatorColor = ToQColor(m_session.GetInstrumentColor());
}

QWidget* CSfpApp::MainWindow() { return m_pMainWnd ? m_pMainWnd->Client() : nullptr; }

QRect CSfpApp::MainWindowRect() { return m_pMainWnd ? m_pMainWnd->WindowRect() : QRect(); }

void CSfpApp::SetMainWindowRect(const QRect& rect) {
  if (m_pMainWnd) m_pMainWnd->SetWindowRect(rect);
}

QSize CSfpApp::MainWindowClientSize() { return m_pMainWnd ? m_pMainWnd->ClientSize() : QSize(); }

void CSfpApp::CheckPanelCommand(int command) {
  if (!m_pMainWnd) return;
  // Clearing the panel commands first leaves the given one as the only one checked.
  m_pMainWnd->UncheckPanelCommands();
  m_pMainWnd->CheckMenuItem(command, true);
}

void CSfpApp::RunSyncCommand() {
  if (m_pMainWnd) m_pMainWnd->OnSync();
}
