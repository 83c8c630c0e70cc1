#pragma once

#include "platform/dialog_template.h"

// The Main panel: session strip, counts, timer 1, memory backup and the
// selected channel's range and port.
extern const DlgTemplate kTemplate103;

// Control IDs of the Main panel.
enum : int {
  IDC_MAIN_HEADER = 1000,
  IDC_MAIN_LOGO_VXI = 1001,
  IDC_MAIN_LOGO_MAKER = 1002,
  IDC_MAIN_ACTIVE = 1004,
  IDC_MAIN_SESSION = 1006,
  IDC_MAIN_SLOT_LABEL = 1007,
  IDC_MAIN_CHANNEL_BOX = 1008,
  IDC_MAIN_SLOT = 1010,
  IDC_MAIN_ADDRESS = 1011,
  IDC_MAIN_BOX = 1012,
  IDC_MAIN_PORT = 1044,
  IDC_MAIN_MEMORY = 1045,
  IDC_MAIN_RANGE = 1071,
  IDC_MAIN_RANGE_SPIN = 1077,
  IDC_MAIN_CHANNEL = 1081,
  IDC_MAIN_TRIGGER_COUNT = 1105,
  IDC_MAIN_TRIGGER_COUNT_SPIN = 1106,
  IDC_MAIN_TIMER = 1110,
  IDC_MAIN_TIMER_SPIN = 1111,
  IDC_MAIN_ARM_COUNT = 1112,
  IDC_MAIN_ARM_COUNT_SPIN = 1113,
};
