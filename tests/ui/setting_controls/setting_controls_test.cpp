// The shared setting controls driven through a small dialog on the scripted
// digitizer: an Off/On toggle, two drop-down lists and an operation button,
// with every hook writing its name into the digitizer's call record so that
// the order of traffic and hooks is checked in one list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "instrument/digitizer.h"
#include "instrument/the_digitizer.h"
#include "panels/framework/setting_controls.h"
#include "platform/dialog.h"
#include "platform/recording_desktop.h"
#include "support/screen_desktop.h"
#include "support/panel_controls.h"
#include "support/scripted_digitizer.h"
#include "support/ui_test_main.h"

namespace {

// The controls on Qt's own font and palette.
const UiTestLookChoice kLook(UiTestLook::Plain);

// The ids link the template rows to the controls attached in OnInitDialog and to the settings
// registered there, so all three places must use the same one.
enum { kTitle = 1160, kToggle = 1179, kKeepingToggle = 1180, kList = 1128, kCachedList = 1156, kClear = 1021 };

// A drop-down's text holds its items separated by newlines, and an item's position is the value
// sent to the digitizer: index 2 of kList is "ECL Trig 1". The tests select up to index 3 in kList
// and 4 in kCachedList, so shortening either list breaks them.
const DlgItem kItems[] = {
    {kTitle, DlgKind::StaticLeft, "", 0, 0, 100, 12},
    {kToggle, DlgKind::OwnerDraw, "Opc", 10, 20, 30, 12, DS_TABSTOP},
    {kKeepingToggle, DlgKind::OwnerDraw, "Ecl", 50, 20, 30, 12, DS_TABSTOP},
    {kList, DlgKind::ComboDropList, "BUS\nECL Trig 0\nECL Trig 1\nDual ECL", 10, 40, 60, 60, DS_TABSTOP | DS_VSCROLL},
    {kCachedList, DlgKind::ComboDropList, "VXI Clock 10\nECL Trig 0\nECL Trig 1\nExternal 2\nInternal", 10, 60, 60,
     60, DS_TABSTOP | DS_VSCROLL},
    {kClear, DlgKind::PushButton, "Clear Status", 10, 80, 50, 14, DS_TABSTOP},
};
const DlgTemplate kTemplate{9003, "", 130, 100, true, kItems};

// The cast makes this a negative status, -1073807360. It has to differ from kStatusTimeout,
// because a refusal is read back and a time-out is not.
const int32_t kRefused = static_cast<int32_t>(0xBFFF0000u);

// Turns the outcome into text so that afterSet can record it in the same list as the instrument
// calls.
std::string Name(CSettingControls::Outcome o) {
  switch (o) {
    case CSettingControls::Outcome::Accepted: return "Accepted";
    case CSettingControls::Outcome::Refused: return "Refused";
    default: return "TimedOut";
  }
}

// A panel with one of each shape; every hook notes itself in the call record.
class CSettingsDlg : public CDialog {
 public:
  explicit CSettingsDlg(CScriptedDigitizer& dig) : CDialog(kTemplate, nullptr), m_settings(this, kTitle), m_dig(dig) {}
  CSettingControls m_settings;
  // Read through the captured pointer at the moment of selection, so a test can change it after
  // the hooks are registered.
  bool allowSelection = true;
  // Filled from inside the toggle's set; after the click the current channel is back at 1 and
  // would no longer show which channel was addressed.
  int16_t channelSeen = 0;

