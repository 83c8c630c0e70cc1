// The numeric-field pattern driven through a small dialog on the scripted
// digitizer: arrows, Enter, focus changes, failures and colours.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>

#include "panels/framework/numeric_field_pattern.h"
#include "controls/readout.h"
#include "instrument/digitizer.h"
#include "instrument/the_digitizer.h"
#include "platform/dialog.h"
#include "platform/recording_desktop.h"
#include "support/screen_desktop.h"
#include "support/scripted_digitizer.h"

namespace {

// Drives a range field and a count field with Qt mouse, key and focus events, then compares the
// shown text with the calls logged by the scripted digitizer. An arrow press changes only the
// screen; the arrow's release or Enter sends the value and, where the field's rules ask for it,
// reads it back. Losing the focus or clicking the background puts the cached value back. The
// recording screen supplies held keys, error boxes and wait-cursor depth, so both logs must be
// cleared before the step under test.
enum { kBox = 1012, kRange = 1072, kRangeArrows = 1077, kCount = 1105, kCountArrows = 1106 };

// These IDs tie each edit to its arrows: the same numbers go into editId and arrowsId in
// OnInitDialog, and the tests use them to find the widgets.
const DlgItem kItems[] = {
    {kBox, DlgKind::StaticLeft, "", 0, 0, 100, 60},
    {kRange, DlgKind::Edit, "", 10, 10, 50, 12},
    {kRangeArrows, DlgKind::ScrollBarV, "", 60, 10, 8, 12},
    {kCount, DlgKind::Edit, "", 10, 30, 50, 12},
    {kCountArrows, DlgKind::ScrollBarV, "", 60, 30, 8, 12},
};
const DlgTemplate kTemplate{9002, "", 130, 80, true, kItems};

const COLORREF kYellow = RGB(255, 255, 0);
// The top bit is set, so the status is negative as an int32_t. It stands for an ordinary refusal,
// while kStatusTimeout takes a different path with a device clear.
const int32_t kRefused = static_cast<int32_t>(0xBFFF0000u);

using Sending = CNumericFieldPattern::Sending;
using ReadBack = CNumericFieldPattern::ReadBack;
using FailureShows = CNumericFieldPattern::FailureShows;

// A panel with a range field (by default read back after an accepted set)
// and a count field (stepped in a member, shows what was sent; a failed Alt
// read-back leaves the focus in it). The range's rules may be given.
class CFieldsDlg : public CDialog {
 public:
  // Members are initialized in declaration order, so m_fields is constructed before m_bScrollBusy
  // gets its 0, and its constructor cannot rely on the flag's value.
  explicit CFieldsDlg(std::optional<Sending> rules = std::nullopt)
      : CDialog(kTemplate, nullptr), m_fields(this, kBox, m_bScrollBusy), m_rules(std::move(rules)) {}
  CNumericFieldPattern m_fields;
  int m_bScrollBusy = 0;
  // The count field steps this member directly. The fixture's ShowAllCached replaces the 1 with
  // the digitizer's 16, which is why the first up press gives 32.
  int32_t m_count = 1;
  int notifications = 0;

