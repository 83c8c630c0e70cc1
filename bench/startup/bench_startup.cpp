// Start-up of the program, from exec to its main window mapped: the X server's
// MapNotify for a new top-level window, seen through a substructure-notify
// selection on the root window (an event, not a poll). Live on the simulator's
// raw socket, live over VXI-11 and non-live (a resource that is not there: the
// driver session fails and the non-live panel opens without a box), beside an
// empty Qt window of the same size, all interleaved. Runs its own Xvfb when
// DISPLAY is not set.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "interleaved.h"
#include "support/live_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMapTimeoutMs = 20000;
constexpr const char* kIdentity = " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24";

// An Xvfb of our own on a free display number, ended on destruction.
class CVirtualDisplay {
 public:
  CVirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char number[16] = {};
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 10000) > 0 && read(fds[0], number, sizeof number - 1) > 0)
      m_name = ":" + std::string(number).substr(0, std::string(number).find('\n'));
    close(fds[0]);
  }
  ~CVirtualDisplay() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  const std::string& Name() const { return m_name; }

 private:
  pid_t m_pid = -1;
  std::string m_name;
};

class CMapWatch {
 public:
  explicit CMapWatch(Display* display) : m_display(display), m_root(DefaultRootWindow(display)) {
    XSelectInput(m_display, m_root, SubstructureNotifyMask);
    XSync(m_display, True);
  }

  // Starts the program and returns the seconds until a top-level window of it
  // was mapped (negative on failure); `width`, `height` get that window's size.
  double Start(const std::vector<std::string>& argv, int& width, int& height, std::string* title = nullptr) {
    XSync(m_display, True);  // nothing of an earlier run counts
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    double seconds = -1;
    const int fd = ConnectionNumber(m_display);
    while (seconds < 0) {
      if (!XPending(m_display)) {
        pollfd p{fd, POLLIN, 0};
        const int left = kMapTimeoutMs - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                              Clock::now() - start)
                                                              .count());
        if (left <= 0 || poll(&p, 1, left) <= 0) break;
      }
      XEvent event;
      XNextEvent(m_display, &event);
      if (event.type != MapNotify || event.xmap.event != m_root || event.xmap.override_redirect) continue;
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      XWindowAttributes attributes;
      if (XGetWindowAttributes(m_display, event.xmap.window, &attributes)) {
        width = attributes.width;
        height = attributes.height;
      }
      char* name = nullptr;
      if (title && XFetchName(m_display, event.xmap.window, &name) && name) {
        *title = name;
        XFree(name);
      }
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return seconds;
  }

 private:
  Display* m_display;
  Window m_root;
};

}  // namespace

int main() {
  const int rounds = bench::Rounds(11);
  std::unique_ptr<CVirtualDisplay> xvfb;
  if (!std::getenv("DISPLAY")) {
    xvfb = std::make_unique<CVirtualDisplay>();
    if (xvfb->Name().empty()) {
      std::fprintf(stderr, "bench_startup: no DISPLAY and Xvfb did not start\n");
      return 1;
    }
    setenv("DISPLAY", xvfb->Name().c_str(), 1);
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Qt's runtime folder in a temporary one of ours, removed at the end.
  std::string runtime = (std::filesystem::temp_directory_path() / "bench-startup-XXXXXX").string();
  if (!mkdtemp(runtime.data())) runtime.clear();
  if (!runtime.empty()) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "bench_startup: cannot open the display\n");
    return 1;
  }
  CSimulatorProcess sim({"--vxi11-port", "0"});
  if (!sim.Running() || sim.Vxi11Port() == 0) {
    std::fprintf(stderr, "bench_startup: the simulator did not start\n");
    return 1;
  }
  CResourceTable table({"VXI0::24::INSTR " + sim.Endpoint() + kIdentity,
                        "VXI0::25::INSTR vxi11://127.0.0.1:" + std::to_string(sim.Vxi11Port()) + kIdentity});
  CMapWatch watch(display);

  // The program's window size, for the empty window.
  int width = 0, height = 0;
  std::string title;
  if (watch.Start({ZT_PROGRAM, "/a", "VXI0::99::INSTR"}, width, height, &title) < 0 || width <= 0) {
    std::fprintf(stderr, "bench_startup: the program's window was not mapped\n");
    return 1;
  }
  // A run counts only when the window mapped first is the expected one (a
  // message box first would be another start-up).
  auto run = [&](std::vector<std::string> argv, std::string expected) {
    return [&watch, argv, expected] {
      int w = 0, h = 0;
      std::string mapped;
      const double seconds = watch.Start(argv, w, h, &mapped);
      if (seconds >= 0 && !expected.empty() && mapped != expected) {
        std::fprintf(stderr, "bench_startup: \"%s\" was mapped first\n", mapped.c_str());
        return -1.0;
      }
      return seconds;
    };
  };
  bench::Case raw = bench::Case::SelfTimed("live, raw socket", run({ZT_PROGRAM, "/a", "VXI0::24::INSTR"}, title));
  bench::Case vxi11 = bench::Case::SelfTimed("live, VXI-11", run({ZT_PROGRAM, "/a", "VXI0::25::INSTR"}, title));
  bench::Case nonLive = bench::Case::SelfTimed("non-live", run({ZT_PROGRAM, "/a", "VXI0::99::INSTR"}, title));
  bench::Case empty = bench::Case::SelfTimed(
      "empty Qt window", run({ZT_EMPTY_WINDOW, std::to_string(width), std::to_string(height)}, ""));
  bench::Interleave({&raw, &vxi11, &nonLive, &empty}, rounds, 0);
  std::printf("Start-up from exec to the main window \"%s\" mapped (%d x %d), under %s\n", title.c_str(), width,
              height, xvfb ? "an Xvfb of its own" : "DISPLAY");
  for (const bench::Case* c : {&raw, &vxi11, &nonLive}) bench::Pair("start-up", *c, empty);
  XCloseDisplay(display);
  if (!runtime.empty()) std::filesystem::remove_all(runtime);
  return 0;
}
