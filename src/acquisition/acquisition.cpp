/*
 * Carries out the panel's acquisition commands (initiate, trigger, arm, abort, calibrate, fetch,
 * recover, automatic update) on the one digitizer and shows the results in the view. The digitizer
 * object holds the shared state: the data-valid flag of each channel, the PendingChannels bits,
 * and ReadingCount, which is nonzero when recovered data define the layout. Fetched and recovered
 * samples pass through ShowRecord, which decimates long records before handing them to the view.
 * Driver errors arrive as CUserException and go through Report, which can also end automatic
 * update. That mode runs one AutoUpdateStep at a time, steered by m_autoUpdateRunning,
 * m_stopRequested and m_instrumentLost.
 */
#include "acquisition/acquisition.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "acquisition/decimate.h"
#include "acquisition/fetch_test.h"
#include "acquisition/record_axis.h"
#include "samples/sample_alloc.h"
#include "instrument/digitizer.h"
#include "instrument/report_status.h"
#include "instrument/the_digitizer.h"
#include "platform/desktop.h"
#include "platform/user_exception.h"
#include "resources/strings.h"

CDigitizer& AcqDigitizer() { return *TheDigitizer(); }

namespace {

// VISA statuses that say the instrument cannot be reached: the time-out, a
// lost connection, an I/O error.
constexpr int32_t kStatusConnectionLost = static_cast<int32_t>(0xBFFF00A6u);
constexpr int32_t kStatusIoError = static_cast<int32_t>(0xBFFF003Eu);

bool Unreachable(int32_t status) {
  return status == kStatusTimeout || status == kStatusConnectionLost || status == kStatusIoError;
}

// Trigger sources that need no software trigger, and the immediate arm.
constexpr int16_t kTrigTimer = 7, kTrigDualTimer = 8, kTrigBus = 0, kTrigHold = 17;
constexpr int16_t kArmBus = 0, kArmHold = 14, kArmImmediate = 15;

// Only the two timer sources make the trigger button pointless; bus and hold keep it enabled,
// since they wait for a command.
bool TriggerUseful(CDigitizer& d) {
  const int16_t source = d.GetTriggerSource(0);
  return source != kTrigTimer && source != kTrigDualTimer;
}

bool ArmUseful(CDigitizer& d) { return d.GetArmSource(1, 0) != kArmImmediate; }

// Returns a reference, so callers can clear the digitizer's own flag through it. Any channel other
// than 2 maps to channel 1.
int16_t& DataValid(CDigitizer& d, int channel) { return channel == 2 ? d.Channel2DataValid : d.Channel1DataValid; }

}  // namespace

// ---- failures -------------------------------------------------------------------

void CAcquisition::Report() {
  // The status is taken before anything else here runs, so the decision and the report use the
  // same value. m_instrumentLost is raised only while automatic update is on; AutoUpdateStep reads
  // it to skip the rest of its step.
  const int32_t status = AcqDigitizer().GetLastStatus();
  // An instrument that cannot be reached would fail every step again, one
  // box per tick: automatic update goes off before the one report.
  if (Unreachable(status) && Desktop().AutoUpdateOn()) {
    StopAutoUpdate();
    m_instrumentLost = 1;
  }
  ReportStatus(status);
}

// ---- the record axis and the buttons ----------------------------------------

void CAcquisition::ResetZoomMarkers() {
  m_view.SetMarker(0, 10, 0.0, RGB(255, 255, 255));
  m_view.SetMarker(1, 0, 0.0, RGB(255, 255, 255));
}

// The axes and grid set here are only a starting picture: UpdateRecordAxis(1) replaces them with
// the layout read from the digitizer and clears the data-valid and pending flags. The length of -1
// stands until then.
void CAcquisition::InitDisplay() {
  m_view.SetAxes(-0.2, 1.4, -32768.0, 65536.0);
  m_view.SetGrid(kGridGrey, 1.0, 0, 0.0, 16000.0, 3, 0.0);
  ResetZoomMarkers();
  m_displayedRecordLength = -1;
  UpdateRecordAxis(1);
}

