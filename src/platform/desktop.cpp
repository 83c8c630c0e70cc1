/*
 * Keeps the application title and the one CDesktop that the program reaches through Desktop(). A
 * silent default serves until SetDesktop installs another, so callers need no null check.
 */
#include "platform/desktop.h"

#include <chrono>

namespace {

// Until the application installs its services: no boxes, no keys, a real clock.
class CSilentDesktop final : public CDesktop {
 public:
  int MessageBox(const std::string&, const std::string&, unsigned) override { return IDOK; }
  void MessageBeep(unsigned) override {}
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
  bool IsKeyDown(int) override { return false; }
  void SetTimer1(unsigned) override {}
  void KillTimer1() override {}
  int64_t Milliseconds() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void ProcessEvents() override {}
  void StopAutoUpdate() override {}
  bool AutoUpdateOn() override { return false; }
};

CSilentDesktop g_silent;
CDesktop* g_desktop = &g_silent;

}  // namespace

CDesktop& Desktop() { return *g_desktop; }

// Null brings the silent default back. Nothing here deletes either object, so an installed desktop
// must stay alive until it is replaced.
CDesktop* SetDesktop(CDesktop* desktop) {
  CDesktop* previous = g_desktop;
  g_desktop = desktop ? desktop : &g_silent;
  return previous;
}

void StopAutoUpdate() { Desktop().StopAutoUpdate(); }

namespace {
std::string& Title() {
  // Built on the first call, so the title can be used even while other static objects are being
  // initialised.
  static std::string title;
  return title;
}
}  // namespace

const std::string& AppTitle() { return Title(); }

void SetAppTitle(std::string title) { Title() = std::move(title); }
