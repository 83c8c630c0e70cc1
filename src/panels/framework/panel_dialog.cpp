#include "panels/framework/panel_dialog.h"

#include "panels/framework/panel_host.h"

CPanelDialog::CPanelDialog(const DlgTemplate& tmpl, QWidget* parent, CPanel* panel, Keys keys)
    : CDialog(tmpl, parent), m_pPanel(panel), m_keys(keys) {}

bool CPanelDialog::OnInitDialog() {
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
