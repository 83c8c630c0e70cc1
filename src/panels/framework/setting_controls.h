// CSettingControls: the handlers the panels share for their non-numeric
// settings, in one piece. A panel attaches its controls, then declares each
// one with its ID, its getter (query flag 0: the cache, 1: the instrument) and
// setter, and the hooks for whatever it does beyond the common shape:
//
// - Toggle (a CSfpButton, BN_CLICKED), with the wait cursor throughout:
//   Alt held: read back with query flag 1 and SetState; nothing is sent.
//   Otherwise: beforeSet; set with CommitState()'s value; accepted: the button
//   keeps the committed state. Refused: reported once with
//   ReportStatus(GetLastStatus()); a toggle declared snapBack then reads the
//   setting back with query flag 1 and shows it (the button snaps back), then
//   afterSnapBack; the others keep the committed state. Time-out 0xBFFF0015:
//   reported once, nothing more asked, the button keeps the committed state.
// - List (a drop-down QComboBox; item position = the digitizer's index):
//   selection, with the wait cursor: beforeSelection (false ends the
//   handler); Alt held: read back with query flag 1, select it, focus to the
//   focus readout, nothing sent. Otherwise: set with the selected index;
//   refused: reported once, beforeSnapBack, the setting read back with
//   snapBackQuery and selected, afterSnapBack; time-out: reported once, the
//   operator's selection stays. Then afterSet(outcome) in every case.
//   Opening with Alt held, with the wait cursor: beforeDropDown (false: no
//   read-back), read back with query flag 1 and selected, afterAltOpening.
//   Without Alt: nothing.
// - Operation (a plain button, BN_CLICKED): run inside the failure handler;
//   accepted after it succeeded; always afterwards, failed or not.
// Each step runs inside its own handler for the instrument-failure exception:
// a failure is reported once and ends that step only. Hooks run inside the
// step they belong to (accepted, afterSnapBack, ...) or, for beforeSet,
// afterSet and always, in a handler of their own, so a hook may call the
// digitizer freely. beforeSelection and beforeDropDown run unguarded (they
// may send other lists through Send, which guards itself).
// The digitizer is TheDigitizer(). A failed read-back (after Alt or after a
// refused set) is reported too; the control keeps what it showed.
//
// Example (a panel's dialog initialisation; `m_settings` is the panel's
// CSettingControls, built with (this, title readout ID)):
//
//   m_pState = AttachControl(1169, new CSfpButton(IDS_OFF, IDS_ON, face));
//   CSettingControls::Toggle ecl0;
//   ecl0.id = 1169;
//   ecl0.get = [](int16_t q) { return Digitizer().GetEclOutputState(0, q); };
//   ecl0.set = [](int16_t s) { Digitizer().SetEclOutputState(0, s); };
//   ecl0.beforeSet = [] { InvalidateData(); };
//   m_settings.AddToggle(ecl0);
//
//   CSettingControls::List source;
//   source.id = 1128;
//   source.get = [](int16_t q) { return Digitizer().GetTriggerSource(q); };
//   source.set = [](int16_t i) { Digitizer().SetTriggerSource(i); };
//   source.afterSnapBack = [this] { ... GetPreArmPoints(1) shown; UpdateRecordAxis(1); };
//   source.afterSet = [](CSettingControls::Outcome) { InvalidateData(); };
//   m_settings.AddList(source);
//
// (Digitizer() and InvalidateData() are CPanelDialog's helpers) and in the
// panel: Refresh() { m_settings.ShowAllCached(); ... },
// OnLButtonDblClk(flags, p) { m_settings.OnDoubleClick(p); }. A panel whose
// selection has cross rules does them in beforeSelection and sends other
// lists with Send(id, index); one with a model check returns false there.
#pragma once

#include <QPoint>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class CDialog;
class CSfpButton;
class QComboBox;

class CSettingControls {
 public:
  // How a set ended.
  enum class Outcome {
    Accepted,
    Refused,   // failed with any status but the time-out
    TimedOut,  // failed with the VISA time-out 0xBFFF0015
  };

