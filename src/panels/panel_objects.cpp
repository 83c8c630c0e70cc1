/*
 * Connects each panel object to the dialog it opens. OpenDialog builds the dialog as a child of
 * the main window, keeps it in m_pDialog and calls Create on it; the switchable panels share
 * Opened for this, which also makes the panel the host's current one. Refreshes and timer ticks
 * find the dialog again through a cast of m_pDialog and do nothing when it gives null.
 */
#include "panels/panel_objects.h"

#include "panels/arm_panel_dlg.h"
#include "panels/config_panel_dlg.h"
#include "panels/fixed_panel_dlg.h"
#include "panels/framework/panel_dialog.h"
#include "panels/framework/panel_host.h"
#include "panels/main_panel_dlg.h"
#include "panels/outp_panel_dlg.h"
#include "panels/stat_panel_dlg.h"
#include "panels/trig_panel_dlg.h"
#include "panels/vins_panel_dlg.h"
#include "platform/desktop.h"
#include "resources/strings.h"

namespace {

// Panel dialogs are children of the main window's client area.
QWidget* Parent() { return PanelHost() ? PanelHost()->MainWindow() : nullptr; }

}  // namespace

// ---- fixed panel ----------------------------------------------------------

CFxdObj::CFxdObj() : CPanel(LoadString(IDS_FIXED_PANEL), 1) {}

CFixedPanelDlg* CFxdObj::Dialog() const { return qobject_cast<CFixedPanelDlg*>(m_pDialog.data()); }

// Unlike Opened, this leaves the host's current panel alone, so the fixed panel never takes that
// place from a switchable one.
void CFxdObj::OpenDialog() {
  auto* dialog = new CFixedPanelDlg(Parent(), this);
  m_pDialog = dialog;
  dialog->Create();
}

void CFxdObj::RefreshDialog() {
  CFixedPanelDlg* dialog = Dialog();
  if (!dialog) return;
  dialog->RefreshButtons();
  dialog->UpdateRecordAxis(0);
}

void CFxdObj::SetAutoUpdate(int on) {
  if (CFixedPanelDlg* dialog = Dialog()) dialog->SetAutoUpdate(on);
}

void CFxdObj::TimerTick() {
  CFixedPanelDlg* dialog = Dialog();
  // Automatic update must be on before the step. Otherwise a tick that comes while it is already
  // off would pass the test after the step and run the sync command each time.
  if (!dialog || !Desktop().AutoUpdateOn()) return;
  dialog->AutoUpdateStep();
  // The step (or something it called) switched automatic update off: show
  // the instrument's settings again.
  if (!Desktop().AutoUpdateOn() && PanelHost()) PanelHost()->RunSyncCommand();
}

// ---- switchable panels ----------------------------------------------------

void CSwitchablePanel::RefreshDialog() {
  if (auto* dialog = qobject_cast<CPanelDialog*>(m_pDialog.data())) dialog->Refresh();
}

// The pointer is stored before Create, so code that runs during creation can already reach the
// dialog through this panel. The host's current panel changes only once Create has returned.
void CSwitchablePanel::Opened(CPanelDialog* dialog) {
  m_pDialog = dialog;
  dialog->Create();
  if (PanelHost()) PanelHost()->m_pCurrentPanel = this;
}

CPan1Obj::CPan1Obj() : CSwitchablePanel(LoadString(IDS_MAIN_PANEL), 0) {}
void CPan1Obj::OpenDialog() { Opened(new CMainPanelDlg(Parent(), this)); }

CTrigObj::CTrigObj() : CSwitchablePanel(LoadString(IDS_TRIGGER_PANEL), 0) {}
void CTrigObj::OpenDialog() { Opened(new CTrigPanelDlg(Parent(), this)); }

CArmObj::CArmObj() : CSwitchablePanel(LoadString(IDS_ARM_PANEL), 0) {}
void CArmObj::OpenDialog() { Opened(new CArmPanelDlg(Parent(), this)); }

COutpObj::COutpObj() : CSwitchablePanel(LoadString(IDS_OUTPUT_PANEL), 0) {}
void COutpObj::OpenDialog() { Opened(new COutpPanelDlg(Parent(), this)); }

CFuncObj::CFuncObj() : CSwitchablePanel(LoadString(IDS_CONFIGURE_PANEL), 0) {}
void CFuncObj::OpenDialog() { Opened(new CConfigPanelDlg(Parent(), this)); }

CVinsObj::CVinsObj() : CSwitchablePanel(LoadString(IDS_VINSTRUMENT_PANEL), 0) {}
void CVinsObj::OpenDialog() { Opened(new CVinsPanelDlg(Parent(), this)); }

CStatObj::CStatObj() : CSwitchablePanel(LoadString(IDS_STATUS_PANEL), 0) {}
void CStatObj::OpenDialog() { Opened(new CStatPanelDlg(Parent(), this)); }
