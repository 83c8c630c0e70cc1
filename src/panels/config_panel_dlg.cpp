#include "panels/config_panel_dlg.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "controls/numeric_field.h"
#include "controls/panel_color.h"
#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "instrument/digitizer.h"
#include "instrument/field_limits.h"
#include "platform/gdi.h"
#include "resources/strings.h"

namespace {

constexpr COLORREF kYellow = RGB(255, 255, 0);
constexpr COLORREF kCyan = RGB(0, 255, 255);
constexpr COLORREF kDarkGrey = RGB(64, 64, 64);

// Channel 1 is fed by port 1 single ended and port 3 differential, channel 2
// by ports 2 and 4.
constexpr CConfigPanelDlg::ChannelControls kChannels[] = {
    {1, kYellow, IDC_CONF_FUNCTION1, IDC_CONF_RANGE1, IDC_CONF_RANGE1_SPIN, 1, 3},
    {2, kCyan, IDC_CONF_FUNCTION2, IDC_CONF_RANGE2, IDC_CONF_RANGE2_SPIN, 2, 4},
};

// Ports 3 and 4 have a fixed 1 MOhm input ("1 Meg").
constexpr CConfigPanelDlg::PortControls kPorts[] = {
    {1, IDC_CONF_STATE1, IDC_CONF_FILTER1, IDC_CONF_IMPEDANCE1},
    {2, IDC_CONF_STATE2, IDC_CONF_FILTER2, IDC_CONF_IMPEDANCE2},
    {3, IDC_CONF_STATE3, IDC_CONF_FILTER3, 0},
    {4, IDC_CONF_STATE4, IDC_CONF_FILTER4, 0},
};

const CConfigPanelDlg::PortControls& Port(int16_t port) { return kPorts[port - 1]; }


}  // namespace

CConfigPanelDlg::CConfigPanelDlg(QWidget* parent, CPanel* panel)
    : CPanelDialog(kTemplate115, parent, panel, Keys::Own) {}

CConfigPanelDlg::~CConfigPanelDlg() = default;

bool CConfigPanelDlg::OnInitDialog() {
  CPanelDialog::OnInitDialog();

  const COLORREF teal = GetPanelColor(8);
  const COLORREF lightGrey = GetPanelColor(6);
  const COLORREF black = GetPanelColor(1);
  const COLORREF buttonFace = GetPanelColor(7);

  m_pTitle = AttachControl(IDC_CONF_TITLE, NewReadout(teal, black));
  m_pTitle->SetText(LoadString(IDS_CONFIGURE_PANEL));
  m_pFunctionFrame = AttachControl(IDC_CONF_FUNCTION_FRAME, NewRaisedReadout(lightGrey, black));
  m_pFunctionHeading = AttachControl(IDC_CONF_FUNCTION_HEADING, NewReadout(teal, black));
  m_pFunctionHeading->SetText(LoadString(IDS_CHANNEL_FUNCTIONS));
  m_pState1 = AttachControl(IDC_CONF_STATE1, new CSfpButton(IDS_OFF, IDS_ON, buttonFace));
  m_pState3 = AttachControl(IDC_CONF_STATE3, new CSfpButton(IDS_OFF, IDS_ON, buttonFace));
  m_pFunction1 = AttachControl(IDC_CONF_FUNCTION1, new CSfpButton(IDS_SINGLE_ENDED, IDS_DIFFERENTIAL, kYellow));
  m_pFunction2 = AttachControl(IDC_CONF_FUNCTION2, new CSfpButton(IDS_SINGLE_ENDED, IDS_DIFFERENTIAL, kCyan));
  AddRangeField(kChannels[0]);
  AddRangeField(kChannels[1]);
  for (int i = 0; i < 4; ++i)
    m_pFilter[i] = AttachControl(kPorts[i].filterId, new CSfpButton(IDS_OFF, IDS_ON, buttonFace));
  for (int i = 0; i < 2; ++i)
    m_pImpedance[i] = AttachControl(kPorts[i].impedanceId, new CSfpButton(IDS_50, IDS_75, buttonFace));
  m_pPortFrame = AttachControl(IDC_CONF_PORT_FRAME, NewRaisedReadout(lightGrey, black));
  m_pPortHeading = AttachControl(IDC_CONF_PORT_HEADING, NewReadout(teal, black));
  m_pPortHeading->SetText(LoadString(IDS_INPUT_PORTS));
  m_pState2 = AttachControl(IDC_CONF_STATE2, new CSfpButton(IDS_OFF, IDS_ON, buttonFace));
  m_pState4 = AttachControl(IDC_CONF_STATE4, new CSfpButton(IDS_OFF, IDS_ON, buttonFace));

  // Declared in the order a double click tests them.
  for (const ChannelControls& c : kChannels) AddFunctionButton(c);
  for (const PortControls& p : kPorts) AddPortButtons(p);

  Refresh();
  return true;
}

