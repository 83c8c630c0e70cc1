/*
 * Describes the Arm panel as one constant table: count and delay at the top, then a column for
 * each arm with source and slope, then a column for each channel with its positive and negative
 * level. The four lists are empty here, unlike those of the Trigger panel, and must be filled at
 * run time before a selection means anything. Fixed captions share the ID -1, while controls the
 * program works with have their own.
 */
#include "resources/templates/118_arm_panel.h"

namespace {
// Used by the source and slope lists; the edits take the tab stop alone.
constexpr uint32_t kList = DS_TABSTOP | DS_VSCROLL;
// Frames come before what they hold, so that the controls drawn over them
// stay on top. The lists' items come from the arm-source and slope encodings.
constexpr DlgItem kItems[] = {
    {IDC_ARM_TITLE, DlgKind::StaticLeft, "", 8, 4, 160, 12},
    {IDC_ARM_FRAME, DlgKind::StaticLeft, "", 8, 20, 160, 150},
    {-1, DlgKind::StaticRight, "Count", 12, 25, 35, 8},
    {IDC_ARM_COUNT, DlgKind::Edit, "", 62, 23, 65, 13, DS_TABSTOP},
    {IDC_ARM_COUNT_SPIN, DlgKind::ScrollBarV, "", 127, 23, 8, 13},
    {-1, DlgKind::StaticRight, "Delay", 12, 40, 35, 8},
    {IDC_ARM_DELAY, DlgKind::Edit, "", 62, 39, 65, 13, DS_TABSTOP},
    {IDC_ARM_DELAY_SPIN, DlgKind::ScrollBarV, "", 127, 39, 8, 13},
    {IDC_ARM_FRAME_ARM1, DlgKind::StaticLeft, "", 49, 62, 57, 46},
    {IDC_ARM_FRAME_ARM2, DlgKind::StaticLeft, "", 109, 62, 57, 46},
    {-1, DlgKind::StaticCenter, "Arm 1", 52, 65, 51, 8},
    {-1, DlgKind::StaticCenter, "Arm 2", 112, 65, 51, 8},
    {-1, DlgKind::StaticRight, "Source", 12, 78, 35, 8},
    {IDC_ARM_SOURCE1, DlgKind::ComboDropList, "", 51, 76, 53, 101, kList},
    {IDC_ARM_SOURCE2, DlgKind::ComboDropList, "", 111, 76, 53, 101, kList},
    {-1, DlgKind::StaticRight, "Slope", 12, 94, 35, 8},
    {IDC_ARM_SLOPE1, DlgKind::ComboDropList, "", 51, 92, 53, 51, kList},
    {IDC_ARM_SLOPE2, DlgKind::ComboDropList, "", 111, 92, 53, 51, kList},
    {IDC_ARM_FRAME_CHANNEL1, DlgKind::StaticLeft, "", 49, 121, 57, 46},
    {IDC_ARM_FRAME_CHANNEL2, DlgKind::StaticLeft, "", 109, 121, 57, 46},
    {-1, DlgKind::StaticLeft, "Levels", 12, 123, 30, 8},
    {-1, DlgKind::StaticCenter, "Channel 1", 52, 123, 51, 8},
    {-1, DlgKind::StaticCenter, "Channel 2", 115, 123, 44, 8},
    {-1, DlgKind::StaticRight, "Positive", 12, 136, 35, 8},
    {-1, DlgKind::StaticRight, "Negative", 12, 152, 35, 8},
    {IDC_ARM_LEVEL1_POS, DlgKind::Edit, "", 51, 134, 45, 12, DS_TABSTOP},
    {IDC_ARM_LEVEL1_POS_SPIN, DlgKind::ScrollBarV, "", 96, 134, 8, 12},
    {IDC_ARM_LEVEL1_NEG, DlgKind::Edit, "", 51, 150, 45, 12, DS_TABSTOP},
    {IDC_ARM_LEVEL1_NEG_SPIN, DlgKind::ScrollBarV, "", 96, 150, 8, 12},
    {IDC_ARM_LEVEL2_POS, DlgKind::Edit, "", 111, 134, 45, 12, DS_TABSTOP},
    {IDC_ARM_LEVEL2_POS_SPIN, DlgKind::ScrollBarV, "", 156, 134, 8, 12},
    {IDC_ARM_LEVEL2_NEG, DlgKind::Edit, "", 111, 150, 45, 12, DS_TABSTOP},
    {IDC_ARM_LEVEL2_NEG_SPIN, DlgKind::ScrollBarV, "", 156, 150, 8, 12},
};
}  // namespace

// Both columns are 60 apart, so a control for arm or channel 2 sits at its partner's x plus 60:
// the level edits start at 51 and 111. An edit of 45 plus its spin bar of 8 is as wide as a list
// of 53. Do not compute a spin ID as the edit's plus one: it holds for count, 1142 and 1143, but
// the first positive level is 1155 with its bar at 1154, and 1156 is the negative edit.
const DlgTemplate kTemplate118{118, "", 177, 177, true, kItems};
