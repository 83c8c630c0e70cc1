// CVinsPanelDlg: the Virtual instrument panel. It sets where the readings go
// besides the instrument's memory: the VME bus transfer (mode and feed) and
// the local bus (mode and feed), and starts memory transfers, resets the
// local bus and sends its test pattern. The local bus works only on the B
// model of the instrument; otherwise its controls stay disabled.
#pragma once

#include "panels/framework/panel_dialog.h"
#include "panels/framework/setting_controls.h"
#include "resources/templates/122_vinstrument_panel.h"

class CReadout;
class CSfpButton;
class QPushButton;

class CVinsPanelDlg : public CPanelDialog {
  Q_OBJECT

 public:
  CVinsPanelDlg(QWidget* parent, CPanel* panel);
  ~CVinsPanelDlg() override;

  // Shows every control from the digitizer's cache (RefreshVins); sends nothing.
  void Refresh() override;

 protected:
  bool OnInitDialog() override;
  void OnLButtonDblClk(unsigned keyFlags, QPoint point) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void AddSettings();
  // 1177 is enabled exactly while the cached VME mode is on.
  void ShowVmeTransferRule();
  // 1180 is enabled exactly for the local bus modes "APP", "GEN" and "INS"
  // with a memory feed, as cached.
  void ShowLbusTransferRule();
  // The local bus lists, the VME mode and both transfer rules from the cache.
  void ShowLocalBusFromCache();

  // The standard push buttons, enabled and disabled by the rules.
  QPushButton* m_pLbusTest = nullptr;
  QPushButton* m_pLbusReset = nullptr;
  QPushButton* m_pLbusTransfer = nullptr;
  QPushButton* m_pVmeTransfer = nullptr;
  CReadout* m_pTitle = nullptr;
  CReadout* m_pFrame = nullptr;
  CReadout* m_pLbusBox = nullptr;
  CReadout* m_pVmeBox = nullptr;
  CSfpButton* m_pVmeMode = nullptr;
  // The VME mode toggle, the three lists and the four operations.
  CSettingControls m_settings{this, IDC_VINS_TITLE};
};
