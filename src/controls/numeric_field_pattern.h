// CNumericFieldPattern: the handlers every panel with numeric fields shares,
// in one piece. A panel declares its fields; the pattern creates each field's
// CNumericField and spin arrows and runs:
//
// - Arrows: with automatic update on, a press only switches it off. While a
//   scroll event is being handled (an error box runs a nested loop) only
//   SB_ENDSCROLL gets through. Up and down codes step the shown value by the
//   field's step rule without instrument traffic; the release (SB_ENDSCROLL)
//   sends the shown value once.
// - Enter on a focused field: the typed value, held within the limits, sent.
// - Sending (release and Enter), with the wait cursor: set; on success the
//   field's notify (the fixed panel's InvalidateData or UpdateRecordAxis),
//   then the read-back with query flag 1 shown (or, for fields without
//   read-back, the value sent). A failure is reported once with
//   ReportStatus(GetLastStatus()); after a refused set the read-back still
//   runs and shows what the instrument holds, except after the VISA time-out
//   0xBFFF0015, when nothing more is asked and the cached value (query flag 0)
//   is shown; a failed read-back shows the cached value too.
// - Losing the focus: the cached value is shown; typed text is discarded.
// - Getting the focus with Alt held: read back with query flag 1 and shown,
//   then the focus goes to the panel's focus readout.
// - A click on the dialog background while a field has the focus: its cached
//   value is shown and the focus goes to the focus readout.
// - Colours: a field declared `colored` shows its colours (CtlColor); the
//   others keep the default edit colours.
// Every handler runs inside the instrument-failure handler; the digitizer is
// TheDigitizer().
//
// Example (a panel's dialog initialisation; `m_fields` is the panel's
// CNumericFieldPattern, built with (this, focus readout ID, m_bScrollBusy)):
//
//   CNumericFieldPattern::Field timer;
//   timer.editId = 1110;
//   timer.arrowsId = 1111;
//   timer.unit = "S";
//   timer.colored = true;
//   timer.initialValue = 5e-08;                        // SetValue at creation
//   timer.step = [](double v, int dir) {
//     CDigitizer& d = *TheDigitizer();
//     return Step125Within(v, dir, d.ReferencePeriod, 400000000 * d.ReferencePeriod);
//   };
//   timer.limit = [](double v) { ... hold within the same limits ... };
//   timer.get = [](int16_t q) { return TheDigitizer()->GetTriggerTimer(1, q); };
//   timer.set = [](double v) { TheDigitizer()->SetTriggerTimer(1, v); };
//   timer.notify = [this] { /* the fixed panel's InvalidateData() */ };
//   timer.afterReadBack = [] { TheDigitizer()->GetTriggerTimer(2, 1); };
//   m_fields.AddField(timer);
//
// and in the panel's handlers: OnEnter() { m_fields.OnEnter(); },
// OnLButtonDown(p) { m_fields.OnBackgroundClick(); }, Refresh() { ...
// m_fields.Show(1110, GetTriggerTimer(1, 0)); ... m_bScrollBusy = 0; }.
// A count field sets `count` to the panel's integer member; the arrows and
// Enter then step and send that member (truncated and limited by `limit`).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "controls/numeric_field.h"
#include "controls/spin_arrows.h"
#include "platform/colorref.h"

class CDialog;

// Step125 within limits, the common step rule: up (direction > 0) only while
// v is below maximum and then at most maximum; down only while v is above
// minimum and then at least minimum.
double Step125Within(double v, int direction, double minimum, double maximum);

// ReadValue truncated toward zero into a 32-bit count, saturated at the ends
// of the type (huge or negative typed numbers never overflow).
int32_t TruncateToCount(double v);

class CNumericFieldPattern {
 public:
  // Which scroll codes step a field.
  enum StepCodes : unsigned {
    kLineCodes = 0,      // SB_LINEUP and SB_LINEDOWN only
    kAllStepCodes = 1,   // also SB_PAGEUP/SB_TOP up and SB_PAGEDOWN/SB_BOTTOM down
  };

  struct Field {
    int editId = 0;
    int arrowsId = 0;  // 0: no arrows
    std::string unit;
    COLORREF background = RGB(128, 128, 128);
    COLORREF text = RGB(255, 255, 255);
    bool colored = false;  // the panel's control-colour handler covers this field
    std::optional<double> initialValue;  // SetValue at creation
    unsigned stepCodes = kLineCodes;
    // The value after one arrow step from v, direction +1 up or -1 down. It
    // applies the field's limits itself. Null: the arrows do not step.
    std::function<double(double v, int direction)> step;
    // Holds a typed value within the field's limits before Enter sends it.
    // Null: sent as typed.
    std::function<double(double v)> limit;
    // The setting: cached (query 0) or asked (query 1), and its setter.
    std::function<double(int16_t query)> get;
    std::function<void(double v)> set;
    // After the instrument accepted a set, before the read-back.
    std::function<void()> notify;
    // After a successful read-back (for example refreshing a related cache entry).
    std::function<void()> afterReadBack;
    // After the Alt read-back on getting the focus.
    std::function<void()> afterAltReadBack;
    // Read back after a set; false: the field shows the value sent.
    bool readBack = true;
    // A count field: the panel's integer member that the arrows step.
    int32_t* count = nullptr;
    // The channel the field's operations address (CurrentChannel is set for
    // the handler and put back afterwards); 0: leave CurrentChannel alone.
    int16_t channel = 0;
  };

  // focusReadoutId: the control that takes the focus when a field gives it up.
  // scrollBusy: the panel's scroll-busy flag (its Refresh clears it).
  CNumericFieldPattern(CDialog* dialog, int focusReadoutId, int& scrollBusy);
  ~CNumericFieldPattern();
  CNumericFieldPattern(const CNumericFieldPattern&) = delete;
  CNumericFieldPattern& operator=(const CNumericFieldPattern&) = delete;

  // Creates the field's CNumericField (owned here) and spin arrows (owned by
  // the dialog) and wires the handlers. Returns the field object.
  CNumericField* AddField(const Field& field);

  CNumericField* FieldObject(int editId) const;
  CSpinArrows* Arrows(int editId) const;
  // Shows a value in a field (ShowValue); a count field's member takes it too.
  void Show(int editId, double value);
  // Every field shows its cached value; the scroll-busy flag is cleared.
  void ShowAllCached();

  // The dialog's Enter: commits the focused field. False when no field has the focus.
  bool OnEnter();
  // The dialog's left button down on its background.
  void OnBackgroundClick();
  // WM_VSCROLL from a field's arrows (the arrows call it themselves).
  void OnScroll(int code, int arrowsId);
  // The edit's kill-focus and set-focus (wired by AddField).
  void OnKillFocus(int editId);
  void OnSetFocus(int editId);

 private:
  struct Entry {
    Field decl;
    std::unique_ptr<CNumericField> field;
    CSpinArrows* arrows = nullptr;
  };
  Entry* FindByEdit(int editId);
  Entry* FindByArrows(int arrowsId);
  // Set, notify, read back and show, with the failure rules above.
  void Send(Entry& e, double v);
  double Current(Entry& e);
  void ShowIn(Entry& e, double v);
  void FocusReadout();

  CDialog* m_pDialog;
  int m_focusReadoutId;
  int& m_scrollBusy;
  std::map<int, Entry> m_entries;  // by edit ID
};
