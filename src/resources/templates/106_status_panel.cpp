/*
 * Describes the Status panel as one constant table: an error area at the top, a larger status area
 * below it, and buttons that read or clear them. The questionable box lies inside the status box,
 * so it has to follow it in the table as well as precede its own readouts. Readouts start empty
 * and are reached by ID, while fixed captions share -1. The operation status readout has ID 0, so
 * 0 must count here as a real ID and not as a missing one.
 */
#include "resources/templates/106_status_panel.h"

namespace {
// Boxes come first so that the controls drawn over them stay on top.
constexpr DlgItem kItems[] = {
    {IDC_STAT_TITLE, DlgKind::StaticLeft, "", 8, 4, 160, 12},
    {IDC_STAT_ERROR_BOX, DlgKind::StaticLeft, "", 8, 20, 160, 36},
    {IDC_STAT_STATUS_BOX, DlgKind::StaticLeft, "", 8, 59, 160, 115},
    {IDC_STAT_QUEST_BOX, DlgKind::StaticLeft, "", 12, 64, 152, 90},
    {-1, DlgKind::StaticCenter, "Error", 12, 32, 28, 7},
    {IDC_STAT_READ_ERROR, DlgKind::PushButton, "Read Error", 44, 24, 60, 12, DS_TABSTOP},
    {-1, DlgKind::StaticLeft, "Number", 108, 26, 28, 8},
    {IDC_STAT_ERROR_NUMBER, DlgKind::StaticLeft, "", 136, 24, 28, 12},
    {-1, DlgKind::StaticLeft, "Message", 12, 42, 30, 8},
    {IDC_STAT_ERROR_MESSAGE, DlgKind::StaticLeft, "", 44, 40, 120, 12},
    {IDC_STAT_READ_STATUS, DlgKind::PushButton, "Read Status", 15, 138, 50, 13, DS_TABSTOP},
    {IDC_STAT_CLEAR_STATUS, DlgKind::PushButton, "Clear Status", 110, 138, 50, 13, DS_TABSTOP},
    {-1, DlgKind::StaticLeft, "Status Byte:", 15, 110, 40, 9},
    {IDC_STAT_STATUS_BYTE, DlgKind::StaticLeft, "", 60, 107, 90, 12},
    {IDC_STAT_OPC_QUERY, DlgKind::PushButton, "OPC?", 12, 157, 50, 14, DS_TABSTOP},
    {-1, DlgKind::StaticLeft, "Oper Stat:", 15, 94, 40, 8},
    {IDC_STAT_OPER_STATUS, DlgKind::StaticLeft, "", 60, 92, 90, 12},
    {-1, DlgKind::StaticLeft, "Quest:", 16, 80, 22, 8},
    {IDC_STAT_QUEST_VOLTAGE, DlgKind::StaticLeft, "", 42, 78, 24, 12},
    {IDC_STAT_QUEST_TIME, DlgKind::StaticLeft, "", 84, 78, 24, 12},
    {IDC_STAT_QUEST_CAL, DlgKind::StaticLeft, "", 126, 78, 24, 12},
    {-1, DlgKind::StaticCenter, "Voltage", 36, 67, 36, 9},
    {-1, DlgKind::StaticCenter, "Time", 78, 67, 36, 8},
    {-1, DlgKind::StaticCenter, "Calibration", 120, 67, 36, 9},
    {IDC_STAT_OPC_INITIATE, DlgKind::OwnerDraw, "Opc State", 114, 157, 50, 14},
    {-1, DlgKind::StaticRight, "OPC Initiate", 65, 159, 47, 8},
    {-1, DlgKind::StaticLeft, "High Speed:", 15, 124, 43, 8},
    {IDC_STAT_HIGH_SPEED, DlgKind::OwnerDraw, "High Speed Status", 60, 122, 90, 12},
};
}  // namespace

// The three questionable columns are 42 apart, and each heading is centred on its readout: Voltage
// spans 36 to 72 and its readout 42 to 66, both centred on 54. Move a heading and its readout
// together.
const DlgTemplate kTemplate106{106, "", 177, 177, true, kItems};
