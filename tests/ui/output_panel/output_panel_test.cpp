// The Output panel on real widgets (offscreen), beside a real fixed panel: the
// non-live digitizer for the main paths, a scripted digitizer that records
// every call, answers read-backs with its own "instrument" settings and fails
// the operations a test names for the failure paths.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/sfp_app.h"
#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "instrument/encodings.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/the_digitizer.h"
#include "panels/fixed_panel_dlg.h"
#include "panels/framework/panel_host.h"
#include "panels/panel_objects.h"
#include "panels/outp_panel_dlg.h"
#include "platform/recording_desktop.h"
#include "resources/templates/120_output_panel.h"
#include "support/screen_desktop.h"
#include "support/panel_controls.h"
#include "support/panel_test_host.h"
#include "support/scripted_digitizer.h"

namespace {

constexpr int32_t kIoError = static_cast<int32_t>(0xBFFF003Eu);

using Calls = std::vector<std::string>;

// The scripted digitizer whose instrument may hold other settings than the
// cache: a read-back (query flag 1) stores the instrument's setting in the
// cache. Each Set also notes whether the data on display were still valid.
class CScriptedOutputs : public CPanelDigitizer {
 public:
  static constexpr int16_t kAsCached = -1;
  struct Instrument {
    int16_t eclFeed[2] = {kAsCached, kAsCached};
    int16_t extFeed = kAsCached;
    int16_t ttlFeed = kAsCached;
    int16_t eclState[2] = {kAsCached, kAsCached};
    int16_t extState = kAsCached;
    int16_t ttlState[8] = {kAsCached, kAsCached, kAsCached, kAsCached, kAsCached, kAsCached, kAsCached, kAsCached};
  } instrument;
  std::vector<int> validAtSet;  // Channel1DataValid at each Set

  int16_t GetEclFeed(int16_t l, int16_t q) override {
    return Answer(CScriptedDigitizer::GetEclFeed(l, q), q, instrument.eclFeed[l], EclFeed[l]);
  }
  int16_t GetExtFeed(int16_t q) override {
    return Answer(CScriptedDigitizer::GetExtFeed(q), q, instrument.extFeed, ExtFeed);
  }
  int16_t GetTtlFeed(int16_t q) override {
    return Answer(CScriptedDigitizer::GetTtlFeed(q), q, instrument.ttlFeed, TtlFeed);
  }
  int16_t GetEclOutputState(int16_t l, int16_t q) override {
    return Answer(CScriptedDigitizer::GetEclOutputState(l, q), q, instrument.eclState[l], EclOutputState[l]);
  }
  int16_t GetExtOutputState(int16_t q) override {
    return Answer(CScriptedDigitizer::GetExtOutputState(q), q, instrument.extState, ExtOutputState);
  }
  int16_t GetTtlOutputState(int16_t l, int16_t q) override {
    return Answer(CScriptedDigitizer::GetTtlOutputState(l, q), q, instrument.ttlState[l], TtlOutputState[l]);
  }
  void SetEclFeed(int16_t l, int16_t v) override { Noted([&] { CScriptedDigitizer::SetEclFeed(l, v); }); }
  void SetExtFeed(int16_t v) override { Noted([&] { CScriptedDigitizer::SetExtFeed(v); }); }
  void SetTtlFeed(int16_t v) override { Noted([&] { CScriptedDigitizer::SetTtlFeed(v); }); }
  void SetEclOutputState(int16_t l, int16_t v) override {
    Noted([&] { CScriptedDigitizer::SetEclOutputState(l, v); });
  }
  void SetExtOutputState(int16_t v) override { Noted([&] { CScriptedDigitizer::SetExtOutputState(v); }); }
  void SetTtlOutputState(int16_t l, int16_t v) override {
    Noted([&] { CScriptedDigitizer::SetTtlOutputState(l, v); });
  }

