/*
 * Ties the digitizer's VME and local bus settings to the controls of one panel. OnInitDialog puts
 * the controls in place, AddSettings hands m_settings a set of callbacks for each setting, and
 * Refresh then fills the controls in. A user's action runs through those callbacks, which call the
 * digitizer and then re-apply the rules for the two memory transfer buttons. The rules ask the
 * digitizer with query 0 rather than reading the widgets, so they do not depend on what a list
 * happens to display.
 */
#include "panels/vins_panel_dlg.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>

#include "controls/panel_color.h"
#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "instrument/digitizer.h"
#include "platform/gdi.h"
#include "platform/user_exception.h"
#include "resources/strings.h"

namespace {

// Local bus feeds below this one come from memory; from it on, from the converters.
constexpr int16_t kFirstConverterFeed = 3;

// Turns the digitizer's answer into a bool; the local bus callbacks and Refresh share this one
// test.
bool ModelB(CDigitizer& digitizer) { return digitizer.IsModelB(0) != 0; }

}  // namespace

CVinsPanelDlg::CVinsPanelDlg(QWidget* parent, CPanel* panel)
    : CPanelDialog(kTemplate122, parent, panel, Keys::OkAndCancel) {}

CVinsPanelDlg::~CVinsPanelDlg() = default;