// Ends any automatic update cycle and brings the panel in line with the digitizer's flags without
// changing them. Trigger and arm are offered only while an initiated channel is pending.
void CAcquisition::RefreshButtons() {
  CDigitizer& d = AcqDigitizer();
  m_stopRequested = 0;
  m_autoUpdateRunning = 0;
  m_view.ShowTrace(1, d.Channel1DataValid != 0);
  m_view.ShowTrace(2, d.Channel2DataValid != 0);
  m_view.ShowTrace(3, false);
  m_view.EnableButton(IDC_TRIGGER, TriggerUseful(d) && d.PendingChannels != 0);
  m_view.EnableButton(IDC_ARM, ArmUseful(d) && d.PendingChannels != 0);
}

void CAcquisition::InvalidateData() {
  CDigitizer& d = AcqDigitizer();
  d.Channel1DataValid = 0;
  d.Channel2DataValid = 0;
  d.PendingChannels = 0;
  m_view.ShowTrace(1, false);
  m_view.ShowTrace(3, false);
  m_view.ShowTrace(2, false);
  m_view.EnableButton(IDC_TRIGGER, false);
  m_view.EnableButton(IDC_ARM, false);
}

// Fits the axis and grid to the record and redraws the traces from the flags. After a recover the
// total is known and is divided by the arms; otherwise it is computed from the settings, so 3 arms
// of 1000 points give 3000. Only clear == 1 drops the data-valid and pending flags; callers that
// pass 0 keep their data.
void CAcquisition::UpdateRecordAxis(int clear) {
  CDigitizer& d = AcqDigitizer();
  int64_t total, arms, perArm, preArm;
  if (d.ReadingCount != 0) {
    // Recovered data describe the layout. The cached count is what a failed
    // status word would refuse to hand out, so it is read directly then.
    try {
      total = d.GetReadingCount(0);
    } catch (const CUserException&) {
      total = d.ReadingCount;
    }
    // At least one arm is assumed, because the next line divides by it.
    arms = std::max<int64_t>(d.GetArmCount(0), 1);
    perArm = total / arms;
    preArm = 0;
  } else {
    perArm = d.GetTriggerPoints(0);
    preArm = d.GetPreArmPoints(0);
    arms = std::max<int64_t>(d.GetArmCount(0), 1);
    total = arms * perArm;
    m_view.EnableButton(IDC_TRIGGER, false);
    m_view.EnableButton(IDC_ARM, false);
  }
  const CRecordAxis axis = ComputeRecordAxis(total, arms, perArm);
  m_view.SetAxes(-0.2, axis.span, -32768.0, 65536.0);
  m_view.SetGrid(kGridGrey, static_cast<double>(axis.grid.major), axis.grid.minor, static_cast<double>(preArm),
                 16000.0, 3, 0.0);
  // ShowRecord compares this length with the decimation threshold. Clamping matters because a
  // total beyond 32 bits could otherwise wrap to a negative number and bypass decimation.
  m_displayedRecordLength = static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
  if (clear == 1) {
    d.Channel1DataValid = 0;
    d.Channel2DataValid = 0;
    d.PendingChannels = 0;
  }
  m_view.ShowTrace(1, d.Channel1DataValid != 0);
  m_view.ShowTrace(3, false);
  m_view.ShowTrace(2, d.Channel2DataValid != 0);
  ResetZoomMarkers();
}

// ---- initiate, trigger, arm, abort, zero cal, meas status -------------------

void CAcquisition::OnInitiate() {
  CDigitizer& d = AcqDigitizer();
  // Noted before Initiate, which may change ReadingCount. If recovered data were on display, the
  // Recover button must come up and the axis must be worked out again.
  const bool recovered = d.ReadingCount != 0;
  CWaitCursor wait;
  try {
    d.Initiate();
  } catch (const CUserException&) {
    Report();
  }
  if (recovered) {
    m_view.SetButtonState(IDC_RECOVER, 0);
    UpdateRecordAxis(0);
  }
  // Reached after a failed Initiate too, so the traces follow whatever flags the driver now holds.
  m_view.ShowTrace(1, d.Channel1DataValid != 0);
  m_view.ShowTrace(2, d.Channel2DataValid != 0);
  m_view.ShowTrace(3, false);
  m_view.EnableButton(IDC_TRIGGER, TriggerUseful(d));
  m_view.EnableButton(IDC_ARM, ArmUseful(d));
}

void CAcquisition::OnTrigger() {
  CWaitCursor wait;
  try {
    AcqDigitizer().Trigger();
  } catch (const CUserException&) {
    Report();
  }
}

