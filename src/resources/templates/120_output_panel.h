#pragma once

#include "platform/dialog_template.h"

// The Output panel: feeds and states of the ECL, external and TTL trigger outputs.
extern const DlgTemplate kTemplate120;

// Control IDs of the Output panel.
enum : int {
  IDC_OUTP_TITLE = 1160,
  IDC_OUTP_FRAME = 1161,
  IDC_OUTP_ECL_GROUP = 1162,
  IDC_OUTP_EXT_GROUP = 1163,
  IDC_OUTP_ECL0_FEED = 1164,
  IDC_OUTP_ECL1_FEED = 1165,
  IDC_OUTP_EXT_FEED = 1166,
  IDC_OUTP_TTL_GROUP = 1167,
  IDC_OUTP_TTL_FEED = 1168,
  IDC_OUTP_ECL0_STATE = 1169,
  IDC_OUTP_ECL1_STATE = 1170,
  IDC_OUTP_EXT_STATE = 1171,
  IDC_OUTP_TTL0_STATE = 1172,  // TTL line n on IDC_OUTP_TTL0_STATE + n, n = 0 to 7
  IDC_OUTP_TTL7_STATE = 1179,
};
