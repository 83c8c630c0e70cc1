// CTrigPanelDlg: the Trigger panel. It sets what makes the digitizer take its
// readings: the trigger source, the two sample timers, the trigger points and
// pre-arm points of a record, and the reference oscillator the timers come
// from. It keeps the counts consistent with each other and with the memory.
#pragma once

#include <cstdint>

#include "panels/framework/numeric_field_pattern.h"
#include "panels/framework/panel_dialog.h"
#include "panels/framework/setting_controls.h"
#include "resources/templates/114_trigger_panel.h"

class CNumericField;
class CReadout;

class CTrigPanelDlg : public CPanelDialog {
  Q_OBJECT

 public:
  CTrigPanelDlg(QWidget* parent, CPanel* panel);
  ~CTrigPanelDlg() override;

  // Shows every control's setting from the digitizer's cache.
  void Refresh() override;

 protected:
  bool OnInitDialog() override;
  void OnEnter() override;
  void OnLButtonDown(QPoint point) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void AddTimerField(int editId, int arrowsId, int16_t timer, double initial);
  void AddFrequencyField();
  void AddPointsField();
  void AddPreArmField();
  void AddSourceLists();

  // The pre-arm rule: the pre-arm points a typed value gives.
  int32_t LimitPreArmPoints(int32_t pa) const;
  int32_t StepPreArmPoints(int32_t pa, int direction) const;
  // Pre-arm points are impossible with many records, an arm delay or a
  // converter feed on the local bus.
  bool PreArmForbidden() const;
  // Both timers from the cache (the digitizer adjusts them to the reference).
  // Both timers read back in the order given, each shown in its field.
  void ReadBackTimers(int16_t first, int16_t second);
  void ShowCachedTimers();

  CReadout* m_pTitle = nullptr;
  CReadout* m_pFrame = nullptr;
  CReadout* m_pRefFrame = nullptr;
  CNumericField* m_pTimer1 = nullptr;
  CNumericField* m_pTimer2 = nullptr;
  CNumericField* m_pFrequency = nullptr;
  CNumericField* m_pPoints = nullptr;
  // The counts the arrows step.
  int32_t m_triggerPoints = 1;
  CNumericField* m_pPreArm = nullptr;
  int32_t m_preArmPoints = 0;
  // The cached arm count as of the last refresh.
  int32_t m_armCount = 1;
  int m_bScrollBusy = 0;
  // The arrows, Enter and focus handling of the five numeric fields.
  CNumericFieldPattern m_fields{this, IDC_TRIG_TITLE, m_bScrollBusy};
  // The two drop-down lists.
  CSettingControls m_settings{this, IDC_TRIG_TITLE};
};