void CAcquisition::OnArm() {
  CWaitCursor wait;
  try {
    AcqDigitizer().Arm();
  } catch (const CUserException&) {
    Report();
  }
}

void CAcquisition::OnAbort() {
  if (Desktop().AutoUpdateOn()) {
    // The running step, if any, sends the abort when it finishes.
    StopAutoUpdate();
    // During automatic update nothing is sent from here. AutoUpdateStep sees this request at its
    // end and calls OnAbort again, which sends the abort once automatic update is off.
    m_stopRequested = 1;
    return;
  }
  m_view.SetButtonState(IDC_ABORT, 1);
  CWaitCursor wait;
  m_view.EnableButton(IDC_TRIGGER, false);
  m_view.EnableButton(IDC_ARM, false);
  try {
    AcqDigitizer().Abort();
  } catch (const CUserException&) {
    Report();
  }
  m_view.SetButtonState(IDC_ABORT, 0);
}

// The old data are invalidated whether or not the calibration succeeds. ReadingCount is looked at
// before the call, while it still tells whether recovered data are shown.
void CAcquisition::OnZeroCal() {
  CDigitizer& d = AcqDigitizer();
  if (d.ReadingCount != 0) m_view.SetButtonState(IDC_RECOVER, 0);
  CWaitCursor wait;
  try {
    d.ZeroCalibrate();
  } catch (const CUserException&) {
    Report();
  }
  InvalidateData();
}

void CAcquisition::OnMeasStatus() {
  CDigitizer& d = AcqDigitizer();
  m_view.SetButtonFace(IDC_MEAS_STATUS, kFaceLightGrey);
  m_view.SetButtonState(IDC_MEAS_STATUS, 0);
  CWaitCursor wait;
  std::string text;
  try {
    const int32_t c = d.ReadOperationCondition();
    // Bit 0 wins over the others, so 0x101 reads as calibrating.
    if (c & 0x1) {
      text = "Calibrating";
    } else {
      // Only bits 0x40, 0x100 and 0x200 are examined. Any value with 0x40 set falls to the
      // default, so 0x240 gives "Waiting For Arm". A condition with only other bits, such as 0x10,
      // shows as idle here, although OnRecover and AutoDigitize treat any nonzero condition as
      // busy.
      switch (c & 0x340) {
        case 0:
          if (d.GetBatteryState(0))
            text = d.GetBatteryCharge() != 0 ? "Idle--Battery Charge Good" : "Idle--Caution: Battery Low";
          else
            text = "Idle";
          break;
        case 0x100:
          text = "Busy/Partitioning Memory";
          break;
        case 0x200:
        case 0x300:
          text = "Ready For Data";
          break;
        default:
          text = "Waiting For Arm";
          break;
      }
    }
  } catch (const CUserException&) {
    Report();
    return;
  }
  Desktop().MessageBox(text, "ZT Q3071 Measurement Status", MB_OK);
}

// ---- fetch --------------------------------------------------------------------

void CAcquisition::OnFetch(int channel) {
  const int button = channel == 1 ? IDC_FETCH1 : IDC_FETCH2;
  // Shift is sampled before the fetch, because the key may be released while the transfer or a
  // message box is going on.
  const bool shift = KeyDown(VK_SHIFT);
  // Automatic update is switched off first, so a manual fetch does not compete with the next step.
  StopAutoUpdate();
  m_view.SetButtonState(button, 1);
  FetchChannel(channel);
  m_view.SetButtonState(button, 0);
  // Off the buttons, automatic update covers both channels.
  if (shift) m_view.FocusPanel();
}

// Hands a record to the view and returns false only when the decimation buffer cannot be
// allocated. A single sample is doubled to give the trace two points, so the buffer must have room
// for two even when count is 1.
bool CAcquisition::ShowRecord(int trace, int32_t count, int16_t* buffer) {
  if (count == 1) {
    count = 2;
    buffer[1] = buffer[0];
  }
  // The choice depends on the length the axis was laid out for, not on count.
  if (m_displayedRecordLength > kDecimationThreshold) {
    if (!Decimate(trace, count, buffer)) return false;
  } else {
    m_view.SetTraceData(trace, count, buffer);
  }
  return true;
}