 protected:
  bool OnInitDialog() override {
    auto* title = AttachControl(kTitle, new CReadout(RGB(0, 128, 128), 0, RGB(128, 128, 128), RGB(255, 255, 255)));
    // Lets the title readout take the keyboard focus, which the Alt row of ListSelection expects
    // to find there.
    title->setFocusPolicy(Qt::StrongFocus);
    AttachControl(kToggle, new CSfpButton("Off", "On", RGB(192, 192, 192)));

    CSettingControls::Toggle opc;
    opc.id = kToggle;
    // Deliberately unlike the current channel 1 chosen in SetUp, so that both the switch to 2 and
    // the return to 1 can be observed.
    opc.channel = 2;
    // The argument is the query flag: 0 takes the cached value, as a refresh does, and 1 asks the
    // instrument, as a read-back does.
    opc.get = [](int16_t q) { return TheDigitizer()->GetOpcInitiate(q); };
    opc.set = [this](int16_t s) {
      channelSeen = TheDigitizer()->CurrentChannel;
      TheDigitizer()->SetOpcInitiate(s);
    };
    opc.beforeSet = Note("beforeSet");
    opc.accepted = Note("accepted");
    opc.afterSnapBack = Note("afterSnapBack");
    opc.afterAltReadBack = Note("afterAltReadBack");
    opc.always = Note("always");
    m_settings.AddToggle(opc);

    // A toggle whose refused set is not read back.
    AttachControl(kKeepingToggle, new CSfpButton("Off", "On", RGB(192, 192, 192)));
    CSettingControls::Toggle ecl;
    ecl.id = kKeepingToggle;
    // After a refused set the button stays at the requested state and no get follows, unlike the
    // first toggle.
    ecl.snapBack = false;
    ecl.get = [](int16_t q) { return TheDigitizer()->GetEclOutputState(0, q); };
    ecl.set = [](int16_t s) { TheDigitizer()->SetEclOutputState(0, s); };
    ecl.afterSnapBack = Note("afterSnapBack");
    m_settings.AddToggle(ecl);

    CSettingControls::List source;
    source.id = kList;
    source.get = [](int16_t q) { return TheDigitizer()->GetTriggerSource(q); };
    source.set = [](int16_t i) { TheDigitizer()->SetTriggerSource(i); };
    // Returning false stops the selection before anything is sent; the list keeps the item the
    // operator picked.
    source.beforeSelection = [this] { return allowSelection; };
    source.beforeSnapBack = Note("beforeSnapBack");
    source.afterSnapBack = Note("afterSnapBack");
    source.afterAltOpening = Note("afterAltOpening");
    // Runs after accepted, refused and timed-out sets alike, and in a refusal it comes after the
    // snap-back hooks. An Alt read-back or a declined selection does not reach it.
    source.afterSet = [this](CSettingControls::Outcome o) { m_dig.calls.push_back("afterSet:" + Name(o)); };
    m_settings.AddList(source);

    CSettingControls::List reference;
    reference.id = kCachedList;
    // Makes the snap-back use query flag 0. After a refused choice of 2 the list therefore returns
    // to the cached 0 without asking the instrument.
    reference.snapBackQuery = 0;
    reference.get = [](int16_t q) { return TheDigitizer()->GetRefOscSource(q); };
    reference.set = [](int16_t i) { TheDigitizer()->SetRefOscSource(i); };
    m_settings.AddList(reference);

    CSettingControls::Operation clear;
    clear.id = kClear;
    clear.run = [] { TheDigitizer()->ClearStatus(); };
    clear.accepted = Note("accepted");
    clear.always = Note("always");
    m_settings.AddOperation(clear);
    return true;
  }

 private:
  std::function<void()> Note(const std::string& hook) {
    // The name is captured by value because the returned function outlives the parameter. The
    // dialog is captured by pointer, so the hook must not run after the dialog is gone.
    return [this, hook] { m_dig.calls.push_back("hook:" + hook); };
  }
  CScriptedDigitizer& m_dig;
};

class SettingControls : public testing::Test {
 protected:
  // The channel is set before the dialog exists, and the window must be active before focus can be
  // checked. The record is cleared last, so traffic from creation and the first refresh does not
  // count in a test.
  void SetUp() override {
    dig.CurrentChannel = 1;
    dlg = std::make_unique<CSettingsDlg>(dig);
    dlg->Create();
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    dlg->m_settings.ShowAllCached();
    dig.calls.clear();
    desk.events.clear();
  }
  // Destroys the dialog while the desktop and the digitizer it refers to still exist.
  void TearDown() override { dlg.reset(); }

