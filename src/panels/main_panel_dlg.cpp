/*
 * Runs the main panel: arm and trigger counts, channel, port, memory, range and timer, with the
 * session's slot and address. OnInitDialog attaches the controls, declares the numeric fields to
 * m_fields with callbacks for stepping, limiting, reading and sending, wires the list and the two
 * buttons, then shows the session and the cached settings. The buttons send their committed state
 * or, with Alt held, read the setting back from the instrument. Range and port belong to the
 * digitizer's CurrentChannel, so a channel change shows both again in that channel's colour.
 */
#include "panels/main_panel_dlg.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "controls/bitmap_static.h"
#include "controls/led_button.h"
#include "controls/numeric_field.h"
#include "controls/panel_color.h"
#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "instrument/digitizer.h"
#include "instrument/field_limits.h"
#include "instrument/report_status.h"
#include "instrument/the_digitizer.h"
#include "panels/fixed_panel_dlg.h"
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


// The largest range of the current channel's port: differential reaches 100 times further.
double RangeMaximum() { return TheDigitizer()->GetFunction(0) == 1 ? 102.35 : 1.0235; }

double HoldRange(double v) { return std::clamp(v, kRangeMinimum, RangeMaximum()); }

// Held within both limits: the arrows also step typed text, which may lie outside them.
double StepRange(double v, int direction) {
  // Stepping happens on the unscaled value, which is then scaled back. A value already at or past
  // the limit in the step's direction is not stepped, just clamped: on a single-ended port a typed
  // 5 stepped up fails v < 1.0235, and HoldRange returns 1.0235.
  if (direction > 0) {
    if (v < RangeMaximum()) v = kRangeFactor * CDigitizer::Step125(v * kRangeUnfactor, 1);
  } else {
    if (v > kRangeDownThreshold) v = kRangeFactor * CDigitizer::Step125(v * kRangeUnfactor, 0);
  }
  return HoldRange(v);
}

double HoldTimer(double v) {
  // Both limits are multiples of the reference period, read at each call, so a change of the
  // period counts from the next step or entry.
  const double period = TheDigitizer()->ReferencePeriod;
  return std::clamp(v, period, kTimerPeriods * period);
}

// Held within both limits: the arrows also step typed text, which may lie outside them.
double StepTimer(double v, int direction) {
  const double period = TheDigitizer()->ReferencePeriod;
  return HoldTimer(Step125Within(v, direction, period, kTimerPeriods * period));
}

COLORREF IndicatorColor() {
  const CPanelHost* host = PanelHost();
  return host ? FromQColor(host->IndicatorColor()) : kDarkGrey;
}

}  // namespace

CMainPanelDlg::CMainPanelDlg(QWidget* parent, CPanel* panel)
    : CPanelDialog(kTemplate103, parent, panel, Keys::Own) {}

CMainPanelDlg::~CMainPanelDlg() = default;

// Channel 2 is cyan; any other value gives yellow.
COLORREF CMainPanelDlg::ChannelColor(int channel) {
  return channel == 2 ? RGB(0, 255, 255) : RGB(255, 255, 0);
}

