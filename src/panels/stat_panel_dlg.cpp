/*
 * Turns the digitizer's status words into short texts and offers buttons that read errors, refresh
 * or clear the status and query operation complete. RefreshStatus is the centre: it runs at
 * start-up, after a clear and after a high-speed change, and passes the raw words through the text
 * helpers below. The plain buttons and the operation-complete switch go through m_settings,
 * whereas the high-speed button is wired by hand because its action depends on the key held down.
 * The controls must be attached before the first RefreshStatus, which uses their pointers
 * unchecked.
 */
#include "panels/stat_panel_dlg.h"

#include <QPaintEvent>
#include <QPainter>
#include <charconv>
#include <string>

#include "controls/key_button.h"
#include "controls/panel_color.h"
#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "instrument/digitizer.h"
#include "platform/desktop.h"
#include "platform/gdi.h"
#include "platform/user_exception.h"
#include "resources/strings.h"

namespace {

// Questionable flags (event OR condition), shown in this order.
struct QuestionableFlag {
  int id;
  // Mask tested against the event and condition words ORed together, so a flag shows if either
  // word has it.
  int32_t bit;
  const char* whenSet;
};
constexpr QuestionableFlag kQuestionableFlags[] = {
    {IDC_STAT_QUEST_VOLTAGE, 0x1, "Ovld"},
    {IDC_STAT_QUEST_CAL, 0x100, "err"},
    {IDC_STAT_QUEST_TIME, 0x4, "> 1%"},
};
constexpr const char* kQuestionableGood = "good";

// Operation condition: calibrating wins; otherwise the state bits decide.
constexpr int32_t kOperCalibrating = 0x1;
constexpr const char* kOperCalibratingText = "Cal-ing";
// 0x340 is 0x200 + 0x100 + 0x40. Every row of the table below has 0x40 clear.
constexpr int32_t kOperStateBits = 0x340;
struct OperationState {
  int32_t bits;  // operation condition AND kOperStateBits
  const char* text;
};
constexpr OperationState kOperationStates[] = {
    {0x000, "Idle"},
    {0x100, "Busy"},
    {0x200, "Ready"},
    {0x300, "Ready"},
};
constexpr const char* kOperWaitingForArm = "Wait@Arm";  // any other value: bit 6 set

// Reduces the condition word to one text. 0x101 gives "Cal-ing" although 0x100 alone would be
// "Busy"; 0x140 matches no row and gives "Wait@Arm".
std::string OperationText(int32_t condition) {
  if (condition & kOperCalibrating) return kOperCalibratingText;
  // The rows cover all four combinations of 0x100 and 0x200, so the loop runs out only when 0x40
  // is set.
  for (const OperationState& s : kOperationStates)
    if ((condition & kOperStateBits) == s.bits) return s.text;
  return kOperWaitingForArm;
}

// Bits of the high-speed status word.
constexpr int32_t kHsOpers = 0x1;       // use the operations (on the direct path), or a Q2210 is present
constexpr int32_t kHsDirect = 0x2;      // the direct (A24 dereferencing) path
constexpr int32_t kHsInit = 0x4;        // initiate goes the fast way
constexpr int32_t kHsNotMapped = 0x8;   // the A24 window is not mapped
constexpr int32_t kHsFetch = 0x10;      // fetch goes the fast way
constexpr int32_t kHsDisabled = 0x1000;  // disabled
constexpr int32_t kHsNoBlock = 0x10000;  // fetch without block transfer

// Builds the text from the status bits, the direct path first. For example 0x17 gives
// "UseOpers:Init&FetchBlock", and 0x10017 drops the "Block".
std::string HighSpeedText(CDigitizer& digitizer, int32_t h) {
  // Must come before the bit tests: a negative value has high bits set, and -1 would pass every
  // mask and read "Not Mapped".
  if (h < 0) return "Not Live";
  if (h & kHsDirect) {
    if (h & kHsNotMapped) return "Not Mapped";
    std::string text = (h & kHsOpers) ? "UseOpers:" : "Deref:";
    if (h & kHsInit) text += "Init&";
    if (h & kHsFetch) {
      text += "Fetch";
      if (!(h & kHsNoBlock)) text += "Block";
    } else {
      // Without the fetch bit the text ends in a reason: 0x1002 gives "Deref:Disabled", 0x6 gives
      // "Deref:Init&Not Checked".
      text += (h & kHsDisabled) ? "Disabled" : "Not Checked";
    }
    return text;
  }
  if (h & kHsOpers) {
    // The status word does not say why the path is disabled, so for 0x1001 the reason is taken
    // from the local bus mode: nonzero names LBUS, zero the arm count.
    if ((h & kHsDisabled) && !(h & kHsFetch))
      return digitizer.GetLbusMode(0) != 0 ? "Disabled (LBUS)" : "Disabled (Arm Count)";
    if ((h & kHsDisabled) && (h & kHsFetch)) return "ZT Q2210:Fast";
    return "ZT Q2210";
  }
  return "Disabled";
}

// "%g" in the C locale, whatever locale the application runs in.
std::string PrintG(double v) {
  char text[64];
  // to_chars writes no terminating null, so the string's end comes from result.ptr. Six
  // significant digits fit easily in 64 characters; 2.5e-07 prints as "2.5e-07".
  const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
  return std::string(text, result.ptr);
}

}  // namespace

