/*
 * Lays out a dialog as a constant table, with the VME controls in an upper box and the local bus
 * controls in a lower one. A list's items are the lines of one string, so their order fixes their
 * indexes. The two feed lists differ there: index 3 is "32 Bit Both--Memory" for VME but "Channel
 * 1 Converter" for LBUS.
 */
#include "resources/templates/122_vinstrument_panel.h"

namespace {
// Unlike the feed lists of template 120, these lists include the tab stop style.
constexpr uint32_t kList = DS_TABSTOP | DS_VSCROLL;

// Boxes come first so that the controls drawn over them stay on top. A list's
// items are in the digitizer's index order.
constexpr DlgItem kItems[] = {
    {IDC_VINS_TITLE, DlgKind::StaticLeft, "", 8, 4, 160, 12},
    {IDC_VINS_FRAME, DlgKind::StaticLeft, "", 8, 20, 160, 150},
    {IDC_VINS_VME_BOX, DlgKind::StaticLeft, "", 11, 23, 154, 55},
    {IDC_VINS_LBUS_BOX, DlgKind::StaticLeft, "", 11, 80, 154, 87},
    {-1, DlgKind::StaticLeft, "VME Mode", 14, 28, 40, 8},
    {IDC_VINS_VME_MODE, DlgKind::OwnerDraw, "Off/Generate", 60, 26, 100, 14, DS_TABSTOP},
    {-1, DlgKind::StaticLeft, "VME Feed", 14, 44, 40, 8},
    {IDC_VINS_VME_FEED, DlgKind::ComboDropList,
     "Channel 1 Memory\nChannel 2 Memory\nBoth Channels--Memory\n32 Bit Both--Memory\n"
     "Channel 1 Converter\nChannel 2 Converter\nBoth Channels--Converter\n32 Bit Both--Converter",
     60, 43, 100, 87, kList},
    {IDC_VINS_VME_TRANSFER, DlgKind::PushButton, "Initiate VME Memory Transfer", 14, 59, 146, 14, DS_TABSTOP},
    {-1, DlgKind::StaticLeft, "LBUS Mode", 14, 85, 40, 8},
    {IDC_VINS_LBUS_MODE, DlgKind::ComboDropList, "Off\nAppend\nGenerate\nInsert\nPipeline", 60, 84, 100, 60, kList},
    {-1, DlgKind::StaticLeft, "LBUS Feed", 14, 101, 40, 8},
    {IDC_VINS_LBUS_FEED, DlgKind::ComboDropList,
     "Channel 1 Memory\nChannel 2 Memory\nBoth Channels--Memory\n"
     "Channel 1 Converter\nChannel 2 Converter\nBoth Channels--Converter",
     60, 100, 100, 72, kList},
    {IDC_VINS_LBUS_TRANSFER, DlgKind::PushButton, "Initiate LBUS Memory Transfer", 14, 116, 146, 14, DS_TABSTOP},
    {IDC_VINS_LBUS_RESET, DlgKind::PushButton, "Reset Local Bus", 14, 132, 146, 14, DS_TABSTOP},
    {IDC_VINS_LBUS_TEST, DlgKind::PushButton, "Test Local Bus Transfer", 14, 148, 146, 14, DS_TABSTOP},
};
}  // namespace

// The extern declaration in the header makes this const object visible to other source files. The
// 177 by 177 area leaves room around the frame, which ends at 168 across and 170 down.
const DlgTemplate kTemplate122{122, "", 177, 177, true, kItems};
