// CArmPanelDlg: the Arm panel. Arm count and delay, the sources and slopes of
// arms 1 and 2, and the positive and negative arm levels of both channels.
#pragma once

#include <cstdint>

#include "panels/framework/numeric_field_pattern.h"
#include "panels/framework/panel_dialog.h"
#include "panels/framework/setting_controls.h"
#include "resources/templates/118_arm_panel.h"

class CReadout;

class CArmPanelDlg : public CPanelDialog {
  Q_OBJECT

 public:
  CArmPanelDlg(QWidget* parent, CPanel* panel);
  ~CArmPanelDlg() override;

  // Shows every control's setting from the digitizer's cache.
  void Refresh() override;

 protected:
  bool OnInitDialog() override;
  void OnEnter() override;
  void OnLButtonDown(QPoint point) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void AddCountAndDelay();
  // The level field of a channel (1, 2) and polarity (1, -1).
  void AddLevel(int editId, int arrowsId, int16_t channel, int16_t polarity);
  void AddLists();
  // Cross rules of a selection; false: nothing is sent.
  bool OnSourceSelected(int arm);
  bool OnSlopeSelected(int arm);
  // After a refused source or slope: the four levels as the instrument holds them.
  void ReadBackLevels();
  int Shown(int listId) const;

  CReadout* m_pTitle = nullptr;
  CReadout* m_pFrame = nullptr;
  CReadout* m_pArmFrames[2] = {};
  CReadout* m_pChannelFrames[2] = {};
  // The count the count arrows step.
  int32_t m_armCount = 1;
  int m_bScrollBusy = 0;
  // The last level set was refused (not timed out): the opposite polarity is read back too.
  CNumericFieldPattern m_fields{this, IDC_ARM_TITLE, m_bScrollBusy};
  CSettingControls m_settings{this, IDC_ARM_TITLE};
};
