#include "panels/framework/panel.h"

#include "platform/dialog.h"

void CPanel::CloseDialog() {
  if (!m_pDialog) return;
  CDialog* dialog = m_pDialog.data();
  m_pDialog = nullptr;
  delete dialog;  // the dialog's destructor deletes the control objects it created
}
