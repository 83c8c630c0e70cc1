/*
 * Builds the fixed panel's window and stands between its controls and CAcquisition. A button click
 * goes from the dialog to m_acq, and m_acq answers through the CFixedPanelView overrides, which
 * pass each call on to the display or to a button. The view methods depend on pointers that
 * OnInitDialog fills in, so a call made before then finds null and is dropped without being
 * replayed.
 */
#include "panels/fixed_panel_dlg.h"

#include <QPushButton>

#include "controls/sfp_button.h"
#include "display/display_menu.h"
#include "panels/framework/panel_host.h"
#include "resources/strings.h"
#include "resources/templates/108_fixed_panel.h"

// m_acq takes a reference to a dialog still under construction. The control pointers are declared
// ahead of it and so are already null when it is built; keep m_acq last among the members.
CFixedPanelDlg::CFixedPanelDlg(QWidget* parent, CPanel* panel)
    : CDialog(kTemplate108, parent), m_pPanel(panel), m_acq(*this) {}

// The control objects are the dialog's children and go with it.
CFixedPanelDlg::~CFixedPanelDlg() = default;

bool CFixedPanelDlg::OnInitDialog() {
  // Size the main window around the panel: the width is the panel's, the
  // height keeps the caption, menu and borders.
  if (CPanelHost* host = PanelHost(); host && host->MainWindow() == parentWidget()) {
    const QRect m = host->MainWindowRect();
    const QSize client = host->MainWindowClientSize();
    // A window 800 high with a client area 740 high has 60 of caption, menu and borders; a panel
    // 600 high then gives a window 660 high. The top left corner stays where it was.
    host->SetMainWindowRect(QRect(m.topLeft(), QSize(width(), (m.height() - client.height()) + height())));
  }
  move(0, 0);

  // The display has to be attached before InitDisplay runs, because SetAxes, SetGrid and SetMarker
  // do nothing while m_pDisplay is null.
  m_pDisplay = AttachControl(IDC_XY_DISPLAY, new CXyDisplay(this));
  m_pDisplay->SetBarModes(1, 2);
  new CDisplayMenu(m_pDisplay, &m_acq);  // the display's child
  m_acq.InitDisplay();  // axes, grid, zoom markers, then the record axis with clear = 1

  m_pFetch1 = AttachControl(IDC_FETCH1, new CSfpButton(IDS_FETCH1, IDS_FETCH1, RGB(255, 255, 0)));
  m_pFetch2 = AttachControl(IDC_FETCH2, new CSfpButton(IDS_FETCH2, IDS_FETCH2, RGB(0, 255, 255)));
  m_pAbort = AttachControl(IDC_ABORT, new CSfpButton(IDS_ABORT, IDS_ABORT, RGB(255, 0, 0)));
  m_pMeasStatus = AttachControl(IDC_MEAS_STATUS, new CSfpButton(IDS_MEAS_STATUS, IDS_WAITING, kFaceLightGrey));
  m_pRecover = AttachControl(IDC_RECOVER, new CSfpButton(IDS_RECOVER, IDS_RECOVERED, RGB(0, 255, 0), 1));
  for (CSfpButton* b : {m_pFetch1, m_pFetch2, m_pAbort, m_pMeasStatus, m_pRecover}) b->SetState(0);
  // Arm and Trigger are looked up as plain push buttons, so they are reached through EnableButton
  // and not through Button.
  m_pArmButton = GetItem<QPushButton>(IDC_ARM);
  m_pTriggerButton = GetItem<QPushButton>(IDC_TRIGGER);

  OnClicked(IDC_INITIATE, [this] { OnInitiate(); });
  OnClicked(IDC_FETCH1, [this] { OnFetch1(); });
  OnClicked(IDC_FETCH2, [this] { OnFetch2(); });
  OnClicked(IDC_TRIGGER, [this] { OnTrigger(); });
  OnClicked(IDC_ARM, [this] { OnArm(); });
  OnClicked(IDC_ABORT, [this] { OnAbort(); });
  OnClicked(IDC_ZERO_CAL, [this] { OnZeroCal(); });
  OnClicked(IDC_MEAS_STATUS, [this] { OnMeasStatus(); });
  OnClicked(IDC_RECOVER, [this] { OnRecover(); });

  // Last, so that the view calls it leads to find every button pointer set.
  RefreshButtons();
  return true;
}

// Gives null for an ID without a CSfpButton, IDC_ARM and IDC_TRIGGER included; callers must test
// the result.
CSfpButton* CFixedPanelDlg::Button(int id) const {
  switch (id) {
    case IDC_FETCH1:
      return m_pFetch1;
    case IDC_FETCH2:
      return m_pFetch2;
    case IDC_ABORT:
      return m_pAbort;
    case IDC_MEAS_STATUS:
      return m_pMeasStatus;
    case IDC_RECOVER:
      return m_pRecover;
    default:
      return nullptr;
  }
}

void CFixedPanelDlg::SetButtonState(int id, int state) {
  if (CSfpButton* b = Button(id)) b->SetState(state);
}

void CFixedPanelDlg::SetButtonFace(int id, COLORREF color) {
  if (CSfpButton* b = Button(id)) b->SetFaceColor(color);
}

// Acts on Arm and Trigger alone; another ID is ignored.
void CFixedPanelDlg::EnableButton(int id, bool enable) {
  QPushButton* b = id == IDC_ARM ? m_pArmButton : id == IDC_TRIGGER ? m_pTriggerButton : nullptr;
  if (b) b->setEnabled(enable);
}

// The dialog itself takes the focus, so no button keeps it.
void CFixedPanelDlg::FocusPanel() { setFocus(Qt::OtherFocusReason); }

void CFixedPanelDlg::SetAxes(double xMin, double xSpan, double yMin, double ySpan) {
  if (m_pDisplay) m_pDisplay->SetAxes(xMin, xSpan, yMin, ySpan);
}

void CFixedPanelDlg::SetGrid(COLORREF color, double xMajor, int xMinor, double xOrigin, double yMajor, int yMinor,
                             double yOrigin) {
  if (m_pDisplay) m_pDisplay->SetGrid(color, xMajor, xMinor, xOrigin, yMajor, yMinor, yOrigin);
}

void CFixedPanelDlg::SetMarker(int index, int16_t kind, double position, COLORREF color) {
  if (m_pDisplay) m_pDisplay->SetMarker(index, kind, position, color);
}

void CFixedPanelDlg::SetTraceData(int trace, int count, const int16_t* samples) {
  if (m_pDisplay) m_pDisplay->SetTraceData(trace, count, samples);
}

void CFixedPanelDlg::ShowTrace(int trace, bool show) {
  if (m_pDisplay) m_pDisplay->ShowTrace(trace, show);
}
