/*
 * Lays out the fixed panel as a grid of buttons in three columns, with the waveform display
 * between the first row and the last two.
 */
#include "resources/templates/108_fixed_panel.h"

namespace {
// These IDs are unique only within this template: 1044 is Initiate here but a port button on the
// Main panel, so a lookup must start from the right panel.
constexpr DlgItem kItems[] = {
    {IDC_ZERO_CAL, DlgKind::PushButton, "Zero Cal", 4, 4, 50, 14, DS_TABSTOP},
    {IDC_MEAS_STATUS, DlgKind::OwnerDraw, "Meas Status", 61, 4, 50, 14, DS_TABSTOP},
    {IDC_RECOVER, DlgKind::OwnerDraw, "Recover", 118, 4, 50, 14, DS_TABSTOP},
    {IDC_XY_DISPLAY, DlgKind::OwnerDraw, "xy display", 4, 20, 164, 116, DS_TABSTOP},
    {IDC_INITIATE, DlgKind::PushButton, "Initiate", 4, 141, 50, 14, DS_TABSTOP},
    {IDC_ARM, DlgKind::PushButton, "Arm", 61, 141, 50, 14, DS_TABSTOP},
    {IDC_TRIGGER, DlgKind::PushButton, "Trigger", 118, 141, 50, 14, DS_TABSTOP},
    {IDC_FETCH1, DlgKind::OwnerDraw, "Fetch 1", 4, 157, 50, 14, DS_TABSTOP},
    {IDC_FETCH2, DlgKind::OwnerDraw, "Fetch 2", 61, 157, 50, 14, DS_TABSTOP},
    {IDC_ABORT, DlgKind::OwnerDraw, "Abort", 118, 157, 50, 14, DS_TABSTOP},
};
}  // namespace

// Columns start 57 apart, 50 for the button and 7 for the gap, so the third ends at 168, level
// with the display's right edge.
const DlgTemplate kTemplate108{108, "", 176, 175, true, kItems};