 protected:
  bool OnInitDialog() override {
    AttachControl(kBox, new CReadout(RGB(192, 192, 192), 0, RGB(128, 128, 128), RGB(255, 255, 255)));
    CNumericFieldPattern::Field range;
    range.editId = kRange;
    range.arrowsId = kRangeArrows;
    range.unit = "V";
    range.background = kYellow;
    range.text = RGB(0, 0, 0);
    range.colored = true;
    range.initialValue = 0.0;
    // Steps run 1-2-5 and stop at the ends: up from 0.2 gives 0.5, 1, 2, 5, 10; down from 0.5
    // gives 0.2.
    range.step = [](double v, int dir) { return Step125Within(v, dir, 0.1, 10.0); };
    range.limit = [](double v) { return std::clamp(v, 0.1, 10.0); };
    // The flag q picks the source: 0 takes the cached value, 1 asks the instrument. The tests tell
    // a redraw from a read-back by this argument in the call log.
    range.get = [](int16_t q) { return TheDigitizer()->GetRange(q); };
    range.set = [](double v) { TheDigitizer()->SetRange(v); };
    Sending counted;
    counted.accepted = [this] { ++notifications; };
    // Arrow release and Enter share one rule set. When a test passes its own rules, the counting
    // hook is not installed and notifications stays 0.
    range.release = range.enter = m_rules.value_or(counted);
    m_fields.AddField(range);

    CNumericFieldPattern::Field count;
    count.editId = kCount;
    count.arrowsId = kCountArrows;
    count.unit = "Points";
    // Gives the pattern the address of the dialog's member, so a step is visible in m_count before
    // anything is sent.
    count.count = &m_count;
    count.release.readBack = count.enter.readBack = ReadBack::kNone;
    count.altFailureMovesFocus = false;
    // Doubles upwards and halves downwards, with 1 as the floor: 16 goes to 32 or to 8.
    count.step = [](double v, int dir) { return dir > 0 ? v * 2 : std::max(1.0, v / 2); };
    count.limit = [](double v) { return std::clamp(v, 1.0, 32767.0); };
    count.get = [](int16_t q) { return TheDigitizer()->GetTriggerPoints(q); };
    // The cast needs a value that fits an int32_t, since converting a larger double is undefined.
    // The limit above provides that: a typed 1e12 arrives here as 32767.
    count.set = [](double v) { TheDigitizer()->SetTriggerPoints(static_cast<int32_t>(v)); };
    m_fields.AddField(count);
    return true;
  }
  // Enter is handed to the pattern and the base handler is not called, so the default OK action
  // does not run.
  void OnOK() override { m_fields.OnEnter(); }
  void OnLButtonDown(QPoint) override { m_fields.OnBackgroundClick(); }

 private:
  std::optional<Sending> m_rules;
};

class NumericFieldPattern : public testing::Test {
 protected:
  // The values are set before the dialog shows them, giving "200 mV" and 16 points as every test's
  // start. The window must be active, because Qt delivers focus events only then. Clearing the
  // logs comes last so that no set-up traffic counts against a test.
  void SetUp() override {
    dig.SetRange(0.2);
    dig.SetTriggerPoints(16);
    dlg = std::make_unique<CFieldsDlg>();
    dlg->Create();
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    dlg->m_fields.ShowAllCached();
    dig.calls.clear();
    desk.events.clear();
  }
  void TearDown() override { dlg.reset(); }

  QLineEdit* Edit(int id) { return dlg->GetItem<QLineEdit>(id); }
  std::string Text(int id) { return Edit(id)->text().toStdString(); }
  QWidget* Arrows(int id) { return dlg->GetDlgItem(id); }
  // The height picks the arrow: 2 is the up half, 17 the down half. Release must be given the same
  // direction as the press before it.
  void Press(int arrowsId, bool up) { QTest::mousePress(Arrows(arrowsId), Qt::LeftButton, {}, QPoint(6, up ? 2 : 17)); }
  void Release(int arrowsId, bool up) { QTest::mouseRelease(Arrows(arrowsId), Qt::LeftButton, {}, QPoint(6, up ? 2 : 17)); }
  // Selecting everything first makes the typed text replace the shown value. Nothing is entered
  // until the test sends Return.
  void Type(int id, const char* text) {
    Edit(id)->setFocus();
    Edit(id)->selectAll();
    QTest::keyClicks(Edit(id), text);
  }

