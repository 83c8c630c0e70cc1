/*
 * Runs the clicks, selections and operations of declared controls against the digitizer. The Add
 * methods store a copy of each declaration and connect handlers that look the entry up again by
 * its ID. Guarded turns an instrument failure into one report and a false result, and OutcomeOf
 * turns that into the outcome that decides whether the setting is read back.
 */
#include "panels/framework/setting_controls.h"

#include <QComboBox>
#include <algorithm>
#include <optional>

#include "controls/sfp_button.h"
#include "instrument/digitizer.h"
#include "instrument/report_status.h"
#include "instrument/the_digitizer.h"
#include "platform/desktop.h"
#include "platform/dialog.h"
#include "platform/user_exception.h"

namespace {

CDigitizer& Digitizer() { return *TheDigitizer(); }

// Sets CurrentChannel for a scope and puts the old one back; 0 leaves it alone.
class CChannelScope {
 public:
  explicit CChannelScope(int16_t channel) : m_saved(Digitizer().CurrentChannel), m_active(channel != 0) {
    if (m_active) Digitizer().CurrentChannel = channel;
  }
  // Runs on every way out of the handler. With CurrentChannel 1 and a toggle for channel 2, the
  // calls and hooks of a click see 2, and 1 is back afterwards.
  ~CChannelScope() {
    if (m_active) Digitizer().CurrentChannel = m_saved;
  }
  CChannelScope(const CChannelScope&) = delete;
  CChannelScope& operator=(const CChannelScope&) = delete;

 private:
  int16_t m_saved;
  bool m_active;
};

// Runs one step under the call-site convention: a failure is reported once.
// Returns false after a failure; status then holds what was reported.
bool Guarded(const std::function<void()>& step, int32_t* status = nullptr) {
  try {
    step();
    return true;
  } catch (const CUserException&) {
    // Fetched once, before reporting, so the caller judges the same status that was reported.
    // Exceptions of other types are not caught here.
    const int32_t failure = Digitizer().GetLastStatus();
    if (status) *status = failure;
    ReportStatus(failure);
    return false;
  }
}

// The status counts only when accepted is false.
CSettingControls::Outcome OutcomeOf(bool accepted, int32_t status) {
  if (accepted) return CSettingControls::Outcome::Accepted;
  return status == kStatusTimeout ? CSettingControls::Outcome::TimedOut : CSettingControls::Outcome::Refused;
}

void Call(const std::function<void()>& hook) {
  // Calling an empty std::function throws std::bad_function_call, which Guarded does not catch, so
  // a hook left unset is skipped here.
  if (hook) hook();
}

}  // namespace

CSettingControls::CSettingControls(CDialog* dialog, int focusReadoutId)
    : m_pDialog(dialog), m_focusReadoutId(focusReadoutId) {}

void CSettingControls::AddToggle(const Toggle& toggle) {
  CSfpButton* button = m_pDialog->GetItem<CSfpButton>(toggle.id);
  if (!button) return;
  m_toggles.push_back({toggle, button});
  // The handler captures the ID and not the entry, because a later push_back can move the entries
  // of m_toggles.
  const int id = toggle.id;
  m_pDialog->OnClicked(id, [this, id] { Click(id); });
}

void CSettingControls::AddList(const List& list) {
  QComboBox* box = m_pDialog->GetItem<QComboBox>(list.id);
  if (!box) return;
  m_lists[list.id] = {list, box};
  const int id = list.id;
  m_pDialog->OnSelChange(id, [this, id] { Select(id); });
  m_pDialog->OnDropDown(id, [this, id] { DropDown(id); });
}

void CSettingControls::AddOperation(const Operation& operation) {
  if (!m_pDialog->GetDlgItem(operation.id)) return;
  m_operations[operation.id] = operation;
  const int id = operation.id;
  m_pDialog->OnClicked(id, [this, id] { RunOperation(id); });
}

void CSettingControls::Click(int id) {
  auto it = std::find_if(m_toggles.begin(), m_toggles.end(), [id](const ToggleEntry& e) { return e.decl.id == id; });
  if (it == m_toggles.end()) return;
  const Toggle& t = it->decl;
  CSfpButton* button = it->button;
  CWaitCursor wait;
  CChannelScope channel(t.channel);
  if (KeyDown(VK_MENU)) {
    Guarded([&] {
      button->SetState(t.get(1));
      Call(t.afterAltReadBack);
    });
  } else {
    // A failure in beforeSet is reported but does not stop the set that follows.
    if (t.beforeSet) Guarded(t.beforeSet);
    const int state = button->CommitState();
    int32_t status = 0;
    // The accepted hook shares this step with the set, so a hook that fails also counts as a
    // refused set and can lead to the read-back below.
    const bool accepted = Guarded(
        [&] {
          t.set(static_cast<int16_t>(state));
          Call(t.accepted);
        },
        &status);
    if (t.snapBack && OutcomeOf(accepted, status) == Outcome::Refused) {
      Guarded([&] {
        button->SetState(t.get(1));
        Call(t.afterSnapBack);
      });
    }
  }
  // Still inside the channel scope, so this hook also sees the toggle's own channel.
  if (t.always) Guarded(t.always);
}

