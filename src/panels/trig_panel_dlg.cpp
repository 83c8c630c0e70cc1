#include "panels/trig_panel_dlg.h"

#include <QComboBox>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "controls/numeric_field.h"
#include "controls/panel_color.h"
#include "controls/readout.h"
#include "instrument/digitizer.h"
#include "instrument/field_limits.h"
#include "instrument/the_digitizer.h"
#include "platform/gdi.h"
#include "platform/user_exception.h"
#include "resources/strings.h"

namespace {

constexpr COLORREF kDarkGrey = RGB(64, 64, 64);

// The arrows step a timer in fifths of P, from 5 to 2e9 fifths.
constexpr double kTimerFifthsMin = 5.0;
constexpr double kTimerFifthsMax = 2e9;

// The period P of the sample reference, which the timers are tied to.
double ReferencePeriod() { return TheDigitizer()->ReferencePeriod; }

double HoldTimer(double v) {
  const double period = ReferencePeriod();
  return std::clamp(v, period, kTimerPeriods * period);
}

// P x {1, 2, 4, 10, 20, 40, ...}: the 1-2-5 sequence in fifths of P. Typed
// text outside the limits lands within them.
double StepTimer(double v, int direction) {
  const double period = ReferencePeriod();
  double n = v * 5 / period;
  n = Step125Within(n, direction, kTimerFifthsMin, kTimerFifthsMax);
  n = std::clamp(n, kTimerFifthsMin, kTimerFifthsMax);
  return period * n * 0.2;
}

double HoldFrequency(double v) { return std::clamp(v, kFrequencyMin, kFrequencyMax); }

using ReadBack = CNumericFieldPattern::ReadBack;
using FailureShows = CNumericFieldPattern::FailureShows;

double StepFrequency(double v, int direction) {
  return HoldFrequency(Step125Within(v, direction, kFrequencyMin, kFrequencyMax));
}

}  // namespace

CTrigPanelDlg::CTrigPanelDlg(QWidget* parent, CPanel* panel)
    : CPanelDialog(kTemplate114, parent, panel, Keys::Own) {}

CTrigPanelDlg::~CTrigPanelDlg() = default;

bool CTrigPanelDlg::OnInitDialog() {
  CPanelDialog::OnInitDialog();

  m_pTitle = AttachControl(IDC_TRIG_TITLE, NewReadout(GetPanelColor(8), GetPanelColor(1)));
  m_pTitle->SetText(LoadString(IDS_TRIGGER_PANEL));
  m_pFrame = AttachControl(IDC_TRIG_FRAME, NewRaisedReadout(GetPanelColor(6), GetPanelColor(1)));
  m_pRefFrame = AttachControl(IDC_TRIG_REF_FRAME, NewReadout(GetPanelColor(6), GetPanelColor(1)));

  AddTimerField(IDC_TRIG_TIMER1, IDC_TRIG_TIMER1_SPIN, 1, 5e-08);
  AddTimerField(IDC_TRIG_TIMER2, IDC_TRIG_TIMER2_SPIN, 2, 1e-07);
  AddFrequencyField();
  AddPointsField();
  AddPreArmField();
  AddSourceLists();

  Refresh();
  return true;
}

// The Trigger panel's failure rules, field by field:
// - timers: the release drops the data first, then sets and reads both timers
//   back (timer 2, then timer 1); a failure ends it. Enter sets, then reads
//   timers 1 and 2 back in an attempt of its own (after a refusal too), and
//   drops the data whatever happened.
// - reference frequency: the release drops the data first, sets and reads the
//   frequency back; Enter shows the value sent. Either way the cached timers
//   are shown afterwards (the digitizer moved them to the new reference), also
//   after a failure; the frequency is not asked again.
// - trigger and pre-arm points: the field shows the count sent; a failure
//   ends the step and the field keeps the operator's count. A pre-arm entry
//   reads the trigger source and the pre-arm points back (after a refusal
//   too) and updates the record axis whatever happened.
// - a failed Alt read-back on entering a field leaves the focus in it.
void CTrigPanelDlg::AddTimerField(int editId, int arrowsId, int16_t timer, double initial) {
  CNumericFieldPattern::Field field;
  field.editId = editId;
  field.arrowsId = arrowsId;
  field.unit = "S";
  field.initialValue = initial;
  field.stepCodes = CNumericFieldPattern::kAllStepCodes;
  field.step = StepTimer;
  field.limit = HoldTimer;
  field.get = [timer](int16_t query) { return Digitizer().GetTriggerTimer(timer, query); };
  field.set = [timer](double v) { Digitizer().SetTriggerTimer(timer, v); };
  field.altFailureMovesFocus = false;
  // The instrument keeps the two timers apart: the other one may have moved.
  field.release = {.readBack = ReadBack::kAfterAccepted,
                   .readBackWith = [this] { ReadBackTimers(2, 1); },
                   .before = InvalidateData};
  field.enter = {.readBack = ReadBack::kAlsoAfterRefusal,
                 .readBackWith = [this] { ReadBackTimers(1, 2); },
                 .always = InvalidateData};
  (timer == 1 ? m_pTimer1 : m_pTimer2) = m_fields.AddField(field);
}

