#pragma once

#include "platform/dialog_template.h"

// The Arm panel: arm count and delay, the two arms' sources and slopes, and
// the arm levels of both channels.
extern const DlgTemplate kTemplate118;

// Control IDs of the Arm panel.
enum : int {
  IDC_ARM_TITLE = 1140,
  IDC_ARM_FRAME = 1141,
  IDC_ARM_COUNT = 1142,
  IDC_ARM_COUNT_SPIN = 1143,
  IDC_ARM_DELAY = 1144,
  IDC_ARM_DELAY_SPIN = 1145,
  IDC_ARM_FRAME_ARM1 = 1146,
  IDC_ARM_FRAME_ARM2 = 1147,
  IDC_ARM_SOURCE1 = 1148,
  IDC_ARM_SOURCE2 = 1149,
  IDC_ARM_SLOPE1 = 1150,
  IDC_ARM_SLOPE2 = 1151,
  IDC_ARM_FRAME_CHANNEL1 = 1152,
  IDC_ARM_FRAME_CHANNEL2 = 1153,
  IDC_ARM_LEVEL1_POS_SPIN = 1154,
  IDC_ARM_LEVEL1_POS = 1155,
  IDC_ARM_LEVEL1_NEG = 1156,
  IDC_ARM_LEVEL1_NEG_SPIN = 1157,
  IDC_ARM_LEVEL2_POS = 1158,
  IDC_ARM_LEVEL2_POS_SPIN = 1159,
  IDC_ARM_LEVEL2_NEG = 1160,
  IDC_ARM_LEVEL2_NEG_SPIN = 1161,
};
