/*
 * Describes the Trigger panel as one constant table, with the sample settings above and the
 * reference oscillator in a nested frame below. The two drop-down lists carry their entries as
 * newline-separated text, and the position of an entry is the value it stands for. Inserting or
 * reordering entries therefore changes what a selection means. Edits start empty and get their
 * values at run time.
 */
#include "resources/templates/114_trigger_panel.h"

namespace {
// Item positions in the two lists are the digitizer's indexes of the
// trigger source and the reference oscillator source.
constexpr const char* kTriggerSourceItems =
    "BUS\nECL Trig 0\nECL Trig 1\nDual ECL\nExternal 1\nExternal 2\nDual External\nTimer\nDual Timer\n"
    "TTL Trig 0\nTTL Trig 1\nTTL Trig 2\nTTL Trig 3\nTTL Trig 4\nTTL Trig 5\nTTL Trig 6\nTTL Trig 7\n"
    "Hold\nVME A24";
// Positions count from 0, so Internal is 4 here. In the trigger list above, Dual Timer is 8, which
// kTrigSourceDualTimer in the header must keep matching, and VME A24 is last at 18.
constexpr const char* kRefSourceItems = "VXI Clock 10\nECL Trig 0\nECL Trig 1\nExternal 2\nInternal";

constexpr uint32_t kEditStyle = DS_TABSTOP;
// Lists add a scroll bar to the tab stop that the edits have.
constexpr uint32_t kListStyle = DS_TABSTOP | DS_VSCROLL;

// The frames come before the controls they hold, so those stay on top.
constexpr DlgItem kItems[] = {
    {IDC_TRIG_TITLE, DlgKind::StaticLeft, "", 8, 4, 160, 12},
    {IDC_TRIG_FRAME, DlgKind::StaticLeft, "", 8, 20, 160, 150},
    {-1, DlgKind::StaticRight, "Trigger Points", 12, 27, 49, 8},
    {IDC_TRIG_POINTS, DlgKind::Edit, "", 70, 25, 70, 13, kEditStyle},
    {IDC_TRIG_POINTS_SPIN, DlgKind::ScrollBarV, "", 140, 25, 8, 13},
    {-1, DlgKind::StaticRight, "Pre-Arm Points", 12, 43, 49, 8},
    {IDC_TRIG_PREARM, DlgKind::Edit, "", 70, 41, 70, 13, kEditStyle},
    {IDC_TRIG_PREARM_SPIN, DlgKind::ScrollBarV, "", 140, 41, 8, 13},
    {-1, DlgKind::StaticRight, "Trigger Source", 12, 59, 49, 8},
    {IDC_TRIG_SOURCE, DlgKind::ComboDropList, kTriggerSourceItems, 70, 57, 78, 111, kListStyle},
    {-1, DlgKind::StaticRight, "Timer 1", 12, 75, 49, 8},
    {IDC_TRIG_TIMER1, DlgKind::Edit, "", 70, 73, 70, 13, kEditStyle},
    {IDC_TRIG_TIMER1_SPIN, DlgKind::ScrollBarV, "", 140, 73, 8, 13},
    {-1, DlgKind::StaticRight, "Timer 2", 12, 91, 49, 8},
    {IDC_TRIG_TIMER2, DlgKind::Edit, "", 70, 89, 70, 13, kEditStyle},
    {IDC_TRIG_TIMER2_SPIN, DlgKind::ScrollBarV, "", 140, 89, 8, 13},
    {IDC_TRIG_REF_FRAME, DlgKind::StaticLeft, "", 10, 110, 156, 58},
    {-1, DlgKind::StaticCenter, "Reference Oscillator", 14, 112, 147, 8},
    {-1, DlgKind::StaticRight, "Source", 12, 126, 49, 8},
    {IDC_TRIG_REF_SOURCE, DlgKind::ComboDropList, kRefSourceItems, 70, 124, 78, 54, kListStyle},
    {-1, DlgKind::StaticRight, "Ext Frequency", 12, 144, 49, 8},
    {IDC_TRIG_FREQUENCY, DlgKind::Edit, "", 70, 142, 70, 13, kEditStyle},
    {IDC_TRIG_FREQUENCY_SPIN, DlgKind::ScrollBarV, "", 140, 142, 8, 13},
};
}  // namespace

// Rows in the upper part are 16 apart, from y 25 to y 89. An edit of 70 plus its spin bar of 8 is
// as wide as a list of 78, which keeps the right edges aligned at x 148. The oscillator frame ends
// at y 168, inside the outer frame's 170.
const DlgTemplate kTemplate114{114, "", 177, 177, true, kItems};