CStatPanelDlg::CStatPanelDlg(QWidget* parent, CPanel* panel)
    : CPanelDialog(kTemplate106, parent, panel, Keys::OkAndCancel) {}

CStatPanelDlg::~CStatPanelDlg() = default;

bool CStatPanelDlg::OnInitDialog() {
  CPanelDialog::OnInitDialog();

  const COLORREF white = GetPanelColor(0);
  const COLORREF black = GetPanelColor(1);
  const COLORREF lightGrey = GetPanelColor(6);
  m_pTitle = AttachControl(IDC_STAT_TITLE, NewReadout(GetPanelColor(8), black));
  m_pErrorBox = AttachControl(IDC_STAT_ERROR_BOX, NewReadout(lightGrey, black));
  m_pStatusBox = AttachControl(IDC_STAT_STATUS_BOX, NewReadout(lightGrey, black));
  m_pQuestBox = AttachControl(IDC_STAT_QUEST_BOX, NewReadout(lightGrey, black));
  m_pErrorNumber = AttachControl(IDC_STAT_ERROR_NUMBER, NewReadout(white, black));
  m_pErrorMessage = AttachControl(IDC_STAT_ERROR_MESSAGE, NewReadout(white, black));
  m_pStatusByte = AttachControl(IDC_STAT_STATUS_BYTE, NewReadout(white, black));
  m_pOperStatus = AttachControl(IDC_STAT_OPER_STATUS, NewReadout(white, black));
  m_pHighSpeed = AttachControl(IDC_STAT_HIGH_SPEED, new CKeyButton(white, black, GetPanelColor(2), GetPanelColor(3)));
  m_pQuestVoltage = AttachControl(IDC_STAT_QUEST_VOLTAGE, NewReadout(white, black));
  m_pQuestTime = AttachControl(IDC_STAT_QUEST_TIME, NewReadout(white, black));
  m_pQuestCal = AttachControl(IDC_STAT_QUEST_CAL, NewReadout(white, black));
  m_pOpcInitiate = AttachControl(IDC_STAT_OPC_INITIATE, new CSfpButton(IDS_OFF, IDS_ON, GetPanelColor(7)));
  m_pTitle->SetText(LoadString(IDS_STATUS_PANEL));
  m_pOpcInitiate->SetFaceColor(GetPanelColor(7));

  CSettingControls::Toggle opc;
  opc.id = IDC_STAT_OPC_INITIATE;
  opc.get = [](int16_t query) { return Digitizer().GetOpcInitiate(query); };
  opc.set = [](int16_t state) { Digitizer().SetOpcInitiate(state); };
  m_settings.AddToggle(opc);

  CSettingControls::Operation readError;
  readError.id = IDC_STAT_READ_ERROR;
  // The error readouts change only through this button; RefreshStatus leaves them alone.
  readError.run = [this] { OnReadError(); };
  m_settings.AddOperation(readError);

  CSettingControls::Operation readStatus;
  readStatus.id = IDC_STAT_READ_STATUS;
  readStatus.run = [this] { RefreshStatus(); };
  m_settings.AddOperation(readStatus);

  CSettingControls::Operation clearStatus;
  clearStatus.id = IDC_STAT_CLEAR_STATUS;
  clearStatus.run = [] { Digitizer().ClearStatus(); };
  // Clearing changes what the readouts should show, so they are read again once the clear is
  // accepted.
  clearStatus.accepted = [this] { RefreshStatus(); };
  m_settings.AddOperation(clearStatus);

  CSettingControls::Operation opcQuery;
  opcQuery.id = IDC_STAT_OPC_QUERY;
  opcQuery.run = [] { Digitizer().QueryOperationComplete(); };
  m_settings.AddOperation(opcQuery);

  // This button is not registered with m_settings, so OnLButtonDblClk has to test for it
  // separately.
  OnClicked(IDC_STAT_HIGH_SPEED, [this] { OnHighSpeedKeys(); });

  RefreshStatus();
  return true;
}