void CAcquisition::FetchChannel(int channel) {
  CDigitizer& d = AcqDigitizer();
  // Keys held during the fetch select the mode: Alt gives 1, Ctrl replaces it with 2, Tab adds 4,
  // and Space overrides everything with 8. Ctrl with Tab is 6 and Alt with Tab is 5; Tab alone is
  // 4, which is still an ordinary fetch.
  int mode = 0;
  if (KeyDown(VK_MENU)) mode = 1;
  if (KeyDown(VK_CONTROL)) mode = 2;
  if (KeyDown(VK_TAB)) mode += 4;
  if (KeyDown(VK_SPACE)) mode = 8;

  std::optional<CWaitCursor> wait;
  if (!Desktop().AutoUpdateOn()) wait.emplace();

  int64_t count;
  if (DataValid(d, channel) != 0 || d.PendingChannels != 0) {
    // The cast makes the product 64-bit. 50000 arms of 50000 points would be 2500000000, above
    // INT32_MAX, so the check further down refuses it instead of working with a wrapped count.
    count = int64_t{d.GetArmCount(0)} * d.GetTriggerPoints(0);
  } else {
    AfxMessageBox("Instrument has not been Initiated yet.\n");
    count = 0;
  }

  if (mode == 8 && count > 0) {
    // A digitizer that leaves the time of the maximum unset shows nothing.
    double maximum = 0.0, maximumTime = -1.0, minimum = 0.0, minimumTime = 0.0;
    try {
      d.FindMaxMin(static_cast<int16_t>(channel), maximum, maximumTime, minimum, minimumTime);
      if (!(maximumTime < 0.0)) {
        char text[640];
        std::snprintf(text, sizeof text,
                      "Total Points = %ld\nMax Voltage = %g at %g Seconds\nMin Voltage = %g at %g Seconds\n",
                      static_cast<long>(count), maximum, maximumTime, minimum, minimumTime);
        AfxMessageBox(text);
      }
    } catch (const CUserException&) {
      Report();
    }
    // Zero makes the return below skip the transfer, so asking for the maximum and minimum leaves
    // the traces as they are.
    count = 0;
  }

  if (count <= 0) return;
  // At least two samples are allocated because ShowRecord may write a second one.
  CSampleBuffer buffer = count <= INT32_MAX ? AllocateSamples(static_cast<size_t>(std::max<int64_t>(count, 2)))
                                            : nullptr;
  if (!buffer) {
    if (Desktop().AutoUpdateOn()) StopAutoUpdate();
    AfxMessageBox("Out of memory for Fetch");
    return;
  }
  const int32_t n = static_cast<int32_t>(count);
  // Modes 1, 2, 5 and 6 are the test fetches. They draw on trace 3, leaving the channel's own
  // trace and its kept record alone.
  const bool test = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  const int trace = test ? 3 : channel;
  try {
    if (test)
      FetchTest(channel, mode, n, buffer.get());
    else {
      d.Fetch(static_cast<int16_t>(channel), n, buffer.get());
      // Reached only when Fetch did not throw, so a failed transfer never replaces the kept
      // record. Range is indexed from zero, channels from one.
      m_records.Keep(channel, n, buffer.get(), d.Range[channel - 1]);
    }
    m_view.EnableButton(IDC_TRIGGER, false);
    m_view.EnableButton(IDC_ARM, false);
  } catch (const CUserException&) {
    Report();
  }
  // NotShown is for ordinary fetches only: a test record that cannot be drawn says nothing about
  // the channel's own data.
  if (ShowRecord(trace, n, buffer.get()))
    m_view.ShowTrace(trace, true);
  else if (!test)
    NotShown(channel);
}

void CAcquisition::NotShown(int channel) {
  // The display still holds the previous record: it must not count as this
  // channel's data.
  DataValid(AcqDigitizer(), channel) = 0;
  m_view.ShowTrace(channel, false);
}

bool CAcquisition::Decimate(int trace, int32_t count, const int16_t* samples) {
  // The output has a fixed size whatever the input length, so this allocation does not grow with
  // the record.
  CSampleBuffer out = AllocateSamples(kDecimatedSamples);
  if (!out) {
    AfxMessageBox("Out of memory for Decimator");
    if (Desktop().AutoUpdateOn()) StopAutoUpdate();
    return false;
  }
  DecimateMinMax(samples, count, out.get());
  m_view.SetTraceData(trace, kDecimatedSamples, out.get());
  return true;
}

