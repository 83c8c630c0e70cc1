// CSelectInstrumentDlg: the modal choice among several candidate instruments
// (template 107). After OK it holds the chosen descriptor.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"

class CSelectInstrumentDlg : public CDialog {
  Q_OBJECT

 public:
  CSelectInstrumentDlg(QWidget* owner, const std::vector<std::string>& candidates);

  std::string m_chosen;  // the descriptor chosen with OK

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  std::vector<std::string> m_candidates;
};

// Shows the dialog over the candidates: the chosen descriptor, or nothing on
// Cancel. This is the chooser the application hands to OpenInstrument.
std::optional<std::string> ChooseInstrument(QWidget* owner, const std::vector<std::string>& candidates);
