// Menu 102 of the main window as data. No Qt.
#pragma once

#include <span>

enum : int {
  ID_SELF_TEST = 32771,
  ID_SYNC = 32772,
  ID_AUTO_UPDATE = 32773,
  ID_RESET = 32774,
  ID_HELP_CONTENTS = 32775,
  ID_APP_ABOUT = 32776,
  ID_MAIN_PANEL = 32777,
  ID_STATUS_PANEL = 32778,
  ID_APP_EXIT = 32779,
  ID_TRIGGER_PANEL = 32780,
  ID_CONFIGURE_PANEL = 32781,
  ID_ARM_PANEL = 32782,
  ID_VINSTRUMENT_PANEL = 32785,
  ID_OUTPUT_PANEL = 32786,
};

struct MenuItem {
  const char* text;  // with its '&' access-key marker; null for a separator
  int command;
};

struct MenuPopup {
  const char* text;
  std::span<const MenuItem> items;
};

// Menu 102: System, Panels, Help.
std::span<const MenuPopup> MainMenu();