// The order matters: Refresh uses the button pointers directly, and AddSettings registers the VME
// mode by ID, so both come after the controls are in place.
bool CVinsPanelDlg::OnInitDialog() {
  CPanelDialog::OnInitDialog();

  m_pLbusTest = GetItem<QPushButton>(IDC_VINS_LBUS_TEST);
  m_pLbusReset = GetItem<QPushButton>(IDC_VINS_LBUS_RESET);
  m_pLbusTransfer = GetItem<QPushButton>(IDC_VINS_LBUS_TRANSFER);
  m_pVmeTransfer = GetItem<QPushButton>(IDC_VINS_VME_TRANSFER);

  m_pTitle = AttachControl(IDC_VINS_TITLE, NewReadout(GetPanelColor(8), GetPanelColor(1)));
  m_pFrame = AttachControl(IDC_VINS_FRAME, NewRaisedReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pLbusBox = AttachControl(IDC_VINS_LBUS_BOX, NewReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pVmeBox = AttachControl(IDC_VINS_VME_BOX, NewReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pVmeMode = AttachControl(IDC_VINS_VME_MODE, new CSfpButton(IDS_OFF, IDS_GENERATE, GetPanelColor(7)));
  m_pTitle->SetText(LoadString(IDS_VINSTRUMENT_PANEL));

  AddSettings();
  Refresh();
  return true;
}

void CVinsPanelDlg::AddSettings() {
  CSettingControls::Toggle vmeMode;
  vmeMode.id = IDC_VINS_VME_MODE;
  vmeMode.get = [](int16_t query) { return Digitizer().GetVmeMode(query); };
  vmeMode.set = [](int16_t state) { Digitizer().SetVmeMode(state); };
  // The toggle invalidates the data before the new mode is set, whereas the three lists below do
  // so in afterSet.
  vmeMode.beforeSet = [] { InvalidateData(); };
  vmeMode.afterSnapBack = [] { Digitizer().GetTriggerSource(1); };
  // The VME transfer button depends on this mode, so its rule is applied again with every use of
  // the toggle.
  vmeMode.always = [this] { ShowVmeTransferRule(); };
  m_settings.AddToggle(vmeMode);

  CSettingControls::List vmeFeed;
  vmeFeed.id = IDC_VINS_VME_FEED;
  vmeFeed.get = [](int16_t query) { return Digitizer().GetVmeFeed(query); };
  vmeFeed.set = [](int16_t index) { Digitizer().SetVmeFeed(index); };
  vmeFeed.afterSnapBack = [] { Digitizer().GetTriggerSource(1); };
  // The outcome is ignored here, so the data is invalidated whatever it was.
  vmeFeed.afterSet = [](CSettingControls::Outcome) { InvalidateData(); };
  m_settings.AddList(vmeFeed);

  CSettingControls::List lbusMode;
  lbusMode.id = IDC_VINS_LBUS_MODE;
  lbusMode.get = [](int16_t query) { return Digitizer().GetLbusMode(query); };
  lbusMode.set = [](int16_t index) { Digitizer().SetLbusMode(index); };
  // On another model the list is put back to entry 0 and the selection is refused with false.
  lbusMode.beforeSelection = [this] {
    if (ModelB(Digitizer())) return true;
    m_settings.Show(IDC_VINS_LBUS_MODE, 0);
    return false;
  };
  lbusMode.beforeDropDown = [] { return ModelB(Digitizer()); };
  // Opening the list with Alt reads the mode back and re-applies the 1180
  // rule; an Alt selection only reads it back.
  lbusMode.afterAltOpening = [this] { ShowLbusTransferRule(); };
  // A refused mode may have left the instrument with another feed and VME mode.
  lbusMode.afterSnapBack = [this] {
    // These two reads use query 1 and come first, because the transfer rule after them looks at
    // the VME mode with query 0.
    m_settings.Show(IDC_VINS_LBUS_FEED, Digitizer().GetLbusFeed(1));
    m_settings.Show(IDC_VINS_VME_MODE, Digitizer().GetVmeMode(1));
    ShowVmeTransferRule();
  };
  lbusMode.afterSet = [this](CSettingControls::Outcome) {
    ShowLbusTransferRule();
    InvalidateData();
  };
  m_settings.AddList(lbusMode);

  CSettingControls::List lbusFeed;
  lbusFeed.id = IDC_VINS_LBUS_FEED;
  lbusFeed.get = [](int16_t query) { return Digitizer().GetLbusFeed(query); };
  lbusFeed.set = [](int16_t index) { Digitizer().SetLbusFeed(index); };
  lbusFeed.beforeSelection = [this] {
    if (ModelB(Digitizer())) return true;
    // Unlike the mode list, which returns to entry 0, a refused feed goes back to the cached feed.
    m_settings.Show(IDC_VINS_LBUS_FEED, Digitizer().GetLbusFeed(0));
    return false;
  };
  lbusFeed.beforeDropDown = [] { return ModelB(Digitizer()); };
  lbusFeed.afterAltOpening = [this] { ShowLbusTransferRule(); };
  lbusFeed.afterSet = [this](CSettingControls::Outcome) {
    ShowLbusTransferRule();
    InvalidateData();
  };
  m_settings.AddList(lbusFeed);

  CSettingControls::Operation vmeTransfer;
  vmeTransfer.id = IDC_VINS_VME_TRANSFER;
  vmeTransfer.run = [] { Digitizer().InitVmeMemoryTransfer(); };
  m_settings.AddOperation(vmeTransfer);

  CSettingControls::Operation lbusTransfer;
  lbusTransfer.id = IDC_VINS_LBUS_TRANSFER;
  lbusTransfer.run = [] { Digitizer().InitLbusMemoryTransfer(); };
  m_settings.AddOperation(lbusTransfer);

  CSettingControls::Operation lbusReset;
  lbusReset.id = IDC_VINS_LBUS_RESET;
  lbusReset.run = [] { Digitizer().ResetLocalBus(); };
  m_settings.AddOperation(lbusReset);

  // The test changes the local bus and VME settings, sent or not.
  CSettingControls::Operation lbusTest;
  lbusTest.id = IDC_VINS_LBUS_TEST;
  lbusTest.run = [] { Digitizer().TestLocalBusTransfer(); };
  lbusTest.always = [this] { ShowLocalBusFromCache(); };
  m_settings.AddOperation(lbusTest);
}

// A CUserException from any step ends the refresh and is reported; controls not yet reached keep
// their earlier state. On a model other than B the local bus transfer button is disabled outright,
// without consulting mode or feed.
void CVinsPanelDlg::Refresh() {
  try {
    m_settings.ShowAllCached();
    ShowVmeTransferRule();
    const bool modelB = ModelB(Digitizer());
    m_pLbusTest->setEnabled(modelB);
    m_pLbusReset->setEnabled(modelB);
    EnableItem(IDC_VINS_LBUS_MODE, modelB);
    EnableItem(IDC_VINS_LBUS_FEED, modelB);
    if (modelB) ShowLbusTransferRule();
    else m_pLbusTransfer->setEnabled(false);
  } catch (const CUserException&) {
    ReportFailure();
  }
}

void CVinsPanelDlg::ShowVmeTransferRule() { m_pVmeTransfer->setEnabled(Digitizer().GetVmeMode(0) != 0); }

void CVinsPanelDlg::ShowLbusTransferRule() {
  CDigitizer& digitizer = Digitizer();
  const int16_t mode = digitizer.GetLbusMode(0);
  // Mode 2 with feed 1 enables the button; mode 2 with feed 3 disables it, since 3 is already a
  // converter feed; mode 0 or 4 disables it with any feed.
  m_pLbusTransfer->setEnabled(mode >= 1 && mode <= 3 && digitizer.GetLbusFeed(0) < kFirstConverterFeed);
}

// Serves the bus test, which can alter all three settings at once. Both rules follow because each
// depends on at least one of them.
void CVinsPanelDlg::ShowLocalBusFromCache() {
  CDigitizer& digitizer = Digitizer();
  m_settings.Show(IDC_VINS_LBUS_MODE, digitizer.GetLbusMode(0));
  m_settings.Show(IDC_VINS_LBUS_FEED, digitizer.GetLbusFeed(0));
  m_settings.Show(IDC_VINS_VME_MODE, digitizer.GetVmeMode(0));
  ShowVmeTransferRule();
  ShowLbusTransferRule();
}

void CVinsPanelDlg::OnLButtonDblClk(unsigned, QPoint point) { m_settings.OnDoubleClick(point); }

void CVinsPanelDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Fills the whole client area, not just the exposed part, behind the child controls.
  painter.fillRect(rect(), ToQColor(GetPanelColor(4)));
}