// Finds the readout by id so that the flag table can drive it; an id with no readout is skipped.
void CStatPanelDlg::SetReadout(int id, const std::string& text) {
  if (auto* readout = GetItem<CReadout>(id)) readout->SetText(text);
}

// Reads the instrument step by step and shows each result at once. If a read raises
// CUserException, the readouts already written keep their new text, the later ones keep the old,
// and the failure is reported once.
void CStatPanelDlg::RefreshStatus() {
  CDigitizer& digitizer = Digitizer();
  // Query 0 takes the cached setting, and this stands outside the try block, so the handler below
  // does not cover it.
  m_pOpcInitiate->SetState(digitizer.GetOpcInitiate(0));
  try {
    m_pStatusByte->SetText(std::to_string(digitizer.ReadStatusByte()));

    // Event first, then condition.
    int32_t flags = digitizer.ReadQuestionableEvent();
    // With event 0x100 and condition 0x4 the flags are 0x104: calibration shows "err", time "> 1%"
    // and voltage "good".
    flags |= digitizer.ReadQuestionableCondition();
    for (const QuestionableFlag& f : kQuestionableFlags) SetReadout(f.id, (flags & f.bit) ? f.whenSet : kQuestionableGood);

    m_pOperStatus->SetText(OperationText(digitizer.ReadOperationCondition()));

    m_pHighSpeed->SetText(HighSpeedText(digitizer, digitizer.GetHighSpeedStatus()));
  } catch (const CUserException&) {
    ReportFailure();
  }
}

void CStatPanelDlg::OnReadError() {
  int32_t code = 0;
  std::string message;
  // Both values are fetched before either readout is written, so a query that raises leaves the
  // previous number and message together on show.
  Digitizer().QueryError(code, message);
  m_pErrorMessage->SetText(message);
  m_pErrorNumber->SetText(std::to_string(code));
}

// The keys held at the click choose the action, the first that applies. No
// failure handler here: only the busy check can raise, and the dispatch then
// ends the handler without a message.
void CStatPanelDlg::OnHighSpeedKeys() {
  CDigitizer& digitizer = Digitizer();
  CWaitCursor wait;
  // Delete outranks the rest, so Delete with Shift held still disables. With none of the six keys
  // down, the click changes nothing.
  if (KeyDown(VK_DELETE)) {
    digitizer.DisableHighSpeed(1);
    RefreshStatus();
  } else if (KeyDown(VK_END)) {
    digitizer.DisableHighSpeed(0);
    RefreshStatus();
  } else if (KeyDown(VK_INSERT)) {
    digitizer.DisableHighSpeed(2);
    RefreshStatus();
  } else if (KeyDown(VK_MENU)) {
    // This text and the two times below replace the high-speed state only until the next
    // RefreshStatus writes it again.
    m_pHighSpeed->SetText("A24: " + std::to_string(digitizer.GetA24Address()));
  } else if (KeyDown(VK_SHIFT)) {
    m_pHighSpeed->SetText("Acq Time: " + PrintG(digitizer.GetTransferTime(0)));
  } else if (KeyDown(VK_CONTROL)) {
    m_pHighSpeed->SetText("Int Time: " + PrintG(digitizer.GetTransferTime(1)));
  }
}

void CStatPanelDlg::OnLButtonDblClk(unsigned, QPoint point) {
  // The registered controls get the first try; true means one of them took the double click.
  if (m_settings.OnDoubleClick(point)) return;
  // geometry() is in the parent's coordinates, the same as the point, so no conversion is needed.
  // The keys held are read afresh, as for a single click.
  if (m_pHighSpeed->geometry().contains(point)) OnHighSpeedKeys();
}

void CStatPanelDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ToQColor(GetPanelColor(4)));
}
