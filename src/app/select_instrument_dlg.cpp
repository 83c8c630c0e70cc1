/*
 * Offers the candidates in a modal list and hands back the picked text: OnInitDialog fills the
 * list, OnOK saves the selection and ChooseInstrument returns it.
 */
#include "app/select_instrument_dlg.h"

#include <QComboBox>

#include "platform/desktop.h"
#include "resources/templates/107_select_instrument.h"

CSelectInstrumentDlg::CSelectInstrumentDlg(QWidget* owner, const std::vector<std::string>& candidates)
    : CDialog(g_selectInstrumentTemplate, owner), m_candidates(candidates) {}

bool CSelectInstrumentDlg::OnInitDialog() {
  if (auto* list = GetItem<QComboBox>(IDC_INSTRUMENT_LIST)) {
    for (const std::string& candidate : m_candidates) list->addItem(QString::fromStdString(candidate));
    // Preselects the first candidate, so plain OK returns it; an empty list stays without a
    // selection.
    list->setCurrentIndex(0);
  }
  return true;
}

void CSelectInstrumentDlg::OnOK() {
  m_chosen = GetDlgItemText(IDC_INSTRUMENT_LIST);
  EndDialog(IDOK);
}

std::optional<std::string> ChooseInstrument(QWidget* owner, const std::vector<std::string>& candidates) {
  CSelectInstrumentDlg dialog(owner, candidates);
  if (dialog.DoModal() != IDOK) return std::nullopt;
  return dialog.m_chosen;
}
