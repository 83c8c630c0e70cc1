// The Main panel on real widgets (offscreen), over a scripted digitizer that
// records every call and fails the operations a test names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "app/sfp_app.h"
#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "controls/spin_arrows.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/the_digitizer.h"
#include "panels/framework/panel_host.h"
#include "panels/framework/panel_objects.h"
#include "panels/main_panel_dlg.h"
#include "platform/gdi.h"
#include "platform/recording_desktop.h"
#include "resources/templates/103_main_panel.h"
#include "support/gallery.h"
#include "support/scripted_digitizer.h"

namespace {

constexpr int32_t kIoError = static_cast<int32_t>(0xBFFF003Eu);

// The main window as the panel framework sees it: a client widget to parent
// the panels and a window rectangle that PlacePanel widens.
class CTestHost : public CPanelHost {
 public:
  CTestHost() {
    window.resize(1000, 600);
    SetPanelHost(this);
  }
  ~CTestHost() override {
    for (CPanel* panel : m_panels) delete panel;
  }
  QWidget* MainWindow() override { return &window; }
  QRect MainWindowRect() override { return rect; }
  void SetMainWindowRect(const QRect& r) override {
    rect = r;
    ++resizes;
  }
  QSize MainWindowClientSize() override { return window.size(); }
  void CheckPanelCommand(int) override {}
  void RunSyncCommand() override {}

  QWidget window;
  QRect rect{100, 100, 640, 404};
  int resizes = 0;
};

// The scripted digitizer with a session record, a battery charge and an
// instrument that may hold another trigger count than the cache.
class CPanelDigitizer : public CScriptedDigitizer {
 public:
  CPanelDigitizer() { InitCache(); }
  int32_t GetSlot() override {
    CScriptedDigitizer::GetSlot();
    return slot;
  }
  std::string GetAddress() override {
    CScriptedDigitizer::GetAddress();
    return address;
  }
  int32_t GetBatteryCharge() override {
    CScriptedDigitizer::GetBatteryCharge();
    return charge;
  }
  int32_t GetTriggerPoints(int16_t query) override {
    const int32_t cached = CScriptedDigitizer::GetTriggerPoints(query);
    if (query != 0 && instrumentPoints > 0) TriggerPoints = instrumentPoints;
    return query != 0 && instrumentPoints > 0 ? instrumentPoints : cached;
  }

  int32_t slot = -1;
  std::string address = "Addr Unknown";
  int32_t charge = 1;
  int32_t instrumentPoints = 0;  // what the instrument answers to a trigger-count query; 0: the cache
};

class MainPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.m_indicatorColor = QColor(0, 255, 0);
    host.m_panels.push_back(new CFxdObj());
    host.m_panels.front()->OpenDialog();
    host.m_pFixedPanel = host.m_panels.front();
    host.window.show();
  }
  void TearDown() override { delete dialog; }

  CMainPanelDlg* Open() {
    dialog = new CMainPanelDlg(host.MainWindow(), &pan1);
    dialog->Create();
    return dialog;
  }
  // Opens the panel and forgets what the opening did.
  CMainPanelDlg* OpenQuiet() {
    Open();
    digitizer.calls.clear();
    desktop.events.clear();
    desktop.boxes.clear();
    return dialog;
  }

  template <typename T>
  T* Item(int id) {
    return dialog->GetItem<T>(id);
  }
  std::string Text(int id) { return dialog->GetDlgItemText(id); }
  CSfpButton* Port() { return Item<CSfpButton>(IDC_MAIN_PORT); }
  CSfpButton* Memory() { return Item<CSfpButton>(IDC_MAIN_MEMORY); }
  QColor Pixel(QPoint at) { return dialog->grab().toImage().pixelColor(at); }
  QColor PixelIn(int id, QPoint offset) { return Pixel(dialog->ItemRect(id).topLeft() + offset); }

  // Calls that went to the instrument: every Set and every Get with a query flag.
  std::vector<std::string> Traffic() const {
    std::vector<std::string> traffic;
    for (const std::string& c : digitizer.calls)
      if (c.rfind("Set", 0) == 0 || c.find(",1)") != std::string::npos || c.find("(1)") != std::string::npos)
        traffic.push_back(c);
    return traffic;
  }

  CSfpApp app{""};
  CTestHost host;
  CScopedRecordingDesktop desktop;
  CPanelDigitizer digitizer;
  CScopedTheDigitizer scoped{&digitizer};
  CPan1Obj pan1;
  CMainPanelDlg* dialog = nullptr;
};

using Calls = std::vector<std::string>;

// ---- layout, session strip, colours ----------------------------------------