void CSettingControls::Select(int id) {
  auto it = m_lists.find(id);
  if (it == m_lists.end()) return;
  if (it->second.decl.beforeSelection && !it->second.decl.beforeSelection()) return;
  // The index is read after beforeSelection has run, so a hook that moves this list's selection
  // changes what is sent.
  Send(id, it->second.box->currentIndex());
}

void CSettingControls::Send(int id, int index) {
  auto it = m_lists.find(id);
  if (it == m_lists.end()) return;
  ListEntry& e = it->second;
  const List& l = e.decl;
  CWaitCursor wait;
  if (KeyDown(VK_MENU)) {
    Guarded([&] { SelectIn(e, l.get(1)); });
    FocusReadout();
    return;
  }
  // Needed when a cross rule calls Send: the box must show the index being sent, which after an
  // operator's selection it already does.
  SelectIn(e, index);
  int32_t status = 0;
  const bool accepted = Guarded([&] { l.set(static_cast<int16_t>(index)); }, &status);
  const Outcome outcome = OutcomeOf(accepted, status);
  if (outcome == Outcome::Refused) {
    Guarded([&] {
      Call(l.beforeSnapBack);
      // The getter runs before the box is touched, so a failed read-back leaves the refused index
      // showing and skips afterSnapBack.
      SelectIn(e, l.get(l.snapBackQuery));
      Call(l.afterSnapBack);
    });
  }
  if (l.afterSet) Guarded([&] { l.afterSet(outcome); });
}

void CSettingControls::DropDown(int id) {
  auto it = m_lists.find(id);
  if (it == m_lists.end() || !KeyDown(VK_MENU)) return;
  ListEntry& e = it->second;
  const List& l = e.decl;
  if (l.beforeDropDown && !l.beforeDropDown()) return;
  CWaitCursor wait;
  Guarded([&] {
    SelectIn(e, l.get(1));
    Call(l.afterAltOpening);
  });
}

void CSettingControls::RunOperation(int id) {
  auto it = m_operations.find(id);
  if (it == m_operations.end()) return;
  const Operation& o = it->second;
  // The optional lets the cursor be created on demand and still last to the end of the function,
  // through the always hook.
  std::optional<CWaitCursor> wait;
  if (o.waitCursor) wait.emplace();
  Guarded([&] {
    if (o.run) o.run();
    Call(o.accepted);
  });
  if (o.always) Guarded(o.always);
}

void CSettingControls::Show(int id, int value) {
  if (CSfpButton* button = Button(id)) {
    button->SetState(value);
  } else if (auto it = m_lists.find(id); it != m_lists.end()) {
    SelectIn(it->second, value);
  }
}

// Not guarded: a failing getter throws to the caller, and the controls after it keep what they
// showed. Toggles go in declaration order, then lists in order of ID.
void CSettingControls::ShowAllCached() {
  for (ToggleEntry& e : m_toggles) {
    CChannelScope channel(e.decl.channel);
    e.button->SetState(e.decl.get(0));
  }
  for (auto& [id, e] : m_lists) SelectIn(e, e.decl.get(0));
}

bool CSettingControls::OnDoubleClick(QPoint point) {
  for (const ToggleEntry& e : m_toggles) {
    // geometry() is relative to the button's parent, so the test holds for buttons that are direct
    // children of the dialog.
    if (e.button->geometry().contains(point)) {
      Click(e.decl.id);
      return true;
    }
  }
  return false;
}

CSfpButton* CSettingControls::Button(int id) const {
  for (const ToggleEntry& e : m_toggles)
    if (e.decl.id == id) return e.button;
  return nullptr;
}

QComboBox* CSettingControls::ListBox(int id) const {
  auto it = m_lists.find(id);
  return it == m_lists.end() ? nullptr : it->second.box;
}

void CSettingControls::SelectIn(ListEntry& e, int index) {
  // An index the list does not hold shows no item, as CB_SETCURSEL does.
  e.box->setCurrentIndex(index >= 0 && index < e.box->count() ? index : -1);
}

void CSettingControls::FocusReadout() {
  if (QWidget* readout = m_pDialog->GetDlgItem(m_focusReadoutId)) readout->setFocus();
}