bool CMainPanelDlg::OnInitDialog() {
  CPanelDialog::OnInitDialog();

  m_pActive = AttachControl(IDC_MAIN_ACTIVE, new CLedButton(IndicatorColor(), kLightGrey));
  m_headerColor = GetPanelColor(8);
  m_pHeader = AttachControl(IDC_MAIN_HEADER, NewReadout(m_headerColor, GetPanelColor(1)));
  // NewReadout gives the sunken bevel; exchanging the edge colours makes this one raised.
  m_pHeader->ExchangeEdgeColors();
  m_pSessionStrip = AttachControl(IDC_MAIN_SESSION, NewReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pMakerLogo = AttachControl(IDC_MAIN_LOGO_MAKER, new CBitmapStatic(kBitmapMakerLogo));
  m_pVxiLogo = AttachControl(IDC_MAIN_LOGO_VXI, new CBitmapStatic(kBitmapVxiLogo));
  m_pSlot = AttachControl(IDC_MAIN_SLOT, NewReadout(GetPanelColor(4), GetPanelColor(0)));
  m_pAddress = AttachControl(IDC_MAIN_ADDRESS, NewReadout(GetPanelColor(4), GetPanelColor(0)));
  m_pMainBox = AttachControl(IDC_MAIN_BOX, NewReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pMainBox->ExchangeEdgeColors();
  // Must come before ShowChannelColor, which uses the range field and port button created in here.
  AddNumericFields();
  ShowChannelColor();

  if (auto* list = GetItem<QComboBox>(IDC_MAIN_CHANNEL)) {
    // The template's height includes the dropped list; closed, the box is one line high.
    list->resize(list->width(), std::min(list->height(), list->sizeHint().height()));
    // The list's colour request: white text on grey cells over the dark brush.
    QPalette palette = list->view()->palette();
    // Without a host, or with a host that has no brush, the list falls back to plain dark grey.
    const QBrush dark = PanelHost() && PanelHost()->DarkBrush() ? *PanelHost()->DarkBrush()
                                                                : QBrush(ToQColor(kDarkGrey));
    palette.setBrush(QPalette::Base, dark);
    palette.setBrush(QPalette::Window, dark);
    palette.setColor(QPalette::Text, ToQColor(GetPanelColor(0)));
    list->view()->setPalette(palette);
    // The cells get their colours item by item, over the dark brush that shows where there are no
    // items.
    for (int i = 0; i < list->count(); ++i) {
      list->setItemData(i, ToQColor(GetPanelColor(5)), Qt::BackgroundRole);
      list->setItemData(i, ToQColor(GetPanelColor(0)), Qt::ForegroundRole);
    }
  }

  OnSelChange(IDC_MAIN_CHANNEL, [this] { OnChannelChange(); });
  OnClicked(IDC_MAIN_PORT, [this] { OnPortButton(); });
  OnClicked(IDC_MAIN_MEMORY, [this] { OnMemoryButton(); });

  // The slot and address are filled in here alone; Refresh leaves them as they are.
  ShowSession();
  Refresh();
  return true;
}

void CMainPanelDlg::AddNumericFields() {
  CDigitizer& digitizer = Digitizer();
  using Field = CNumericFieldPattern::Field;
  using ReadBack = CNumericFieldPattern::ReadBack;
  // The counts are never read back: the field shows the count sent, the
  // record axis follows an accepted one.
  const CNumericFieldPattern::Sending countSent = {.readBack = ReadBack::kNone, .accepted = [] { UpdateRecordAxis(1); }};
  // Range and timer, released or entered: read back after a refusal too; the
  // data are dropped whatever happened (a refused or timed-out set may still
  // have been taken by the instrument).
  const CNumericFieldPattern::Sending sent = {.readBack = ReadBack::kAlsoAfterRefusal, .always = InvalidateData};

  Field arm;
  arm.editId = IDC_MAIN_ARM_COUNT;
  arm.arrowsId = IDC_MAIN_ARM_COUNT_SPIN;
  arm.unit = "Bursts";
  arm.stepCodes = CNumericFieldPattern::kAllStepCodes;
  arm.count = &m_armCount;
  arm.step = [](double v, int direction) {
    // The limiter changes the count in place: 1 or -1 asks for a step, while 0, as in the limit
    // callback below, only brings it within the limits. Fractions are cut off first, because the
    // field works in doubles and the digitizer in whole counts.
    int32_t count = TruncateToCount(v);
    Digitizer().LimitArmCount(count, direction > 0 ? 1 : -1);
    return static_cast<double>(count);
  };
  arm.limit = [](double v) {
    int32_t count = TruncateToCount(v);
    Digitizer().LimitArmCount(count, 0);
    return static_cast<double>(count);
  };
  arm.get = [](int16_t query) { return static_cast<double>(Digitizer().GetArmCount(query)); };
  arm.set = [](double v) { Digitizer().SetArmCount(TruncateToCount(v)); };
  arm.release = arm.enter = countSent;
  // The count read back may differ from the one the display was laid out for, so the axis is
  // redone and the old data dropped.
  arm.afterAltReadBack = [] { UpdateRecordAxis(1); };
  m_pArmCount = m_fields.AddField(arm);
  m_fields.Arrows(IDC_MAIN_ARM_COUNT)->SetScrollRange(1, 32767);
  m_fields.Show(IDC_MAIN_ARM_COUNT, digitizer.GetArmCount(0));

  Field trigger;
  trigger.editId = IDC_MAIN_TRIGGER_COUNT;
  trigger.arrowsId = IDC_MAIN_TRIGGER_COUNT_SPIN;
  trigger.unit = "Points";
  trigger.stepCodes = CNumericFieldPattern::kAllStepCodes;
  trigger.count = &m_triggerCount;
  trigger.step = [](double v, int direction) {
    int32_t points = TruncateToCount(v);
    Digitizer().LimitTriggerPoints(points, direction > 0 ? 1 : -1);
    return static_cast<double>(points);
  };
  trigger.limit = [](double v) {
    int32_t points = TruncateToCount(v);
    Digitizer().LimitTriggerPoints(points, 0);
    return static_cast<double>(points);
  };
  trigger.get = [](int16_t query) { return static_cast<double>(Digitizer().GetTriggerPoints(query)); };
  trigger.set = [](double v) { Digitizer().SetTriggerPoints(TruncateToCount(v)); };
  trigger.release = trigger.enter = countSent;
  trigger.afterAltReadBack = [] { UpdateRecordAxis(1); };
  m_pTriggerCount = m_fields.AddField(trigger);
  m_fields.Arrows(IDC_MAIN_TRIGGER_COUNT)->SetScrollRange(1, 32767);
  m_fields.Show(IDC_MAIN_TRIGGER_COUNT, digitizer.GetTriggerPoints(0));

  m_pChannelBox = AttachControl(IDC_MAIN_CHANNEL_BOX, NewReadout(GetPanelColor(6), GetPanelColor(1)));
  // State 1 is differential, the same value for which RangeMaximum allows 102.35.
  m_pPort = AttachControl(IDC_MAIN_PORT, new CSfpButton(IDS_SINGLE_ENDED, IDS_DIFFERENTIAL, GetPanelColor(7)));
  m_pMemory = AttachControl(IDC_MAIN_MEMORY, new CSfpButton(IDS_OFF, IDS_ON, GetPanelColor(7)));

  Field range;
  range.editId = IDC_MAIN_RANGE;
  range.arrowsId = IDC_MAIN_RANGE_SPIN;
  range.unit = "V";
  range.colored = true;
  // Unlike the two counts, range and timer get just a starting value here; the Refresh that ends
  // the initialisation shows the cached settings.
  range.initialValue = 0.0;
  range.stepCodes = CNumericFieldPattern::kAllStepCodes;
  // Both callbacks ask for the current channel's port function when they run, so the limits follow
  // a port or channel change without the field being declared again.
  range.step = StepRange;
  range.limit = HoldRange;
  range.get = [](int16_t query) { return Digitizer().GetRange(query); };
  range.set = [](double v) { Digitizer().SetRange(v); };
  range.release = range.enter = sent;
  m_pRange = m_fields.AddField(range);

  Field timer;
  timer.editId = IDC_MAIN_TIMER;
  timer.arrowsId = IDC_MAIN_TIMER_SPIN;
  timer.unit = "S";
  timer.colored = true;
  timer.initialValue = 5e-08;
  timer.stepCodes = CNumericFieldPattern::kAllStepCodes;
  timer.step = StepTimer;
  timer.limit = HoldTimer;
  timer.get = [](int16_t query) { return Digitizer().GetTriggerTimer(1, query); };
  timer.set = [](double v) { Digitizer().SetTriggerTimer(1, v); };
  // Timer 2 is read too, in a step of its own, to refresh its cache entry.
  timer.release = timer.enter = sent;
  // Set after the copies of sent, which would otherwise overwrite it.
  timer.release.thenRead = timer.enter.thenRead = [] { Digitizer().GetTriggerTimer(2, 1); };
  m_pTimer = m_fields.AddField(timer);
}

void CMainPanelDlg::ShowSession() {
  CDigitizer& digitizer = Digitizer();
  try {
    const int32_t slot = digitizer.GetSlot();
    // A negative slot number is shown as U.
    m_pSlot->SetText(slot < 0 ? "U" : std::to_string(slot));
    // "VXI0::9::INSTR" shows as "VXI0::9"; anything without the suffix whole.
    std::string address = digitizer.GetAddress();
    const size_t inst = address.find("::INST");
    // In "VXI0::9::INSTR" the suffix starts at 7, so the first seven characters stay. In
    // "VXI0::INSTR" it starts at 4, which fails the test, and the address is shown whole.
    if (inst != std::string::npos && inst > 4) address.resize(inst);
    m_pAddress->SetText(address);
  } catch (const CUserException&) {
    ReportFailure();
  }
}

void CMainPanelDlg::Refresh() {
  CDigitizer& digitizer = Digitizer();
  // One handler covers the whole sequence: the first failure is reported and ends it, and the
  // controls not yet reached keep what they showed.
  try {
    m_fields.Show(IDC_MAIN_ARM_COUNT, digitizer.GetArmCount(0));
    m_fields.Show(IDC_MAIN_TRIGGER_COUNT, digitizer.GetTriggerPoints(0));
    m_fields.Show(IDC_MAIN_TIMER, digitizer.GetTriggerTimer(1, 0));
    // With 0 the axis is updated but the data on display stay.
    UpdateRecordAxis(0);
    // List positions start at 0 and channels at 1, so channel 2 selects position 1.
    if (auto* list = GetItem<QComboBox>(IDC_MAIN_CHANNEL)) list->setCurrentIndex(digitizer.CurrentChannel - 1);
    // Reset may have changed the channel: its colour goes with it.
    ShowChannelColor();
    m_fields.Show(IDC_MAIN_RANGE, digitizer.GetRange(0));
    m_pPort->SetState(digitizer.GetFunction(0));
    m_pMemory->SetState(digitizer.GetBatteryState(0));
  } catch (const CUserException&) {
    ReportFailure();
  }
  // Outside the try block, so that it is cleared after a failure as well.
  m_bScrollBusy = 0;
}

void CMainPanelDlg::ShowChannelColor() {
  const COLORREF color = ChannelColor(Digitizer().CurrentChannel);
  m_pRange->SetColors(color, GetPanelColor(1));
  m_pPort->SetFaceColor(color);
}

void CMainPanelDlg::OnChannelChange() {
  CDigitizer& digitizer = Digitizer();
  auto* list = GetItem<QComboBox>(IDC_MAIN_CHANNEL);
  // An empty selection has index -1 and would otherwise become channel 0.
  if (!list || list->currentIndex() < 0) return;
  // Set before the calls below, since the colour, port and range they show are those of the
  // current channel. The settings are read with query flag 0, from the cache.
  digitizer.CurrentChannel = static_cast<int16_t>(list->currentIndex() + 1);
  ShowChannelColor();
  m_pPort->SetState(digitizer.GetFunction(0));
  m_fields.Show(IDC_MAIN_RANGE, digitizer.GetRange(0));
}

void CMainPanelDlg::OnPortButton() {
  CDigitizer& digitizer = Digitizer();
  CWaitCursor wait;
  // With Alt held the click is a query: the instrument's own setting is shown and nothing is sent.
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
    // Reached after an accepted set. The port decides the largest range, so the range is shown
    // again from the cache.
    m_fields.Show(IDC_MAIN_RANGE, digitizer.GetRange(0));
    InvalidateData();
  } catch (const CUserException&) {
    // The button keeps the committed state.
    ReportFailure();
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
  // Done before the set, so the data are dropped whether it is accepted, refused or timed out.
  InvalidateData();
  bool failed = false;
  int32_t kept = 0;
  try {
    const int state = m_pMemory->CommitState();
    digitizer.SetBatteryState(static_cast<int16_t>(state));
    // The charge is asked for when the memory is switched on, not off. A failure of this query is
    // handled below just like a failed set.
    if (state == 1 && digitizer.GetBatteryCharge() == 0) AfxMessageBox("Caution: Battery Low");
  } catch (const CUserException&) {
    failed = true;
    // Kept before reporting, so that the time-out test below judges this failure and not the
    // status of a later call.
    kept = digitizer.GetLastStatus();
    ReportStatus(kept);
  }
  // After a time-out nothing more is asked of the instrument, and the button keeps the committed
  // state.
  if (failed && kept == kStatusTimeout) return;
  // One step: after a refusal the state, then the trigger count, which the
  // instrument may have changed (battery backup changes the usable memory).
  try {
    // If this read-back fails, the trigger count is not read either, and a second report follows.
    if (failed) m_pMemory->SetState(digitizer.GetBatteryState(1));
    m_fields.Show(IDC_MAIN_TRIGGER_COUNT, digitizer.GetTriggerPoints(1));
  } catch (const CUserException&) {
    ReportFailure();
  }
}

// Reached through CPanelDialog::OnOK, because the panel is built with Keys::Own.
void CMainPanelDlg::OnEnter() { m_fields.OnEnter(); }

void CMainPanelDlg::OnLButtonDown(QPoint) { m_fields.OnBackgroundClick(); }

void CMainPanelDlg::OnLButtonDblClk(unsigned, QPoint point) {
  // A double click on either button runs its click handler; elsewhere it does nothing.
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
