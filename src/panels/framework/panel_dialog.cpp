/*
 * Answers Enter and Escape for the panel dialogs by the key mode given at construction, and gives
 * derived panels short ways to the digitizer, the fixed panel and bevelled readouts. Calls meant
 * for the fixed panel look its dialog up afresh through FixedPanel, so no pointer to it is kept
 * here. With no such dialog open they do nothing.
 */
#include "panels/framework/panel_dialog.h"

#include "controls/panel_color.h"
#include "controls/readout.h"
#include "instrument/digitizer.h"
#include "instrument/report_status.h"
#include "instrument/the_digitizer.h"
#include "panels/framework/fixed_panel_ops.h"
#include "panels/framework/panel.h"
#include "panels/framework/panel_host.h"
#include "resources/strings.h"

CPanelDialog::CPanelDialog(const DlgTemplate& tmpl, QWidget* parent, CPanel* panel, Keys keys)
    : CDialog(tmpl, parent), m_pPanel(panel), m_keys(keys) {}

bool CPanelDialog::OnInitDialog() {
  // An override calls this first, so that the dialog has its place before controls are attached.
  PlacePanel(this);
  return true;
}

void CPanelDialog::OnOK() {
  switch (m_keys) {
    case Keys::Own:
    case Keys::OwnAndCancel:
      OnEnter();
      break;
    case Keys::OkAndCancel:
      EndDialog(1);
      break;
    default:
      break;
  }
}

void CPanelDialog::OnCancel() {
  switch (m_keys) {
    case Keys::OwnAndCancel:
    case Keys::OkAndCancel:
    case Keys::CancelOnly:
      EndDialog(2);
      break;
    default:
      break;
  }
}

CDigitizer& CPanelDialog::Digitizer() { return *TheDigitizer(); }

void CPanelDialog::ReportFailure() { ReportStatus(Digitizer().GetLastStatus()); }

CFixedPanelOps* CPanelDialog::FixedPanel() {
  CPanel* panel = FindPanel(LoadString(IDS_FIXED_PANEL));
  // The cast gives null for a closed dialog and for one without the fixed panel's operations, so
  // callers need a single test.
  return panel ? dynamic_cast<CFixedPanelOps*>(panel->GetDialog()) : nullptr;
}

void CPanelDialog::InvalidateData() {
  if (CFixedPanelOps* fixed = FixedPanel()) fixed->InvalidateData();
}

void CPanelDialog::UpdateRecordAxis(int clear) {
  if (CFixedPanelOps* fixed = FixedPanel()) fixed->UpdateRecordAxis(clear);
}

CReadout* CPanelDialog::NewReadout(COLORREF background, COLORREF text) {
  return new CReadout(background, text, GetPanelColor(2), GetPanelColor(3));
}

CReadout* CPanelDialog::NewRaisedReadout(COLORREF background, COLORREF text) {
  return new CReadout(background, text, GetPanelColor(3), GetPanelColor(2));
}