void CTrigPanelDlg::AddFrequencyField() {
  CNumericFieldPattern::Field field;
  field.editId = IDC_TRIG_FREQUENCY;
  field.arrowsId = IDC_TRIG_FREQUENCY_SPIN;
  field.unit = "Hz";
  field.initialValue = 20000000.0;
  field.stepCodes = CNumericFieldPattern::kAllStepCodes;
  field.step = StepFrequency;
  field.limit = HoldFrequency;
  field.get = [](int16_t query) { return Digitizer().GetRefOscFrequency(query); };
  field.set = [](double v) { Digitizer().SetRefOscFrequency(v); };
  field.altFailureMovesFocus = false;
  field.release = {.readBack = ReadBack::kAfterAccepted,
                   .before = InvalidateData,
                   .always = [this] { ShowCachedTimers(); }};
  field.enter = {.readBack = ReadBack::kNone,
                 .always = [this] {
                   ShowCachedTimers();
                   InvalidateData();
                 },
                 .failureShows = FailureShows::kAsShown};
  m_pFrequency = m_fields.AddField(field);
}

void CTrigPanelDlg::AddPointsField() {
  CNumericFieldPattern::Field field;
  field.editId = IDC_TRIG_POINTS;
  field.arrowsId = IDC_TRIG_POINTS_SPIN;
  field.unit = "Points";
  field.stepCodes = CNumericFieldPattern::kAllStepCodes;
  field.count = &m_triggerPoints;
  field.step = [](double v, int direction) {
    int32_t points = TruncateToCount(v);
    Digitizer().LimitTriggerPoints(points, direction > 0 ? 1 : -1);
    return static_cast<double>(points);
  };
  field.limit = [](double v) {
    int32_t points = TruncateToCount(v);
    Digitizer().LimitTriggerPoints(points, 0);
    return static_cast<double>(points);
  };
  field.get = [](int16_t query) { return static_cast<double>(Digitizer().GetTriggerPoints(query)); };
  field.set = [](double v) { Digitizer().SetTriggerPoints(TruncateToCount(v)); };
  field.altFailureMovesFocus = false;
  field.release = field.enter = {.readBack = ReadBack::kNone,
                                 .accepted = [] { UpdateRecordAxis(1); },
                                 .failureShows = FailureShows::kAsShown};
  field.afterAltReadBack = [] { UpdateRecordAxis(1); };
  m_pPoints = m_fields.AddField(field);
  m_fields.Arrows(IDC_TRIG_POINTS)->SetScrollRange(1, 32767);
}

void CTrigPanelDlg::AddPreArmField() {
  CNumericFieldPattern::Field field;
  field.editId = IDC_TRIG_PREARM;
  field.arrowsId = IDC_TRIG_PREARM_SPIN;
  field.unit = "Points";
  field.stepCodes = CNumericFieldPattern::kAllStepCodes;
  field.count = &m_preArmPoints;
  field.step = [this](double v, int direction) {
    return static_cast<double>(StepPreArmPoints(TruncateToCount(v), direction));
  };
  field.limit = [this](double v) { return static_cast<double>(LimitPreArmPoints(TruncateToCount(v))); };
  field.get = [](int16_t query) { return static_cast<double>(Digitizer().GetPreArmPoints(query)); };
  field.set = [](double v) { Digitizer().SetPreArmPoints(TruncateToCount(v)); };
  field.altFailureMovesFocus = false;
  field.release = {.readBack = ReadBack::kNone,
                   .accepted = [] { UpdateRecordAxis(1); },
                   .failureShows = FailureShows::kAsShown};
  // The instrument may change the trigger source with the pre-arm points.
  field.enter = {.readBack = ReadBack::kAlsoAfterRefusal,
                 .readBackWith =
                     [this] {
                       m_settings.Show(IDC_TRIG_SOURCE, Digitizer().GetTriggerSource(1));
                       m_fields.Show(IDC_TRIG_PREARM, Digitizer().GetPreArmPoints(1));
                     },
                 .always = [] { UpdateRecordAxis(1); }};
  field.afterAltReadBack = [] { UpdateRecordAxis(1); };
  m_pPreArm = m_fields.AddField(field);
  m_fields.Arrows(IDC_TRIG_PREARM)->SetScrollRange(1, 32767);
}