 private:
  static int16_t Answer(int16_t cached, int16_t query, int16_t held, int16_t& cache) {
    if (query == 0 || held == kAsCached) return cached;
    cache = held;
    return held;
  }
  void Noted(const std::function<void()>& set) {
    validAtSet.push_back(Channel1DataValid);
    set();
  }
};

// One control of the panel: its ID, the cache entry it shows and the start of
// the command its click sends.
struct Control {
  const char* name;
  int id;
  std::function<int16_t&(CDigitizer&)> cache;
  std::string set;
};

const std::vector<Control>& FeedLists() {
  static const std::vector<Control> lists = {
      {"ECLT0 feed", IDC_OUTP_ECL0_FEED, [](CDigitizer& d) -> int16_t& { return d.EclFeed[0]; }, ""},
      {"ECLT1 feed", IDC_OUTP_ECL1_FEED, [](CDigitizer& d) -> int16_t& { return d.EclFeed[1]; }, ""},
      {"external feed", IDC_OUTP_EXT_FEED, [](CDigitizer& d) -> int16_t& { return d.ExtFeed; }, ""},
      {"TTL feed", IDC_OUTP_TTL_FEED, [](CDigitizer& d) -> int16_t& { return d.TtlFeed; }, ""},
  };
  return lists;
}

const std::vector<Control>& StateButtons() {
  static const std::vector<Control> buttons = [] {
    std::vector<Control> b = {
        {"ECLT0", IDC_OUTP_ECL0_STATE, [](CDigitizer& d) -> int16_t& { return d.EclOutputState[0]; },
         "SetEclOutputState(0,"},
        {"ECLT1", IDC_OUTP_ECL1_STATE, [](CDigitizer& d) -> int16_t& { return d.EclOutputState[1]; },
         "SetEclOutputState(1,"},
        {"external", IDC_OUTP_EXT_STATE, [](CDigitizer& d) -> int16_t& { return d.ExtOutputState; },
         "SetExtOutputState("},
    };
    static const char* const names[8] = {"TTLT0", "TTLT1", "TTLT2", "TTLT3", "TTLT4", "TTLT5", "TTLT6", "TTLT7"};
    for (int line = 0; line < 8; ++line)
      b.push_back({names[line], IDC_OUTP_TTL0_STATE + line,
                   [line](CDigitizer& d) -> int16_t& { return d.TtlOutputState[line]; },
                   "SetTtlOutputState(" + std::to_string(line) + ","});
    return b;
  }();
  return buttons;
}

class OutputPanelTest : public ::testing::Test, public CPanelControls<COutpPanelDlg> {
 public:
  void SetUp() override {
    fixed = host.OpenFixedPanel();
    outp = host.Adopt(new COutpObj());
    ASSERT_TRUE(host.ShowActive());
  }
  void TearDown() override { delete dialog; }

  COutpPanelDlg* Open() { return OpenFrom(*outp); }
  // With the scripted digitizer: opens the panel and forgets what the opening did.
  COutpPanelDlg* OpenScripted() {
    scoped.emplace(&scripted);
    Open();
    scripted.calls.clear();
    desktop.boxes.clear();
    desktop.events.clear();
    return dialog;
  }

  CSfpButton* Button(int id) { return dialog->GetItem<CSfpButton>(id); }
  void Click(int id) { QTest::mouseClick(Button(id), Qt::LeftButton); }
  // The operator's choice of an item (CBN_SELCHANGE).
  void Choose(int id, int index) {
    QComboBox* list = List(id);
    list->setCurrentIndex(index);
    emit list->activated(index);
  }
  // A press on a closed list opens it (CBN_DROPDOWN); the list is closed again.
  void OpenList(int id) {
    QComboBox* list = List(id);
    QTest::mousePress(list, Qt::LeftButton);
    list->hidePopup();
    QTest::mouseRelease(list, Qt::LeftButton);
  }
  // Data on display, so that a test can see them go stale.
  void ShowData(CDigitizer& d) {
    d.Channel1DataValid = 1;
    d.Channel2DataValid = 1;
    d.PendingChannels = 3;
  }
  bool DataStale(CDigitizer& d) {
    return d.Channel1DataValid == 0 && d.Channel2DataValid == 0 && d.PendingChannels == 0;
  }
  Calls Traffic() const { return InstrumentTraffic(scripted.calls); }

