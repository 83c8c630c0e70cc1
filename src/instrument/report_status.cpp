#include "instrument/report_status.h"

#include <cstdio>
#include <string>

#include "instrument/digitizer.h"
#include "instrument/the_digitizer.h"
#include "platform/desktop.h"
#include "platform/user_exception.h"
#include "resources/strings.h"

namespace {

// An instrument keeps a few dozen entries in its error queue; one that never
// answers "no error" must not keep the operator acknowledging boxes forever.
constexpr int kMaxQueueEntries = 100;

// Empties the instrument's error queue, one box per entry after a beep.
void ReportErrorQueue(CDigitizer& digitizer, const std::string& format) {
  digitizer.DeviceClear();
  for (int entry = 0; entry < kMaxQueueEntries; ++entry) {
    int32_t code = 0;
    std::string message;
    digitizer.QueryError(code, message);
    if (code == 0) break;
    // The format is the string table's; the instrument's message is only
    // ever an argument.
    char text[600];
    std::snprintf(text, sizeof text, format.c_str(), static_cast<long>(code), message.c_str());
    Desktop().MessageBeep(MB_OK);
    AfxMessageBox(text);
  }
}

}  // namespace

void ReportStatus(int32_t status) {
  const std::string errorFormat = LoadString(IDS_INSTRUMENT_ERROR);
  const std::string failureFormat = LoadString(IDS_API_FAILURE);
  Desktop().KillTimer1();
  CDigitizer* digitizer = TheDigitizer();
  try {
    if (status == kStatusBusy) {
      AfxMessageBox(LoadString(IDS_BUSY));
    } else if (status == kStatusErrorQueue) {
      if (digitizer != nullptr) ReportErrorQueue(*digitizer, errorFormat);
    } else if (status == kStatusTimeout) {
      if (digitizer != nullptr) digitizer->DeviceClear();
      AfxMessageBox(LoadString(IDS_TIME_OUT));
    } else {
      // Through uint32_t so a negative status prints as its eight hex digits.
      char text[300];
      std::snprintf(text, sizeof text, failureFormat.c_str(),
                    static_cast<unsigned long>(static_cast<uint32_t>(status)));
      Desktop().MessageBeep(MB_OK);
      AfxMessageBox(text);
    }
  } catch (const CUserException&) {
    // The reporter itself never raises: a digitizer call that fails here ends
    // the report, and the timer still runs again.
  }
  Desktop().SetTimer1(300);
}
