/*
 * Describes the Main panel as one constant table of controls, which the template at the end ties
 * to its number and size. Controls with an IDC_MAIN_ ID can be looked up one by one, while the
 * fixed captions share -1 and cannot. Readouts, edits and both bitmaps start with empty text, so
 * their content has to be supplied at run time.
 */
#include "resources/templates/103_main_panel.h"

namespace {
// Boxes come first so that the controls drawn over them stay on top.
constexpr DlgItem kItems[] = {
    {IDC_MAIN_HEADER, DlgKind::StaticLeft, "", 4, 0, 168, 28},
    {IDC_MAIN_LOGO_MAKER, DlgKind::Bitmap, "", 12, 2, 56, 24},
    {IDC_MAIN_LOGO_VXI, DlgKind::Bitmap, "", 112, 2, 40, 24},
    {IDC_MAIN_BOX, DlgKind::StaticLeft, "", 4, 30, 168, 138},
    {IDC_MAIN_SESSION, DlgKind::StaticLeft, "", 12, 32, 152, 18},
    {IDC_MAIN_SLOT_LABEL, DlgKind::StaticLeft, "Slot:", 16, 37, 16, 8},
    {IDC_MAIN_SLOT, DlgKind::StaticLeft, "", 32, 35, 16, 12},
    {IDC_MAIN_ADDRESS, DlgKind::StaticLeft, "", 52, 35, 65, 12},
    {-1, DlgKind::StaticLeft, "Active", 118, 38, 21, 8},
    {IDC_MAIN_ACTIVE, DlgKind::OwnerDraw, "", 140, 35, 16, 12},
    {-1, DlgKind::StaticLeft, "Arm Count", 11, 54, 44, 8},
    {IDC_MAIN_ARM_COUNT, DlgKind::Edit, "", 60, 52, 63, 13, DS_TABSTOP},
    {IDC_MAIN_ARM_COUNT_SPIN, DlgKind::ScrollBarV, "", 123, 52, 8, 13},
    {-1, DlgKind::StaticLeft, "Trigger Count", 11, 69, 48, 8},
    {IDC_MAIN_TRIGGER_COUNT, DlgKind::Edit, "", 60, 67, 63, 13, DS_TABSTOP},
    {IDC_MAIN_TRIGGER_COUNT_SPIN, DlgKind::ScrollBarV, "", 123, 67, 8, 13},
    {-1, DlgKind::StaticLeft, "Timer 1", 11, 84, 43, 8},
    {IDC_MAIN_TIMER, DlgKind::Edit, "", 60, 82, 63, 13, DS_TABSTOP},
    {IDC_MAIN_TIMER_SPIN, DlgKind::ScrollBarV, "", 123, 82, 8, 13},
    {-1, DlgKind::StaticLeft, "Memory State", 11, 99, 46, 8},
    {IDC_MAIN_MEMORY, DlgKind::OwnerDraw, "Memory", 59, 97, 71, 12, DS_TABSTOP},
    {IDC_MAIN_CHANNEL_BOX, DlgKind::StaticLeft, "", 8, 113, 162, 50},
    {IDC_MAIN_CHANNEL, DlgKind::ComboDropList, "Chan 1\nChan 2", 10, 117, 42, 37, DS_TABSTOP | DS_VSCROLL},
    {-1, DlgKind::StaticLeft, "Port", 30, 135, 18, 8},
    {IDC_MAIN_PORT, DlgKind::OwnerDraw, "Port", 59, 133, 71, 12, DS_TABSTOP},
    {-1, DlgKind::StaticLeft, "Range", 30, 151, 25, 8},
    {IDC_MAIN_RANGE, DlgKind::Edit, "", 59, 148, 63, 12, DS_TABSTOP},
    {IDC_MAIN_RANGE_SPIN, DlgKind::ScrollBarV, "", 122, 148, 8, 12},
};
}  // namespace

// An edit and its spin bar form one field and must be moved together: the arm count edit starts at
// x 60 and is 63 wide, so its bar sits at 123 with the same y and height. The range field starts
// one unit further left, with its bar at 122. The outer box ends at x 172 and y 168, which leaves
// a small margin inside 177 by 173.
const DlgTemplate kTemplate103{103, "", 177, 173, true, kItems};
