#pragma once

#include "platform/dialog_template.h"

// The Trigger panel: trigger points and pre-arm points, trigger source, the
// two sample timers and the reference oscillator.
extern const DlgTemplate kTemplate114;

// Control IDs of the Trigger panel.
enum : int {
  IDC_TRIG_TITLE = 1087,
  IDC_TRIG_FRAME = 1119,
  IDC_TRIG_TIMER2 = 1120,
  IDC_TRIG_TIMER2_SPIN = 1121,
  IDC_TRIG_TIMER1 = 1122,
  IDC_TRIG_TIMER1_SPIN = 1123,
  IDC_TRIG_POINTS = 1124,
  IDC_TRIG_POINTS_SPIN = 1125,
  IDC_TRIG_PREARM = 1126,
  IDC_TRIG_PREARM_SPIN = 1127,
  IDC_TRIG_SOURCE = 1128,
  IDC_TRIG_FREQUENCY = 1131,
  IDC_TRIG_FREQUENCY_SPIN = 1132,
  IDC_TRIG_REF_SOURCE = 1156,
  IDC_TRIG_REF_FRAME = 1181,
};

// List positions the panel's rules look at.
inline constexpr int kTrigSourceDualTimer = 8;
