#pragma once

#include "platform/dialog_template.h"

// The Configure panel: each channel's input function and range, each input
// port's state and filter, the single-ended ports' impedance.
extern const DlgTemplate kTemplate115;

// Control IDs of the Configure panel.
enum : int {
  IDC_CONF_STATE1 = 1044,  // input state of ports 1 to 4
  IDC_CONF_STATE2 = 1045,
  IDC_CONF_STATE3 = 1046,
  IDC_CONF_STATE4 = 1047,
  IDC_CONF_FILTER1 = 1048,  // filter of ports 1 to 4
  IDC_CONF_FILTER2 = 1049,
  IDC_CONF_FILTER3 = 1050,
  IDC_CONF_FILTER4 = 1051,
  IDC_CONF_IMPEDANCE1 = 1052,  // impedance of ports 1 and 2
  IDC_CONF_IMPEDANCE2 = 1053,
  IDC_CONF_RANGE1 = 1072,
  IDC_CONF_RANGE1_SPIN = 1077,
  IDC_CONF_TITLE = 1088,
  IDC_CONF_FUNCTION_FRAME = 1089,
  IDC_CONF_FUNCTION_HEADING = 1090,
  IDC_CONF_PORT_FRAME = 1091,
  IDC_CONF_PORT_HEADING = 1092,
  IDC_CONF_RANGE2 = 1100,
  IDC_CONF_RANGE2_SPIN = 1101,
  IDC_CONF_FUNCTION1 = 1115,  // function (input port) of channels 1 and 2
  IDC_CONF_FUNCTION2 = 1116,
};
