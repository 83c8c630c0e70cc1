// The Virtual instrument panel on real widgets (offscreen) beside the real
// fixed panel: the main paths on the non-live digitizer, failures and
// refusals on a scripted digitizer whose instrument may hold other settings
// than the cache.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <map>
#include <optional>

#include "app/sfp_app.h"
#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "instrument/encodings.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/the_digitizer.h"
#include "panels/fixed_panel_dlg.h"
#include "panels/framework/panel_host.h"
#include "panels/panel_objects.h"
#include "panels/vins_panel_dlg.h"
#include "platform/recording_desktop.h"
#include "resources/templates/122_vinstrument_panel.h"
#include "support/screen_desktop.h"
#include "support/panel_controls.h"
#include "support/panel_test_host.h"
#include "support/scripted_digitizer.h"
#include "support/ui_test_main.h"

namespace {

// Disabled controls greyed, as the system shows them.
const UiTestLookChoice kLook(UiTestLook::PanelsGreyDisabled);

constexpr int32_t kIoError = static_cast<int32_t>(0xBFFF003Eu);
constexpr const char* kIoErrorBox = "API failure: bfff003e.";

// The scripted digitizer with an instrument behind it: a query of a setting
// named in `instrument` answers that value and stores it in the cache, as the
// driver-backed digitizer does. The local-bus test changes the cache before
// it sends, so a failed test has changed it too.
class CVinsDigitizer : public CPanelDigitizer {
 public:
  int16_t GetVmeMode(int16_t q) override { return Answer("VmeMode", CScriptedDigitizer::GetVmeMode(q), q, VmeMode); }
  int16_t GetVmeFeed(int16_t q) override { return Answer("VmeFeed", CScriptedDigitizer::GetVmeFeed(q), q, VmeFeed); }
  int16_t GetLbusMode(int16_t q) override {
    return Answer("LbusMode", CScriptedDigitizer::GetLbusMode(q), q, LbusMode);
  }
  int16_t GetLbusFeed(int16_t q) override {
    return Answer("LbusFeed", CScriptedDigitizer::GetLbusFeed(q), q, LbusFeed);
  }
  void TestLocalBusTransfer() override {
    ApplyLocalBusTestSideEffects();
    CScriptedDigitizer::TestLocalBusTransfer();
  }

  std::map<std::string, int16_t> instrument;

 private:
  int16_t Answer(const std::string& name, int16_t cached, int16_t query, int16_t& entry) {
    auto it = instrument.find(name);
    if (query == 0 || it == instrument.end()) return cached;
    return entry = it->second;
  }
};

using Calls = std::vector<std::string>;

class VinsPanelTest : public ::testing::Test, public CPanelControls<CVinsPanelDlg> {
 public:
  void SetUp() override {
    host.OpenFixedPanel();
    ASSERT_TRUE(host.ShowActive());
  }
  void TearDown() override { delete dialog; }

  // The panel on the non-live digitizer (the default) or the scripted one.
  void UseScripted() { scoped.emplace(&scripted); }
  CDigitizer& Current() { return *TheDigitizer(); }

  CVinsPanelDlg* Open() {
    delete dialog;
    vins.OpenDialog();
    dialog = qobject_cast<CVinsPanelDlg*>(vins.GetDialog());
    scripted.calls.clear();
    desktop.events.clear();
    desktop.boxes.clear();
    return dialog;
  }

  CSfpButton* VmeMode() { return dialog->GetItem<CSfpButton>(IDC_VINS_VME_MODE); }
  bool Enabled(int id) { return dialog->GetDlgItem(id)->isEnabled(); }
  // The operator's choice of an item.
  void Choose(int id, int index) {
    List(id)->setCurrentIndex(index);
    emit List(id)->activated(index);
  }
  // The operator opens a list with the mouse.
  void OpenList(int id) {
    QComboBox* box = List(id);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &press);
    box->hidePopup();
  }
  void Click(int id) { QTest::mouseClick(dialog->GetDlgItem(id), Qt::LeftButton); }
  void HoldAlt() { desktop.keys.insert(VK_MENU); }
  // Data on display, so that the fixed panel's invalidation shows.
  void ShowData() {
    Current().Channel1DataValid = 1;
    Current().PendingChannels = 3;
  }
  bool DataInvalidated() { return Current().Channel1DataValid == 0 && Current().PendingChannels == 0; }

