// The Status panel on real widgets (offscreen): the non-live digitizer for the
// main paths, a scripted digitizer for flag words and failures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/sfp_app.h"
#include "controls/key_button.h"
#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/the_digitizer.h"
#include "panels/fixed_panel_dlg.h"
#include "panels/framework/panel_host.h"
#include "panels/panel_objects.h"
#include "panels/stat_panel_dlg.h"
#include "platform/desktop.h"
#include "platform/recording_desktop.h"
#include "resources/templates/106_status_panel.h"
#include "support/screen_desktop.h"
#include "support/panel_test_host.h"
#include "support/scripted_digitizer.h"

namespace {

constexpr int32_t kIoError = static_cast<int32_t>(0xBFFF003Eu);
constexpr const char* kIoErrorBox = "API failure: bfff003e.";

using Calls = std::vector<std::string>;
using Texts = std::vector<std::string>;

// What one RefreshStatus asks, in order.
const Calls kRefreshCalls = {"GetOpcInitiate(0)",          "ReadStatusByte()",         "ReadQuestionableEvent()",
                             "ReadQuestionableCondition()", "ReadOperationCondition()", "GetHighSpeedStatus()"};

Calls Concat(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The scripted digitizer with the registers and the high-speed state a test
// sets, and an instrument whose operation-complete setting may differ from
// the cache.
class CStatusDigitizer : public CPanelDigitizer {
 public:
  // As newly made: cache, registers, failures, queue and record.
  void Restart() {
    InitCache();
    calls.clear();
    failures.clear();
    errors.clear();
    status = 0;
    statusByte = 0;
    questionableEvent = questionableCondition = operationCondition = 0;
    highSpeed = -1;
    a24 = 0;
    commandModuleSeconds = -1.0;
    instrumentOpc = 1;
  }
  int16_t ReadStatusByte() override {
    CScriptedDigitizer::ReadStatusByte();
    return statusByte;
  }
  int32_t ReadQuestionableEvent() override {
    CScriptedDigitizer::ReadQuestionableEvent();
    return questionableEvent;
  }
  int32_t ReadQuestionableCondition() override {
    CScriptedDigitizer::ReadQuestionableCondition();
    return questionableCondition;
  }
  int32_t ReadOperationCondition() override {
    CScriptedDigitizer::ReadOperationCondition();
    return operationCondition;
  }
  int32_t GetHighSpeedStatus() override {
    CScriptedDigitizer::GetHighSpeedStatus();
    return highSpeed;
  }
  int32_t GetA24Address() override {
    CScriptedDigitizer::GetA24Address();
    return a24;
  }
  double GetTransferTime(int16_t query) override {
    CScriptedDigitizer::GetTransferTime(query);
    return query ? commandModuleSeconds : LastFetchSeconds;
  }
  void SetOpcInitiate(int16_t on) override {
    CScriptedDigitizer::SetOpcInitiate(on);
    instrumentOpc = on;
  }
  int16_t GetOpcInitiate(int16_t query) override {
    const int16_t cached = CScriptedDigitizer::GetOpcInitiate(query);
    if (query == 0) return cached;
    OpcInitiate = instrumentOpc;
    return instrumentOpc;
  }

  int16_t statusByte = 0;
  int32_t questionableEvent = 0;
  int32_t questionableCondition = 0;
  int32_t operationCondition = 0;
  int32_t highSpeed = -1;
  int32_t a24 = 0;
  double commandModuleSeconds = -1.0;
  int16_t instrumentOpc = 1;
};

class StatusPanelTest : public ::testing::Test {
 public:
  void SetUp() override {
    fixed = host.OpenFixedPanel();
    ASSERT_TRUE(host.ShowActive());
  }
  void TearDown() override { delete dialog; }

  CStatPanelDlg* Open() {
    delete dialog;
    stat.OpenDialog();
    dialog = qobject_cast<CStatPanelDlg*>(stat.GetDialog());
    return dialog;
  }
  // Opens the panel and forgets what the opening did.
  CStatPanelDlg* OpenQuiet() {
    Open();
    Forget();
    return dialog;
  }
  void Forget() {
    digitizer.calls.clear();
    desktop.events.clear();
    desktop.boxes.clear();
  }

  std::string Text(int id) {
    if (auto* readout = dialog->GetItem<CReadout>(id)) return readout->Text();
    if (auto* button = dialog->GetItem<CKeyButton>(id)) return button->Caption();
    return "<no readout " + std::to_string(id) + ">";
  }
  // Every value readout and the high-speed button, in a fixed order.
  Texts Shown() {
    return {Text(IDC_STAT_STATUS_BYTE), Text(IDC_STAT_QUEST_VOLTAGE), Text(IDC_STAT_QUEST_TIME),
            Text(IDC_STAT_QUEST_CAL),   Text(IDC_STAT_OPER_STATUS),   Text(IDC_STAT_HIGH_SPEED)};
  }
  CSfpButton* Opc() { return dialog->GetItem<CSfpButton>(IDC_STAT_OPC_INITIATE); }
  void Click(int id) { QTest::mouseClick(dialog->GetDlgItem(id), Qt::LeftButton); }
  // A click with keys held (as GetKeyState reports them).
  void ClickHolding(int id, const std::set<int>& keys) {
    desktop.keys = keys;
    Click(id);
    desktop.keys.clear();
  }
  QColor PixelIn(int id, QPoint offset) {
    return dialog->grab().toImage().pixelColor(dialog->ItemRect(id).topLeft() + offset);
  }

  CSfpApp app{""};
  CTestHost host;
  CScreenDesktop desktop;
  CStatusDigitizer digitizer;
  CScopedTheDigitizer scoped{&digitizer};
  CStatObj stat;
  CFxdObj* fixed = nullptr;  // owned by the host
  CStatPanelDlg* dialog = nullptr;
};

// ---- the non-live instrument -------------------------------------------------

TEST_F(StatusPanelTest, NonLivePanelShowsTheSimulatedInstrument) {
  CNonLiveDigitizer nonlive;
  CScopedTheDigitizer useNonLive(&nonlive);
  Open();
  EXPECT_EQ(Text(IDC_STAT_TITLE), "Status Panel");
  EXPECT_EQ(Shown(), (Texts{"0", "good", "good", "good", "Idle", "Not Live"}));
  EXPECT_EQ(Opc()->ShownState(), 1);  // the non-live digitizer starts with it on
  EXPECT_EQ(Text(IDC_STAT_ERROR_NUMBER), "");
  EXPECT_EQ(Text(IDC_STAT_ERROR_MESSAGE), "");

  Click(IDC_STAT_READ_ERROR);
  EXPECT_EQ(Text(IDC_STAT_ERROR_MESSAGE), "None");
  EXPECT_EQ(Text(IDC_STAT_ERROR_NUMBER), "0");

  // Each row: key held on the high-speed button, its text afterwards. The
  // non-live digitizer never measures a fetch, so both times are -1.
  struct Case {
    int key;
    const char* text;
  } cases[] = {
      {VK_MENU, "A24: 0"},
      {VK_SHIFT, "Acq Time: -1"},
      {VK_CONTROL, "Int Time: -1"},
      {VK_DELETE, "Not Live"},  // disabled, then refreshed
  };
  for (const Case& c : cases) {
    ClickHolding(IDC_STAT_HIGH_SPEED, {c.key});
    EXPECT_EQ(Text(IDC_STAT_HIGH_SPEED), c.text) << c.key;
  }
  Click(IDC_STAT_OPC_INITIATE);
  EXPECT_EQ(Opc()->ShownState(), 0);
  EXPECT_EQ(nonlive.GetOpcInitiate(0), 0);
  EXPECT_TRUE(desktop.boxes.empty());
}

// ---- RefreshStatus ---------------------------------------------------------

TEST_F(StatusPanelTest, OperationStatusByTheConditionRegister) {
  // Each row: operation condition, text; the fault each would catch in comments.
  struct Case {
    int32_t condition;
    const char* text;
  } cases[] = {
      {0x000, "Idle"},
      {0x041, "Cal-ing"},   // bit 0 wins over bit 6
      {0x301, "Cal-ing"},   // and over the ready bits
      {0x100, "Busy"},
      {0x200, "Ready"},
      {0x300, "Ready"},     // both ready bits
      {0x040, "Wait@Arm"},
      {0x140, "Wait@Arm"},  // bit 6 with busy: not "Busy"
      {0x340, "Wait@Arm"},
      {0x0FE, "Wait@Arm"},  // bits outside 0x341 do not count, bit 6 does
      {0x0A0, "Idle"},      // bits outside 0x341 only
  };
  OpenQuiet();
  for (const Case& c : cases) {
    digitizer.operationCondition = c.condition;
    Click(IDC_STAT_READ_STATUS);
    EXPECT_EQ(Text(IDC_STAT_OPER_STATUS), c.text) << std::hex << c.condition;
  }
}

TEST_F(StatusPanelTest, QuestionableFlagsJoinEventAndCondition) {
  // Each row: questionable event, condition, voltage, time, calibration.
  struct Case {
    int32_t event;
    int32_t condition;
    Texts shown;
  } cases[] = {
      {0, 0, {"good", "good", "good"}},
      {4, 1, {"Ovld", "> 1%", "good"}},       // one from each register
      {1, 0, {"Ovld", "good", "good"}},
      {0, 4, {"good", "> 1%", "good"}},
      {0x100, 0, {"good", "good", "err"}},
      {0, 0x105, {"Ovld", "> 1%", "err"}},
      {0x2FA, 0x2FA, {"good", "good", "good"}},  // every other bit: nothing shown
      {-1, 0, {"Ovld", "> 1%", "err"}},
  };
  OpenQuiet();
  for (const Case& c : cases) {
    digitizer.questionableEvent = c.event;
    digitizer.questionableCondition = c.condition;
    stat.RefreshDialog();  // the panel object's refresh reaches RefreshStatus
    EXPECT_EQ((Texts{Text(IDC_STAT_QUEST_VOLTAGE), Text(IDC_STAT_QUEST_TIME), Text(IDC_STAT_QUEST_CAL)}), c.shown)
        << c.event << " " << c.condition;
  }
}

TEST_F(StatusPanelTest, HighSpeedTextByTheStatusWord) {
  // Each row: high-speed status word, local bus mode (cache), text.
  struct Case {
    int32_t word;
    int16_t lbusMode;
    const char* text;
  } cases[] = {
      {-1, 0, "Not Live"},
      {static_cast<int32_t>(0x80000016u), 0, "Not Live"},  // negative wins over every bit
      {0x0, 0, "Disabled"},
      {0x1000, 0, "Disabled"},               // bits 0 and 1 clear
      {0xA, 0, "Not Mapped"},
      {0x1B, 0, "Not Mapped"},               // not mapped wins over the path's pieces
      {0x16, 0, "Deref:Init&FetchBlock"},
      {0x10016, 0, "Deref:Init&Fetch"},      // bit 16: no block
      {0x12, 0, "Deref:FetchBlock"},
      {0x2, 0, "Deref:Not Checked"},
      {0x1003, 0, "UseOpers:Disabled"},
      {0x1007, 0, "UseOpers:Init&Disabled"},
      {0x1013, 0, "UseOpers:FetchBlock"},    // fetch wins over disabled
      {0x1001, 0, "Disabled (Arm Count)"},
      {0x1001, 2, "Disabled (LBUS)"},
      {0x1011, 0, "ZT Q2210:Fast"},
      {0x1011, 2, "ZT Q2210:Fast"},
      {0x11, 0, "ZT Q2210"},
      {0x1, 0, "ZT Q2210"},
  };
  OpenQuiet();
  for (const Case& c : cases) {
    digitizer.highSpeed = c.word;
    digitizer.LbusMode = c.lbusMode;
    digitizer.calls.clear();
    stat.RefreshDialog();
    EXPECT_EQ(Text(IDC_STAT_HIGH_SPEED), c.text) << std::hex << c.word;
    // The local bus mode comes from the cache, never from the instrument.
    EXPECT_EQ(std::count(digitizer.calls.begin(), digitizer.calls.end(), "GetLbusMode(1)"), 0);
  }
}

TEST_F(StatusPanelTest, StatusByteAndOrderOfReading) {
  digitizer.calls.clear();  // the fixed panel's opening
  Open();
  EXPECT_EQ(digitizer.calls, kRefreshCalls);  // the opening reads everything once
  // Each row: status byte, text.
  struct Case {
    int16_t value;
    const char* text;
  } cases[] = {{0, "0"}, {64, "64"}, {255, "255"}, {-1, "-1"}};
  for (const Case& c : cases) {
    digitizer.statusByte = c.value;
    Click(IDC_STAT_READ_STATUS);
    EXPECT_EQ(Text(IDC_STAT_STATUS_BYTE), c.text);
  }
}

TEST_F(StatusPanelTest, FailureInRefreshIsReportedOnceAndLeavesTheRestAsTheyWere) {
  // Each row: the read that fails, the calls made, what is shown afterwards
  // (status byte, voltage, time, calibration, operation, high speed).
  struct Case {
    const char* failing;
    size_t callsMade;
    Texts shown;
  } cases[] = {
      {"", 6, {"66", "Ovld", "> 1%", "err", "Busy", "ZT Q2210:Fast"}},
      {"ReadStatusByte", 2, {"0", "good", "good", "good", "Idle", "Not Live"}},
      {"ReadQuestionableEvent", 3, {"66", "good", "good", "good", "Idle", "Not Live"}},
      {"ReadQuestionableCondition", 4, {"66", "good", "good", "good", "Idle", "Not Live"}},
      {"ReadOperationCondition", 5, {"66", "Ovld", "> 1%", "err", "Idle", "Not Live"}},
      {"GetHighSpeedStatus", 6, {"66", "Ovld", "> 1%", "err", "Busy", "Not Live"}},
  };
  for (const Case& c : cases) {
    digitizer.Restart();
    OpenQuiet();
    digitizer.statusByte = 66;
    digitizer.questionableEvent = 0x101;
    digitizer.questionableCondition = 0x4;
    digitizer.operationCondition = 0x100;
    digitizer.highSpeed = 0x1011;
    if (*c.failing) digitizer.Fail(c.failing, kIoError);
    Click(IDC_STAT_READ_STATUS);
    EXPECT_EQ(digitizer.calls, Calls(kRefreshCalls.begin(), kRefreshCalls.begin() + c.callsMade)) << c.failing;
    EXPECT_EQ(Shown(), c.shown) << c.failing;
    EXPECT_EQ(desktop.BoxTexts(), *c.failing ? Texts{kIoErrorBox} : Texts{}) << c.failing;
  }
}

// ---- Read Error and the plain buttons ----------------------------------------

TEST_F(StatusPanelTest, ReadErrorShowsTheNextEntryOfTheQueue) {
  // Each row: queued entry (none: the queue is empty), number and message shown.
  const std::string longMessage(300, 'x');
  struct Case {
    bool queued;
    int32_t code;
    std::string message;
    const char* number;
  } cases[] = {
      {true, -113, "Undefined header", "-113"},
      {true, -350, "Queue overflow", "-350"},
      {false, 0, "No error", "0"},                     // the empty queue's answer, shown as given
      {true, -222, "%s%s%n %d", "-222"},               // instrument text is never a format
      {true, -100, longMessage, "-100"},               // longer than the driver's 256 characters
      {true, 2147483647, "", "2147483647"},
  };
  OpenQuiet();
  for (const Case& c : cases) {
    if (c.queued) digitizer.errors.push_back({c.code, c.message});
    Click(IDC_STAT_READ_ERROR);
    EXPECT_EQ(Text(IDC_STAT_ERROR_MESSAGE), c.message);
    EXPECT_EQ(Text(IDC_STAT_ERROR_NUMBER), c.number);
  }
  EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(StatusPanelTest, PlainButtonsAndTheirFailures) {
  // Each row: button, operation that fails (none: ""), calls, boxes, whether
  // the readouts were refreshed.
  struct Case {
    int id;
    const char* failing;
    Calls calls;
    Texts boxes;
    bool refreshed;
  } cases[] = {
      {IDC_STAT_READ_STATUS, "", kRefreshCalls, {}, true},
      {IDC_STAT_CLEAR_STATUS, "", Concat({"ClearStatus()"}, kRefreshCalls), {}, true},
      {IDC_STAT_CLEAR_STATUS, "ClearStatus", {"ClearStatus()"}, {kIoErrorBox}, false},  // refused: no refresh
      {IDC_STAT_OPC_QUERY, "", {"QueryOperationComplete()"}, {}, false},                // the answer is not shown
      {IDC_STAT_OPC_QUERY, "QueryOperationComplete", {"QueryOperationComplete()"}, {kIoErrorBox}, false},
      {IDC_STAT_READ_ERROR, "QueryError", {"QueryError()"}, {kIoErrorBox}, false},
  };
  for (const Case& c : cases) {
    digitizer.Restart();
    OpenQuiet();
    digitizer.statusByte = 12;
    if (*c.failing) digitizer.Fail(c.failing, kIoError);
    Click(c.id);
    EXPECT_EQ(digitizer.calls, c.calls) << c.id << c.failing;
    EXPECT_EQ(desktop.BoxTexts(), c.boxes) << c.id << c.failing;
    EXPECT_EQ(Text(IDC_STAT_STATUS_BYTE), c.refreshed ? "12" : "0") << c.id << c.failing;
    EXPECT_EQ(Text(IDC_STAT_ERROR_MESSAGE), "") << c.id << c.failing;  // a failed error query shows nothing
    // The wait cursor is shown for the handler and gone afterwards.
    ASSERT_FALSE(desktop.events.empty());
    EXPECT_EQ(desktop.events.front(), "wait+") << c.id;
    EXPECT_EQ(desktop.waitDepth, 0) << c.id;
  }
}

// ---- operation complete on initiate ------------------------------------------

TEST_F(StatusPanelTest, OpcSwitchSendsReadsBackWithAltAndSnapsBackAfterARefusal) {
  // Each row: Alt held, failing operations and status, the instrument's
  // setting, calls, shown state afterwards, boxes. Cache and instrument start on.
  struct Case {
    const char* name;
    bool alt;
    std::vector<const char*> failing;
    int32_t status;
    int16_t instrument;
    Calls calls;
    int shown;
    Texts boxes;
  } cases[] = {
      {"accepted: nothing more sent", false, {}, 0, 1, {"SetOpcInitiate(0)"}, 0, {}},
      {"refused: read back, snaps back", false, {"SetOpcInitiate"}, kIoError, 1,
       {"SetOpcInitiate(0)", "GetOpcInitiate(1)"}, 1, {kIoErrorBox}},
      {"busy: a refusal too", false, {"SetOpcInitiate"}, kStatusBusy, 1,
       {"SetOpcInitiate(0)", "GetOpcInitiate(1)"}, 1, {"Instrument is already busy doing I/O"}},
      {"time-out: nothing asked, requested state kept", false, {"SetOpcInitiate"}, kStatusTimeout, 1,
       {"SetOpcInitiate(0)", "DeviceClear()"}, 0, {"Time Out !"}},
      {"refused and the read-back fails too", false, {"SetOpcInitiate", "GetOpcInitiate"}, kIoError, 1,
       {"SetOpcInitiate(0)", "GetOpcInitiate(1)"}, 0, {kIoErrorBox, kIoErrorBox}},
      {"Alt: only reads back", true, {}, 0, 0, {"GetOpcInitiate(1)"}, 0, {}},
      {"Alt, the read-back fails", true, {"GetOpcInitiate"}, kIoError, 0, {"GetOpcInitiate(1)"}, 1, {kIoErrorBox}},
  };
  for (const Case& c : cases) {
    digitizer.Restart();
    digitizer.instrumentOpc = c.instrument;
    OpenQuiet();
    ASSERT_EQ(Opc()->ShownState(), 1);
    for (const char* name : c.failing) digitizer.Fail(name, c.status);
    if (c.alt) ClickHolding(IDC_STAT_OPC_INITIATE, {VK_MENU});
    else Click(IDC_STAT_OPC_INITIATE);
    EXPECT_EQ(digitizer.calls, c.calls) << c.name;
    EXPECT_EQ(Opc()->ShownState(), c.shown) << c.name;
    EXPECT_EQ(desktop.BoxTexts(), c.boxes) << c.name;
    EXPECT_EQ(desktop.events.front(), "wait+") << c.name;
    EXPECT_EQ(desktop.events.back(), "wait-") << c.name;  // the whole handler under the wait cursor
  }
}

// ---- the high-speed button ---------------------------------------------------

TEST_F(StatusPanelTest, HighSpeedKeysFirstOneWins) {
  // Each row: keys held, calls, text afterwards. The instrument's word is
  // 0x1011, so a refresh shows "ZT Q2210:Fast"; the text was "Not Live".
  const std::string fast = "ZT Q2210:Fast";
  struct Case {
    std::set<int> keys;
    Calls calls;
    std::string text;
  } cases[] = {
      {{VK_DELETE}, Concat({"DisableHighSpeed(1)"}, kRefreshCalls), fast},
      {{VK_DELETE, VK_END}, Concat({"DisableHighSpeed(1)"}, kRefreshCalls), fast},
      {{VK_END}, Concat({"DisableHighSpeed(0)"}, kRefreshCalls), fast},
      {{VK_END, VK_INSERT}, Concat({"DisableHighSpeed(0)"}, kRefreshCalls), fast},
      {{VK_INSERT}, Concat({"DisableHighSpeed(2)"}, kRefreshCalls), fast},
      {{VK_INSERT, VK_MENU, VK_SHIFT, VK_CONTROL}, Concat({"DisableHighSpeed(2)"}, kRefreshCalls), fast},
      {{VK_MENU}, {"GetA24Address()"}, "A24: 11141120"},
      {{VK_MENU, VK_SHIFT}, {"GetA24Address()"}, "A24: 11141120"},
      {{VK_SHIFT}, {"GetTransferTime(0)"}, "Acq Time: 0.25"},
      {{VK_SHIFT, VK_CONTROL}, {"GetTransferTime(0)"}, "Acq Time: 0.25"},
      {{VK_CONTROL}, {"GetTransferTime(1)"}, "Int Time: 0.0125"},
      {{}, {}, "Not Live"},  // no key: nothing
      {{VK_TAB, VK_SPACE}, {}, "Not Live"},
  };
  for (const Case& c : cases) {
    digitizer.Restart();
    OpenQuiet();
    digitizer.highSpeed = 0x1011;
    digitizer.a24 = 0xAA0000;
    digitizer.LastFetchSeconds = 0.25;
    digitizer.commandModuleSeconds = 0.0125;
    ClickHolding(IDC_STAT_HIGH_SPEED, c.keys);
    EXPECT_EQ(digitizer.calls, c.calls) << c.text;
    EXPECT_EQ(Text(IDC_STAT_HIGH_SPEED), c.text);
    EXPECT_TRUE(desktop.boxes.empty());
  }
}

TEST_F(StatusPanelTest, HighSpeedNumbersPrintAsTheirFormatsDo) {
  // Each row: key, A24 address, fetch duration, command-module time, text
  // ("%ld" for the address, "%g" for the times, always with a decimal point).
  struct Case {
    int key;
    int32_t a24;
    double fetch;
    double module;
    const char* text;
  } cases[] = {
      {VK_MENU, -1, 0, 0, "A24: -1"},
      {VK_MENU, 2147483647, 0, 0, "A24: 2147483647"},
      {VK_SHIFT, 0, 1e-05, 0, "Acq Time: 1e-05"},
      {VK_SHIFT, 0, 0.000123, 0, "Acq Time: 0.000123"},
      {VK_SHIFT, 0, 123456789.0, 0, "Acq Time: 1.23457e+08"},
      {VK_SHIFT, 0, 2.0, 0, "Acq Time: 2"},
      {VK_CONTROL, 0, 0, 0.1234567, "Int Time: 0.123457"},
      {VK_CONTROL, 0, 0, -1.0, "Int Time: -1"},
  };
  OpenQuiet();
  for (const Case& c : cases) {
    digitizer.a24 = c.a24;
    digitizer.LastFetchSeconds = c.fetch;
    digitizer.commandModuleSeconds = c.module;
    ClickHolding(IDC_STAT_HIGH_SPEED, {c.key});
    EXPECT_EQ(Text(IDC_STAT_HIGH_SPEED), c.text);
  }
}

TEST_F(StatusPanelTest, HighSpeedKeysFailureEndsTheHandlerSilently) {
  // Each row: key held, the operation the busy check refuses, the calls made.
  struct Case {
    int key;
    const char* failing;
    Calls calls;
  } cases[] = {
      {VK_DELETE, "DisableHighSpeed", {"DisableHighSpeed(1)"}},  // no refresh after it
      {VK_MENU, "GetA24Address", {"GetA24Address()"}},
      {VK_CONTROL, "GetTransferTime", {"GetTransferTime(1)"}},
  };
  for (const Case& c : cases) {
    digitizer.Restart();
    OpenQuiet();
    digitizer.Fail(c.failing, kStatusBusy);
    ClickHolding(IDC_STAT_HIGH_SPEED, {c.key});  // an escaping exception would fail the test here
    EXPECT_EQ(digitizer.calls, c.calls) << c.failing;
    EXPECT_EQ(Text(IDC_STAT_HIGH_SPEED), "Not Live") << c.failing;
    EXPECT_TRUE(desktop.boxes.empty()) << c.failing;
    EXPECT_EQ(desktop.waitDepth, 0) << c.failing;
    // The panel goes on working.
    digitizer.ClearFailure(c.failing);
    digitizer.highSpeed = 0x1;
    Click(IDC_STAT_READ_STATUS);
    EXPECT_EQ(Text(IDC_STAT_HIGH_SPEED), "ZT Q2210") << c.failing;
  }
}

TEST_F(StatusPanelTest, DoubleClickOnAButtonRunsItsClickAgain) {
  // Each row: button double-clicked, key held, calls of its second click,
  // high-speed text and switch state afterwards.
  struct Case {
    int id;
    int key;
    Calls calls;
    const char* text;
    int shown;
  } cases[] = {
      {IDC_STAT_HIGH_SPEED, VK_SHIFT, {"GetTransferTime(0)"}, "Acq Time: 1.5", 1},
      {IDC_STAT_OPC_INITIATE, 0, {"SetOpcInitiate(0)"}, "Not Live", 0},
  };
  for (const Case& c : cases) {
    digitizer.Restart();
    digitizer.LastFetchSeconds = 1.5;
    OpenQuiet();
    desktop.keys = {c.key};
    QWidget* button = dialog->GetDlgItem(c.id);
    const QPointF at(button->rect().center());
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(button, &dbl);
    QCoreApplication::processEvents();  // the button posts the double-click to the dialog
    desktop.keys.clear();
    EXPECT_EQ(digitizer.calls, c.calls) << c.id;
    EXPECT_EQ(Text(IDC_STAT_HIGH_SPEED), c.text) << c.id;
    EXPECT_EQ(Opc()->ShownState(), c.shown) << c.id;
  }
  // Anywhere else a double-click does nothing.
  OpenQuiet();
  dialog->ForwardDoubleClick(MK_LBUTTON, QPoint(2, 2));
  dialog->ForwardDoubleClick(MK_LBUTTON, dialog->ItemRect(IDC_STAT_STATUS_BOX).topLeft() + QPoint(3, 3));
  EXPECT_EQ(digitizer.calls, Calls{});
}

// ---- keys, look ---------------------------------------------------------------

TEST_F(StatusPanelTest, EnterAndEscapeHideThePanel) {
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    OpenQuiet();
    ASSERT_TRUE(dialog->isVisible());
    dialog->setFocus();
    QTest::keyClick(dialog, key);
    EXPECT_FALSE(dialog->isVisible()) << key;
    EXPECT_EQ(stat.GetDialog(), dialog) << key;  // still the panel's dialog, hidden
    EXPECT_EQ(digitizer.calls, Calls{}) << key;
  }
}

TEST_F(StatusPanelTest, BackgroundFramesAndReadoutsHaveTheirColours) {
  Open();
  const QColor darkGrey(64, 64, 64), teal(0, 128, 128), lightGrey(192, 192, 192), white(255, 255, 255);
  const QImage picture = dialog->grab().toImage();
  EXPECT_EQ(picture.pixelColor(1, 1), darkGrey);
  EXPECT_EQ(picture.pixelColor(dialog->width() - 2, dialog->height() - 2), darkGrey);
  // Each row: control, point inside it, colour.
  struct Case {
    int id;
    QPoint at;
    QColor color;
  } cases[] = {
      {IDC_STAT_TITLE, {3, 3}, teal},
      {IDC_STAT_TITLE, {0, 10}, QColor(128, 128, 128)},  // sunken: shadow at the left
      {IDC_STAT_ERROR_BOX, {3, 3}, lightGrey},
      {IDC_STAT_STATUS_BOX, {3, 3}, lightGrey},
      {IDC_STAT_QUEST_BOX, {3, 3}, lightGrey},
      {IDC_STAT_ERROR_MESSAGE, {3, 3}, white},
      {IDC_STAT_OPER_STATUS, {3, 3}, white},
      {IDC_STAT_QUEST_CAL, {3, 3}, white},
      {IDC_STAT_HIGH_SPEED, {3, 3}, white},
  };
  for (const Case& c : cases)
    EXPECT_EQ(picture.pixelColor(dialog->ItemRect(c.id).topLeft() + c.at), c.color) << c.id << " " << c.at.x();
}

}  // namespace
