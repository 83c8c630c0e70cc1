/*
 * Runs the numeric fields of a panel from their declarations. AddField stores each declaration in
 * m_entries and wires the edit and arrow events; a handler then finds its entry by ID, addresses
 * the entry's channel for as long as it works, and calls the declared functions. The arrow release
 * and Enter meet in Send, which carries out the set, the read-backs and the failure rules, while
 * values reach the screen through ShowIn. The scroll-busy flag belongs to the panel and is shared
 * by reference.
 */
#include "panels/framework/numeric_field_pattern.h"

#include <QWidget>
#include <cmath>
#include <limits>

#include "instrument/digitizer.h"
#include "instrument/report_status.h"
#include "instrument/the_digitizer.h"
#include "platform/desktop.h"
#include "platform/dialog.h"
#include "platform/user_exception.h"

// Each direction guards only its own end. With a maximum of 10, stepping up from 12 skips Step125
// and returns 10, but stepping down from 12 is checked against the minimum alone.
double Step125Within(double v, int direction, double minimum, double maximum) {
  if (direction > 0) {
    if (v < maximum) v = CDigitizer::Step125(v, 1);
    return v > maximum ? maximum : v;
  }
  if (v > minimum) v = CDigitizer::Step125(v, 0);
  return v < minimum ? minimum : v;
}