  // Calls that reached the instrument: sets, queries, operations.
  std::vector<std::string> Traffic() const {
    std::vector<std::string> traffic;
    for (const std::string& c : scripted.calls) {
      const bool query = c.rfind("Get", 0) == 0 || c.rfind("IsModelB", 0) == 0;
      if (!query || c.find(",1)") != std::string::npos || c.find("(1)") != std::string::npos) traffic.push_back(c);
    }
    return traffic;
  }

  CSfpApp app{""};
  CTestHost host;
  CScreenDesktop desktop;
  CNonLiveDigitizer nonlive;
  CVinsDigitizer scripted;
  std::optional<CScopedTheDigitizer> scoped{std::in_place, &nonlive};
  CVinsObj vins;
};

// The controls' state in one line, for tables: list selections, VME mode
// button and which buttons and lists are enabled.
struct Shown {
  int vmeFeed, lbusMode, lbusFeed, vmeMode;
  bool vmeTransfer, lbusTransfer, lbusReset, lbusTest, lbusLists;
  bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Shown& s) {
  return os << "feeds " << s.vmeFeed << "/" << s.lbusFeed << " lbus mode " << s.lbusMode << " vme mode " << s.vmeMode
            << " enabled vme " << s.vmeTransfer << " lbus " << s.lbusTransfer << s.lbusReset << s.lbusTest
            << s.lbusLists;
}

Shown ShownBy(VinsPanelTest& t) {
  return {t.List(IDC_VINS_VME_FEED)->currentIndex(),
          t.List(IDC_VINS_LBUS_MODE)->currentIndex(),
          t.List(IDC_VINS_LBUS_FEED)->currentIndex(),
          t.VmeMode()->ShownState(),
          t.Enabled(IDC_VINS_VME_TRANSFER),
          t.Enabled(IDC_VINS_LBUS_TRANSFER),
          t.Enabled(IDC_VINS_LBUS_RESET),
          t.Enabled(IDC_VINS_LBUS_TEST),
          t.Enabled(IDC_VINS_LBUS_MODE) && t.Enabled(IDC_VINS_LBUS_FEED)};
}

std::vector<std::string> Items(QComboBox* box) {
  std::vector<std::string> items;
  for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
  return items;
}

std::vector<std::string> Items(const CEncoding& encoding) {
  std::vector<std::string> items;
  for (int16_t i = 0; i < encoding.count; ++i) items.push_back(encoding.Item(i));
  return items;
}

// ---- layout ------------------------------------------------------------------

TEST_F(VinsPanelTest, ListItemsAreTheDigitizersIndicesInOrder) {
  Open();
  // A list out of step with its encoding sends another setting than the one chosen.
  EXPECT_EQ(Items(List(IDC_VINS_VME_FEED)), Items(kVmeFeeds));
  EXPECT_EQ(Items(List(IDC_VINS_LBUS_MODE)), Items(kLbusModes));
  EXPECT_EQ(Items(List(IDC_VINS_LBUS_FEED)), Items(kLbusFeeds));
  EXPECT_EQ(dialog->GetItem<CReadout>(IDC_VINS_TITLE)->Text(), "Virtual Instrument Panel");
}

