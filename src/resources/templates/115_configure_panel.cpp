/*
 * Describes the Configure panel as one constant table in two frames: the upper holds a port button
 * and a range for each channel, the lower a state, filter and impedance for each input port. Ports
 * 1 and 2 have impedance buttons, while ports 3 and 4 show a fixed "1 Meg" caption with ID -1, so
 * there is no impedance control to look up for them. Headings and edits start empty and are filled
 * at run time.
 */
#include "resources/templates/115_configure_panel.h"

namespace {
// Frames come before the headings and controls drawn over them, so those stay on top.
constexpr DlgItem kItems[] = {
    {IDC_CONF_TITLE, DlgKind::StaticLeft, "", 8, 1, 160, 13},
    {IDC_CONF_FUNCTION_FRAME, DlgKind::StaticLeft, "", 8, 16, 160, 61},
    {IDC_CONF_PORT_FRAME, DlgKind::StaticLeft, "", 8, 78, 160, 95},
    {IDC_CONF_FUNCTION_HEADING, DlgKind::StaticLeft, "", 51, 20, 73, 13},
    {IDC_CONF_PORT_HEADING, DlgKind::StaticLeft, "", 51, 82, 73, 13},
    {-1, DlgKind::StaticCenter, "Channel 1", 45, 36, 54, 8},
    {-1, DlgKind::StaticCenter, "Channel 2", 104, 36, 54, 8},
    {-1, DlgKind::StaticLeft, "Port", 10, 48, 15, 8},
    {IDC_CONF_FUNCTION1, DlgKind::OwnerDraw, "Port 1", 45, 46, 54, 12, DS_TABSTOP},
    {IDC_CONF_FUNCTION2, DlgKind::OwnerDraw, "Port 2", 104, 46, 54, 12, DS_TABSTOP},
    {-1, DlgKind::StaticLeft, "Range", 10, 64, 22, 8},
    {IDC_CONF_RANGE1, DlgKind::Edit, "", 45, 62, 46, 13, DS_TABSTOP},
    {IDC_CONF_RANGE1_SPIN, DlgKind::ScrollBarV, "", 91, 62, 8, 13},
    {IDC_CONF_RANGE2, DlgKind::Edit, "", 104, 62, 46, 13, DS_TABSTOP},
    {IDC_CONF_RANGE2_SPIN, DlgKind::ScrollBarV, "", 150, 62, 8, 13},
    {-1, DlgKind::StaticCenter, "Port 1", 40, 98, 25, 8},
    {-1, DlgKind::StaticCenter, "Port 2", 70, 98, 25, 8},
    {-1, DlgKind::StaticCenter, "Port 3", 100, 98, 25, 8},
    {-1, DlgKind::StaticCenter, "Port 4", 130, 98, 25, 8},
    {-1, DlgKind::StaticLeft, "State", 10, 112, 27, 8},
    {IDC_CONF_STATE1, DlgKind::OwnerDraw, "ST 1", 40, 110, 25, 12, DS_TABSTOP},
    {IDC_CONF_STATE2, DlgKind::OwnerDraw, "ST 2", 70, 110, 25, 12, DS_TABSTOP},
    {IDC_CONF_STATE3, DlgKind::OwnerDraw, "ST 3", 100, 110, 25, 12, DS_TABSTOP},
    {IDC_CONF_STATE4, DlgKind::OwnerDraw, "ST 4", 130, 110, 25, 12, DS_TABSTOP},
    {-1, DlgKind::StaticLeft, "Filter", 10, 130, 22, 8},
    {IDC_CONF_FILTER1, DlgKind::OwnerDraw, "FILT 1", 40, 128, 25, 12, DS_TABSTOP},
    {IDC_CONF_FILTER2, DlgKind::OwnerDraw, "FILT 2", 70, 128, 25, 12, DS_TABSTOP},
    {IDC_CONF_FILTER3, DlgKind::OwnerDraw, "FILT 3", 100, 128, 25, 12, DS_TABSTOP},
    {IDC_CONF_FILTER4, DlgKind::OwnerDraw, "FILT 4", 130, 128, 25, 12, DS_TABSTOP},
    {-1, DlgKind::StaticLeft, "Imped.", 10, 148, 26, 8},
    {IDC_CONF_IMPEDANCE1, DlgKind::OwnerDraw, "IMP 1", 40, 146, 25, 12, DS_TABSTOP},
    {IDC_CONF_IMPEDANCE2, DlgKind::OwnerDraw, "IMP 2", 70, 146, 25, 12, DS_TABSTOP},
    {-1, DlgKind::StaticCenter, "1 Meg", 100, 148, 25, 8},
    {-1, DlgKind::StaticCenter, "1 Meg", 130, 148, 25, 8},
};
}  // namespace

// The channel columns start at x 45 and 104, the port columns at 40, 70, 100 and 130, so a fifth
// port would start at 160 and cross the frame's right edge at 168. A range edit of 46 plus its
// spin bar of 8 matches the 54 of the button above. Spin IDs follow no fixed step from their
// edits: 1072 goes with 1077, but 1100 with 1101, so use the names.
const DlgTemplate kTemplate115{115, "", 177, 177, true, kItems};