  struct Toggle {
    int id = 0;  // an attached CSfpButton
    std::function<int(int16_t query)> get;
    std::function<void(int16_t state)> set;
    // The channel the operations address (CurrentChannel is set for the
    // handler and put back afterwards, on the failure path too); 0: untouched.
    int16_t channel = 0;
    // Before the set, e.g. InvalidateData.
    std::function<void()> beforeSet;
    // After an accepted set, in the set's failure handler.
    std::function<void()> accepted;
    // A refused set is read back and shown (true) or the button keeps the
    // committed state (false).
    bool snapBack = true;
    // After the read-back that follows a refused set, in its failure handler.
    std::function<void()> afterSnapBack;
    // After the Alt read-back, in its failure handler.
    std::function<void()> afterAltReadBack;
    // Last thing of every click, Alt or not, failed or not.
    std::function<void()> always;
  };

  struct List {
    int id = 0;  // a drop-down QComboBox of the template
    std::function<int(int16_t query)> get;
    std::function<void(int16_t index)> set;
    // The query flag of the read-back after a refused set (0: the cache shown).
    int16_t snapBackQuery = 1;
    // First thing of a selection (cross rules, a model check); false: the
    // handler ends there, with nothing sent or read.
    std::function<bool()> beforeSelection;
    // First thing of an opening with Alt held; false: no read-back.
    std::function<bool()> beforeDropDown;
    // In the failure handler of the read-back after a refused set, before
    // and after the setting is read back and selected.
    std::function<void()> beforeSnapBack;
    std::function<void()> afterSnapBack;
    // After every set, accepted or not (not after an Alt read-back).
    std::function<void(Outcome)> afterSet;
    // After the Alt read-back on opening the list, in its failure handler
    // (not after an Alt selection).
    std::function<void()> afterAltOpening;
  };

  struct Operation {
    int id = 0;  // a button of the template
    std::function<void()> run;
    std::function<void()> accepted;  // after run succeeded, in the same failure handler
    std::function<void()> always;    // afterwards, failed or not
    bool waitCursor = true;
  };

  // focusReadoutId: the control that takes the focus after an Alt selection.
  CSettingControls(CDialog* dialog, int focusReadoutId);
  CSettingControls(const CSettingControls&) = delete;
  CSettingControls& operator=(const CSettingControls&) = delete;

  // Declare a control and wire its handlers. The control must be attached
  // (toggles) or built (lists, buttons) already; an unknown ID is ignored.
  void AddToggle(const Toggle& toggle);
  void AddList(const List& list);
  void AddOperation(const Operation& operation);

  // The handlers, for panels that run them from elsewhere (a double click, a
  // cross rule sending another list's setting).
  void Click(int id);              // a toggle's click
  void Select(int id);             // a list's selection
  void Send(int id, int index);    // a list's sending procedure with a given index (Alt honoured)
  void DropDown(int id);           // a list's opening
  void RunOperation(int id);

  // Refresh helpers: a toggle's SetState or a list's selection of a value,
  // and every declared toggle and list shown from the cache (query flag 0).
  void Show(int id, int value);
  void ShowAllCached();

  // The first declared toggle, in declaration order, whose window contains
  // the point (dialog client coordinates) gets a click. False: none.
  bool OnDoubleClick(QPoint point);

  CSfpButton* Button(int id) const;
  QComboBox* ListBox(int id) const;

 private:
  struct ToggleEntry {
    Toggle decl;
    CSfpButton* button;
  };
  struct ListEntry {
    List decl;
    QComboBox* box;
  };
  void SelectIn(ListEntry& e, int index);
  void FocusReadout();

  CDialog* m_pDialog;
  int m_focusReadoutId;
  std::vector<ToggleEntry> m_toggles;  // in declaration order (double clicks test them so)
  std::map<int, ListEntry> m_lists;
  std::map<int, Operation> m_operations;
};
