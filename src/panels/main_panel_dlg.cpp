#include "panels/main_panel_dlg.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "app/sfp_app.h"
#include "controls/bitmap_static.h"
#include "controls/led_button.h"
#include "controls/panel_color.h"
#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "instrument/digitizer.h"
#include "instrument/report_status.h"
#include "instrument/the_digitizer.h"
#include "panels/framework/panel_host.h"
#include "platform/desktop.h"
#include "platform/gdi.h"
#include "platform/user_exception.h"
#include "resources/strings.h"
#include "resources/templates/103_main_panel.h"

namespace {

constexpr COLORREF kLightGrey = RGB(192, 192, 192);
constexpr COLORREF kDarkGrey = RGB(64, 64, 64);
constexpr int kBitmapMakerLogo = 104;
constexpr int kBitmapVxiLogo = 105;

CDigitizer& Digitizer() { return *TheDigitizer(); }

void ReportFailure() { ReportStatus(Digitizer().GetLastStatus()); }

// The fixed panel's operations; nothing while its dialog is not open.
void InvalidateData() {}
void UpdateRecordAxis(int /*clear*/) {}

// Readouts with the panels' sunken bevel: shadow at top left, highlight at bottom right.
CReadout* NewReadout(COLORREF background, COLORREF text) {
  return new CReadout(background, text, GetPanelColor(2), GetPanelColor(3));
}

COLORREF IndicatorColor() {
  const CSfpApp* app = AfxGetApp();
  return app ? FromQColor(app->m_indicatorColor) : kDarkGrey;
}

}  // namespace

CMainPanelDlg::CMainPanelDlg(QWidget* parent, CPanel* panel)
    : CPanelDialog(kTemplate103, parent, panel, Keys::Own) {}

CMainPanelDlg::~CMainPanelDlg() = default;

COLORREF CMainPanelDlg::ChannelColor(int channel) {
  return channel == 2 ? RGB(0, 255, 255) : RGB(255, 255, 0);
}

