// CConfigPanelDlg: the Configure panel. For each channel its input function
// (single ended or differential, which also decides the input port feeding
// it) and its range; for each of the four input ports its state and filter;
// for the two single-ended ports their impedance.
#pragma once

#include "panels/framework/numeric_field_pattern.h"
#include "panels/framework/panel_dialog.h"
#include "panels/framework/setting_controls.h"
#include "resources/templates/115_configure_panel.h"

class CNumericField;
class CReadout;
class CSfpButton;

class CConfigPanelDlg : public CPanelDialog {
  Q_OBJECT

 public:
  CConfigPanelDlg(QWidget* parent, CPanel* panel);
  ~CConfigPanelDlg() override;

  // Shows every setting from the digitizer's cache.
  void Refresh() override;

  // A channel's controls and the ports it takes its input from.
  struct ChannelControls {
    int16_t channel;
    COLORREF color;
    int functionId;
    int rangeId;
    int rangeArrowsId;
    int16_t singleEndedPort;
    int16_t differentialPort;
  };
  // A port's buttons; impedanceId 0: the port has a fixed impedance.
  struct PortControls {
    int16_t port;
    int stateId;
    int filterId;
    int impedanceId;
  };

 protected:
  bool OnInitDialog() override;
  void OnEnter() override;
  void OnLButtonDown(QPoint point) override;
  void OnLButtonDblClk(unsigned keyFlags, QPoint point) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void AddRangeField(const ChannelControls& c);
  void AddFunctionButton(const ChannelControls& c);
  void AddPortButtons(const PortControls& p);
  // The buttons of the port a channel uses take the channel's colour, those
  // of the port it leaves the button face; both stay operable.
  void ApplyColorRule(const ChannelControls& c, int function);

  CReadout* m_pTitle = nullptr;
  CReadout* m_pFunctionFrame = nullptr;
  CReadout* m_pFunctionHeading = nullptr;
  CSfpButton* m_pState1 = nullptr;
  CSfpButton* m_pState3 = nullptr;
  CSfpButton* m_pFunction1 = nullptr;
  CSfpButton* m_pFunction2 = nullptr;
  CNumericField* m_pRange1 = nullptr;
  CNumericField* m_pRange2 = nullptr;
  CSfpButton* m_pFilter[4] = {};
  CSfpButton* m_pImpedance[2] = {};
  CReadout* m_pPortFrame = nullptr;
  CReadout* m_pPortHeading = nullptr;
  CSfpButton* m_pState2 = nullptr;
  CSfpButton* m_pState4 = nullptr;
  int m_bScrollBusy = 0;
  // The range fields' arrows, Enter and focus handling.
  CNumericFieldPattern m_fields{this, IDC_CONF_TITLE, m_bScrollBusy};
  // The function, state, filter and impedance toggles.
  CSettingControls m_settings{this, IDC_CONF_TITLE};
};
