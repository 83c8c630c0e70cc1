// COutpPanelDlg: the Output panel. It chooses the signal that feeds each
// trigger output (the two ECL lines, the external connector, the TTL lines)
// and switches each output on or off.
#pragma once

#include "panels/framework/panel_dialog.h"
#include "panels/framework/setting_controls.h"
#include "resources/templates/120_output_panel.h"

class CReadout;
class CSfpButton;

class COutpPanelDlg : public CPanelDialog {
  Q_OBJECT

 public:
  COutpPanelDlg(QWidget* parent, CPanel* panel);
  ~COutpPanelDlg() override;

  // Shows every feed and output state from the digitizer's cache.
  void Refresh() override;

 protected:
  bool OnInitDialog() override;
  void OnLButtonDblClk(unsigned keyFlags, QPoint point) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void AddFeedLists();
  void AddStateButtons();

  CReadout* m_pTitle = nullptr;
  CReadout* m_pFrame = nullptr;
  CReadout* m_pEclGroup = nullptr;
  CReadout* m_pExtGroup = nullptr;
  CReadout* m_pTtlGroup = nullptr;
  CSfpButton* m_pEclState[2] = {};
  CSfpButton* m_pExtState = nullptr;
  CSfpButton* m_pTtlState[8] = {};
  // The feed lists and Off/On buttons: send, Alt read-back, snap-back.
  CSettingControls m_settings{this, IDC_OUTP_TITLE};
};
