// ReportStatus: the one way instrument failures are shown to the operator.
#pragma once

#include <cstdint>

// Shows the failure behind a status word (the digitizer's GetLastStatus) in
// message boxes, clearing the device first where the status calls for it.
// Timer 1 is stopped meanwhile and restarted at 300 ms. Never raises.
void ReportStatus(int32_t status);
