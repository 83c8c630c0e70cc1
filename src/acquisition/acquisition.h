// The fixed panel's operations without its widgets: the record axis and the
// button states (RefreshButtons, InvalidateData, UpdateRecordAxis) and every
// acquisition operation behind its buttons. CFixedPanelDlg owns one and gives
// it the panel's controls through CFixedPanelView; tests give it a recording
// view. No Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "acquisition/fetched_records.h"
#include "export/waveform_file.h"
#include "platform/colorref.h"
#include "resources/templates/108_fixed_panel.h"

class CDigitizer;

constexpr COLORREF kFaceLightGrey = RGB(192, 192, 192);  // panel palette index 6
constexpr COLORREF kFaceRed = RGB(255, 0, 0);
constexpr COLORREF kGridGrey = RGB(128, 128, 128);

// What the operations need of the panel's controls.
class CFixedPanelView {
 public:
  virtual ~CFixedPanelView() = default;
  // The CSfpButton objects (Fetch 1, Fetch 2, Abort, Meas Status, Recover).
  virtual void SetButtonState(int id, int state) = 0;
  virtual void SetButtonFace(int id, COLORREF color) = 0;
  // The Trigger and Arm button objects.
  virtual void EnableButton(int id, bool enable) = 0;
  // ID of the control with the keyboard focus; 0 for anything else or none.
  virtual int FocusedControl() = 0;
  // Gives the keyboard focus to the panel itself.
  virtual void FocusPanel() = 0;
  // The waveform display.
  virtual void SetAxes(double xMin, double xSpan, double yMin, double ySpan) = 0;
  virtual void SetGrid(COLORREF color, double xMajor, int xMinor, double xOrigin, double yMajor, int yMinor,
                       double yOrigin) = 0;
  virtual void SetMarker(int index, int16_t kind, double position, COLORREF color) = 0;
  virtual void SetTraceData(int trace, int count, const int16_t* samples) = 0;
  virtual void ShowTrace(int trace, bool show) = 0;
};

class CAcquisition : public CWaveformSource {
 public:
  explicit CAcquisition(CFixedPanelView& view) : m_view(view) {}

  // The display's set-up at initialisation (axes, grid, bar modes are the
  // control's; the markers are reset here) and the first record axis.
  void InitDisplay();

  // Operations other panels call.
  void RefreshButtons();
  void InvalidateData();
  void UpdateRecordAxis(int clear);

  // The buttons.
  void OnInitiate();
  void OnTrigger();
  void OnArm();
  void OnAbort();
  void OnZeroCal();
  void OnMeasStatus();
  void OnFetch1() { OnFetch(1); }
  void OnFetch2() { OnFetch(2); }
  void OnRecover();

  void FetchChannel(int channel);
  // Hands a long record to the display as 2000 min/max pairs; false when the
  // output buffer could not be had (the trace is then left as it was).
  bool Decimate(int trace, int32_t count, const int16_t* samples);
  void AutoDigitize();
  void SetAutoUpdate(int on);
  void AutoUpdateStep();

  int32_t DisplayedRecordLength() const { return m_displayedRecordLength; }
  int StopRequested() const { return m_stopRequested; }
  int AutoUpdateRunning() const { return m_autoUpdateRunning; }
  // What Save Waveforms writes: the records of the channels the display
  // shows (data valid), each with the settings of its acquisition.
  bool HasWaveforms() const override;
  CSavedAcquisition Waveforms() const override;

 private:
  void OnFetch(int channel);
  // Reports the digitizer's last status. A status that says the instrument
  // cannot be reached switches automatic update off first (when it is on) and
  // marks the running step as lost.
  void Report();
  void EndAutoUpdateCycle();
  void ResetZoomMarkers();
  // Arm and trigger sources that can start an acquisition by themselves.
  bool SourcesRefuse();
  // The fetch test into buffer; raises when FetchCheck fails.
  void FetchTest(int channel, int mode, int32_t count, int16_t* buffer);
  // A fetched or recovered record to the display on trace (a single reading
  // shown twice, decimated above the threshold); false when nothing was shown.
  bool ShowRecord(int trace, int32_t count, int16_t* buffer);
  // A record that could not be handed to the display: the channel's data are
  // not valid and its trace is hidden.
  void NotShown(int channel);
  static void BusyWait(double seconds);
  // How count readings of channel just fetched or recovered were taken: with
  // the settings noted at the last Initiate when they hold that many
  // readings, else unknown.
  CSavedChannel Describe(int channel, const char* source, int32_t count) const;

  CFixedPanelView& m_view;
  int32_t m_stopRequested = 0;
  int32_t m_autoUpdateRunning = 0;
  int32_t m_instrumentLost = 0;  // this step lost the instrument
  int32_t m_displayedRecordLength = -1;
  CFetchedRecords m_records;
  // The settings of each channel when this program last started an
  // acquisition, and its number; empty when the instrument's memory may hold
  // readings taken otherwise.
  std::optional<CAcquisitionSettings> m_started[2];
  int64_t m_acquisitions = 0;
};

// The digitizer the operations work on (TheDigitizer()).
CDigitizer& AcqDigitizer();
