// The soft front panel's entry point.
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/sfp_app.h"
#include "platform/dialog.h"
#include "platform/library.h"

namespace {

// The program's version, as the About box shows it.
const char* const kVersion = ZTQ3071_VERSION_TEXT;  // set by the build, one place for all

const char* const kUsage =
    "Usage: ztq3071-sfp [SWITCH]...\n"
    "The soft front panel of the ZT Q3071 two-channel VXI waveform digitizer.\n"
    "\n"
    "Switches, written with / or -, in any case, anywhere on the command line where\n"
    "they start a word:\n"
    "  /a ADDRESS   take that VISA resource (for example /a VXI0::24::INSTR) without searching\n"
    "  /n           no identity check while searching, and always let the operator choose\n"
    "  /r           reset the instrument when the session opens\n"
    "  /f           after the session opens, switch the high-speed transfer path to mode 0\n"
    "  --help       print this help and exit\n"
    "  --version    print the version and exit\n"
    "\n";

// "--help" and "--version" as whole arguments; the instrument switches are
// searched by session opening and are left alone here.
bool HasArgument(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything needs a display.
  if (HasArgument(argc, argv, "--help")) {
    std::fputs((kUsage + LibraryEnvironmentHelp("program's")).c_str(), stdout);
    return 0;
  }
  if (HasArgument(argc, argv, "--version")) {
    std::printf("ztq3071-sfp %s\n", kVersion);
    return 0;
  }
  // Without a display Qt would abort with a toolkit message; say it plainly.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    std::fprintf(stderr,
                 "ztq3071-sfp: no display found (DISPLAY is not set).\n"
                 "Run it from a desktop session, or under a virtual X server: xvfb-run -a ztq3071-sfp\n");
    return 1;
  }
  QApplication qapp(argc, argv);
  QApplication::setApplicationName("ztq3071-sfp");
  QApplication::setWindowIcon(QIcon(":/icons/ztq3071.png"));
  QApplication::setFont(DialogFont());

  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  CSfpApp app(commandLine);
  if (!app.InitInstance()) return 1;
  return QApplication::exec();
}