TEST_F(VinsPanelTest, BackgroundTitleAndFramesHaveTheirColours) {
  Open();
  const QImage image = dialog->grab().toImage();
  auto in = [&](int id, QPoint offset) { return image.pixelColor(dialog->ItemRect(id).topLeft() + offset); };
  // Each row: pixel, its colour.
  const std::vector<std::pair<QColor, QColor>> cases = {
      {image.pixelColor(1, 1), QColor(64, 64, 64)},                                       // background, dark grey
      {image.pixelColor(dialog->width() - 2, dialog->height() - 2), QColor(64, 64, 64)},
      {in(IDC_VINS_TITLE, {3, 3}), QColor(0, 128, 128)},                                   // title, teal
      {in(IDC_VINS_TITLE, {0, 8}), QColor(128, 128, 128)},                                 // sunken: shadow left
      {in(IDC_VINS_FRAME, {0, 100}), QColor(255, 255, 255)},                               // raised: highlight left
      {in(IDC_VINS_FRAME, {3, 100}), QColor(192, 192, 192)},
      {in(IDC_VINS_VME_BOX, {0, 30}), QColor(128, 128, 128)},                              // group boxes sunken
      {in(IDC_VINS_LBUS_BOX, {0, 30}), QColor(128, 128, 128)},
      {in(IDC_VINS_LBUS_BOX, {3, 60}), QColor(192, 192, 192)},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].first, cases[i].second) << "row " << i;
}

// ---- RefreshVins -----------------------------------------------------------

