/*
 * Lays out the dialog that offers a drop-down list of instruments with OK and Cancel; the list
 * starts empty, so its entries must be added at run time.
 */
#include "resources/templates/107_select_instrument.h"

namespace {

// IDs 1 and 2 are the standard Windows values of IDOK and IDCANCEL.
const DlgItem kItems[] = {
    {IDC_INSTRUMENT_LIST, DlgKind::ComboDropList, "", 24, 24, 140, 60, DS_VSCROLL | DS_TABSTOP},
    {1, DlgKind::DefPushButton, "OK", 28, 68, 50, 14, DS_TABSTOP},
    {2, DlgKind::PushButton, "Cancel", 100, 68, 50, 14, DS_TABSTOP},
};

}  // namespace

const DlgTemplate g_selectInstrumentTemplate = {IDD_SELECT_INSTRUMENT, "Select Instrument", 186, 92,
                                                false, kItems};