void CAcquisition::FetchTest(int channel, int mode, int32_t count, int16_t* buffer) {
  // Splits the mode built in FetchChannel: 1 gives neither flag, 2 gives ctrl, 5 gives tab, 6
  // gives both. An exception from FetchCheck is left to FetchChannel's handler, so no outcome is
  // shown for a failed call.
  const bool ctrl = (mode & 2) != 0, tab = (mode & 4) != 0;
  int32_t result = 0, badPoints = 0;
  int16_t compare[16] = {};
  AcqDigitizer().FetchCheck(FetchTestChannelCode(channel, ctrl, tab), result, badPoints, count, buffer, compare);
  const CFetchTestOutcome outcome = DecodeFetchTest(result, badPoints, tab);
  AfxMessageBox(outcome.message);
  if (outcome.listing) AfxMessageBox(FetchTestListing(outcome.point, tab, count, buffer, compare));
}

// ---- recover ------------------------------------------------------------------

void CAcquisition::OnRecover() {
  CDigitizer& d = AcqDigitizer();
  // The button goes up at once and is pressed again only at the very end, so every early return
  // leaves it up.
  m_view.SetButtonState(IDC_RECOVER, 0);
  if (Desktop().AutoUpdateOn()) {
    AfxMessageBox("Driver is in Auto Update Mode.\n");
    return;
  }
  if (d.PendingChannels != 0) {
    AfxMessageBox("Instrument has been Initiated--use Fetch.\n");
    return;
  }
  try {
    if (d.ReadOperationCondition() != 0) {
      AfxMessageBox("Instrument is busy.\n");
      return;
    }
  } catch (const CUserException&) {
    Report();
    return;
  }

  std::optional<CWaitCursor> wait(std::in_place);
  const bool battery = d.GetBatteryState(0) != 0;
  int32_t n;
  try {
    n = d.GetReadingCount(battery ? 1 : 2);
  } catch (const CUserException&) {
    Report();
    // A failed count becomes zero and ends in the "No data" branch below, after the error has been
    // reported.
    n = 0;
  }
  if (n < 1) {
    // The wait cursor is removed before the box opens, here and at the other exits, so it does not
    // stay up while the user answers.
    wait.reset();
    AfxMessageBox("No data to recover.\n");
    return;
  }
  CSampleBuffer buffer = AllocateSamples(static_cast<size_t>(std::max(n, 2)));
  if (!buffer) {
    wait.reset();
    AfxMessageBox("Out of memory for Recover");
    return;
  }
  // Remembers how many samples the buffer was sized for; n may change later, but must not exceed
  // this.
  int32_t capacity = n;
  UpdateRecordAxis(0);

  // Both channels share the buffer and n, so a count shortened for channel 1 also applies to
  // channel 2.
  for (int16_t c = 1; c <= 2; ++c) {
    try {
      d.Recover(c, n, buffer.get());
    } catch (const CUserException&) {
      // With a battery a short delivery is retried once. If 4000 readings were counted and 3000
      // delivered, buffer, capacity and axis are redone for 3000 and the same channel is read
      // again. A second failure, or any other error, ends the recover.
      if (d.GetLastStatus() == kStatusShortRecover && battery) {
        // Fewer readings than counted: again with what the instrument delivered.
        buffer.reset();
        n = d.ReadingCount;
        if (n < 1) {
          wait.reset();
          AfxMessageBox("No data to recover.\n");
          return;
        }
        buffer = AllocateSamples(static_cast<size_t>(std::max(n, 2)));
        if (!buffer) {
          wait.reset();
          AfxMessageBox("Out of memory for Recover");
          return;
        }
        capacity = n;
        UpdateRecordAxis(0);
        try {
          d.Recover(c, n, buffer.get());
        } catch (const CUserException&) {
          buffer.reset();
          wait.reset();
          Report();
          return;
        }
      } else {
        buffer.reset();
        wait.reset();
        Report();
        return;
      }
    }
    if (d.ReadingCount != n) {
      // Keeps n within the buffer. With a capacity of 4000, a ReadingCount of 3500 gives 3500,
      // while 5000 gives 4000.
      n = std::clamp(d.ReadingCount, 0, capacity);
      UpdateRecordAxis(0);
    }
    if (n < 1) {
      // The instrument delivered nothing: whatever the display holds is older.
      buffer.reset();
      InvalidateData();
      wait.reset();
      AfxMessageBox("No data to recover.\n");
      return;
    }
    if (ShowRecord(c, n, buffer.get()))
      m_view.ShowTrace(c, DataValid(d, c) != 0);
    else
      NotShown(c);
  }
  buffer.reset();
  // The button stays down while recovered data are on display; OnInitiate and OnZeroCal release
  // it.
  m_view.SetButtonState(IDC_RECOVER, 1);
}