TEST_F(VinsPanelTest, RefreshShowsTheCacheAndTheEnablingRules) {
  // Each row: cache (VME mode, VME feed, local bus mode, feed, model B), what shows.
  struct Case {
    const char* what;
    int16_t vmeMode, vmeFeed, lbusMode, lbusFeed, modelB;
    Shown shown;
  } cases[] = {
      {"at creation", 0, 3, 0, 2, 1, {3, 0, 2, 0, false, false, true, true, true}},
      {"VME generating", 1, 7, 0, 2, 1, {7, 0, 2, 1, true, false, true, true, true}},
      {"generate from memory", 0, 0, 2, 2, 1, {0, 2, 2, 0, false, true, true, true, true}},
      {"append from channel 1", 0, 0, 1, 0, 1, {0, 1, 0, 0, false, true, true, true, true}},
      {"insert", 0, 0, 3, 1, 1, {0, 3, 1, 0, false, true, true, true, true}},
      {"pipeline", 0, 0, 4, 2, 1, {0, 4, 2, 0, false, false, true, true, true}},
      {"converter feed", 0, 0, 2, 3, 1, {0, 2, 3, 0, false, false, true, true, true}},
      {"last converter feed", 0, 0, 1, 5, 1, {0, 1, 5, 0, false, false, true, true, true}},
      {"not model B", 1, 1, 2, 2, 0, {1, 2, 2, 1, true, false, false, false, false}},
      // A cache index the list does not hold selects no item rather than a wrong one.
      {"indices outside the lists", 0, 8, -1, 6, 1, {-1, -1, -1, 0, false, false, true, true, true}},
  };
  // Once as the dialog opens, once through the panel object's refresh of an open dialog.
  for (bool reopen : {true, false}) {
    if (!reopen) Open();
    for (const Case& c : cases) {
      nonlive.VmeMode = c.vmeMode;
      nonlive.VmeFeed = c.vmeFeed;
      nonlive.LbusMode = c.lbusMode;
      nonlive.LbusFeed = c.lbusFeed;
      nonlive.ModelB = c.modelB;
      if (reopen) Open();
      else vins.RefreshDialog();
      EXPECT_EQ(ShownBy(*this), c.shown) << c.what << (reopen ? " opened" : " refreshed");
    }
  }
  EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(VinsPanelTest, RefreshSendsNothing) {
  UseScripted();
  Open();
  scripted.LbusMode = 2;
  vins.RefreshDialog();
  EXPECT_EQ(Traffic(), Calls{});
  EXPECT_TRUE(Enabled(IDC_VINS_LBUS_TRANSFER));
}

// ---- VME mode and feed, local bus mode and feed ------------------------------

TEST_F(VinsPanelTest, VmeModeButtonSwitchesAndEnablesTheVmeTransfer) {
  Open();
  // Each click: mode sent, button shown, transfer enabled.
  for (int16_t mode : {1, 0, 1}) {
    ShowData();
    Click(IDC_VINS_VME_MODE);
    EXPECT_EQ(nonlive.VmeMode, mode);
    EXPECT_EQ(VmeMode()->ShownState(), mode);
    EXPECT_EQ(Enabled(IDC_VINS_VME_TRANSFER), mode == 1);
    EXPECT_TRUE(DataInvalidated()) << "mode " << mode;
  }
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(desktop.waitDepth, 0);
}

TEST_F(VinsPanelTest, ChoosingAnItemSetsTheSettingAndInvalidatesTheData) {
  // Each row: list, item chosen, cache entry it lands in, whether the LBUS transfer is enabled after.
  struct Case {
    int list;
    int index;
    int16_t CDigitizer::*entry;
    bool lbusTransfer;
  } cases[] = {
      {IDC_VINS_VME_FEED, 6, &CDigitizer::VmeFeed, false},  // local bus off: rule unchanged
      {IDC_VINS_LBUS_MODE, 2, &CDigitizer::LbusMode, true},  // "Generate" with "Both Channels--Memory"
      {IDC_VINS_LBUS_MODE, 4, &CDigitizer::LbusMode, false},  // "Pipeline"
      {IDC_VINS_LBUS_MODE, 1, &CDigitizer::LbusMode, true},
      {IDC_VINS_LBUS_FEED, 3, &CDigitizer::LbusFeed, false},  // a converter feed
      {IDC_VINS_LBUS_FEED, 0, &CDigitizer::LbusFeed, true},
  };
  Open();
  for (const Case& c : cases) {
    ShowData();
    Choose(c.list, c.index);
    EXPECT_EQ(nonlive.*c.entry, c.index) << c.list << " " << c.index;
    EXPECT_EQ(List(c.list)->currentIndex(), c.index);
    EXPECT_EQ(Enabled(IDC_VINS_LBUS_TRANSFER), c.lbusTransfer) << c.list << " " << c.index;
    EXPECT_TRUE(DataInvalidated()) << c.list << " " << c.index;
  }
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_EQ(desktop.waitDepth, 0);
}

TEST_F(VinsPanelTest, ChoicesSendExactlyTheChosenIndex) {
  UseScripted();
  Open();
  // Each row: control, index, traffic (accepted: nothing read back).
  struct Case {
    int list;
    int index;
    Calls traffic;
  } cases[] = {
      {IDC_VINS_VME_FEED, 7, {"SetVmeFeed(7)"}},
      {IDC_VINS_LBUS_MODE, 3, {"SetLbusMode(3)"}},
      {IDC_VINS_LBUS_FEED, 5, {"SetLbusFeed(5)"}},
  };
  for (const Case& c : cases) {
    scripted.calls.clear();
    Choose(c.list, c.index);
    EXPECT_EQ(Traffic(), c.traffic);
  }
  scripted.calls.clear();
  Click(IDC_VINS_VME_MODE);
  EXPECT_EQ(Traffic(), Calls{"SetVmeMode(1)"});
}

TEST_F(VinsPanelTest, WithoutModelBTheLocalBusListsSendNothingAndShowTheCache) {
  UseScripted();
  scripted.ModelB = 0;
  scripted.LbusMode = 3;
  scripted.LbusFeed = 1;
  Open();
  ShowData();
  // A mode list out of use shows "Off"; the feed list shows the cached feed.
  Choose(IDC_VINS_LBUS_MODE, 2);
  EXPECT_EQ(List(IDC_VINS_LBUS_MODE)->currentIndex(), 0);
  Choose(IDC_VINS_LBUS_FEED, 4);
  EXPECT_EQ(List(IDC_VINS_LBUS_FEED)->currentIndex(), 1);
  // Alt on opening asks nothing either (the lists are enabled here to reach the handler).
  HoldAlt();
  for (int id : {IDC_VINS_LBUS_MODE, IDC_VINS_LBUS_FEED}) {
    List(id)->setEnabled(true);
    OpenList(id);
  }
  Choose(IDC_VINS_LBUS_MODE, 2);
  EXPECT_EQ(Traffic(), Calls{});
  EXPECT_EQ(scripted.LbusMode, 3);
  EXPECT_FALSE(DataInvalidated());
  EXPECT_TRUE(desktop.boxes.empty());
}

// ---- Alt read-back -------------------------------------------------------------

TEST_F(VinsPanelTest, AltReadsTheInstrumentBackAndSendsNothing) {
  // Each row: action with Alt held, traffic, what shows after, whether the focus goes to the title.
  struct Case {
    const char* what;
    std::function<void(VinsPanelTest&)> act;
    Calls traffic;
    Shown shown;
    bool focusTitle;
  } cases[] = {
      {"VME mode click", [](VinsPanelTest& t) { t.Click(IDC_VINS_VME_MODE); }, {"GetVmeMode(1)"},
       {3, 0, 2, 1, true, false, true, true, true}, false},
      {"VME feed choice", [](VinsPanelTest& t) { t.Choose(IDC_VINS_VME_FEED, 0); }, {"GetVmeFeed(1)"},
       {6, 0, 2, 0, false, false, true, true, true}, true},
      {"VME feed opening", [](VinsPanelTest& t) { t.OpenList(IDC_VINS_VME_FEED); }, {"GetVmeFeed(1)"},
       {6, 0, 2, 0, false, false, true, true, true}, false},
      // A choice with Alt only reads the mode back; the 1180 rule is the opening's.
      {"LBUS mode choice", [](VinsPanelTest& t) { t.Choose(IDC_VINS_LBUS_MODE, 4); }, {"GetLbusMode(1)"},
       {3, 1, 2, 0, false, false, true, true, true}, true},
      {"LBUS mode opening", [](VinsPanelTest& t) { t.OpenList(IDC_VINS_LBUS_MODE); }, {"GetLbusMode(1)"},
       {3, 1, 2, 0, false, true, true, true, true}, false},
      {"LBUS feed choice", [](VinsPanelTest& t) { t.Choose(IDC_VINS_LBUS_FEED, 0); }, {"GetLbusFeed(1)"},
       {3, 0, 4, 0, false, false, true, true, true}, true},
      {"LBUS feed opening", [](VinsPanelTest& t) { t.OpenList(IDC_VINS_LBUS_FEED); }, {"GetLbusFeed(1)"},
       {3, 0, 4, 0, false, false, true, true, true}, false},
  };
  UseScripted();
  for (const Case& c : cases) {
    scripted.InitCache();
    scripted.instrument = {{"VmeMode", 1}, {"VmeFeed", 6}, {"LbusMode", 1}, {"LbusFeed", 4}};
    Open();
    ShowData();
    VmeMode()->setFocus();
    HoldAlt();
    c.act(*this);
    desktop.keys.clear();
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_EQ(ShownBy(*this), c.shown) << c.what;
    EXPECT_EQ(dialog->FocusedId() == IDC_VINS_TITLE, c.focusTitle) << c.what;
    EXPECT_FALSE(DataInvalidated()) << c.what;
    EXPECT_EQ(desktop.waitDepth, 0);
  }
  // Opening a list without Alt asks nothing.
  scripted.calls.clear();
  OpenList(IDC_VINS_LBUS_FEED);
  EXPECT_EQ(Traffic(), Calls{});
}

// ---- refusals and time-outs ------------------------------------------------------

TEST_F(VinsPanelTest, RefusalIsReportedOnceAndSnapsBackButATimeOutAsksNothingMore) {
  // The instrument keeps VME mode 0, VME feed 1, local bus mode 1 and feed 0;
  // the cache starts at the values at creation (VME feed 3, local bus mode 0, feed 2).
  // Each row: action, failing operation, status, traffic, what shows after, message.
  // The reporter clears the device after a time-out; nothing else is asked.
  struct Case {
    const char* what;
    std::function<void(VinsPanelTest&)> act;
    const char* failing;
    int32_t status;
    Calls traffic;
    Shown shown;
    const char* box;
  } cases[] = {
      {"VME mode refused", [](VinsPanelTest& t) { t.Click(IDC_VINS_VME_MODE); }, "SetVmeMode", kIoError,
       {"SetVmeMode(1)", "GetVmeMode(1)", "GetTriggerSource(1)"}, {3, 0, 2, 0, false, false, true, true, true},
       kIoErrorBox},
      {"VME mode timed out", [](VinsPanelTest& t) { t.Click(IDC_VINS_VME_MODE); }, "SetVmeMode", kStatusTimeout,
       {"SetVmeMode(1)", "DeviceClear()"}, {3, 0, 2, 1, false, false, true, true, true}, "Time Out !"},
      {"VME feed refused", [](VinsPanelTest& t) { t.Choose(IDC_VINS_VME_FEED, 5); }, "SetVmeFeed", kIoError,
       {"SetVmeFeed(5)", "GetVmeFeed(1)", "GetTriggerSource(1)"}, {1, 0, 2, 0, false, false, true, true, true},
       kIoErrorBox},
      {"VME feed timed out", [](VinsPanelTest& t) { t.Choose(IDC_VINS_VME_FEED, 5); }, "SetVmeFeed", kStatusTimeout,
       {"SetVmeFeed(5)", "DeviceClear()"}, {5, 0, 2, 0, false, false, true, true, true}, "Time Out !"},
      // A refused mode shows the instrument's mode, feed and VME mode, and the rules from them.
      {"LBUS mode refused", [](VinsPanelTest& t) { t.Choose(IDC_VINS_LBUS_MODE, 4); }, "SetLbusMode", kIoError,
       {"SetLbusMode(4)", "GetLbusMode(1)", "GetLbusFeed(1)", "GetVmeMode(1)"},
       {3, 1, 0, 0, false, true, true, true, true}, kIoErrorBox},
      {"LBUS mode timed out", [](VinsPanelTest& t) { t.Choose(IDC_VINS_LBUS_MODE, 2); }, "SetLbusMode",
       kStatusTimeout, {"SetLbusMode(2)", "DeviceClear()"}, {3, 2, 2, 0, false, false, true, true, true}, "Time Out !"},
      {"LBUS feed refused", [](VinsPanelTest& t) { t.Choose(IDC_VINS_LBUS_FEED, 4); }, "SetLbusFeed", kIoError,
       {"SetLbusFeed(4)", "GetLbusFeed(1)"}, {3, 0, 0, 0, false, false, true, true, true}, kIoErrorBox},
      {"LBUS feed timed out", [](VinsPanelTest& t) { t.Choose(IDC_VINS_LBUS_FEED, 4); }, "SetLbusFeed",
       kStatusTimeout, {"SetLbusFeed(4)", "DeviceClear()"}, {3, 0, 4, 0, false, false, true, true, true}, "Time Out !"},
  };
  UseScripted();
  for (const Case& c : cases) {
    scripted.InitCache();
    scripted.instrument = {{"VmeMode", 0}, {"VmeFeed", 1}, {"LbusMode", 1}, {"LbusFeed", 0}};
    scripted.failures.clear();
    Open();
    ShowData();
    scripted.Fail(c.failing, c.status);
    c.act(*this);
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_EQ(ShownBy(*this), c.shown) << c.what;
    EXPECT_EQ(desktop.BoxTexts(), Calls{c.box}) << c.what;
    EXPECT_TRUE(DataInvalidated()) << c.what << ": the fixed panel is told on failure too";
    EXPECT_EQ(desktop.waitDepth, 0);
  }
}

TEST_F(VinsPanelTest, RefusedLocalBusModeShowsTheInstrumentsVmeModeOnTheTransferButton) {
  UseScripted();
  scripted.instrument = {{"VmeMode", 1}};
  Open();
  scripted.Fail("SetLbusMode", kIoError);
  Choose(IDC_VINS_LBUS_MODE, 2);
  EXPECT_EQ(VmeMode()->ShownState(), 1);
  EXPECT_TRUE(Enabled(IDC_VINS_VME_TRANSFER));
}

// ---- operations ------------------------------------------------------------

TEST_F(VinsPanelTest, ButtonsRunTheirOperationUnderTheWaitCursor) {
  // Each row: button, operation.
  const std::vector<std::pair<int, std::string>> cases = {
      {IDC_VINS_VME_TRANSFER, "InitVmeMemoryTransfer()"},
      {IDC_VINS_LBUS_TRANSFER, "InitLbusMemoryTransfer()"},
      {IDC_VINS_LBUS_RESET, "ResetLocalBus()"},
      {IDC_VINS_LBUS_TEST, "TestLocalBusTransfer()"},
  };
  UseScripted();
  for (const auto& [id, operation] : cases) {
    // Failed or not, each press runs it once; a failure is reported once.
    for (int32_t status : {0, kIoError}) {
      scripted.InitCache();
      scripted.VmeMode = 1;
      scripted.LbusMode = 2;
      scripted.failures.clear();
      Open();
      if (status) scripted.Fail(operation.substr(0, operation.find('(')), status);
      Click(id);
      EXPECT_EQ(Traffic(), Calls{operation}) << operation << " " << status;
      EXPECT_EQ(desktop.boxes.size(), status ? 1u : 0u) << operation;
      EXPECT_EQ((Calls{desktop.events.front(), desktop.events.back()}), (Calls{"wait+", "wait-"})) << operation;
    }
  }
}

TEST_F(VinsPanelTest, LocalBusTestShowsGenerateFromBothMemoriesAndVmeOffEvenWhenItFailed) {
  // The non-live digitizer, then a test command refused and one timed out.
  for (int32_t status : {0, kIoError, kStatusTimeout}) {
    if (status == 0) scoped.emplace(&nonlive);
    else UseScripted();
    Current().VmeMode = 1;
    Current().LbusMode = 4;
    Current().LbusFeed = 5;
    Open();
    if (status) scripted.Fail("TestLocalBusTransfer", status);
    Click(IDC_VINS_LBUS_TEST);
    EXPECT_EQ(ShownBy(*this), (Shown{3, 2, 2, 0, false, true, true, true, true})) << status;
    EXPECT_EQ(List(IDC_VINS_LBUS_MODE)->currentText(), "Generate");
    EXPECT_EQ(List(IDC_VINS_LBUS_FEED)->currentText(), "Both Channels--Memory");
    EXPECT_EQ(desktop.boxes.size(), status ? 1u : 0u);
  }
}

// ---- double click and the keys -------------------------------------------------

TEST_F(VinsPanelTest, DoubleClickOnTheVmeModeButtonIsAClick) {
  Open();
  // The second click of a double click switches again, as a click would.
  for (int16_t mode : {1, 0}) {
    const QPointF at(VmeMode()->rect().center());
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, VmeMode()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(VmeMode(), &dbl);
    QCoreApplication::processEvents();  // the button posts the double click to the dialog
    EXPECT_EQ(nonlive.VmeMode, mode);
    EXPECT_EQ(VmeMode()->ShownState(), mode);
    EXPECT_EQ(Enabled(IDC_VINS_VME_TRANSFER), mode == 1);
  }
  // Elsewhere a double click does nothing.
  dialog->ForwardDoubleClick(MK_LBUTTON, dialog->ItemRect(IDC_VINS_VME_MODE).topLeft() - QPoint(2, 2));
  dialog->ForwardDoubleClick(MK_LBUTTON, dialog->ItemRect(IDC_VINS_VME_TRANSFER).center());
  EXPECT_EQ(nonlive.VmeMode, 0);
  EXPECT_EQ(VmeMode()->ShownState(), 0);
}

TEST_F(VinsPanelTest, EnterAndEscapeEndThePanelAndHideIt) {
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    Open();
    // The focus on the VME mode button or on the dialog itself.
    VmeMode()->setFocus();
    QTest::keyClick(VmeMode(), key);
    EXPECT_FALSE(dialog->isVisible()) << key;
    EXPECT_EQ(vins.GetDialog(), static_cast<CDialog*>(dialog)) << "it stays the panel's dialog";
    EXPECT_EQ(nonlive.VmeMode, 0) << "nothing is switched";
    Open();
    QTest::keyClick(dialog, key);
    EXPECT_FALSE(dialog->isVisible()) << key;
  }
}

}  // namespace
