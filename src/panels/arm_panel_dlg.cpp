#include "panels/arm_panel_dlg.h"

#include <QComboBox>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "controls/numeric_field.h"
#include "controls/panel_color.h"
#include "controls/readout.h"
#include "instrument/digitizer.h"
#include "instrument/field_limits.h"
#include "instrument/encodings.h"
#include "platform/gdi.h"
#include "resources/strings.h"

namespace {

constexpr COLORREF kDarkGrey = RGB(64, 64, 64);

// Arm-source indices the cross rules look at.
constexpr int kSourceExternal1 = 11;
constexpr int kSourceHold = 14;
constexpr int kSourceImmediate = 15;
constexpr int kSlopePositive = 0;
constexpr int kSlopeEither = 2;

// One arrow unit of a level: the level limit / 1505.
constexpr double kLevelUnit = 0.000664451827242525;

using ReadBack = CNumericFieldPattern::ReadBack;
using FailureShows = CNumericFieldPattern::FailureShows;

int SourceList(int arm) { return arm == 2 ? IDC_ARM_SOURCE2 : IDC_ARM_SOURCE1; }
int SlopeList(int arm) { return arm == 2 ? IDC_ARM_SLOPE2 : IDC_ARM_SLOPE1; }

// The level fields by channel and polarity.
struct LevelField {
  int editId;
  int arrowsId;
  int16_t channel;
  int16_t polarity;
};
constexpr LevelField kLevelFields[] = {
    {IDC_ARM_LEVEL1_POS, IDC_ARM_LEVEL1_POS_SPIN, 1, 1},
    {IDC_ARM_LEVEL1_NEG, IDC_ARM_LEVEL1_NEG_SPIN, 1, -1},
    {IDC_ARM_LEVEL2_POS, IDC_ARM_LEVEL2_POS_SPIN, 2, 1},
    {IDC_ARM_LEVEL2_NEG, IDC_ARM_LEVEL2_NEG_SPIN, 2, -1},
};

int LevelEdit(int16_t channel, int16_t polarity) {
  for (const LevelField& f : kLevelFields)
    if (f.channel == channel && (f.polarity > 0) == (polarity > 0)) return f.editId;
  return 0;
}

void FillList(QComboBox* box, const CEncoding& encoding, int count) {
  if (!box) return;
  for (int16_t i = 0; i < count; ++i) box->addItem(QString::fromLatin1(encoding.Item(i)));
  box->setCurrentIndex(-1);
}

}  // namespace

CArmPanelDlg::CArmPanelDlg(QWidget* parent, CPanel* panel)
    : CPanelDialog(kTemplate118, parent, panel, Keys::OwnAndCancel) {}

CArmPanelDlg::~CArmPanelDlg() = default;

