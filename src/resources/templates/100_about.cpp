/*
 * Lays out the About box: an icon on the left, six lines of fixed text beside it and an OK button
 * centred below.
 */
#include "resources/templates/100_about.h"

namespace {
// Text lines are 8 high and start 9 apart, from y 6 to y 51. One more would start at 60 and end at
// 68, just clear of the button at 70.
constexpr DlgItem kItems[] = {
    {-1, DlgKind::Icon, "2", 8, 8, 20, 20},
    {-1, DlgKind::StaticLeft, "ztq3071 soft front panel", 34, 6, 194, 8},
    {-1, DlgKind::StaticLeft, "Front panel of the ZT Q3071 two-channel VXI digitizer", 34, 15, 194, 8},
    {-1, DlgKind::StaticLeft, "VERSION: A.02.04", 34, 24, 194, 8},
    {-1, DlgKind::StaticLeft, "Plug Play Driver revison required: A.02.04 or greater", 34, 33, 194, 8},
    {-1, DlgKind::StaticLeft, "3071 firmware revison date code required: A.01.00 or greater", 34, 42, 194, 8},
    {-1, DlgKind::StaticLeft, "VISA version required: 1.0 or greater", 34, 51, 194, 8},
    {1, DlgKind::DefPushButton, "OK", 91, 70, 50, 14, DS_TABSTOP},
};
}  // namespace

// The extern declaration in the included header gives this const object external linkage; without
// it the name would be local to this file.
const DlgTemplate kTemplate100{100, "About zts3071", 232, 92, false, kItems};
