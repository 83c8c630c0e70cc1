// CSfpApp: the one application object. It owns the digitizer, the panel
// objects and the dark brush, holds the automatic-update flag, the placement of
// switchable panels and the instrument session record.
#pragma once

#include <QBrush>
#include <QColor>
#include <memory>
#include <string>

#include "instrument/session.h"
#include "panels/framework/panel_host.h"

class CDigitizer;
class CMainWnd;

class CSfpApp : public CPanelHost {
 public:
  // The command line is the program's arguments joined by blanks.
  explicit CSfpApp(std::string commandLine);
  ~CSfpApp() override;

  // Start-up: dialog colours, the main window, InitMainWindow. Returns success.
  bool InitInstance();
  // Shutdown: panel objects, the dark brush, the digitizer.
  void ReleaseObjects();

  // Opens the instrument session, leaving a digitizer in m_pDigitizer. 0 when
  // a digitizer existed already, else 1.
  int OpenInstrument();
  void CreateNonLiveDigitizer();
  // The session record: resource text, slot, logical address, interface type.
  const CInstrumentSession& Session() const { return m_session; }
  std::string GetResourceText() const { return m_session.GetResourceText(); }
  int16_t GetInterfaceType() const { return m_session.GetInterfaceType(); }

  const std::string& CommandLine() const { return m_commandLine; }
  CMainWnd* MainWnd() const { return m_pMainWnd; }
  // The main window is gone (called from its destructor).
  void MainWindowDestroyed() { m_pMainWnd = nullptr; }

  CDigitizer* m_pDigitizer = nullptr;  // owned
  int m_bAutoUpdate = 0;
  QColor m_indicatorColor{0, 0, 0};
  QBrush* m_darkBrush = nullptr;  // owned, RGB(64,64,64)

  // CPanelHost
  QWidget* MainWindow() override;
  QRect MainWindowRect() override;
  void SetMainWindowRect(const QRect& rect) override;
  QSize MainWindowClientSize() override;
  void CheckPanelCommand(int command) override;
  void RunSyncCommand() override;
  QColor IndicatorColor() const override { return m_indicatorColor; }
  const QBrush* DarkBrush() const override { return m_darkBrush; }

 private:
  std::string m_commandLine;
  CInstrumentSession m_session;
  CMainWnd* m_pMainWnd = nullptr;  // deletes itself when its window is destroyed
};

// The one application object.
CSfpApp* AfxGetApp();
