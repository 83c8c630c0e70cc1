#pragma once

#include "platform/dialog_template.h"

// The Status panel: error queue, status byte, operation and questionable
// summaries, operation complete on initiate and the high-speed path.
extern const DlgTemplate kTemplate106;

// Control IDs of the Status panel.
enum : int {
  IDC_STAT_OPER_STATUS = 0,  // the operation status readout has ID 0
  IDC_STAT_READ_ERROR = 1015,
  IDC_STAT_ERROR_NUMBER = 1016,
  IDC_STAT_ERROR_MESSAGE = 1017,
  IDC_STAT_TITLE = 1018,
  IDC_STAT_READ_STATUS = 1020,
  IDC_STAT_CLEAR_STATUS = 1021,
  IDC_STAT_STATUS_BYTE = 1022,
  IDC_STAT_OPC_QUERY = 1023,
  IDC_STAT_STATUS_BOX = 1024,
  IDC_STAT_ERROR_BOX = 1026,
  IDC_STAT_QUEST_BOX = 1027,
  IDC_STAT_QUEST_TIME = 1031,
  IDC_STAT_QUEST_CAL = 1035,
  IDC_STAT_QUEST_VOLTAGE = 1037,
  IDC_STAT_OPC_INITIATE = 1179,
  IDC_STAT_HIGH_SPEED = 1184,
};
