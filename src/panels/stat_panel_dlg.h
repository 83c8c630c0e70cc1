// CStatPanelDlg: the Status panel. It shows the instrument's status
// reporting: the next entry of the error queue, the status byte, a summary of
// the operation condition, three questionable flags, operation complete on
// initiate and the state of the high-speed transfer path.
#pragma once

#include <QPoint>

#include "panels/framework/panel_dialog.h"
#include "panels/framework/setting_controls.h"
#include "resources/templates/106_status_panel.h"

class CKeyButton;
class CReadout;
class CSfpButton;

class CStatPanelDlg : public CPanelDialog {
  Q_OBJECT

 public:
  CStatPanelDlg(QWidget* parent, CPanel* panel);
  ~CStatPanelDlg() override;

  // Brings every readout and both owner-drawn buttons up to date.
  void RefreshStatus();
  void Refresh() override { RefreshStatus(); }

 protected:
  bool OnInitDialog() override;
  void OnLButtonDblClk(unsigned keyFlags, QPoint point) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnReadError();
  void OnHighSpeedKeys();
  void SetReadout(int id, const std::string& text);

  CReadout* m_pTitle = nullptr;
  CReadout* m_pErrorBox = nullptr;
  CReadout* m_pStatusBox = nullptr;
  CReadout* m_pQuestBox = nullptr;
  CReadout* m_pErrorNumber = nullptr;
  CReadout* m_pErrorMessage = nullptr;
  CReadout* m_pStatusByte = nullptr;
  CReadout* m_pOperStatus = nullptr;
  CKeyButton* m_pHighSpeed = nullptr;
  CReadout* m_pQuestVoltage = nullptr;
  CReadout* m_pQuestTime = nullptr;
  CReadout* m_pQuestCal = nullptr;
  CSfpButton* m_pOpcInitiate = nullptr;
  // The operation-complete switch and the plain buttons' failure handling.
  CSettingControls m_settings{this, IDC_STAT_TITLE};
};