void CTrigPanelDlg::AddSourceLists() {
  using Outcome = CSettingControls::Outcome;

  CSettingControls::List source;
  source.id = IDC_TRIG_SOURCE;
  source.get = [](int16_t query) { return Digitizer().GetTriggerSource(query); };
  source.set = [](int16_t index) { Digitizer().SetTriggerSource(index); };
  // A refused source may have moved the pre-arm points on the instrument.
  source.afterSnapBack = [this] {
    m_fields.Show(IDC_TRIG_PREARM, Digitizer().GetPreArmPoints(1));
    UpdateRecordAxis(1);
  };
  // Dual timer sets both timers on the instrument.
  source.afterSet = [this](Outcome outcome) {
    QComboBox* list = m_settings.ListBox(IDC_TRIG_SOURCE);
    if (outcome != Outcome::TimedOut && list && list->currentIndex() == kTrigSourceDualTimer) {
      try {
        m_fields.Show(IDC_TRIG_TIMER1, Digitizer().GetTriggerTimer(1, 1));
        m_fields.Show(IDC_TRIG_TIMER2, Digitizer().GetTriggerTimer(2, 1));
      } catch (const CUserException&) {
        ReportFailure();
      }
    }
    InvalidateData();
  };
  m_settings.AddList(source);

  CSettingControls::List reference;
  reference.id = IDC_TRIG_REF_SOURCE;
  reference.get = [](int16_t query) { return Digitizer().GetRefOscSource(query); };
  reference.set = [](int16_t index) { Digitizer().SetRefOscSource(index); };
  // A refused reference shows the cached one again.
  reference.snapBackQuery = 0;
  // The timers follow the reference period.
  reference.afterSet = [this](Outcome) {
    ShowCachedTimers();
    InvalidateData();
  };
  m_settings.AddList(reference);
}

void CTrigPanelDlg::Refresh() {
  CDigitizer& digitizer = Digitizer();
  try {
    // Working counts, frequency and timers; the scroll-busy flag is cleared.
    m_fields.ShowAllCached();
    m_armCount = digitizer.GetArmCount(0);
    m_settings.ShowAllCached();
    UpdateRecordAxis(0);
  } catch (const CUserException&) {
    ReportFailure();
  }
  m_bScrollBusy = 0;
}

bool CTrigPanelDlg::PreArmForbidden() const {
  CDigitizer& digitizer = Digitizer();
  return CDigitizer::PreArmForbidden(m_armCount, digitizer.GetArmDelay(0), digitizer.GetLbusFeed(0));
}

int32_t CTrigPanelDlg::LimitPreArmPoints(int32_t typed) const {
  return CDigitizer::LimitPreArmPoints(typed, m_triggerPoints, Digitizer().GetPreArmPoints(0), PreArmForbidden());
}

int32_t CTrigPanelDlg::StepPreArmPoints(int32_t pa, int direction) const {
  const int64_t points = m_triggerPoints;
  if (direction > 0) {
    if (pa < points - kPointsAfterArm && points > 9 && pa < kPreArmMax) ++pa;
    if (pa == 1) pa = kPreArmMin;
    if (PreArmForbidden()) pa = 0;
  } else {
    // Dual timer needs at least 3 pre-arm points.
    const QComboBox* list = m_settings.ListBox(IDC_TRIG_SOURCE);
    const int32_t lowest = list && list->currentIndex() == kTrigSourceDualTimer ? 3 : 2;
    if (pa > lowest) --pa;
    if (pa == 2) pa = 0;
  }
  return pa;
}

void CTrigPanelDlg::ReadBackTimers(int16_t first, int16_t second) {
  for (int16_t timer : {first, second})
    m_fields.Show(timer == 1 ? IDC_TRIG_TIMER1 : IDC_TRIG_TIMER2, Digitizer().GetTriggerTimer(timer, 1));
}

void CTrigPanelDlg::ShowCachedTimers() {
  m_fields.Show(IDC_TRIG_TIMER1, Digitizer().GetTriggerTimer(1, 0));
  m_fields.Show(IDC_TRIG_TIMER2, Digitizer().GetTriggerTimer(2, 0));
}

void CTrigPanelDlg::OnEnter() { m_fields.OnEnter(); }

void CTrigPanelDlg::OnLButtonDown(QPoint) { m_fields.OnBackgroundClick(); }

void CTrigPanelDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(kDarkGrey));
}