// ---- automatic digitizing and automatic update ---------------------------------

bool CAcquisition::SourcesRefuse() {
  CDigitizer& d = AcqDigitizer();
  const int16_t arm1 = d.GetArmSource(1, 0), arm2 = d.GetArmSource(2, 0), trig = d.GetTriggerSource(0);
  // Unattended cycles need sources that fire by themselves. One arm layer on hold is accepted if
  // the other is neither hold nor bus; both on hold, either on bus, or a trigger on bus or hold is
  // refused.
  return (arm1 == kArmHold && arm2 == kArmHold) || arm1 == kArmBus || arm2 == kArmBus || trig == kTrigBus ||
         trig == kTrigHold;
}

void CAcquisition::BusyWait(double seconds) {
  // Polls the clock without yielding, so the panel does not respond meanwhile; waits should stay
  // short, like the 0.05 s used by AutoUpdateStep.
  const int64_t t0 = Desktop().Milliseconds();
  // A clock that stands still must not hold the panel for ever.
  for (long spins = 0; spins < 100000000L; ++spins)
    if (static_cast<double>(Desktop().Milliseconds() - t0) / 1000.0 >= seconds) return;
}

void CAcquisition::AutoDigitize() {
  CDigitizer& d = AcqDigitizer();
  if (SourcesRefuse()) {
    AfxMessageBox("Can not do Auto Digitize with selected Arm and/or Trigger Sources.\n");
    return;
  }
  try {
    if (d.ReadOperationCondition() != 0) {
      AfxMessageBox("Instrument busy--cannot initiate.\n");
      return;
    }
  } catch (const CUserException&) {
    Report();
    return;
  }
  // Old flags are dropped before initiating. FetchChannel accepts a channel if its data are valid
  // or anything is pending, so leftovers could pass for the new acquisition.
  d.Channel1DataValid = 0;
  d.Channel2DataValid = 0;
  d.PendingChannels = 0;
  // OnInitiate reports its own failure and returns normally, so the polling below runs in either
  // case.
  OnInitiate();
  {
    std::optional<CWaitCursor> wait(std::in_place);
    const int64_t t0 = Desktop().Milliseconds();
    for (;;) {
      int32_t c;
      try {
        c = d.ReadOperationCondition();
      } catch (const CUserException&) {
        wait.reset();
        Report();
        return;
      }
      // Tested before the time limit, so an acquisition that finishes late but is seen as done is
      // still fetched.
      if (c == 0) break;
      if (static_cast<double>(Desktop().Milliseconds() - t0) / 1000.0 > 12.0) {
        // The instrument is left acquiring: no abort.
        wait.reset();
        AfxMessageBox(LoadString(IDS_TIME_OUT));
        return;
      }
    }
  }
  FetchChannel(1);
  FetchChannel(2);
}

void CAcquisition::SetAutoUpdate(int on) {
  CDigitizer& d = AcqDigitizer();
  if (on) {
    m_stopRequested = 0;
    m_autoUpdateRunning = 0;
    if (SourcesRefuse()) {
      StopAutoUpdate();  // the menu command's switch back off, with its check mark
      AfxMessageBox("Can not do AutoUpdate with selected Arm and/or Trigger Sources.\n");
      return;
    }
    try {
      if (d.ReadOperationCondition() != 0) {
        StopAutoUpdate();
        AfxMessageBox("Instrument busy--cannot initiate AutoUpdate.\n");
        return;
      }
    } catch (const CUserException&) {
      Report();
    }
    d.Channel1DataValid = 0;
    d.Channel2DataValid = 0;
    d.PendingChannels = 0;
    m_autoUpdateRunning = 1;
  } else {
    // The request is left standing for a step that is still running; AutoUpdateStep clears it when
    // it ends the cycle.
    m_stopRequested = 1;
    m_view.SetButtonState(IDC_FETCH1, 0);
    m_view.SetButtonState(IDC_FETCH2, 0);
    m_view.SetButtonFace(IDC_MEAS_STATUS, kFaceLightGrey);
    m_view.SetButtonState(IDC_MEAS_STATUS, 0);
    try {
      // IsBusy is tested first, so the instrument is not queried while the driver reports itself
      // busy. An idle instrument needs no abort.
      if (d.IsBusy() == 0 && d.ReadOperationCondition() != 0) OnAbort();
    } catch (const CUserException&) {
      Report();
    }
  }
}

