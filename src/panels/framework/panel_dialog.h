// Base of the switchable panel dialogs: a modeless child of the main window
// that places itself beside the fixed panel first thing in its initialisation,
// and has a refresh that shows the digitizer's cached settings.
#pragma once

#include <cstdint>

#include "platform/colorref.h"
#include "platform/dialog.h"

class CDigitizer;
class CFixedPanelOps;
class CPanel;
class CReadout;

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

  // The application's digitizer.
  static CDigitizer& Digitizer();
  // ReportStatus with the digitizer's GetLastStatus: the call-site
  // convention's answer to an instrument failure.
  static void ReportFailure();
  // The fixed panel's dialog, reached by the panel's name; null while it is not open.
  static CFixedPanelOps* FixedPanel();
  // The data on display no longer match the settings (nothing without a fixed panel).
  static void InvalidateData();
  // The record layout changed; clear = 1 also drops the data on display.
  static void UpdateRecordAxis(int clear);
  // Readouts with the panels' sunken bevel (shadow at top left, highlight at
  // bottom right, palette indexes 2 and 3), and the raised one (the two
  // exchanged). No font; the caller attaches them.
  static CReadout* NewReadout(COLORREF background, COLORREF text);
  static CReadout* NewRaisedReadout(COLORREF background, COLORREF text);

  CPanel* m_pPanel;

 private:
  Keys m_keys;
};
