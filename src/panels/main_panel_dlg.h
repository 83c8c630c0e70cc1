// CMainPanelDlg: the Main panel, the switchable panel shown at start-up. It
// gathers the settings changed most (arm count, trigger count, timer 1,
// memory battery backup, the selected channel's range and input port) and
// shows the session's slot and address and whether the panel is live.
#pragma once

#include <cstdint>

#include "panels/framework/numeric_field_pattern.h"
#include "panels/framework/panel_dialog.h"
#include "platform/colorref.h"
#include "resources/templates/103_main_panel.h"

class CBitmapStatic;
class CDigitizer;
class CLedButton;
class CNumericField;
class CReadout;
class CSfpButton;

class CMainPanelDlg : public CPanelDialog {
  Q_OBJECT

 public:
  CMainPanelDlg(QWidget* parent, CPanel* panel);
  ~CMainPanelDlg() override;

  // Shows every control's setting from the digitizer's cache.
  void Refresh() override;

  // Colour of a channel's trace: yellow for channel 1, cyan for channel 2.
  static COLORREF ChannelColor(int channel);

 protected:
  bool OnInitDialog() override;
  void OnEnter() override;
  void OnLButtonDown(QPoint point) override;
  void OnLButtonDblClk(unsigned keyFlags, QPoint point) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void AddNumericFields();
  void ShowSession();
  void OnChannelChange();
  void OnPortButton();
  void OnMemoryButton();
  // Shows the selected channel's colour on the range field and the Port button.
  void ShowChannelColor();

  CReadout* m_pHeader = nullptr;
  CReadout* m_pSessionStrip = nullptr;
  CReadout* m_pChannelBox = nullptr;
  CLedButton* m_pActive = nullptr;
  COLORREF m_headerColor = 0;
  CBitmapStatic* m_pMakerLogo = nullptr;
  CBitmapStatic* m_pVxiLogo = nullptr;
  CReadout* m_pSlot = nullptr;
  CReadout* m_pAddress = nullptr;
  CReadout* m_pMainBox = nullptr;
  CNumericField* m_pRange = nullptr;
  CNumericField* m_pArmCount = nullptr;
  CNumericField* m_pTriggerCount = nullptr;
  CNumericField* m_pTimer = nullptr;
  // The values the count arrows step.
  int32_t m_triggerCount = 1;
  int32_t m_armCount = 1;
  CSfpButton* m_pPort = nullptr;
  CSfpButton* m_pMemory = nullptr;
  int m_bScrollBusy = 0;
  // The arrows, Enter and focus handling of the four numeric fields.
  CNumericFieldPattern m_fields{this, IDC_MAIN_BOX, m_bScrollBusy};
};
