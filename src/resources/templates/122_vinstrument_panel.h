#pragma once

#include "platform/dialog_template.h"

// The Virtual instrument panel: VME bus transfer and local bus settings and
// their memory transfers.
extern const DlgTemplate kTemplate122;

// Control IDs of the Virtual instrument panel.
enum : int {
  IDC_VINS_TITLE = 1170,
  IDC_VINS_FRAME = 1171,
  IDC_VINS_VME_BOX = 1172,
  IDC_VINS_VME_MODE = 1173,
  IDC_VINS_LBUS_BOX = 1174,
  IDC_VINS_VME_FEED = 1175,
  IDC_VINS_VME_TRANSFER = 1177,
  IDC_VINS_LBUS_MODE = 1178,
  IDC_VINS_LBUS_FEED = 1179,
  IDC_VINS_LBUS_TRANSFER = 1180,
  IDC_VINS_LBUS_RESET = 1181,
  IDC_VINS_LBUS_TEST = 1182,
};
