#include "resources/templates/120_output_panel.h"

namespace {
// The feed lists have no tab stop.
constexpr uint32_t kList = DS_VSCROLL;

// In creation order: each box comes before the controls drawn over it.
constexpr DlgItem kItems[] = {
    {IDC_OUTP_TITLE, DlgKind::StaticLeft, "", 8, 4, 160, 12},
    {IDC_OUTP_FRAME, DlgKind::StaticLeft, "", 8, 18, 160, 156},
    {IDC_OUTP_ECL_GROUP, DlgKind::StaticLeft, "", 11, 20, 154, 36},
    {-1, DlgKind::StaticLeft, "ECLT Feed 0", 14, 26, 45, 8},
    {-1, DlgKind::StaticLeft, "ECLT Feed 1", 14, 42, 45, 8},
    {IDC_OUTP_ECL0_FEED, DlgKind::ComboDropList, "External 1\nROscillator\nTrigger", 66, 24, 59, 44, kList},
    {IDC_OUTP_ECL1_FEED, DlgKind::ComboDropList, "External 1\nROscillator\nTrigger", 66, 40, 59, 44, kList},
    {IDC_OUTP_EXT_GROUP, DlgKind::StaticLeft, "", 11, 60, 154, 20},
    {-1, DlgKind::StaticLeft, "External Feed", 14, 66, 50, 8},
    {IDC_OUTP_EXT_FEED, DlgKind::ComboDropList, "Arm\nReadyTrg\nROscillator\nSweep Del\nTrigger", 66, 64, 59, 53,
     kList},
    {IDC_OUTP_TTL_GROUP, DlgKind::StaticLeft, "", 11, 83, 154, 88},
    {-1, DlgKind::StaticLeft, "TTL Trg Feed", 14, 89, 50, 8},
    {IDC_OUTP_TTL_FEED, DlgKind::ComboDropList, "Arm\nReady", 66, 87, 59, 30, kList},
    {IDC_OUTP_ECL0_STATE, DlgKind::OwnerDraw, "Off/On", 131, 23, 30, 14, DS_TABSTOP},
    {IDC_OUTP_ECL1_STATE, DlgKind::OwnerDraw, "Off/On", 131, 39, 30, 14, DS_TABSTOP},
    {IDC_OUTP_EXT_STATE, DlgKind::OwnerDraw, "Off/On", 131, 63, 30, 14, DS_TABSTOP},
    {-1, DlgKind::StaticLeft, "State 0", 36, 106, 27, 8},
    {-1, DlgKind::StaticLeft, "State 1", 36, 123, 27, 8},
    {-1, DlgKind::StaticLeft, "State 2", 36, 140, 27, 8},
    {-1, DlgKind::StaticLeft, "State 3", 37, 157, 27, 8},
    {IDC_OUTP_TTL0_STATE + 0, DlgKind::OwnerDraw, "Off/On", 66, 103, 30, 14, DS_TABSTOP},
    {IDC_OUTP_TTL0_STATE + 1, DlgKind::OwnerDraw, "Off/On", 66, 120, 30, 14, DS_TABSTOP},
    {IDC_OUTP_TTL0_STATE + 2, DlgKind::OwnerDraw, "Off/On", 66, 137, 30, 14, DS_TABSTOP},
    {IDC_OUTP_TTL0_STATE + 3, DlgKind::OwnerDraw, "Off/On", 66, 154, 30, 14, DS_TABSTOP},
    {-1, DlgKind::StaticLeft, "State 4", 101, 106, 27, 8},
    {-1, DlgKind::StaticLeft, "State 5", 101, 122, 27, 8},
    {-1, DlgKind::StaticLeft, "State 6", 101, 139, 27, 8},
    {-1, DlgKind::StaticLeft, "State 7", 102, 156, 27, 8},
    {IDC_OUTP_TTL0_STATE + 4, DlgKind::OwnerDraw, "Off/On", 131, 103, 30, 14, DS_TABSTOP},
    {IDC_OUTP_TTL0_STATE + 5, DlgKind::OwnerDraw, "Off/On", 131, 120, 30, 14, DS_TABSTOP},
    {IDC_OUTP_TTL0_STATE + 6, DlgKind::OwnerDraw, "Off/On", 131, 137, 30, 14, DS_TABSTOP},
    {IDC_OUTP_TTL0_STATE + 7, DlgKind::OwnerDraw, "Off/On", 131, 154, 30, 14, DS_TABSTOP},
};
}  // namespace

// The header's extern declaration gives this const object external linkage; without that include
// it would be private to its source file. Control IDs are unique only within a panel: 1170 is
// IDC_OUTP_ECL1_STATE here and IDC_VINS_TITLE in template 122, so look an ID up through its own
// dialog.
const DlgTemplate kTemplate120{120, "", 177, 177, true, kItems};