void CAcquisition::AutoUpdateStep() {
  CDigitizer& d = AcqDigitizer();
  if (m_autoUpdateRunning == 0) return;
  m_instrumentLost = 0;
  // Stop requested skips the instrument; a lost instrument skips it and the abort.
  auto halted = [this] { return m_stopRequested != 0 || m_instrumentLost != 0; };
  // The focus picks the channels: Fetch 1 gives mask 1, Fetch 2 gives 2, anything else 3. The mask
  // is matched against PendingChannels: with focus on Fetch 2 and only bit 1 pending, 2 & 1 is 0
  // and a new acquisition is started; with mask 3 the same pending bit counts as awaiting.
  const int focus = m_view.FocusedControl();
  const int interest = focus == IDC_FETCH1 ? 1 : focus == IDC_FETCH2 ? 2 : 3;
  const bool awaiting = (d.PendingChannels & interest) != 0;
  if (!awaiting) OnInitiate();

  int32_t busy = 0;
  // When halted, busy stays 0 and the step passes through the idle branch to reset the buttons,
  // while each instrument call there is held back by its own check.
  if (!halted()) {
    try {
      busy = d.ReadOperationCondition();
    } catch (const CUserException&) {
      Report();
      // Other errors leave the cycle running, and the next step tries again.
      if (m_instrumentLost) EndAutoUpdateCycle();
      return;
    }
  }
  if (busy) {
    // Red appears only if the acquisition was already pending when this step began; one started in
    // this step just presses the button.
    if (awaiting) m_view.SetButtonFace(IDC_MEAS_STATUS, kFaceRed);
    m_view.SetButtonState(IDC_MEAS_STATUS, 1);
  } else {
    m_view.SetButtonFace(IDC_MEAS_STATUS, kFaceLightGrey);
    m_view.SetButtonState(IDC_MEAS_STATUS, 0);
    if (interest == 1) {
      m_view.SetButtonState(IDC_FETCH1, 1);
      if (!halted()) FetchChannel(1);
      m_view.SetButtonState(IDC_FETCH2, 0);
    } else if (interest == 2) {
      m_view.SetButtonState(IDC_FETCH2, 1);
      if (!halted()) FetchChannel(2);
      m_view.SetButtonState(IDC_FETCH1, 0);
    } else {
      m_view.SetButtonState(IDC_FETCH1, 1);
      // The halt is checked again before each fetch, because a failure in the previous one can set
      // m_instrumentLost through Report.
      if (!halted()) {
        FetchChannel(1);
        BusyWait(0.05);
      }
      m_view.SetButtonState(IDC_FETCH1, 0);
      m_view.SetButtonState(IDC_FETCH2, 1);
      if (!halted()) FetchChannel(2);
      m_view.SetButtonState(IDC_FETCH2, 0);
    }
    // The next acquisition starts right after the fetch, so it can progress between steps and the
    // next step need not initiate it.
    if (!halted()) OnInitiate();
  }
  // Tested before the stop request because both can be set in one step, and the lost instrument
  // must win.
  if (m_instrumentLost) {
    // No abort: it could only fail the same way.
    EndAutoUpdateCycle();
    return;
  }
  if (m_stopRequested) {
    OnAbort();
    // Comes after OnAbort, which may itself set m_stopRequested or report an error; clearing the
    // flags earlier could leave one behind.
    EndAutoUpdateCycle();
    return;
  }
  BusyWait(0.05);
}

// With m_autoUpdateRunning at 0, further steps return at once until SetAutoUpdate turns the mode
// on again.
void CAcquisition::EndAutoUpdateCycle() {
  m_stopRequested = 0;
  m_autoUpdateRunning = 0;
  m_instrumentLost = 0;
}
