// The desktop services on Qt: QMessageBox without icon, QApplication::beep,
// the override cursor, key state, timer 1 of the main window.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <set>
#include <string>

#include "platform/desktop.h"

// The program's message box (no icon, the buttons of the type's low bits),
// shown over the active window; returns IDOK, IDCANCEL, IDYES or IDNO. It
// takes the focus while it is up; when it closes, the window it came from is
// activated again.
int ShowMessageBox(const std::string& text, const std::string& caption, unsigned type);

class CQtDesktop : public QObject, public CDesktop {
 public:
  // timer1 is the main window's timer 1 (not owned).
  explicit CQtDesktop(QTimer* timer1);
  ~CQtDesktop() override;

  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
  void MessageBeep(unsigned type) override;
  void BeginWaitCursor() override;
  void EndWaitCursor() override;
  bool IsKeyDown(int vk) override;
  void SetTimer1(unsigned periodMs) override;
  void KillTimer1() override;
  int64_t Milliseconds() override;
  void ProcessEvents() override;
  void StopAutoUpdate() override;
  bool AutoUpdateOn() override;

  // Tests of the whole program answer message boxes here instead of on screen.
  static std::function<int(const std::string& text, const std::string& caption, unsigned type)> s_boxHook;

  // The application's automatic-update switch.
  std::function<void()> stopAutoUpdate;
  std::function<bool()> autoUpdateOn;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTimer* m_timer1;
  QElapsedTimer m_clock;
  std::set<int> m_keysDown;  // keys that Qt reports no modifier for
  int m_waitDepth = 0;
};