bool CArmPanelDlg::OnInitDialog() {
  CPanelDialog::OnInitDialog();

  m_pTitle = AttachControl(IDC_ARM_TITLE, NewReadout(GetPanelColor(8), GetPanelColor(1)));
  m_pTitle->SetText(LoadString(IDS_ARM_PANEL));
  m_pFrame = AttachControl(IDC_ARM_FRAME, NewRaisedReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pArmFrames[0] = AttachControl(IDC_ARM_FRAME_ARM1, NewReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pArmFrames[1] = AttachControl(IDC_ARM_FRAME_ARM2, NewReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pChannelFrames[0] = AttachControl(IDC_ARM_FRAME_CHANNEL1, NewReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pChannelFrames[1] = AttachControl(IDC_ARM_FRAME_CHANNEL2, NewReadout(GetPanelColor(6), GetPanelColor(1)));

  AddCountAndDelay();
  for (const LevelField& f : kLevelFields) AddLevel(f.editId, f.arrowsId, f.channel, f.polarity);
  for (int editId : {IDC_ARM_COUNT, IDC_ARM_DELAY, IDC_ARM_LEVEL1_POS, IDC_ARM_LEVEL1_NEG, IDC_ARM_LEVEL2_POS,
                     IDC_ARM_LEVEL2_NEG})
    if (CSpinArrows* arrows = m_fields.Arrows(editId)) arrows->SetScrollRange(1, 32767);
  AddLists();

  Refresh();
  return true;
}

// The Arm panel's failure rules, field by field:
// - count: the field shows the count sent and the record axis follows an
//   accepted one; a failure ends the step and the field keeps the operator's
//   count, which the next arrow steps from.
// - delay: Enter sets and reads back; a failure ends the step, the entered
//   value stays. The release sets, then (also after a failure) drops the data
//   and reads the delay back.
// - levels: the data are dropped first; set and read back; after a failure
//   that is not the time-out both polarities of the channel are read back.
// - a failed Alt read-back on entering a field leaves the focus in it.
void CArmPanelDlg::AddCountAndDelay() {
  using Field = CNumericFieldPattern::Field;

  Field count;
  count.editId = IDC_ARM_COUNT;
  count.arrowsId = IDC_ARM_COUNT_SPIN;
  count.unit = "Bursts";
  count.stepCodes = CNumericFieldPattern::kAllStepCodes;
  count.count = &m_armCount;
  count.step = [](double v, int direction) {
    int32_t c = TruncateToCount(v);
    Digitizer().LimitArmCount(c, direction > 0 ? 1 : -1);
    return static_cast<double>(c);
  };
  count.limit = [](double v) {
    int32_t c = TruncateToCount(v);
    Digitizer().LimitArmCount(c, 0);
    return static_cast<double>(c);
  };
  count.get = [](int16_t query) { return static_cast<double>(Digitizer().GetArmCount(query)); };
  count.set = [](double v) { Digitizer().SetArmCount(TruncateToCount(v)); };
  count.release = count.enter = {.readBack = ReadBack::kNone,
                                 .accepted = [] { UpdateRecordAxis(1); },
                                 .failureShows = FailureShows::kAsShown};
  count.afterAltReadBack = [] { UpdateRecordAxis(1); };
  count.altFailureMovesFocus = false;
  m_fields.AddField(count);

  // The delay runs 0, P, then 1-2-5 up to 655350 x P (P: the reference
  // period); with pre-arm points in use it is always 0.
  Field delay;
  delay.editId = IDC_ARM_DELAY;
  delay.arrowsId = IDC_ARM_DELAY_SPIN;
  delay.unit = "S";
  delay.stepCodes = CNumericFieldPattern::kAllStepCodes;
  // The result is held within 0 and the maximum: the arrows also step typed
  // text, which may lie beyond it.
  delay.step = [](double v, int direction) {
    CDigitizer& d = Digitizer();
    const double period = d.ReferencePeriod;
    const double maximum = kDelayPeriods * period;
    if (direction > 0) {
      if (d.GetPreArmPoints(0) != 0) return 0.0;
      if (v < period / 2) return period;
      if (v < maximum) v = CDigitizer::Step125(v, 1);
      return std::min(v, maximum);
    }
    if (v <= period) return 0.0;
    const double down = CDigitizer::Step125(v, 0);
    return down < period ? 0.0 : std::min(down, maximum);
  };
  delay.limit = [](double v) {
    CDigitizer& d = Digitizer();
    const double maximum = kDelayPeriods * d.ReferencePeriod;
    if (!(v >= 0)) v = 0;  // NaN as well
    if (d.GetPreArmPoints(0) != 0) return 0.0;
    return std::min(v, maximum);
  };
  delay.get = [](int16_t query) { return Digitizer().GetArmDelay(query); };
  delay.set = [](double v) { Digitizer().SetArmDelay(v); };
  delay.enter = {.readBack = ReadBack::kAfterAccepted,
                 .accepted = InvalidateData,
                 .failureShows = FailureShows::kAsShown};
  delay.release = {.readBack = ReadBack::kAlsoAfterRefusal, .always = InvalidateData};
  delay.altFailureMovesFocus = false;
  m_fields.AddField(delay);
}

void CArmPanelDlg::AddLevel(int editId, int arrowsId, int16_t channel, int16_t polarity) {
  // CurrentChannel is the field's channel in every handler, so GetRange(0)
  // is that channel's range.
  auto limit = [] { return std::fabs(Digitizer().GetRange(0)) * kLevelLimitFactor; };

  CNumericFieldPattern::Field level;
  level.editId = editId;
  level.arrowsId = arrowsId;
  level.unit = "V";
  level.channel = channel;
  level.stepCodes = CNumericFieldPattern::kAllStepCodes;
  // The farther the shown value is from the level the instrument last
  // confirmed, the larger the step: 1, 3, 10, then 30 units. The result is
  // held within both limits: the arrows also step typed text beyond them.
  level.step = [limit, channel, polarity](double v, int direction) {
    const double l = limit();
    const double away = std::fabs(Digitizer().GetArmLevel(channel, polarity, 0) - v);
    const double k = away > 0.075 * l ? 30 : away > 0.021 * l ? 10 : away > 0.005 * l ? 3 : 1;
    const double step = k * l * kLevelUnit;
    if (std::isnan(v)) v = 0;
    return std::clamp(direction > 0 ? v + step : v - step, -l, l);
  };
  level.limit = [limit](double v) {
    const double l = limit();
    if (std::isnan(v)) return 0.0;
    return std::clamp(v, -l, l);
  };
  level.get = [channel, polarity](int16_t query) { return Digitizer().GetArmLevel(channel, polarity, query); };
  level.set = [channel, polarity](double v) { Digitizer().SetArmLevel(channel, polarity, v); };
  // After a failure the level of the other polarity may have moved as well.
  const auto opposite = static_cast<int16_t>(-polarity);
  level.release = level.enter = {.readBack = ReadBack::kAfterAccepted,
                                 .before = InvalidateData,
                                 .afterRefusal =
                                     [this, editId, channel, polarity, opposite] {
                                       CDigitizer& d = Digitizer();
                                       m_fields.Show(editId, d.GetArmLevel(channel, polarity, 1));
                                       m_fields.Show(LevelEdit(channel, opposite), d.GetArmLevel(channel, opposite, 1));
                                     }};
  level.altFailureMovesFocus = false;
  m_fields.AddField(level);
}

void CArmPanelDlg::AddLists() {
  FillList(GetItem<QComboBox>(IDC_ARM_SOURCE1), kArmSources, kArmSources.count);
  FillList(GetItem<QComboBox>(IDC_ARM_SOURCE2), kArmSources, kArm2SourceItems);
  FillList(GetItem<QComboBox>(IDC_ARM_SLOPE1), kArmSlopes, kArmSlopes.count);
  FillList(GetItem<QComboBox>(IDC_ARM_SLOPE2), kArmSlopes, kArmSlopes.count);

  for (int arm : {1, 2}) {
    const auto a = static_cast<int16_t>(arm);
    CSettingControls::List source;
    source.id = SourceList(arm);
    source.get = [a](int16_t query) { return Digitizer().GetArmSource(a, query); };
    source.set = [a](int16_t index) { Digitizer().SetArmSource(a, index); };
    source.beforeSelection = [this, arm] { return OnSourceSelected(arm); };
    source.beforeSnapBack = [this] { ReadBackLevels(); };
    source.afterSet = [](CSettingControls::Outcome) { InvalidateData(); };
    m_settings.AddList(source);

    CSettingControls::List slope;
    slope.id = SlopeList(arm);
    slope.get = [a](int16_t query) { return Digitizer().GetArmSlope(a, query); };
    slope.set = [a](int16_t index) { Digitizer().SetArmSlope(a, index); };
    slope.beforeSelection = [this, arm] { return OnSlopeSelected(arm); };
    slope.beforeSnapBack = [this] { ReadBackLevels(); };
    slope.afterSet = [](CSettingControls::Outcome) { InvalidateData(); };
    m_settings.AddList(slope);
  }
}

int CArmPanelDlg::Shown(int listId) const {
  const QComboBox* box = m_settings.ListBox(listId);
  return box ? box->currentIndex() : -1;
}

// Arm 1 "Immediate" leaves arm 2 on "Hold", and "Either" is never kept
// together with "External 1".
bool CArmPanelDlg::OnSourceSelected(int arm) {
  if (Shown(IDC_ARM_SOURCE1) == kSourceImmediate && Shown(IDC_ARM_SOURCE2) != kSourceHold) {
    if (arm == 1)
      m_settings.Send(IDC_ARM_SOURCE2, kSourceHold);
    else
      m_settings.Show(IDC_ARM_SOURCE2, kSourceHold);
  }
  if (Shown(SlopeList(arm)) == kSlopeEither && Shown(SourceList(arm)) == kSourceExternal1)
    m_settings.Send(SlopeList(arm), kSlopePositive);
  return true;
}

bool CArmPanelDlg::OnSlopeSelected(int arm) {
  if (Shown(SlopeList(arm)) == kSlopeEither && Shown(SourceList(arm)) == kSourceExternal1) {
    m_settings.Show(SlopeList(arm), Digitizer().GetArmSlope(static_cast<int16_t>(arm), 0));
    return false;
  }
  return true;
}

void CArmPanelDlg::ReadBackLevels() {
  CDigitizer& d = Digitizer();
  for (const LevelField& f : kLevelFields) m_fields.Show(f.editId, d.GetArmLevel(f.channel, f.polarity, 1));
}

void CArmPanelDlg::Refresh() {
  m_fields.ShowAllCached();
  m_settings.ShowAllCached();
  UpdateRecordAxis(0);
  m_bScrollBusy = 0;
}

void CArmPanelDlg::OnEnter() { m_fields.OnEnter(); }

void CArmPanelDlg::OnLButtonDown(QPoint) {
  m_fields.OnBackgroundClick();
  m_pTitle->setFocus(Qt::OtherFocusReason);
}

void CArmPanelDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(kDarkGrey));
}