  CSfpApp app{""};
  CTestHost host;
  CScreenDesktop desktop;
  CNonLiveDigitizer nonlive;
  CScriptedOutputs scripted;
  CScopedTheDigitizer useNonLive{&nonlive};
  std::optional<CScopedTheDigitizer> scoped;
  CFxdObj* fixed = nullptr;  // owned by the host
  COutpObj* outp = nullptr;  // owned by the host
};

// ---- look --------------------------------------------------------------------

TEST_F(OutputPanelTest, OpensWithItsTitleFramesAndButtons) {
  Open();
  EXPECT_EQ(dialog->GetItem<CReadout>(IDC_OUTP_TITLE)->Text(), "Output Trigger Panel");
  for (const Control& b : StateButtons()) {
    ASSERT_NE(Button(b.id), nullptr) << b.name;
    EXPECT_EQ(Button(b.id)->ShownState(), 0) << b.name;
  }
  const QImage picture = dialog->grab().toImage();
  const auto at = [&](int id, QPoint offset) { return picture.pixelColor(dialog->ItemRect(id).topLeft() + offset); };
  EXPECT_EQ(picture.pixelColor(1, 1), QColor(64, 64, 64));                   // dark grey background
  EXPECT_EQ(at(IDC_OUTP_TITLE, {4, 3}), QColor(0, 128, 128));                // teal title
  EXPECT_EQ(at(IDC_OUTP_TITLE, {0, 6}), QColor(128, 128, 128));              // sunken: shadow left
  EXPECT_EQ(at(IDC_OUTP_FRAME, {0, 100}), QColor(255, 255, 255));            // raised: highlight left
  EXPECT_EQ(at(IDC_OUTP_TTL_GROUP, {0, 100}), QColor(128, 128, 128));        // sunken group
  EXPECT_EQ(at(IDC_OUTP_TTL_GROUP, {3, 100}), QColor(192, 192, 192));        // light grey inside
}

TEST_F(OutputPanelTest, ListItemPositionsAreTheDigitizersFeedCodes) {
  // A list whose items drift from the encoding would send the wrong feed.
  struct Case {
    int id;
    const CEncoding& encoding;
  } cases[] = {
      {IDC_OUTP_ECL0_FEED, kEclFeeds},
      {IDC_OUTP_ECL1_FEED, kEclFeeds},
      {IDC_OUTP_EXT_FEED, kExtFeeds},
      {IDC_OUTP_TTL_FEED, kTtlFeeds},
  };
  Open();
  for (const Case& c : cases) {
    QComboBox* list = List(c.id);
    ASSERT_EQ(list->count(), c.encoding.count) << c.id;
    for (int16_t i = 0; i < c.encoding.count; ++i)
      EXPECT_EQ(list->itemText(i).toStdString(), c.encoding.Item(i)) << c.id << " item " << i;
  }
}

// ---- refresh -----------------------------------------------------------------

TEST_F(OutputPanelTest, OpeningAndRefreshShowEveryControlFromTheCache) {
  // Opening shows the cache at creation.
  Open();
  EXPECT_EQ(List(IDC_OUTP_ECL0_FEED)->currentText(), "Trigger");
  EXPECT_EQ(List(IDC_OUTP_ECL1_FEED)->currentText(), "External 1");
  EXPECT_EQ(List(IDC_OUTP_EXT_FEED)->currentText(), "Trigger");
  EXPECT_EQ(List(IDC_OUTP_TTL_FEED)->currentText(), "Arm");
  // Every control wrong by the operator's hand, the cache changed behind the
  // panel: Refresh brings each control to its own cache entry (a swapped
  // line or control would show a neighbour's value).
  int16_t value = 0;
  for (const Control& l : FeedLists()) {
    List(l.id)->setCurrentIndex(-1);
    l.cache(nonlive) = static_cast<int16_t>(value++ % 2);
  }
  for (size_t i = 0; i < StateButtons().size(); ++i) {
    const Control& b = StateButtons()[i];
    Button(b.id)->SetState(static_cast<int>(i % 2));
    b.cache(nonlive) = static_cast<int16_t>((i + 1) % 2);
  }
  outp->RefreshDialog();
  value = 0;
  for (const Control& l : FeedLists()) EXPECT_EQ(List(l.id)->currentIndex(), value++ % 2) << l.name;
  for (size_t i = 0; i < StateButtons().size(); ++i)
    EXPECT_EQ(Button(StateButtons()[i].id)->ShownState(), static_cast<int>((i + 1) % 2)) << StateButtons()[i].name;
  // A cached code that no item holds shows no item rather than reading past the list.
  for (int16_t bad : {int16_t{5}, int16_t{-1}, int16_t{32767}}) {
    nonlive.ExtFeed = bad;
    nonlive.TtlFeed = bad;
    dialog->Refresh();
    EXPECT_EQ(List(IDC_OUTP_EXT_FEED)->currentIndex(), -1) << bad;
    EXPECT_EQ(List(IDC_OUTP_TTL_FEED)->currentIndex(), -1) << bad;
  }
  // Refresh asks the instrument nothing.
  Close();
  OpenScripted();
  dialog->Refresh();
  EXPECT_EQ(Traffic(), Calls{});
}

// ---- sending (non-live) ------------------------------------------------------

TEST_F(OutputPanelTest, ChosenFeedIsSentAndKeptAndTheDataGoStale) {
  // Each row: list, item chosen, feed code the cache then holds.
  struct Case {
    int id;
    int index;
    std::function<int16_t(CDigitizer&)> cached;
  } cases[] = {
      {IDC_OUTP_ECL0_FEED, 1, [](CDigitizer& d) { return d.EclFeed[0]; }},
      {IDC_OUTP_ECL1_FEED, 2, [](CDigitizer& d) { return d.EclFeed[1]; }},
      {IDC_OUTP_EXT_FEED, 3, [](CDigitizer& d) { return d.ExtFeed; }},  // "Sweep Del" is code 3
      {IDC_OUTP_EXT_FEED, 0, [](CDigitizer& d) { return d.ExtFeed; }},
      {IDC_OUTP_TTL_FEED, 1, [](CDigitizer& d) { return d.TtlFeed; }},  // "Ready" is code 1
  };
  Open();
  for (const Case& c : cases) {
    ShowData(nonlive);
    Choose(c.id, c.index);
    EXPECT_EQ(c.cached(nonlive), c.index) << c.id;
    EXPECT_EQ(List(c.id)->currentIndex(), c.index) << c.id;
    EXPECT_TRUE(DataStale(nonlive)) << c.id;
  }
  // The other line's feed is untouched by a change of one.
  EXPECT_EQ(nonlive.EclFeed[0], 1);
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(desktop.waitDepth, 0);
}

TEST_F(OutputPanelTest, ClickSwitchesItsOwnOutputOnAndOff) {
  Open();
  for (const Control& b : StateButtons()) {
    for (int16_t expected : {1, 0}) {
      ShowData(nonlive);
      Click(b.id);
      EXPECT_EQ(b.cache(nonlive), expected) << b.name;
      EXPECT_EQ(Button(b.id)->ShownState(), expected) << b.name;
      EXPECT_TRUE(DataStale(nonlive)) << b.name;
    }
  }
  // Only the clicked output moved: one click on TTLT5 leaves every other off.
  Click(IDC_OUTP_TTL0_STATE + 5);
  for (const Control& b : StateButtons()) EXPECT_EQ(b.cache(nonlive), b.id == IDC_OUTP_TTL0_STATE + 5 ? 1 : 0) << b.name;
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(desktop.waitDepth, 0);
}

TEST_F(OutputPanelTest, WhatIsSentAndWhenTheDataGoStale) {
  // Each row: the action, what goes to the instrument, Channel1DataValid at
  // the set (a button marks the data stale before it sends, a list after).
  struct Case {
    const char* what;
    std::function<void(OutputPanelTest&)> act;
    Calls traffic;
    int validAtSet;
  } cases[] = {
      {"button beside State 5", [](OutputPanelTest& t) { t.Click(IDC_OUTP_TTL0_STATE + 5); },
       {"SetTtlOutputState(5,1)"}, 0},
      {"ECLT1 button", [](OutputPanelTest& t) { t.Click(IDC_OUTP_ECL1_STATE); }, {"SetEclOutputState(1,1)"}, 0},
      {"external button", [](OutputPanelTest& t) { t.Click(IDC_OUTP_EXT_STATE); }, {"SetExtOutputState(1)"}, 0},
      {"ECLT1 feed", [](OutputPanelTest& t) { t.Choose(IDC_OUTP_ECL1_FEED, 1); }, {"SetEclFeed(1,1)"}, 1},
      {"Sweep Del", [](OutputPanelTest& t) { t.Choose(IDC_OUTP_EXT_FEED, 3); }, {"SetExtFeed(3)"}, 1},
      {"Ready", [](OutputPanelTest& t) { t.Choose(IDC_OUTP_TTL_FEED, 1); }, {"SetTtlFeed(1)"}, 1},
      {"opening a list without Alt", [](OutputPanelTest& t) { t.OpenList(IDC_OUTP_EXT_FEED); }, {}, -1},
  };
  for (const Case& c : cases) {
    OpenScripted();
    scripted.validAtSet.clear();
    ShowData(scripted);
    c.act(*this);
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    if (c.validAtSet >= 0) {
      EXPECT_EQ(scripted.validAtSet, std::vector<int>{c.validAtSet}) << c.what;
      EXPECT_TRUE(DataStale(scripted)) << c.what;
    }
    EXPECT_TRUE(desktop.boxes.empty()) << c.what;
    Close();
  }
}

// ---- Alt read-back -----------------------------------------------------------

TEST_F(OutputPanelTest, WithAltEveryControlOnlyReadsItsSettingBack) {
  // The instrument holds settings other than the cache; with Alt held each
  // action shows the instrument's one, sends nothing and leaves the data.
  struct Case {
    const char* what;
    std::function<void(OutputPanelTest&)> act;
    Calls traffic;
    std::function<bool(OutputPanelTest&)> shown;
    bool titleFocused;
  } cases[] = {
      {"choosing an ECLT1 feed", [](OutputPanelTest& t) { t.Choose(IDC_OUTP_ECL1_FEED, 0); }, {"GetEclFeed(1,1)"},
       [](OutputPanelTest& t) { return t.List(IDC_OUTP_ECL1_FEED)->currentText() == "ROscillator"; }, true},
      {"choosing an external feed", [](OutputPanelTest& t) { t.Choose(IDC_OUTP_EXT_FEED, 4); }, {"GetExtFeed(1)"},
       [](OutputPanelTest& t) { return t.List(IDC_OUTP_EXT_FEED)->currentText() == "Sweep Del"; }, true},
      {"opening the TTL feed list", [](OutputPanelTest& t) { t.OpenList(IDC_OUTP_TTL_FEED); }, {"GetTtlFeed(1)"},
       [](OutputPanelTest& t) { return t.List(IDC_OUTP_TTL_FEED)->currentText() == "Ready"; }, false},
      {"opening the ECLT0 feed list", [](OutputPanelTest& t) { t.OpenList(IDC_OUTP_ECL0_FEED); },
       {"GetEclFeed(0,1)"},
       [](OutputPanelTest& t) { return t.List(IDC_OUTP_ECL0_FEED)->currentText() == "External 1"; }, false},
      {"clicking ECLT0", [](OutputPanelTest& t) { t.Click(IDC_OUTP_ECL0_STATE); }, {"GetEclOutputState(0,1)"},
       [](OutputPanelTest& t) { return t.Button(IDC_OUTP_ECL0_STATE)->ShownState() == 1; }, false},
      {"clicking external", [](OutputPanelTest& t) { t.Click(IDC_OUTP_EXT_STATE); }, {"GetExtOutputState(1)"},
       [](OutputPanelTest& t) { return t.Button(IDC_OUTP_EXT_STATE)->ShownState() == 1; }, false},
      {"clicking TTLT6", [](OutputPanelTest& t) { t.Click(IDC_OUTP_TTL0_STATE + 6); }, {"GetTtlOutputState(6,1)"},
       [](OutputPanelTest& t) { return t.Button(IDC_OUTP_TTL0_STATE + 6)->ShownState() == 1; }, false},
  };
  for (const Case& c : cases) {
    scripted.InitCache();
    scripted.instrument = {};
    scripted.instrument.eclFeed[0] = 0;
    scripted.instrument.eclFeed[1] = 1;
    scripted.instrument.extFeed = 3;
    scripted.instrument.ttlFeed = 1;
    scripted.instrument.eclState[0] = 1;
    scripted.instrument.extState = 1;
    scripted.instrument.ttlState[6] = 1;
    OpenScripted();
    ShowData(scripted);
    desktop.keys.insert(VK_MENU);
    c.act(*this);
    desktop.keys.clear();
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_TRUE(c.shown(*this)) << c.what;
    EXPECT_EQ(scripted.Channel1DataValid, 1) << c.what << ": nothing changed, the data stay valid";
    if (c.titleFocused) {
      EXPECT_EQ(dialog->FocusedId(), IDC_OUTP_TITLE) << c.what;
    }
    EXPECT_TRUE(desktop.boxes.empty()) << c.what;
    EXPECT_EQ(desktop.waitDepth, 0) << c.what;
    Close();
  }
}

// ---- failures ----------------------------------------------------------------

TEST_F(OutputPanelTest, RefusedChangeIsReportedOnceAndSnapsBackUnlessTimedOut) {
  // Each row: the action, the operation that fails and its status, traffic,
  // message boxes, and what the control shows after. The instrument kept
  // its own setting (ECL feed 1 "ROscillator", every output off).
  struct Case {
    const char* what;
    std::function<void(OutputPanelTest&)> act;
    const char* failing;
    int32_t status;
    const char* alsoFailing;  // the read-back, or null
    Calls traffic;
    size_t boxes;
    std::function<bool(OutputPanelTest&)> shown;
  } cases[] = {
      {"refused ECLT1 feed", [](OutputPanelTest& t) { t.Choose(IDC_OUTP_ECL1_FEED, 2); }, "SetEclFeed", kIoError, nullptr,
       {"SetEclFeed(1,2)", "GetEclFeed(1,1)"}, 1,
       [](OutputPanelTest& t) { return t.List(IDC_OUTP_ECL1_FEED)->currentText() == "ROscillator"; }},
      {"timed-out ECLT1 feed", [](OutputPanelTest& t) { t.Choose(IDC_OUTP_ECL1_FEED, 2); }, "SetEclFeed",
       kStatusTimeout, nullptr, {"SetEclFeed(1,2)"}, 1,
       [](OutputPanelTest& t) { return t.List(IDC_OUTP_ECL1_FEED)->currentText() == "Trigger"; }},
      {"refused external feed", [](OutputPanelTest& t) { t.Choose(IDC_OUTP_EXT_FEED, 1); }, "SetExtFeed", kIoError, nullptr,
       {"SetExtFeed(1)", "GetExtFeed(1)"}, 1,
       [](OutputPanelTest& t) { return t.List(IDC_OUTP_EXT_FEED)->currentText() == "Trigger"; }},
      {"refused TTL feed, read-back fails too", [](OutputPanelTest& t) { t.Choose(IDC_OUTP_TTL_FEED, 1); },
       "SetTtlFeed", kIoError, "GetTtlFeed", {"SetTtlFeed(1)", "GetTtlFeed(1)"}, 2, nullptr},
      {"refused TTLT3", [](OutputPanelTest& t) { t.Click(IDC_OUTP_TTL0_STATE + 3); }, "SetTtlOutputState",
       kIoError, nullptr, {"SetTtlOutputState(3,1)", "GetTtlOutputState(3,1)"}, 1,
       [](OutputPanelTest& t) { return t.Button(IDC_OUTP_TTL0_STATE + 3)->ShownState() == 0; }},
      {"timed-out TTLT3", [](OutputPanelTest& t) { t.Click(IDC_OUTP_TTL0_STATE + 3); }, "SetTtlOutputState",
       kStatusTimeout, nullptr, {"SetTtlOutputState(3,1)"}, 1,
       [](OutputPanelTest& t) { return t.Button(IDC_OUTP_TTL0_STATE + 3)->ShownState() == 1; }},
      {"refused ECLT0", [](OutputPanelTest& t) { t.Click(IDC_OUTP_ECL0_STATE); }, "SetEclOutputState", kIoError, nullptr,
       {"SetEclOutputState(0,1)", "GetEclOutputState(0,1)"}, 1,
       [](OutputPanelTest& t) { return t.Button(IDC_OUTP_ECL0_STATE)->ShownState() == 0; }},
      {"refused external, read-back fails too", [](OutputPanelTest& t) { t.Click(IDC_OUTP_EXT_STATE); },
       "SetExtOutputState", kIoError, "GetExtOutputState", {"SetExtOutputState(1)", "GetExtOutputState(1)"}, 2, nullptr},
      {"Alt read-back fails", [](OutputPanelTest& t) {
         t.desktop.keys.insert(VK_MENU);
         t.Click(IDC_OUTP_ECL1_STATE);
         t.desktop.keys.clear();
       },
       "GetEclOutputState", kIoError, nullptr, {"GetEclOutputState(1,1)"}, 1,
       [](OutputPanelTest& t) { return t.Button(IDC_OUTP_ECL1_STATE)->ShownState() == 0; }},
  };
  for (const Case& c : cases) {
    scripted.InitCache();
    scripted.instrument = {};
    scripted.instrument.eclFeed[1] = 1;
    scripted.failures.clear();
    OpenScripted();
    scripted.Fail(c.failing, c.status);
    if (c.alsoFailing) scripted.Fail(c.alsoFailing, kIoError);
    c.act(*this);
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_EQ(desktop.boxes.size(), c.boxes) << c.what;
    if (c.shown) {
      EXPECT_TRUE(c.shown(*this)) << c.what;
    }
    EXPECT_EQ(desktop.waitDepth, 0) << c.what;
    Close();
  }
}

TEST_F(OutputPanelTest, DataGoStaleEvenWhenTheChangeFails) {
  // Each row: the action and the set that fails (refused or timed out).
  struct Case {
    std::function<void(OutputPanelTest&)> act;
    const char* failing;
    int32_t status;
  } cases[] = {
      {[](OutputPanelTest& t) { t.Choose(IDC_OUTP_EXT_FEED, 0); }, "SetExtFeed", kIoError},
      {[](OutputPanelTest& t) { t.Choose(IDC_OUTP_EXT_FEED, 0); }, "SetExtFeed", kStatusTimeout},
      {[](OutputPanelTest& t) { t.Click(IDC_OUTP_EXT_STATE); }, "SetExtOutputState", kIoError},
      {[](OutputPanelTest& t) { t.Click(IDC_OUTP_EXT_STATE); }, "SetExtOutputState", kStatusTimeout},
  };
  for (const Case& c : cases) {
    scripted.failures.clear();
    OpenScripted();
    scripted.Fail(c.failing, c.status);
    ShowData(scripted);
    c.act(*this);
    EXPECT_TRUE(DataStale(scripted)) << c.failing << " " << c.status;
    Close();
  }
}

// ---- double click, keys ------------------------------------------------------

TEST_F(OutputPanelTest, DoubleClickTogglesTheButtonTwice) {
  OpenScripted();
  CSfpButton* button = Button(IDC_OUTP_TTL0_STATE + 2);
  const QPointF at(button->rect().center());
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at.toPoint());
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(button, &dbl);
  QCoreApplication::processEvents();  // the button posts the double click to the dialog
  EXPECT_EQ(Traffic(), (Calls{"SetTtlOutputState(2,1)", "SetTtlOutputState(2,0)"}));
  EXPECT_EQ(button->ShownState(), 0);
  // Each button's rectangle reaches its own output, and only that one.
  for (const Control& b : StateButtons()) {
    scripted.calls.clear();
    dialog->ForwardDoubleClick(MK_LBUTTON, dialog->ItemRect(b.id).center());
    const Calls traffic = Traffic();
    ASSERT_EQ(traffic.size(), 1u) << b.name;
    EXPECT_EQ(traffic[0].rfind(b.set, 0), 0u) << b.name << ": " << traffic[0];
  }
  // Off the buttons a double click does nothing.
  scripted.calls.clear();
  dialog->ForwardDoubleClick(MK_LBUTTON, QPoint(2, 2));
  dialog->ForwardDoubleClick(MK_LBUTTON, dialog->ItemRect(IDC_OUTP_TTL_GROUP).topLeft() + QPoint(3, 3));
  EXPECT_EQ(Traffic(), Calls{});
}

TEST_F(OutputPanelTest, EnterIsIgnoredAndEscapeHidesThePanel) {
  Open();
  QTest::keyClick(dialog, Qt::Key_Return);
  EXPECT_TRUE(dialog->isVisible());
  QTest::keyClick(dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(outp->GetDialog(), dialog);  // still the panel's dialog until a Panels command
}

}  // namespace
