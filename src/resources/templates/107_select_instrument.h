// Dialog template 107: Select Instrument, the choice among several candidate
// instruments found at start-up.
#pragma once

#include "platform/dialog_template.h"

enum : int {
  IDD_SELECT_INSTRUMENT = 107,
  IDC_INSTRUMENT_LIST = 1042,
};

extern const DlgTemplate g_selectInstrumentTemplate;
