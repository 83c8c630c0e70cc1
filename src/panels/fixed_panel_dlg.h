// CFixedPanelDlg: the left half of the main window for the whole run, with the
// waveform display and the ten acquisition buttons (template 108). Its
// operations live in CAcquisition; the dialog gives it the controls.
#pragma once

#include <cstdint>

#include "acquisition/acquisition.h"
#include "display/xy_display.h"
#include "panels/framework/fixed_panel_ops.h"
#include "platform/dialog.h"

class CPanel;
class CSfpButton;
class QPushButton;

class CFixedPanelDlg : public CDialog, public CFixedPanelView, public CXyDisplayOwner, public CFixedPanelOps {
  Q_OBJECT

 public:
  // panel: the fixed panel object (not owned); parent: the main window's client.
  CFixedPanelDlg(QWidget* parent, CPanel* panel);
  ~CFixedPanelDlg() override;

  // What the other panels and the panel object call.
  void RefreshButtons() { m_acq.RefreshButtons(); }
  void InvalidateData() override { m_acq.InvalidateData(); }
  void UpdateRecordAxis(int clear) override { m_acq.UpdateRecordAxis(clear); }
  void AutoDigitize() override { m_acq.AutoDigitize(); }
  void SetAutoUpdate(int on) { m_acq.SetAutoUpdate(on); }
  void AutoUpdateStep() { m_acq.AutoUpdateStep(); }

  // The buttons' operations.
  void OnInitiate() { m_acq.OnInitiate(); }
  void OnTrigger() { m_acq.OnTrigger(); }
  void OnArm() { m_acq.OnArm(); }
  void OnAbort() { m_acq.OnAbort(); }
  void OnZeroCal() { m_acq.OnZeroCal(); }
  void OnMeasStatus() { m_acq.OnMeasStatus(); }
  void OnFetch1() { m_acq.OnFetch1(); }
  void OnFetch2() { m_acq.OnFetch2(); }
  void OnRecover() { m_acq.OnRecover(); }
  void FetchChannel(int channel) { m_acq.FetchChannel(channel); }
  void Decimate(int trace, int32_t count, const int16_t* samples) { m_acq.Decimate(trace, count, samples); }

  CXyDisplay* Display() const { return m_pDisplay; }
  CSfpButton* Button(int id) const;
  CPanel* Panel() const { return m_pPanel; }
  const CAcquisition& Acquisition() const { return m_acq; }

 protected:
  bool OnInitDialog() override;
  // Enter and Escape do nothing on this panel.
  void OnOK() override {}
  void OnCancel() override {}

 private:
  // CFixedPanelView
  void SetButtonState(int id, int state) override;
  void SetButtonFace(int id, COLORREF color) override;
  void EnableButton(int id, bool enable) override;
  int FocusedControl() override { return FocusedId(); }
  void FocusPanel() override;
  void SetAxes(double xMin, double xSpan, double yMin, double ySpan) override;
  void SetGrid(COLORREF color, double xMajor, int xMinor, double xOrigin, double yMajor, int yMinor,
               double yOrigin) override;
  void SetMarker(int index, int16_t kind, double position, COLORREF color) override;
  void SetTraceData(int trace, int count, const int16_t* samples) override;
  void ShowTrace(int trace, bool show) override;

  QPushButton* m_pArmButton = nullptr;
  QPushButton* m_pTriggerButton = nullptr;
  CPanel* m_pPanel;
  CSfpButton* m_pFetch1 = nullptr;
  CSfpButton* m_pFetch2 = nullptr;
  CSfpButton* m_pRecover = nullptr;
  CSfpButton* m_pAbort = nullptr;
  CSfpButton* m_pMeasStatus = nullptr;
  CXyDisplay* m_pDisplay = nullptr;
  CAcquisition m_acq;
};
