#pragma once

#include "platform/dialog_template.h"

// The fixed panel: the waveform display and the ten acquisition buttons.
extern const DlgTemplate kTemplate108;

// Control IDs of the fixed panel.
enum : int {
  IDC_INITIATE = 1044,
  IDC_TRIGGER = 1045,
  IDC_ABORT = 1046,
  IDC_ARM = 1047,
  IDC_FETCH1 = 1102,
  IDC_FETCH2 = 1103,
  IDC_ZERO_CAL = 1157,
  IDC_MEAS_STATUS = 1159,
  IDC_RECOVER = 1180,
  IDC_XY_DISPLAY = 1185,
};