void CConfigPanelDlg::AddRangeField(const ChannelControls& c) {
  using Field = CNumericFieldPattern::Field;
  using ReadBack = CNumericFieldPattern::ReadBack;
  // The channel's largest range; the handlers address it through CurrentChannel.
  auto maximum = [] { return Digitizer().GetFunction(0) == 1 ? kDifferentialMaximum : kSingleEndedMaximum; };
  Field range;
  range.editId = c.rangeId;
  range.arrowsId = c.rangeArrowsId;
  range.unit = "V";
  range.background = c.color;
  range.text = GetPanelColor(1);
  range.colored = true;
  range.initialValue = 0.0;
  range.stepCodes = CNumericFieldPattern::kLineCodes;
  range.channel = c.channel;
  // Up divides the factor out before the 1-2-5 step; down steps v itself.
  // Either is held within the channel's limits, as typed text may lie outside them.
  range.step = [maximum](double v, int direction) {
    if (direction > 0) {
      if (v < maximum()) v = CDigitizer::Step125(v * kRangeUnfactor, 1) * kRangeFactor;
    } else {
      if (v > kRangeDownThreshold) v = CDigitizer::Step125(v, 0) * kRangeFactor;
    }
    return std::clamp(v, kRangeMinimum, maximum());
  };
  // Not snapped to a range: the instrument chooses its range for the value.
  range.limit = [maximum](double v) { return std::clamp(v, kRangeMinimum, maximum()); };
  range.get = [](int16_t query) { return Digitizer().GetRange(query); };
  range.set = [](double v) { Digitizer().SetRange(v); };
  // Release: the data dropped once the range is taken, then read back; a
  // failure leaves the released value shown and asks nothing more.
  range.release = {.readBack = ReadBack::kAfterAccepted, .accepted = InvalidateData};
  // Enter: read back in an attempt of its own, after a refusal too; the data
  // on display are not dropped.
  range.enter = {.readBack = ReadBack::kAlsoAfterRefusal};
  CNumericField* field = m_fields.AddField(range);
  (c.channel == 1 ? m_pRange1 : m_pRange2) = field;
}

void CConfigPanelDlg::AddFunctionButton(const ChannelControls& c) {
  CSettingControls::Toggle function;
  function.id = c.functionId;
  function.channel = c.channel;
  function.get = [](int16_t query) { return Digitizer().GetFunction(query); };
  function.set = [](int16_t port) { Digitizer().SetFunction(port); };
  // A refused function is not read back: the button keeps the committed state.
  function.snapBack = false;
  // A change to single ended can lower the range.
  function.accepted = [this, &c] {
    ApplyColorRule(c, Digitizer().GetFunction(0));
    m_fields.Show(c.rangeId, Digitizer().GetRange(0));
    InvalidateData();
  };
  function.afterAltReadBack = [this, &c] { ApplyColorRule(c, Digitizer().GetFunction(0)); };
  m_settings.AddToggle(function);
}

// A port's toggles drop the data on display once a set is taken; a refused
// set is not read back and the button keeps the committed state.
void CConfigPanelDlg::AddPortButtons(const PortControls& p) {
  const int16_t port = p.port;
  CSettingControls::Toggle state;
  state.id = p.stateId;
  state.get = [port](int16_t query) { return Digitizer().GetInputState(port, query); };
  state.set = [port](int16_t on) { Digitizer().SetInputState(port, on); };
  state.accepted = [] { InvalidateData(); };
  state.snapBack = false;
  m_settings.AddToggle(state);

  CSettingControls::Toggle filter;
  filter.id = p.filterId;
  filter.get = [port](int16_t query) { return Digitizer().GetFilter(port, query); };
  filter.set = [port](int16_t on) { Digitizer().SetFilter(port, on); };
  filter.accepted = [] { InvalidateData(); };
  filter.snapBack = false;
  m_settings.AddToggle(filter);

  if (!p.impedanceId) return;
  CSettingControls::Toggle impedance;
  impedance.id = p.impedanceId;
  impedance.get = [port](int16_t query) { return Digitizer().GetImpedance(port, query); };
  impedance.set = [port](int16_t ohms75) { Digitizer().SetImpedance(port, ohms75); };
  impedance.accepted = [] { InvalidateData(); };
  impedance.snapBack = false;
  m_settings.AddToggle(impedance);
}

void CConfigPanelDlg::ApplyColorRule(const ChannelControls& c, int function) {
  const PortControls& used = Port(function == 1 ? c.differentialPort : c.singleEndedPort);
  const PortControls& left = Port(function == 1 ? c.singleEndedPort : c.differentialPort);
  const COLORREF buttonFace = GetPanelColor(7);
  for (int id : {used.stateId, used.filterId, used.impedanceId})
    if (CSfpButton* button = m_settings.Button(id)) button->SetFaceColor(c.color);
  for (int id : {left.stateId, left.filterId, left.impedanceId})
    if (CSfpButton* button = m_settings.Button(id)) button->SetFaceColor(buttonFace);
}

void CConfigPanelDlg::Refresh() {
  CDigitizer& digitizer = Digitizer();
  const int16_t saved = digitizer.CurrentChannel;
  for (const ChannelControls& c : kChannels) {
    digitizer.CurrentChannel = c.channel;
    m_fields.Show(c.rangeId, digitizer.GetRange(0));
    const int function = digitizer.GetFunction(0);
    m_settings.Show(c.functionId, function);
    ApplyColorRule(c, function);
  }
  for (const PortControls& p : kPorts) {
    m_settings.Show(p.stateId, digitizer.GetInputState(p.port, 0));
    m_settings.Show(p.filterId, digitizer.GetFilter(p.port, 0));
    if (p.impedanceId) m_settings.Show(p.impedanceId, digitizer.GetImpedance(p.port, 0));
  }
  digitizer.CurrentChannel = saved;
  m_bScrollBusy = 0;
}

void CConfigPanelDlg::OnEnter() { m_fields.OnEnter(); }

void CConfigPanelDlg::OnLButtonDown(QPoint) { m_fields.OnBackgroundClick(); }

void CConfigPanelDlg::OnLButtonDblClk(unsigned, QPoint point) { m_settings.OnDoubleClick(point); }

void CConfigPanelDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(kDarkGrey));
}