TEST_F(MainPanelTest, SessionStripShowsSlotAndTheAddressBeforeInst) {
  // Each row: slot, resource text, slot shown, address shown.
  struct Case {
    int32_t slot;
    const char* address;
    const char* slotText;
    const char* addressText;
  } cases[] = {
      {-1, "Addr Unknown", "U", "Addr Unknown"},  // non-live: slot unknown
      {0, "VXI0::9::INSTR", "0", "VXI0::9"},      // slot 0 is a slot, not unknown
      {12, "GPIB-VXI0::24::INSTR", "12", "GPIB-VXI0::24"},
      {3, "ABCDE::INSTR", "3", "ABCDE"},  // "::INST" at position 5: cut
      {3, "ABCD::INSTR", "3", "ABCD::INSTR"},  // at position 4: whole text
      {3, "::INSTR", "3", "::INSTR"},  // at position 0: whole text
  };
  for (const Case& c : cases) {
    digitizer.slot = c.slot;
    digitizer.address = c.address;
    Open();
    EXPECT_EQ(Item<CReadout>(IDC_MAIN_SLOT)->Text(), c.slotText) << c.address;
    EXPECT_EQ(Item<CReadout>(IDC_MAIN_ADDRESS)->Text(), c.addressText) << c.address;
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, SessionFailureIsReportedAndThePanelStillOpens) {
  digitizer.Fail("GetSlot", kIoError);
  Open();
  EXPECT_EQ(desktop.boxes.size(), 1u);
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(MainPanelTest, IsPlacedBesideTheFixedPanelAndWidensTheMainWindowOnce) {
  const QRect fixed = host.m_pFixedPanel->GetDialog()->geometry();
  const QRect before = host.rect;  // as the fixed panel sized it
  const int resizes = host.resizes;
  Open();
  const int w = dialog->width();
  const int half = (w + 2) / 2;
  EXPECT_EQ(dialog->geometry(), QRect(fixed.width() + 2, 0, w, fixed.height()));
  EXPECT_EQ(host.resizes, resizes + 1);
  EXPECT_EQ(host.rect, QRect(before.x() - half, before.y(), before.width() + 2 * half, before.height()));
  delete dialog;
  Open();  // a second panel keeps the width
  EXPECT_EQ(host.resizes, resizes + 1);
  EXPECT_EQ(dialog->geometry(), QRect(fixed.width() + 2, 0, w, fixed.height()));
}

TEST_F(MainPanelTest, LampShowsTheIndicatorColour) {
  for (QColor indicator : {QColor(0, 255, 0), QColor(64, 64, 64)}) {
    app.m_indicatorColor = indicator;
    Open();
    const QRect lamp = dialog->ItemRect(IDC_MAIN_ACTIVE);
    EXPECT_EQ(Pixel(lamp.center()), indicator);
    EXPECT_EQ(PixelIn(IDC_MAIN_ACTIVE, {0, 0}), QColor(192, 192, 192));  // background beside the lamp
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, BackgroundHeaderAndBoxesHaveTheirColours) {
  Open();
  EXPECT_EQ(Pixel({1, 1}), QColor(64, 64, 64));                              // dialog background
  EXPECT_EQ(Pixel({dialog->width() - 2, dialog->height() - 2}), QColor(64, 64, 64));
  EXPECT_EQ(PixelIn(IDC_MAIN_HEADER, {4, 20}), QColor(0, 128, 128));       // header, teal
  EXPECT_EQ(PixelIn(IDC_MAIN_HEADER, {0, 10}), QColor(255, 255, 255));     // raised: highlight left
  EXPECT_EQ(PixelIn(IDC_MAIN_BOX, {0, 10}), QColor(255, 255, 255));        // raised
  EXPECT_EQ(PixelIn(IDC_MAIN_SESSION, {0, 10}), QColor(128, 128, 128));    // sunken: shadow left
  EXPECT_EQ(PixelIn(IDC_MAIN_CHANNEL_BOX, {4, 40}), QColor(192, 192, 192));
  EXPECT_EQ(PixelIn(IDC_MAIN_ADDRESS, {3, 3}), QColor(64, 64, 64));        // dark readout
  SaveToGallery(*dialog, "main_panel");
}

// ---- channel and port ------------------------------------------------------

TEST_F(MainPanelTest, ChannelChangeShowsTheChannelsCacheInItsColourWithoutTraffic) {
  digitizer.Function[1] = 1;
  OpenQuiet();
  EXPECT_EQ(Port()->FaceColor(), RGB(255, 255, 0));
  auto* list = Item<QComboBox>(IDC_MAIN_CHANNEL);
  ASSERT_EQ(list->currentIndex(), 0);
  list->setCurrentIndex(1);
  emit list->activated(1);
  EXPECT_EQ(digitizer.CurrentChannel, 2);
  EXPECT_EQ(Port()->FaceColor(), RGB(0, 255, 255));
  EXPECT_EQ(Port()->ShownState(), 1);
  EXPECT_EQ(Traffic(), Calls{});  // nothing sent, nothing asked
  EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(MainPanelTest, PortClickSendsTheRequestedPort) {
  OpenQuiet();
  QTest::mouseClick(Port(), Qt::LeftButton);
  EXPECT_EQ(Traffic(), Calls{"SetFunction(1)"});
  EXPECT_EQ(Port()->ShownState(), 1);
  EXPECT_EQ(digitizer.Function[0], 1);
  EXPECT_EQ(desktop.waitDepth, 0);
}

TEST_F(MainPanelTest, PortClickWithAltOnlyReadsThePortBack) {
  OpenQuiet();
  desktop.keys.insert(VK_MENU);
  digitizer.Function[0] = 1;  // as the instrument would answer
  QTest::mouseClick(Port(), Qt::LeftButton);
  EXPECT_EQ(Traffic(), Calls{"GetFunction(1)"});
  EXPECT_EQ(Port()->ShownState(), 1);
}

TEST_F(MainPanelTest, RefusedPortIsReportedOnceAndTheButtonSnapsBack) {
  OpenQuiet();
  digitizer.Fail("SetFunction", kIoError);
  QTest::mouseClick(Port(), Qt::LeftButton);
  EXPECT_EQ(desktop.BoxTexts(), Calls{"API failure: bfff003e."});
  EXPECT_EQ(Port()->ShownState(), 0);
  EXPECT_EQ(desktop.waitDepth, 0);
}

// ---- memory battery backup -------------------------------------------------

TEST_F(MainPanelTest, MemoryButton) {
  // Each row: the fault it would catch is named in the comment.
  struct Case {
    const char* what;
    int32_t charge;
    int32_t failSet;  // status SetBatteryState fails with, 0: accepted
    Calls traffic;
    Calls boxes;
    int shown;  // the button's state afterwards
  } cases[] = {
      // Battery good: set, then the trigger count read back, no warning.
      {"good charge", 1, 0, {"SetBatteryState(1)", "GetTriggerPoints(1)"}, {}, 1},
      // Low charge: the warning, and the backup stays on.
      {"low charge", 0, 0, {"SetBatteryState(1)", "GetTriggerPoints(1)"}, {"Caution: Battery Low"}, 1},
      // A refused set is reported once, then the state and the count are read back.
      {"refused",
       1,
       kIoError,
       {"SetBatteryState(1)", "GetBatteryState(1)", "GetTriggerPoints(1)"},
       {"API failure: bfff003e."},
       0},
      // A time-out asks nothing more.
      {"time-out", 1, kStatusTimeout, {"SetBatteryState(1)"}, {"Time Out !"}, 1},
  };
  for (const Case& c : cases) {
    digitizer.charge = c.charge;
    digitizer.BatteryState = 0;
    digitizer.ClearFailure("SetBatteryState");
    if (c.failSet) digitizer.Fail("SetBatteryState", c.failSet);
    OpenQuiet();
    QTest::mouseClick(Memory(), Qt::LeftButton);
    EXPECT_EQ(Traffic(), c.traffic) << c.what;
    EXPECT_EQ(desktop.BoxTexts(), c.boxes) << c.what;
    EXPECT_EQ(Memory()->ShownState(), c.shown) << c.what;
    EXPECT_EQ(desktop.waitDepth, 0) << c.what;
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(MainPanelTest, MemoryClickWithAltOnlyReadsTheStateBack) {
  OpenQuiet();
  desktop.keys.insert(VK_MENU);
  digitizer.BatteryState = 1;
  QTest::mouseClick(Memory(), Qt::LeftButton);
  EXPECT_EQ(Traffic(), Calls{"GetBatteryState(1)"});
  EXPECT_EQ(Memory()->ShownState(), 1);
}

// ---- double-click forwarded by the buttons ----------------------------------

TEST_F(MainPanelTest, DoubleClickOnAButtonRunsItsClickAgain) {
  // Each row: the button double-clicked and what its second click sends.
  struct Case {
    int id;
    Calls traffic;
  } cases[] = {
      {IDC_MAIN_PORT, {"SetFunction(1)"}},
      {IDC_MAIN_MEMORY, {"SetBatteryState(1)", "GetTriggerPoints(1)"}},
  };
  for (const Case& c : cases) {
    OpenQuiet();
    auto* button = Item<CSfpButton>(c.id);
    const QPointF at(button->rect().center());
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(button, &dbl);
    QCoreApplication::processEvents();  // the button posts the double-click to the dialog
    EXPECT_EQ(Traffic(), c.traffic) << c.id;
    EXPECT_EQ(button->ShownState(), 1) << c.id;
    delete dialog;
    dialog = nullptr;
  }
  // Anywhere else a double-click does nothing.
  OpenQuiet();
  dialog->ForwardDoubleClick(MK_LBUTTON, QPoint(2, 2));
  dialog->ForwardDoubleClick(MK_LBUTTON, dialog->ItemRect(IDC_MAIN_BOX).topLeft() + QPoint(3, 3));
  EXPECT_EQ(Traffic(), Calls{});
}

}  // namespace