  CSfpButton* Button() { return dlg->GetItem<CSfpButton>(kToggle); }
  QComboBox* List(int id) { return dlg->GetItem<QComboBox>(id); }
  // The operator picks an item: the list shows it, then CBN_SELCHANGE.
  void Choose(int id, int index) {
    // Changing the index from code does not emit activated, which Qt reserves for a user's choice,
    // so the signal is sent by hand after the list shows the new item.
    List(id)->setCurrentIndex(index);
    emit List(id)->activated(index);
  }
  // Fails an operation (status 0: nothing fails).
  void FailIf(const char* name, int32_t status) {
    if (status != 0) dig.Fail(name, status);
  }

  CScreenDesktop desk;
  CScriptedDigitizer dig;
  // Declared after dig, whose address it takes, and therefore destroyed before it.
  CScopedTheDigitizer the{&dig};
  std::unique_ptr<CSettingsDlg> dlg;
};

using Calls = std::vector<std::string>;

// The button shows 0 and asks for 1; with Alt held the instrument holds `instrument`.
struct ToggleCase {
  // Names the fault the row would reveal; SCOPED_TRACE prints it when a check fails.
  const char* fault;
  int32_t setFails;
  int32_t getFails;
  bool alt;
  int16_t instrument;
  Calls calls;
  int shown;
  // Number of message boxes expected: a refusal followed by a failed read-back gives 2, one for
  // each failure.
  size_t boxes;
};

// Each row starts with the button at 0. In the refusal row the click commits 1, the set fails,
// GetOpcInitiate(1) returns the 0 still held, and the button goes back to 0 with one box. When
// that read fails as well, there is no value to return to and the button stays at 1.
TEST_F(SettingControls, ToggleClick) {
  const ToggleCase cases[] = {
      {"accepted set not kept, or hooks out of order", 0, 0, false, 0,
       {"hook:beforeSet", "SetOpcInitiate(1)", "hook:accepted", "hook:always"}, 1, 0},
      {"refusal not reported once or not snapped back", kRefused, 0, false, 0,
       {"hook:beforeSet", "SetOpcInitiate(1)", "GetOpcInitiate(1)", "hook:afterSnapBack", "hook:always"}, 0, 1},
      {"time-out read back or committed state lost", kStatusTimeout, 0, false, 0,
       {"hook:beforeSet", "SetOpcInitiate(1)", "DeviceClear()", "hook:always"}, 1, 1},
      {"failed read-back after a refusal changed the button", kRefused, kRefused, false, 0,
       {"hook:beforeSet", "SetOpcInitiate(1)", "GetOpcInitiate(1)", "hook:always"}, 1, 2},
      {"Alt sent the setting instead of reading it", 0, 0, true, 1,
       {"GetOpcInitiate(1)", "hook:afterAltReadBack", "hook:always"}, 1, 0},
      {"failed Alt read-back not reported or changed the button", 0, kRefused, true, 1,
       {"GetOpcInitiate(1)", "hook:always"}, 0, 1},
  };
  for (const ToggleCase& c : cases) {
    SCOPED_TRACE(c.fault);
    // Failures left by the previous row must go first, or the preparing sets below would fail too.
    dig.failures.clear();
    dig.SetOpcInitiate(0);
    Button()->SetState(0);
    // Sets what a read-back will find without touching the button. In the Alt rows this is 1
    // against a shown 0, so a successful read visibly changes the button and a failed one leaves
    // it.
    dig.SetOpcInitiate(c.instrument);
    FailIf("SetOpcInitiate", c.setFails);
    FailIf("GetOpcInitiate", c.getFails);
    if (c.alt) desk.keys.insert(VK_MENU);
    // The preparing sets were recorded as well, so the record is emptied just before the click.
    dig.calls.clear();
    desk.boxes.clear();
    desk.events.clear();
    QTest::mouseClick(Button(), Qt::LeftButton);
    desk.keys.clear();
    EXPECT_EQ(dig.calls, c.calls);
    EXPECT_EQ(Button()->ShownState(), c.shown);
    EXPECT_EQ(desk.boxes.size(), c.boxes);
    EXPECT_EQ(desk.waitDepth, 0) << "wait cursor left on";
    ASSERT_FALSE(desk.events.empty());
    // The first event being the start of the wait cursor, with a depth of 0 at the end, shows that
    // it was raised before other desktop events and released again.
    EXPECT_EQ(desk.events.front(), "wait+") << "wait cursor not around the whole handler";
    EXPECT_EQ(dig.CurrentChannel, 1) << "current channel not put back";
  }
  EXPECT_EQ(dlg->channelSeen, 2) << "set did not address the toggle's channel";
}

TEST_F(SettingControls, RefusedToggleWithoutSnapBackKeepsTheCommittedState) {
  // Each row: the status the set fails with; nothing is read back either way.
  for (int32_t status : {kRefused, kStatusTimeout}) {
    dig.failures.clear();
    dig.SetEclOutputState(0, 0);
    // Brings the button to the cached 0, so the click asks for 1 in both rounds.
    dlg->m_settings.ShowAllCached();
    dig.Fail("SetEclOutputState", status);
    dig.calls.clear();
    desk.boxes.clear();
    QTest::mouseClick(dlg->GetItem<CSfpButton>(kKeepingToggle), Qt::LeftButton);
    EXPECT_EQ(InstrumentTraffic(dig.calls), Calls{"SetEclOutputState(0,1)"}) << "refusal read back, status " << status;
    EXPECT_EQ(dlg->GetItem<CSfpButton>(kKeepingToggle)->ShownState(), 1) << "committed state lost";
    EXPECT_EQ(desk.boxes.size(), 1u);
  }
}

// The list shows 0; the operator picks 2, or with Alt held the instrument holds 1.
struct ListCase {
  const char* fault;
  int id;
  int32_t setFails;
  bool alt;
  bool allowed;
  Calls calls;
  int shown;
  size_t boxes;
  bool focusOnTitle;
};

// The shown item, the picked item and the held value all differ for kList: 0, 2 and 1. The final
// index thus tells a kept choice (2) from a read-back (1) and from a mere return to the earlier
// item (0).
TEST_F(SettingControls, ListSelection) {
  const ListCase cases[] = {
      {"accepted selection lost or sent wrongly", kList, 0, false, true,
       {"SetTriggerSource(2)", "afterSet:Accepted"}, 2, 0, false},
      {"refusal not reported once or not snapped back to the instrument", kList, kRefused, false, true,
       {"SetTriggerSource(2)", "hook:beforeSnapBack", "GetTriggerSource(1)", "hook:afterSnapBack", "afterSet:Refused"},
       1, 1, false},
      {"time-out read back or the operator's choice lost", kList, kStatusTimeout, false, true,
       {"SetTriggerSource(2)", "DeviceClear()", "afterSet:TimedOut"}, 2, 1, false},
      {"Alt sent the selection, or focus stayed on the list", kList, 0, true, true,
       {"GetTriggerSource(1)"}, 1, 0, true},
      {"a refused selection declined by the panel still went out", kList, 0, false, false, {}, 2, 0, false},
      {"snap-back with the cache asked the instrument", kCachedList, kRefused, false, true,
       {"SetRefOscSource(2)", "GetRefOscSource(0)"}, 0, 1, false},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.fault);
    WaitForTheWindowBack();
    dig.failures.clear();
    dig.SetTriggerSource(0);
    dig.SetRefOscSource(0);
    dlg->m_settings.ShowAllCached();
    // Comes after the refresh so that the list still shows 0 while the digitizer already holds 1.
    dig.SetTriggerSource(1);  // what a read-back with query flag 1 finds
    FailIf(c.id == kList ? "SetTriggerSource" : "SetRefOscSource", c.setFails);
    dlg->allowSelection = c.allowed;
    // Starts with the focus on the list, so finding it on the title afterwards proves that the
    // handler moved it.
    List(c.id)->setFocus();
    if (c.alt) desk.keys.insert(VK_MENU);
    dig.calls.clear();
    desk.boxes.clear();
    Choose(c.id, 2);
    desk.keys.clear();
    EXPECT_EQ(dig.calls, c.calls);
    EXPECT_EQ(List(c.id)->currentIndex(), c.shown);
    EXPECT_EQ(desk.boxes.size(), c.boxes);
    EXPECT_EQ(desk.waitDepth, 0);
    EXPECT_EQ(dlg->FocusedId() == kTitle, c.focusOnTitle);
  }
}