  CScreenDesktop desk;
  CScriptedDigitizer dig;
  // Declared after dig because it points the global digitizer at it; members are destroyed in
  // reverse order, so the global is released first. TearDown drops the dialog earlier still, while
  // all three are alive.
  CScopedTheDigitizer the{&dig};
  std::unique_ptr<CFieldsDlg> dlg;
};

// One up press takes 0.2 to 0.5 on screen. The release then sends 0.5 once and reads it back with
// flag 1, and the down press returns to 0.2.
TEST_F(NumericFieldPattern, ArrowsStepWithoutTrafficAndSendOnceOnRelease) {
  Press(kRangeArrows, true);
  EXPECT_EQ(Text(kRange), "500 mV");
  // The message is evaluated only when the expectation fails, so front() is not reached with an
  // empty log.
  EXPECT_TRUE(dig.calls.empty()) << "a step talked to the instrument: " << dig.calls.front();
  Release(kRangeArrows, true);
  EXPECT_EQ(dig.calls, (std::vector<std::string>{"SetRange(0.5)", "GetRange(1)"}));
  EXPECT_EQ(dlg->notifications, 1);
  EXPECT_EQ(Text(kRange), "500 mV");
  EXPECT_EQ(dlg->m_bScrollBusy, 0) << "scroll-busy flag left set";
  EXPECT_EQ(desk.waitDepth, 0);

  dig.calls.clear();
  Press(kRangeArrows, false);
  Release(kRangeArrows, false);
  EXPECT_EQ(dig.calls, (std::vector<std::string>{"SetRange(0.2)", "GetRange(1)"}));
}

// Five steps lead from 0.2 to 10. The short repeat setting keeps the test quick, and the 3000 ms
// bound ends the loop if stepping stalls.
TEST_F(NumericFieldPattern, HoldingAnArrowRepeatsOnScreenAndSendsTheFinalValue) {
  static_cast<CSpinArrows*>(Arrows(kRangeArrows))->SetRepeat(5, 5);
  Press(kRangeArrows, true);
  QElapsedTimer t;
  t.start();
  while (Text(kRange) != "10 V" && t.elapsed() < 3000) QTest::qWait(5);
  ASSERT_EQ(Text(kRange), "10 V") << "auto-repeat did not step up to the maximum";
  EXPECT_TRUE(dig.calls.empty());
  Release(kRangeArrows, true);
  EXPECT_EQ(dig.calls, (std::vector<std::string>{"SetRange(10)", "GetRange(1)"}));
}

// A prefix and a unit are both understood, 50 is held to the upper limit of 10, and text without a
// number ends at the lower limit of 0.1. The log is cleared before typing, so the exact match also
// proves that focusing and typing send nothing.
TEST_F(NumericFieldPattern, EnterSendsTheTypedValueWithinItsLimits) {
  struct Case {
    const char* typed;
    const char* sent;
    const char* shown;
  } cases[] = {{"200m", "SetRange(0.2)", "200 mV"}, {"5 V", "SetRange(5)", "5 V"},
               {"50", "SetRange(10)", "10 V"},    {"abc", "SetRange(0.1)", "100 mV"}};
  for (const Case& c : cases) {
    dig.calls.clear();
    Type(kRange, c.typed);
    QTest::keyClick(Edit(kRange), Qt::Key_Return);
    EXPECT_EQ(dig.calls, (std::vector<std::string>{c.sent, "GetRange(1)"})) << c.typed;
    EXPECT_EQ(Text(kRange), c.shown) << c.typed;
  }
}

TEST_F(NumericFieldPattern, SendingFollowsTheFieldsOwnRules) {
  // Each row: the range's rules (every hook notes itself), what fails, the
  // calls and hooks in order after Enter on "1000m" (the field showed 200 mV,
  // 1 V is sent), and the text shown; the fault is in the first column.
  using Calls = std::vector<std::string>;
  // Hooks write into the digitizer's own call log, so one vector shows how they interleave with
  // the instrument calls.
  auto note = [this](const char* hook) { return [this, hook] { dig.calls.push_back(std::string("hook:") + hook); }; };
  auto rules = [&](ReadBack readBack, FailureShows shows = FailureShows::kValueSent) {
    Sending r;
    r.readBack = readBack;
    r.before = note("before");
    r.accepted = note("accepted");
    r.afterRefusal = note("afterRefusal");
    r.always = note("always");
    r.failureShows = shows;
    return r;
  };
  // The shown text tells which path ran. "1 V" is the value sent or read back, "1000m" is the
  // typed text left alone, and "200 mV" is a read-back after a refused set, which left the
  // instrument at 0.2. A time-out clears the device and skips both the read-back and the refusal
  // hook.
  struct Case {
    const char* fault;
    Sending rules;
    const char* failing;  // "SetRange", "GetRange" (its query-flag-1 read only) or ""
    int32_t status;
    Calls calls;
    const char* shown;
  } cases[] = {
      {"accepted set not read back, or hooks out of order", rules(ReadBack::kAfterAccepted), "", 0,
       {"hook:before", "SetRange(1)", "hook:accepted", "GetRange(1)", "hook:always"}, "1 V"},
      {"refusal read back where the field says it is not, or the value sent lost",
       rules(ReadBack::kAfterAccepted), "SetRange", kRefused,
       {"hook:before", "SetRange(1)", "hook:afterRefusal", "hook:always"}, "1 V"},
      {"refusal put back the cached value instead of keeping the typed text",
       rules(ReadBack::kAfterAccepted, FailureShows::kAsShown), "SetRange", kRefused,
       {"hook:before", "SetRange(1)", "hook:afterRefusal", "hook:always"}, "1000m"},
      {"refusal not read back where the field says it is, or its refusal step lost after the read-back",
       rules(ReadBack::kAlsoAfterRefusal), "SetRange", kRefused,
       {"hook:before", "SetRange(1)", "GetRange(1)", "hook:afterRefusal", "hook:always"}, "200 mV"},
      {"time-out asked more, or showed the cached value instead of the value sent",
       rules(ReadBack::kAlsoAfterRefusal), "SetRange", kStatusTimeout,
       {"hook:before", "SetRange(1)", "DeviceClear()", "hook:always"}, "1 V"},
      {"failed read-back of an accepted set not followed by the refusal step", rules(ReadBack::kAfterAccepted),
       "GetRange", kRefused,
       {"hook:before", "SetRange(1)", "hook:accepted", "GetRange(1)", "hook:afterRefusal", "hook:always"}, "1 V"},
      {"a field without read-back asked the instrument", rules(ReadBack::kNone), "", 0,
       {"hook:before", "SetRange(1)", "hook:accepted", "hook:always"}, "1 V"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Rules are taken in OnInitDialog, so each row needs a new dialog.
    dlg = std::make_unique<CFieldsDlg>(c.rules);
    dlg->Create();
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    dig.ClearFailures();
    // The previous row may have left the range at 1. It goes back to 0.2 with no failure armed, so
    // that the set succeeds and the cached text starts at "200 mV".
    dig.SetRange(0.2);
    dlg->m_fields.ShowAllCached();
    if (std::string(c.failing) == "GetRange")
      dig.FailQuery("GetRange", c.status);
    else if (*c.failing)
      dig.Fail(c.failing, c.status);
    Type(kRange, "1000m");
    // Cleared after typing, so the logs hold only what Return causes.
    dig.calls.clear();
    dig.withoutWaitCursor.clear();
    desk.boxes.clear();
    QTest::keyClick(Edit(kRange), Qt::Key_Return);
    dig.ClearFailures();
    EXPECT_EQ(dig.calls, c.calls);
    EXPECT_EQ(Text(kRange), c.shown);
    EXPECT_EQ(desk.boxes.size(), *c.failing ? 1u : 0u) << "failure not reported exactly once";
    EXPECT_EQ(dig.withoutWaitCursor, Calls{}) << "instrument called without the wait cursor";
    EXPECT_EQ(desk.waitDepth, 0);
  }
}

// Covers a step from 16 to 32, a typed value beyond the limit, and a refusal. In each case the
// member ends at the value sent, and the instrument is not asked for its own.
TEST_F(NumericFieldPattern, CountFieldStepsItsMemberAndShowsWhatWasSent) {
  Press(kCountArrows, true);
  EXPECT_EQ(dlg->m_count, 32);
  EXPECT_EQ(Text(kCount), "32 Points");
  Release(kCountArrows, true);
  EXPECT_EQ(dig.calls, (std::vector<std::string>{"SetTriggerPoints(32)"})) << "a count is not read back";

  Type(kCount, "1e12");
  dig.calls.clear();
  QTest::keyClick(Edit(kCount), Qt::Key_Return);
  EXPECT_EQ(dig.calls, (std::vector<std::string>{"SetTriggerPoints(32767)"})) << "huge typed count not held";
  EXPECT_EQ(dlg->m_count, 32767);

  dig.calls.clear();
  dig.Fail("SetTriggerPoints", kRefused);
  Type(kCount, "100");
  QTest::keyClick(Edit(kCount), Qt::Key_Return);
  EXPECT_EQ(dlg->m_count, 100) << "refused count snapped back: the next arrow would step from the wrong number";
  EXPECT_EQ(Text(kCount), "100 Points");
  EXPECT_EQ(dig.Count("GetTriggerPoints"), 0);
}

// The press is used up by switching automatic update off: the range stays at 200 mV, not 500 mV,
// and the busy flag is not left set.
TEST_F(NumericFieldPattern, WithAutomaticUpdateOnAPressOnlySwitchesItOff) {
  desk.autoUpdate = true;
  Press(kRangeArrows, true);
  EXPECT_FALSE(desk.autoUpdate);
  EXPECT_EQ(Text(kRange), "200 mV") << "value stepped while switching automatic update off";
  EXPECT_TRUE(dig.calls.empty());
  EXPECT_EQ(dlg->m_bScrollBusy, 0);
  Release(kRangeArrows, true);
}

// While an error box of a release is open, only SB_ENDSCROLL gets through.
CFieldsDlg* g_dlg = nullptr;
std::vector<std::string> g_seenInBox;
// Runs inside the error box. Emptying g_dlg first matters because the nested release fails too and
// opens a second box, which calls this again; that call returns at once instead of recursing.
void ScrollInsideBox(CRecordingDesktop&) {
  if (!g_dlg) return;
  CFieldsDlg* dlg = std::exchange(g_dlg, nullptr);
  dlg->m_fields.OnScroll(SB_LINEUP, kRangeArrows);
  g_seenInBox.push_back(dlg->GetDlgItemText(kRange));
  dlg->m_fields.OnScroll(SB_ENDSCROLL, kRangeArrows);
}

// The release sends 0.5 and is refused, so a box opens with the busy flag set. Inside it, a
// line-up would show "1 V" if it got through, while the nested end-scroll sends a second time.
// Hence two SetRange calls, and the flag must still end at 0.
TEST_F(NumericFieldPattern, ScrollBusyLetsOnlyTheReleaseThrough) {
  dig.Fail("SetRange", kRefused);
  g_dlg = dlg.get();
  g_seenInBox.clear();
  desk.onBox = ScrollInsideBox;
  Press(kRangeArrows, true);
  Release(kRangeArrows, true);
  desk.onBox = nullptr;
  ASSERT_EQ(g_seenInBox.size(), 1u);
  EXPECT_EQ(g_seenInBox[0], "500 mV") << "a step got through while busy";
  EXPECT_EQ(dig.Count("SetRange"), 2) << "the nested release did not get through";
  EXPECT_EQ(dlg->m_bScrollBusy, 0);
}

// The typed 7 is replaced through one cached read, GetRange(0), so the instrument is neither set
// nor queried.
TEST_F(NumericFieldPattern, LosingTheFocusDiscardsTypedText) {
  Type(kRange, "7");
  Edit(kCount)->setFocus();
  EXPECT_EQ(Text(kRange), "200 mV");
  EXPECT_EQ(std::count(dig.calls.begin(), dig.calls.end(), "GetRange(0)"), 1);
  EXPECT_EQ(dig.Count("SetRange"), 0);
}

TEST_F(NumericFieldPattern, AltOnGettingTheFocusReadsBackAndMovesTheFocus) {
  Edit(kCount)->setFocus();
  dig.SetRange(2);  // the instrument's value, the field still shows 0.2
  dig.calls.clear();
  dig.withoutWaitCursor.clear();
  // Marks Alt as held for the code under test. It is released again right after setFocus, since Qt
  // runs the focus handlers within that call.
  desk.keys.insert(VK_MENU);
  Edit(kRange)->setFocus();
  desk.keys.clear();
  // Getting the focus reads with flag 1 and then moves the focus to kBox; leaving the edit that
  // way triggers the second read, with flag 0.
  EXPECT_EQ(dig.Count("GetRange"), 2) << "Alt read-back, then the kill-focus's cached value";
  EXPECT_EQ(dig.withoutWaitCursor, std::vector<std::string>{}) << "read back without the wait cursor";
  EXPECT_NE(std::find(dig.calls.begin(), dig.calls.end(), "GetRange(1)"), dig.calls.end());
  EXPECT_EQ(Text(kRange), "2 V");
  EXPECT_EQ(dlg->FocusedId(), kBox) << "focus not moved to the focus readout";
  EXPECT_EQ(desk.waitDepth, 0);

  Edit(kCount)->setFocus();
  dig.calls.clear();
  Edit(kRange)->setFocus();
  EXPECT_EQ(dig.Count("GetRange"), 0) << "read back without Alt";
  EXPECT_EQ(dlg->FocusedId(), kRange);
}

TEST_F(NumericFieldPattern, AFailedAltReadBackMovesTheFocusOnlyWhereTheFieldSaysSo) {
  // Each row: the field entered with Alt, whose read-back fails, and where the focus ends.
  struct Case {
    int edit;
    const char* getter;
    int focus;
  } cases[] = {{kRange, "GetRange", kBox}, {kCount, "GetTriggerPoints", kCount}};
  // Alt is still held when the box closes and the window gets the focus back:
  // that return is not a new entry into the field, so it reads nothing again.
  for (const Case& c : cases) {
    // Parks the focus outside both edits, so the setFocus below is a real entry in each row.
    dlg->GetDlgItem(kBox)->setFocus();
    dig.FailQuery(c.getter, kRefused);
    desk.boxes.clear();
    desk.keys.insert(VK_MENU);
    desk.onBox = LetGoOfAltAfterAFewBoxes;
    Edit(c.edit)->setFocus();
    WaitForTheWindowBack();
    desk.onBox = nullptr;
    desk.keys.clear();
    dig.ClearFailures();
    // A second box would mean that the focus coming back from the first one had triggered another
    // read.
    EXPECT_EQ(desk.boxes.size(), 1u) << c.getter;
    EXPECT_EQ(dlg->FocusedId(), c.focus) << c.getter;
  }
}

TEST_F(NumericFieldPattern, BackgroundClickShowsTheCachedValueAndMovesTheFocus) {
  Type(kRange, "9");
  QTest::mouseClick(dlg.get(), Qt::LeftButton, {}, QPoint(170, 110));
  EXPECT_EQ(Text(kRange), "200 mV");
  EXPECT_EQ(dlg->FocusedId(), kBox);
  EXPECT_EQ(dig.Count("SetRange"), 0);
}

// The count field never sets colored, so it keeps the application's palette. SetColors must
// repaint an edit that is already on screen, not only one created later.
TEST_F(NumericFieldPattern, OnlyColouredFieldsTakeTheirColours) {
  EXPECT_EQ(FromQColor(Edit(kRange)->palette().color(QPalette::Base)), kYellow);
  EXPECT_EQ(FromQColor(Edit(kRange)->palette().color(QPalette::Text)), RGB(0, 0, 0));
  EXPECT_EQ(Edit(kCount)->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
  CNumericField* range = dlg->m_fields.FieldObject(kRange);
  range->SetColors(RGB(0, 255, 255), RGB(0, 0, 0));
  EXPECT_EQ(FromQColor(Edit(kRange)->palette().color(QPalette::Base)), RGB(0, 255, 255))
      << "new colours not carried onto the edit";
}

// The message-box kind gets the brush but leaves the text and background colours alone, kind 3
// gets nothing, and another control's ID gets nothing even with the edit kind.
TEST(NumericField, CtlColorAnswersOnlyForItsControlAndTheEditKinds) {
  CFieldsDlg dlg;
  dlg.Create();
  CNumericField field(&dlg, kRange, kYellow, RGB(1, 2, 3), "V");
  QImage img(1, 1, QImage::Format_RGB32);
  struct Case {
    int id, kind;
    bool brush, colours;
  } cases[] = {{kRange, CTLCOLOR_EDIT, true, true},   {kRange, CTLCOLOR_STATIC, true, true},
               {kRange, CTLCOLOR_MSGBOX, true, false}, {kRange, 3, false, false},
               {kCount, CTLCOLOR_EDIT, false, false}};
  for (const Case& c : cases) {
    // A new device context per case keeps colours set by one case from passing as the result of
    // the next.
    CDC dc(&img);
    const CBrush* b = field.CtlColor(&dc, dlg.GetDlgItem(c.id), c.kind);
    EXPECT_EQ(b != nullptr, c.brush) << c.id << " kind " << c.kind;
    if (b) {
      EXPECT_EQ(b->color, kYellow);
    }
    EXPECT_EQ(dc.GetTextColor() == RGB(1, 2, 3), c.colours) << c.id << " kind " << c.kind;
    EXPECT_EQ(dc.GetBkColor() == kYellow, c.colours) << c.id << " kind " << c.kind;
  }
}

// SetValue writes the number as it is, while ShowValue scales it to a prefix. Reading "50 nS" back
// must undo the prefix and give 5e-08 again.
TEST(NumericField, SetValueIsPlainAndShowValueEngineering) {
  CFieldsDlg dlg;
  dlg.Create();
  CNumericField field(&dlg, kRange, kYellow, 0, "S");
  field.SetValue(5e-08);
  EXPECT_EQ(dlg.GetDlgItemText(kRange), "5e-08 S");
  field.ShowValue(5e-08);
  EXPECT_EQ(dlg.GetDlgItemText(kRange), "50 nS");
  EXPECT_DOUBLE_EQ(field.ReadValue(), 5e-08);
}

// Fractions are cut towards zero, so -1.9 gives -1. Values beyond the int32_t range stop at its
// ends, and 0.0 / 0.0, which is not a number, gives 0.
TEST(NumericFieldHelpers, TruncateToCountSaturates) {
  struct Case {
    double v;
    int32_t expected;
  } cases[] = {{1.9, 1}, {-1.9, -1}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}, {0.0 / 0.0, 0}};
  for (const Case& c : cases) EXPECT_EQ(TruncateToCount(c.v), c.expected) << c.v;
}

}  // namespace
