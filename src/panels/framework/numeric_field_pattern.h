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
// - Sending (release and Enter), with the wait cursor, by the field's own
//   rules (Sending, one set for the release and one for Enter): before; the
//   set; accepted; the read-back (none, only after an accepted set, or also
//   after a refused one); a second read-back (thenRead); afterRefusal (after
//   a failed set or read-back, even when a later read-back succeeded);
//   always. A failure is reported once with ReportStatus(GetLastStatus()) and
//   ends its attempt. After the VISA
//   time-out 0xBFFF0015 nothing more is asked of the instrument. When no
//   read-back shows what the instrument took, the field shows the value sent
//   (or keeps what it shows, where the panel says so).
// - Losing the focus: the cached value is shown; typed text is discarded.
// - Getting the focus with Alt held: read back with query flag 1 and shown,
//   then the focus goes to the panel's focus readout (after a failed
//   read-back too, unless the field says the focus stays).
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
//   timer.step = [](double v, int dir) { ... the next value, held within the limits ... };
//   timer.limit = [](double v) { ... a typed value held within the limits ... };
//   timer.get = [](int16_t q) { return TheDigitizer()->GetTriggerTimer(1, q); };
//   timer.set = [](double v) { TheDigitizer()->SetTriggerTimer(1, v); };
//   // Release: data dropped once accepted, read back also after a refusal.
//   timer.release = {.readBack = ReadBack::kAlsoAfterRefusal, .accepted = InvalidateData};
//   // Enter: the data dropped whatever happened; timer 2 read in a step of its own.
//   timer.enter = {.readBack = ReadBack::kAlsoAfterRefusal, .always = InvalidateData};
//   timer.enter.thenRead = [] { TheDigitizer()->GetTriggerTimer(2, 1); };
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

  // When a send reads the setting back (query flag 1) and shows it.
  enum class ReadBack {
    kNone,              // never: the field shows the value sent
    kAfterAccepted,     // after an accepted set, in the set's attempt
    kAlsoAfterRefusal,  // in an attempt of its own, after a refused set too
  };
  // What the field shows when a send fails and no read-back shows the
  // instrument's value.
  enum class FailureShows {
    kValueSent,  // the value sent (the operator's value)
    kAsShown,    // whatever it shows (typed text stays)
  };

  // The rules of one way of sending (the arrow release or Enter).
  struct Sending {
    ReadBack readBack = ReadBack::kAfterAccepted;
    // The read-back itself; null: the field's getter with query flag 1, shown.
    std::function<void()> readBackWith;
    // A second read-back in an attempt of its own, after the first one's
    // attempt (whatever it gave), unless the time-out came; null: none.
    std::function<void()> thenRead;
    // Before the set, whatever follows (e.g. the fixed panel's InvalidateData).
    std::function<void()> before;
    // Right after an accepted set, in its attempt.
    std::function<void()> accepted;
    // In an attempt of its own after a failed set or read-back that was not
    // the time-out.
    std::function<void()> afterRefusal;
    // Last, whatever happened.
    std::function<void()> always;
    FailureShows failureShows = FailureShows::kValueSent;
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
    // The rules of the arrow release and of Enter.
    Sending release;
    Sending enter;
    // After the Alt read-back on getting the focus, in its attempt.
    std::function<void()> afterAltReadBack;
    // After a failed Alt read-back: true, the focus still goes to the focus
    // readout; false, it stays in the field.
    bool altFailureMovesFocus = true;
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
  // Sends v by the rules given, with the failure rules above.
  void Send(Entry& e, const Sending& rules, double v);
  double Current(Entry& e);
  void ShowIn(Entry& e, double v);
  void FocusReadout();

  CDialog* m_pDialog;
  int m_focusReadoutId;
  int& m_scrollBusy;
  std::map<int, Entry> m_entries;  // by edit ID
};