// Opening the list sends no setting. With Alt held the value is read first, so the shown index
// goes from 0 to 1; if the read fails it stays at 0 and the afterAltOpening hook is skipped.
TEST_F(SettingControls, ListOpening) {
  struct {
    const char* fault;
    bool alt;
    int32_t getFails;
    Calls calls;
    int shown;
    size_t boxes;
  } const cases[] = {
      {"opening without Alt talked to the instrument", false, 0, {}, 0, 0},
      {"Alt opening did not show the instrument's setting", true, 0, {"GetTriggerSource(1)", "hook:afterAltOpening"}, 1,
       0},
      {"failed Alt read-back not reported once", true, kRefused, {"GetTriggerSource(1)"}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    dig.failures.clear();
    dig.SetTriggerSource(0);
    dlg->m_settings.ShowAllCached();
    dig.SetTriggerSource(1);
    FailIf("GetTriggerSource", c.getFails);
    if (c.alt) desk.keys.insert(VK_MENU);
    dig.calls.clear();
    dig.withoutWaitCursor.clear();
    desk.boxes.clear();
    QTest::mousePress(List(kList), Qt::LeftButton);
    // Closes the popup opened by the press, so the next row starts with a closed list.
    List(kList)->hidePopup();
    desk.keys.clear();
    EXPECT_EQ(dig.calls, c.calls);
    EXPECT_EQ(List(kList)->currentIndex(), c.shown);
    EXPECT_EQ(desk.boxes.size(), c.boxes);
    // Separate from the call record: it collects calls made while no wait cursor was up, and must
    // stay empty in all rows.
    EXPECT_EQ(dig.withoutWaitCursor, Calls{}) << "read back without the wait cursor";
  }
}

// A failed run skips the accepted hook and shows one box, but the always hook still follows.
TEST_F(SettingControls, OperationButton) {
  struct {
    const char* fault;
    int32_t fails;
    Calls calls;
    size_t boxes;
  } const cases[] = {
      {"accepted hook skipped or out of order", 0, {"ClearStatus()", "hook:accepted", "hook:always"}, 0},
      {"failure not reported once, or the rest of the handler skipped", kRefused, {"ClearStatus()", "hook:always"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    dig.failures.clear();
    FailIf("ClearStatus", c.fails);
    dig.calls.clear();
    desk.boxes.clear();
    QTest::mouseClick(dlg->GetItem<QAbstractButton>(kClear), Qt::LeftButton);
    EXPECT_EQ(dig.calls, c.calls);
    EXPECT_EQ(desk.boxes.size(), c.boxes);
    EXPECT_EQ(desk.waitDepth, 0);
  }
}

TEST_F(SettingControls, RefreshShowsTheCacheWithoutTraffic) {
  dig.SetOpcInitiate(1);
  dig.SetTriggerSource(3);
  dig.SetRefOscSource(4);
  dig.calls.clear();
  dlg->m_settings.ShowAllCached();
  // Cached reads are recorded too, so the list is not empty; the 0 as last argument is what marks
  // them as answered without the instrument. The order is toggles first, then lists, as
  // registered.
  EXPECT_EQ(dig.calls,
            (Calls{"GetOpcInitiate(0)", "GetEclOutputState(0,0)", "GetTriggerSource(0)", "GetRefOscSource(0)"}))
      << "refresh asked the instrument";
  EXPECT_EQ(Button()->ShownState(), 1);
  EXPECT_EQ(List(kList)->currentIndex(), 3);
  EXPECT_EQ(List(kCachedList)->currentIndex(), 4);
}

TEST_F(SettingControls, DoubleClickClicksTheToggleUnderThePoint) {
  dig.SetOpcInitiate(0);
  Button()->SetState(0);
  dig.calls.clear();
  // The point lies on the title in the dialog's top left corner, away from both toggles.
  EXPECT_FALSE(dlg->m_settings.OnDoubleClick(QPoint(1, 1))) << "a point off every toggle clicked one";
  EXPECT_TRUE(dig.calls.empty());
  // The button's geometry is in its parent's coordinates, the ones OnDoubleClick expects.
  EXPECT_TRUE(dlg->m_settings.OnDoubleClick(Button()->geometry().center()));
  EXPECT_EQ(dig.Count("SetOpcInitiate"), 1);
}

}  // namespace
