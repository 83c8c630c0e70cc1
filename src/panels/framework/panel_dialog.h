// Base of the switchable panel dialogs: a modeless child of the main window
// that places itself beside the fixed panel first thing in its initialisation,
// and has a refresh that shows the digitizer's cached settings.
#pragma once

#include "platform/dialog.h"

class CPanel;

class CPanelDialog : public CDialog {
  Q_OBJECT

 public:
  // How the dialog treats Enter and Escape.
  enum class Keys {
    Own,           // Enter: the panel's own handling; Escape ignored
    OwnAndCancel,  // Enter: the panel's own handling; Escape: the standard cancel
    OkAndCancel,   // the standard OK and cancel (the dialog ends and is hidden)
    CancelOnly,    // Enter ignored; Escape: the standard cancel
    None,          // both ignored
  };

  CPanelDialog(const DlgTemplate& tmpl, QWidget* parent, CPanel* panel, Keys keys);

  // Shows every setting from the digitizer's cache.
  virtual void Refresh() {}

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  // Enter on a panel with its own handling (commits the focused field).
  virtual void OnEnter() {}

  CPanel* m_pPanel;

 private:
  Keys m_keys;
};
