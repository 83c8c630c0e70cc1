// CMainWnd: the program's one window. A fixed-size frame with menu 102, the
// fixed panel and one switchable panel side by side in its client area, and
// timer 1, which drives automatic update.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <map>
#include <memory>

class QAction;
class CQtDesktop;

class CMainWnd : public QMainWindow {
  Q_OBJECT

 public:
  CMainWnd();
  ~CMainWnd() override;

  // Opens the instrument, creates the panel objects, starts timer 1, shows the
  // window, syncs and shows the Main panel.
  void InitMainWindow();

  // The client area: parent of the panel dialogs.
  QWidget* Client() const { return m_client; }
  // Window rectangle in screen coordinates, frame included, and its setter.
  QRect WindowRect() const;
  void SetWindowRect(const QRect& rect);
  QSize ClientSize() const;

  void CheckMenuItem(int command, bool checked);
  bool IsMenuItemChecked(int command) const;
  void UncheckPanelCommands();
  QAction* MenuAction(int command) const;

  // Menu commands.
  void OnAutoUpdate();
  void OnReset();
  void OnSync();
  void OnSelfTest();
  void OnExit();
  void OnPanel(int command);
  void OnHelpContents();
  void OnAbout();

  // F6: the keyboard focus moves from the switchable panel to the fixed panel,
  // or from anywhere else to the switchable panel (the fixed panel when none
  // is shown), onto the control of that panel that had it last.
  void OnSwitchPane();

  // Timer 1's handler; drops a tick that arrives while one is running.
  void OnTimer();
  QTimer& Timer1() { return m_timer1; }

  int m_bInTimer = 0;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenu();
  void RefreshPanels();

  QWidget* m_client;
  QTimer m_timer1;
  std::unique_ptr<CQtDesktop> m_desktop;
  std::map<int, QAction*> m_actions;
  QWidget* m_help = nullptr;
};