bool CMainPanelDlg::OnInitDialog() {
  CPanelDialog::OnInitDialog();

  m_pActive = AttachControl(IDC_MAIN_ACTIVE, new CLedButton(IndicatorColor(), kLightGrey));
  m_headerColor = GetPanelColor(8);
  m_pHeader = AttachControl(IDC_MAIN_HEADER, NewReadout(m_headerColor, GetPanelColor(1)));
  m_pHeader->ExchangeEdgeColors();
  m_pSessionStrip = AttachControl(IDC_MAIN_SESSION, NewReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pMakerLogo = AttachControl(IDC_MAIN_LOGO_MAKER, new CBitmapStatic(kBitmapMakerLogo));
  m_pVxiLogo = AttachControl(IDC_MAIN_LOGO_VXI, new CBitmapStatic(kBitmapVxiLogo));
  m_pSlot = AttachControl(IDC_MAIN_SLOT, NewReadout(GetPanelColor(4), GetPanelColor(0)));
  m_pAddress = AttachControl(IDC_MAIN_ADDRESS, NewReadout(GetPanelColor(4), GetPanelColor(0)));
  m_pMainBox = AttachControl(IDC_MAIN_BOX, NewReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pMainBox->ExchangeEdgeColors();
  m_pChannelBox = AttachControl(IDC_MAIN_CHANNEL_BOX, NewReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pPort = AttachControl(IDC_MAIN_PORT, new CSfpButton(IDS_SINGLE_ENDED, IDS_DIFFERENTIAL, GetPanelColor(7)));
  m_pMemory = AttachControl(IDC_MAIN_MEMORY, new CSfpButton(IDS_OFF, IDS_ON, GetPanelColor(7)));
  ShowChannelColor();

  if (auto* list = GetItem<QComboBox>(IDC_MAIN_CHANNEL)) {
    // The template's height includes the dropped list; closed, the box is one line high.
    list->resize(list->width(), std::min(list->height(), list->sizeHint().height()));
    // The list's colour request: white text on grey cells over the dark brush.
    QPalette palette = list->view()->palette();
    const QBrush dark = AfxGetApp() && AfxGetApp()->m_darkBrush ? *AfxGetApp()->m_darkBrush
                                                                : QBrush(ToQColor(kDarkGrey));
    palette.setBrush(QPalette::Base, dark);
    palette.setBrush(QPalette::Window, dark);
    palette.setColor(QPalette::Text, ToQColor(GetPanelColor(0)));
    list->view()->setPalette(palette);
    for (int i = 0; i < list->count(); ++i) {
      list->setItemData(i, ToQColor(GetPanelColor(5)), Qt::BackgroundRole);
      list->setItemData(i, ToQColor(GetPanelColor(0)), Qt::ForegroundRole);
    }
  }

  OnSelChange(IDC_MAIN_CHANNEL, [this] { OnChannelChange(); });
  OnClicked(IDC_MAIN_PORT, [this] { OnPortButton(); });
  OnClicked(IDC_MAIN_MEMORY, [this] { OnMemoryButton(); });

  ShowSession();
  Refresh();
  return true;
}

void CMainPanelDlg::ShowSession() {
  CDigitizer& digitizer = Digitizer();
  try {
    const int32_t slot = digitizer.GetSlot();
    m_pSlot->SetText(slot < 0 ? "U" : std::to_string(slot));
    // "VXI0::9::INSTR" shows as "VXI0::9"; anything without the suffix whole.
    std::string address = digitizer.GetAddress();
    const size_t inst = address.find("::INST");
    if (inst != std::string::npos && inst > 4) address.resize(inst);
    m_pAddress->SetText(address);
  } catch (const CUserException&) {
    ReportFailure();
  }
}

void CMainPanelDlg::Refresh() {
  CDigitizer& digitizer = Digitizer();
  try {
    m_armCount = digitizer.GetArmCount(0);
    m_triggerCount = digitizer.GetTriggerPoints(0);
    UpdateRecordAxis(0);
    if (auto* list = GetItem<QComboBox>(IDC_MAIN_CHANNEL)) list->setCurrentIndex(digitizer.CurrentChannel - 1);
    m_pPort->SetState(digitizer.GetFunction(0));
    m_pMemory->SetState(digitizer.GetBatteryState(0));
  } catch (const CUserException&) {
    ReportFailure();
  }
  m_bScrollBusy = 0;
}

void CMainPanelDlg::ShowChannelColor() {
  const COLORREF color = ChannelColor(Digitizer().CurrentChannel);
  m_pPort->SetFaceColor(color);
}

void CMainPanelDlg::OnChannelChange() {
  CDigitizer& digitizer = Digitizer();
  auto* list = GetItem<QComboBox>(IDC_MAIN_CHANNEL);
  if (!list || list->currentIndex() < 0) return;
  digitizer.CurrentChannel = static_cast<int16_t>(list->currentIndex() + 1);
  ShowChannelColor();
  m_pPort->SetState(digitizer.GetFunction(0));
}

void CMainPanelDlg::OnPortButton() {
  CDigitizer& digitizer = Digitizer();
  CWaitCursor wait;
  if (KeyDown(VK_MENU)) {
    try {
      m_pPort->SetState(digitizer.GetFunction(1));
    } catch (const CUserException&) {
      ReportFailure();
    }
    return;
  }
  const int state = m_pPort->CommitState();
  try {
    digitizer.SetFunction(static_cast<int16_t>(state));
    InvalidateData();
  } catch (const CUserException&) {
    ReportFailure();
    // The cache still holds the port the instrument kept.
    m_pPort->SetState(digitizer.GetFunction(0));
  }
}

void CMainPanelDlg::OnMemoryButton() {
  CDigitizer& digitizer = Digitizer();
  CWaitCursor wait;
  if (KeyDown(VK_MENU)) {
    try {
      m_pMemory->SetState(digitizer.GetBatteryState(1));
    } catch (const CUserException&) {
      ReportFailure();
    }
    return;
  }
  InvalidateData();
  bool failed = false;
  int32_t kept = 0;
  try {
    const int state = m_pMemory->CommitState();
    digitizer.SetBatteryState(static_cast<int16_t>(state));
    if (state == 1 && digitizer.GetBatteryCharge() == 0) AfxMessageBox("Caution: Battery Low");
  } catch (const CUserException&) {
    failed = true;
    kept = digitizer.GetLastStatus();
    ReportStatus(kept);
  }
  if (failed && kept == kStatusTimeout) return;
  // Battery backup changes the usable memory, so the instrument may have
  // changed the trigger count.
  try {
    if (failed) m_pMemory->SetState(digitizer.GetBatteryState(1));
    m_triggerCount = digitizer.GetTriggerPoints(1);
  } catch (const CUserException&) {
    ReportFailure();
  }
}

void CMainPanelDlg::OnEnter() {}

void CMainPanelDlg::OnLButtonDown(QPoint) {}

void CMainPanelDlg::OnLButtonDblClk(unsigned, QPoint point) {
  if (ItemRect(IDC_MAIN_PORT).contains(point)) {
    OnPortButton();
  } else if (ItemRect(IDC_MAIN_MEMORY).contains(point)) {
    OnMemoryButton();
  }
}

void CMainPanelDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(kDarkGrey));
}
