// The soft front panel's entry point.
#include <QApplication>
#include <QFont>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/sfp_app.h"
#include "platform/dialog.h"

int main(int argc, char** argv) {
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
