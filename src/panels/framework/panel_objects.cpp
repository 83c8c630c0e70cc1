/*
 * Opens the dialogs behind the panel objects and keeps each object's pointer to its dialog. The
 * switchable panels share one path: OpenDialog builds a CPanelDialog with the panel's template and
 * key mode, and Opened stores it, creates it and makes the panel the host's current one. The fixed
 * panel opens a plain dialog instead and fits the main window to it.
 */
#include "panels/framework/panel_objects.h"

#include "panels/framework/panel_dialog.h"
#include "panels/framework/panel_host.h"
#include "platform/desktop.h"
#include "resources/strings.h"

namespace {

// Panels whose controls are still to come open at their template's size, empty.
constexpr DlgTemplate kEmpty103{103, "", 177, 173, true, {}};
constexpr DlgTemplate kEmpty106{106, "", 177, 177, true, {}};
constexpr DlgTemplate kEmpty108{108, "", 176, 175, true, {}};
constexpr DlgTemplate kEmpty114{114, "", 177, 177, true, {}};
constexpr DlgTemplate kEmpty115{115, "", 177, 177, true, {}};
constexpr DlgTemplate kEmpty118{118, "", 177, 177, true, {}};
constexpr DlgTemplate kEmpty120{120, "", 177, 177, true, {}};
constexpr DlgTemplate kEmpty122{122, "", 177, 177, true, {}};

// Without a host the dialogs get no parent window.
QWidget* Parent() { return PanelHost() ? PanelHost()->MainWindow() : nullptr; }

}  // namespace

// ---- fixed panel ----------------------------------------------------------

CFxdObj::CFxdObj() : CPanel(LoadString(IDS_FIXED_PANEL), 1) {}

void CFxdObj::OpenDialog() {
  auto* dialog = new CDialog(kEmpty108, Parent());
  // Stored before Create, so that code run during creation can already reach the dialog through
  // GetDialog.
  m_pDialog = dialog;
  dialog->Create();
  if (CPanelHost* host = PanelHost()) {
    QRect M = host->MainWindowRect();
    // The height taken by frame and menu. A window 400 high with a client area of 350 gives 50, so
    // a dialog 300 high makes the window 350 high; its top left corner stays put.
    const int nonClient = M.height() - host->MainWindowClientSize().height();
    host->SetMainWindowRect(QRect(M.topLeft(), QSize(dialog->width(), nonClient + dialog->height())));
  }
}

void CFxdObj::RefreshDialog() {
  if (!m_pDialog) return;
}

void CFxdObj::SetAutoUpdate(int) {}

void CFxdObj::TimerTick() {
  if (!m_pDialog || !Desktop().AutoUpdateOn()) return;
}

// ---- switchable panels ----------------------------------------------------

void CSwitchablePanel::RefreshDialog() {
  // The cast gives null for a closed dialog too, so refreshing a closed panel does nothing.
  if (auto* dialog = qobject_cast<CPanelDialog*>(m_pDialog.data())) dialog->Refresh();
}

void CSwitchablePanel::Opened(CPanelDialog* dialog) {
  m_pDialog = dialog;
  dialog->Create();
  // Recorded after Create; without a host the dialog still opens, but no current panel is noted.
  if (PanelHost()) PanelHost()->m_pCurrentPanel = this;
}

CPan1Obj::CPan1Obj() : CSwitchablePanel(LoadString(IDS_MAIN_PANEL), 0) {}
void CPan1Obj::OpenDialog() { Opened(new CPanelDialog(kEmpty103, Parent(), this, CPanelDialog::Keys::Own)); }

CTrigObj::CTrigObj() : CSwitchablePanel(LoadString(IDS_TRIGGER_PANEL), 0) {}
void CTrigObj::OpenDialog() { Opened(new CPanelDialog(kEmpty114, Parent(), this, CPanelDialog::Keys::Own)); }

CArmObj::CArmObj() : CSwitchablePanel(LoadString(IDS_ARM_PANEL), 0) {}
void CArmObj::OpenDialog() {
  Opened(new CPanelDialog(kEmpty118, Parent(), this, CPanelDialog::Keys::OwnAndCancel));
}

COutpObj::COutpObj() : CSwitchablePanel(LoadString(IDS_OUTPUT_PANEL), 0) {}
void COutpObj::OpenDialog() {
  Opened(new CPanelDialog(kEmpty120, Parent(), this, CPanelDialog::Keys::CancelOnly));
}

CFuncObj::CFuncObj() : CSwitchablePanel(LoadString(IDS_CONFIGURE_PANEL), 0) {}
void CFuncObj::OpenDialog() { Opened(new CPanelDialog(kEmpty115, Parent(), this, CPanelDialog::Keys::Own)); }

CVinsObj::CVinsObj() : CSwitchablePanel(LoadString(IDS_VINSTRUMENT_PANEL), 0) {}
void CVinsObj::OpenDialog() {
  Opened(new CPanelDialog(kEmpty122, Parent(), this, CPanelDialog::Keys::OkAndCancel));
}

CStatObj::CStatObj() : CSwitchablePanel(LoadString(IDS_STATUS_PANEL), 0) {}
void CStatObj::OpenDialog() {
  Opened(new CPanelDialog(kEmpty106, Parent(), this, CPanelDialog::Keys::OkAndCancel));
}
