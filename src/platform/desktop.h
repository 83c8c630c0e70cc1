// The desktop services the instrument logic and the panels are written in:
// message box, beep, wait cursor, key state, timer 1, the millisecond clock and
// the application's StopAutoUpdate. The application installs the Qt
// implementation at start-up; tests install a CRecordingDesktop. No Qt here.
#pragma once

#include <cstdint>
#include <string>

// Message-box types and answers (Win32 values).
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNO = 0x4,
  MB_ICONHAND = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONASTERISK = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Virtual-key codes whose state the program reads.
enum : int {
  VK_TAB = 0x09,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,  // Alt
  VK_SPACE = 0x20,
  VK_END = 0x23,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
};

class CDesktop {
 public:
  virtual ~CDesktop() = default;
  // Modal message box; returns IDOK, IDCANCEL, IDYES or IDNO.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned type) = 0;
  virtual void MessageBeep(unsigned type) = 0;
  // Nested: the cursor is the wait cursor while more begins than ends were made.
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
  // True while the key is held down (GetKeyState(vk) < 0).
  virtual bool IsKeyDown(int vk) = 0;
  // Timer 1 of the main window.
  virtual void SetTimer1(unsigned periodMs) = 0;
  virtual void KillTimer1() = 0;
  // Monotonic milliseconds.
  virtual int64_t Milliseconds() = 0;
  // Lets pending user-interface events run (used inside long busy waits).
  virtual void ProcessEvents() = 0;
  // Switches automatic update off and removes its menu check mark.
  virtual void StopAutoUpdate() = 0;
  // True while automatic update is on.
  virtual bool AutoUpdateOn() = 0;
};

// The installed services; never null (a silent default is installed at first).
CDesktop& Desktop();
// Installs services (not owned); null reinstalls the silent default. Returns the previous ones.
CDesktop* SetDesktop(CDesktop* desktop);

// Shorthands used throughout, reading like the calls they stand for.
inline int AfxMessageBox(const std::string& text, unsigned type = MB_OK);
inline bool KeyDown(int vk) { return Desktop().IsKeyDown(vk); }
void StopAutoUpdate();

// Wait cursor for the lifetime of a scope.
class CWaitCursor {
 public:
  CWaitCursor() { Desktop().BeginWaitCursor(); }
  ~CWaitCursor() { Desktop().EndWaitCursor(); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// The program's title, the caption of every simple message box; the
// application sets it at start-up (empty until then).
const std::string& AppTitle();
void SetAppTitle(std::string title);

inline int AfxMessageBox(const std::string& text, unsigned type) {
  return Desktop().MessageBox(text, AppTitle(), type);
}