int32_t TruncateToCount(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  // Otherwise 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
  if (std::isnan(v)) return 0;
  const double t = std::trunc(v);
  if (t >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (t <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(t);
}

namespace {

int32_t LastStatus() {
  CDigitizer* d = TheDigitizer();
  return d ? d->GetLastStatus() : 0;
}

void Report() { ReportStatus(LastStatus()); }

// Addresses a field's channel for one handler and puts CurrentChannel back.
class CChannelScope {
 public:
  // Channel 0 or a missing digitizer leaves the pointer null, and the destructor then restores
  // nothing.
  explicit CChannelScope(int16_t channel) : m_digitizer(channel ? TheDigitizer() : nullptr) {
    if (m_digitizer) {
      m_saved = m_digitizer->CurrentChannel;
      m_digitizer->CurrentChannel = channel;
    }
  }
  // Runs on an exception too, so a failed instrument call cannot leave another channel addressed.
  ~CChannelScope() {
    if (m_digitizer) m_digitizer->CurrentChannel = m_saved;
  }
  CChannelScope(const CChannelScope&) = delete;
  CChannelScope& operator=(const CChannelScope&) = delete;

 private:
  CDigitizer* m_digitizer;
  int16_t m_saved = 0;
};

// Page and top codes move the value by one step, just as a line code does.
bool IsUpCode(int code, unsigned stepCodes) {
  return code == SB_LINEUP || (stepCodes == CNumericFieldPattern::kAllStepCodes && (code == SB_PAGEUP || code == SB_TOP));
}

bool IsDownCode(int code, unsigned stepCodes) {
  return code == SB_LINEDOWN ||
         (stepCodes == CNumericFieldPattern::kAllStepCodes && (code == SB_PAGEDOWN || code == SB_BOTTOM));
}

}  // namespace

CNumericFieldPattern::CNumericFieldPattern(CDialog* dialog, int focusReadoutId, int& scrollBusy)
    : m_pDialog(dialog), m_focusReadoutId(focusReadoutId), m_scrollBusy(scrollBusy) {}

CNumericFieldPattern::~CNumericFieldPattern() {
  // The arrows belong to the dialog and may outlive this object by a moment.
  for (auto& [id, e] : m_entries)
    if (e.arrows) e.arrows->OnScroll = nullptr;
}

CNumericField* CNumericFieldPattern::AddField(const Field& decl) {
  // Edit IDs must be unique within a panel: declaring one again replaces the field object, and the
  // pointer returned the first time dangles.
  Entry& e = m_entries[decl.editId];
  e.decl = decl;
  e.field = std::make_unique<CNumericField>(m_pDialog, decl.editId, decl.background, decl.text, decl.unit);
  // Tests whether a value was given, not whether it is nonzero, so an initial 0.0 is set as well.
  if (decl.initialValue) e.field->SetValue(*decl.initialValue);
  if (decl.colored) e.field->ApplyCtlColor();
  if (decl.arrowsId) {
    e.arrows = new CSpinArrows;
    m_pDialog->Attach(decl.arrowsId, e.arrows);
    const int arrowsId = decl.arrowsId;
    e.arrows->OnScroll = [this, arrowsId](int code, CSpinArrows*) { OnScroll(code, arrowsId); };
  }
  const int editId = decl.editId;
  m_pDialog->OnKillFocus(editId, [this, editId] { OnKillFocus(editId); });
  m_pDialog->OnSetFocus(editId, [this, editId] { OnSetFocus(editId); });
  return e.field.get();
}

CNumericFieldPattern::Entry* CNumericFieldPattern::FindByEdit(int editId) {
  auto it = m_entries.find(editId);
  return it == m_entries.end() ? nullptr : &it->second;
}

CNumericFieldPattern::Entry* CNumericFieldPattern::FindByArrows(int arrowsId) {
  for (auto& [id, e] : m_entries)
    if (e.decl.arrowsId == arrowsId) return &e;
  return nullptr;
}

CNumericField* CNumericFieldPattern::FieldObject(int editId) const {
  auto it = m_entries.find(editId);
  return it == m_entries.end() ? nullptr : it->second.field.get();
}

CSpinArrows* CNumericFieldPattern::Arrows(int editId) const {
  auto it = m_entries.find(editId);
  return it == m_entries.end() ? nullptr : it->second.arrows;
}

// A count field stores the truncated value first and shows the member, so the two agree: 12.7 is
// stored and shown as 12.
void CNumericFieldPattern::ShowIn(Entry& e, double v) {
  if (e.decl.count) {
    *e.decl.count = TruncateToCount(v);
    e.field->ShowValue(*e.decl.count);
  } else {
    e.field->ShowValue(v);
  }
}

void CNumericFieldPattern::Show(int editId, double value) {
  if (Entry* e = FindByEdit(editId)) ShowIn(*e, value);
}

void CNumericFieldPattern::ShowAllCached() {
  for (auto& [id, e] : m_entries) {
    if (!e.decl.get) continue;
    CChannelScope channel(e.decl.channel);
    // The try sits inside the loop, so one field's failure is reported and the remaining fields
    // are still shown.
    try {
      ShowIn(e, e.decl.get(0));
    } catch (const CUserException&) {
      Report();
    }
  }
  m_scrollBusy = 0;
}

// A count field steps from its member, not from its text, so typed text that was never entered has
// no effect here.
double CNumericFieldPattern::Current(Entry& e) {
  return e.decl.count ? static_cast<double>(*e.decl.count) : e.field->ReadValue();
}

void CNumericFieldPattern::Send(Entry& e, const Sending& rules, double v) {
  CWaitCursor wait;
  // Each attempt runs under the call-site convention; false after a failure,
  // whose status is then kept.
  int32_t failure = 0;
  // An absent step counts as a success. The status is saved before it is reported, since the later
  // steps test it for the time-out.
  auto attempt = [&](const std::function<void()>& step) {
    if (!step) return true;
    try {
      step();
      return true;
    } catch (const CUserException&) {
      failure = LastStatus();
      ReportStatus(failure);
      return false;
    }
  };
  auto readBack = [&] {
    if (rules.readBackWith)
      rules.readBackWith();
    else if (e.decl.get)
      ShowIn(e, e.decl.get(1));
  };
  bool shown = false;  // the instrument's value is in the field
  attempt(rules.before);
  // A time-out in `before` must not suppress the read-backs or afterRefusal, which answer for the
  // set and what follows it.
  failure = 0;
  // One attempt: a refused set skips both `accepted` and this read-back.
  bool ok = attempt([&] {
    if (e.decl.set) e.decl.set(v);
    if (rules.accepted) rules.accepted();
    if (rules.readBack == ReadBack::kAfterAccepted) {
      readBack();
      shown = true;
    }
  });
  // A read-back that succeeds after a refused set leaves the send failed.
  if (rules.readBack == ReadBack::kAlsoAfterRefusal && failure != kStatusTimeout) {
    // The attempt stands to the left of `&& ok` so that it runs even when the set has already
    // failed.
    ok = attempt([&] {
      readBack();
      shown = true;
    }) && ok;
  }
  if (rules.thenRead && rules.readBack != ReadBack::kNone && failure != kStatusTimeout)
    ok = attempt(rules.thenRead) && ok;
  // After a refused set under kAfterAccepted nothing was read back, so kValueSent shows v and
  // kAsShown leaves the field alone. For a count field, showing v also stores it in the member.
  if (!shown && (ok || rules.failureShows == FailureShows::kValueSent)) ShowIn(e, v);
  // `failure` holds the latest failure, so a refused set followed by a read-back that times out
  // skips afterRefusal. `always` runs even then.
  if (!ok && failure != kStatusTimeout) attempt(rules.afterRefusal);
  attempt(rules.always);
}

void CNumericFieldPattern::OnScroll(int code, int arrowsId) {
  if (Desktop().AutoUpdateOn()) {
    StopAutoUpdate();
    return;
  }
  // The release still gets through, as otherwise a stepped value would stay on display without
  // being sent.
  if (m_scrollBusy && code != SB_ENDSCROLL) return;
  Entry* e = FindByArrows(arrowsId);
  if (!e) return;
  m_scrollBusy = 1;
  {
    CChannelScope channel(e->decl.channel);
    try {
      double v = Current(*e);
      const bool up = IsUpCode(code, e->decl.stepCodes);
      if (up || IsDownCode(code, e->decl.stepCodes)) {
        // The result goes back into the field, or the count member, and the next event starts from
        // there, so repeated steps add up before anything is sent.
        if (e->decl.step) ShowIn(*e, e->decl.step(v, up ? 1 : -1));
      } else if (code == SB_ENDSCROLL) {
        // `limit` is not applied on this path; the step function has to return values within the
        // limits itself.
        Send(*e, e->decl.release, v);
      }
    } catch (const CUserException&) {
      Report();
    }
  }
  m_scrollBusy = 0;
}

bool CNumericFieldPattern::OnEnter() {
  Entry* e = FindByEdit(m_pDialog->FocusedId());
  if (!e) return false;
  CChannelScope channel(e->decl.channel);
  try {
    double v = e->field->ReadValue();
    // Truncated before the limit, so that `limit` sees a whole number: 12.9 becomes 12, and a
    // maximum of 10 makes it 10. The member is stored before Send, so callbacks that read it find
    // the new value.
    if (e->decl.count) v = TruncateToCount(v);
    if (e->decl.limit) v = e->decl.limit(v);
    if (e->decl.count) *e->decl.count = TruncateToCount(v);
    Send(*e, e->decl.enter, v);
  } catch (const CUserException&) {
    Report();
  }
  // True even after a failure, because the key was meant for a field.
  return true;
}

void CNumericFieldPattern::OnKillFocus(int editId) {
  Entry* e = FindByEdit(editId);
  // Without a getter there is no cached value to return to, and the typed text stays.
  if (!e || !e->decl.get) return;
  CChannelScope channel(e->decl.channel);
  try {
    ShowIn(*e, e->decl.get(0));
  } catch (const CUserException&) {
    Report();
  }
}

void CNumericFieldPattern::OnSetFocus(int editId) {
  Entry* e = FindByEdit(editId);
  if (!e || !e->decl.get || !KeyDown(VK_MENU)) return;
  bool read = true;
  {
    CWaitCursor wait;
    CChannelScope channel(e->decl.channel);
    try {
      ShowIn(*e, e->decl.get(1));
      if (e->decl.afterAltReadBack) e->decl.afterAltReadBack();
    } catch (const CUserException&) {
      Report();
      read = false;
    }
  }
  // Outside the block, so the channel is restored before the focus moves; the field's OnKillFocus
  // then opens a scope of its own.
  if (read || e->decl.altFailureMovesFocus) FocusReadout();
}

void CNumericFieldPattern::OnBackgroundClick() {
  Entry* e = FindByEdit(m_pDialog->FocusedId());
  if (!e) return;
  // Called directly, so the typed text is dropped even if the focus readout does not exist and the
  // focus stays put.
  OnKillFocus(e->decl.editId);
  FocusReadout();
}

void CNumericFieldPattern::FocusReadout() {
  if (QWidget* w = m_pDialog->GetDlgItem(m_focusReadoutId)) w->setFocus(Qt::OtherFocusReason);
}
