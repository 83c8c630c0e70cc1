// The fixed panel as built from template 108 in a plain main window, with the
// non-live digitizer: its controls, the main window's size, the buttons
// clicked for real, the display's double-click, the gallery pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QLineEdit>
#include <QTest>

#include "samples/sample_alloc.h"
#include "controls/sfp_button.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/the_digitizer.h"
#include "panels/fixed_panel_dlg.h"
#include "panels/framework/panel_host.h"
#include "platform/recording_desktop.h"
#include "support/gallery.h"
#include "support/panel_test_host.h"
#include "support/ui_test_main.h"

namespace {

// The test font and button colours; the rest of Qt's palette.
const UiTestLookChoice kLook(UiTestLook::Faces);

class FixedPanelTest : public ::testing::Test {
 protected:
  // The main window: a 640 x 360 client area in a 640 x 404 window at (100, 50).
  FixedPanelTest() : installed(&dig) {
    desk.clockStep = 10;
    host.rect = QRect(100, 50, 640, 404);
    host.window.resize(640, 360);
    dlg = new CFixedPanelDlg(&host.window, nullptr);
    dlg->Create();
    host.window.show();
    // The focus that automatic update follows is the application's: the window must be active.
    host.window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&host.window));
  }
  ~FixedPanelTest() override { delete dlg; }
  QPushButton* Push(int id) { return dlg->GetItem<QPushButton>(id); }
  void Click(int id) { QTest::mouseClick(dlg->GetDlgItem(id), Qt::LeftButton); }
  const CXyTrace& Trace(int n) { return dlg->Display()->State().traces[n - 1]; }
  void DisplayMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
    CXyDisplay* d = dlg->Display();
    const QPointF p(80, 80);
    QMouseEvent e(type, p, d->mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(d, &e);
  }
  void DoubleClickDisplay() {
    DisplayMouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    DisplayMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    DisplayMouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
    DisplayMouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
  }

  CScopedRecordingDesktop desk;
  CNonLiveDigitizer dig;
  CScopedTheDigitizer installed;
  CTestHost host;
  CFixedPanelDlg* dlg = nullptr;
};

TEST_F(FixedPanelTest, BuiltFromTemplate108) {
  EXPECT_EQ(dlg->size(), QSize(264, 284));
  EXPECT_EQ(dlg->pos(), QPoint(0, 0));
  EXPECT_EQ(host.rect, QRect(100, 50, 264, 44 + 284)) << "main window sized around the panel, frame kept in height";
  struct Case {
    int id;
    const char* text;
    QRect rect;
  } cases[] = {
      {IDC_ZERO_CAL, "Zero Cal", {6, 7, 75, 23}},       {IDC_MEAS_STATUS, "Meas Status", {92, 7, 75, 23}},
      {IDC_RECOVER, "Recover", {177, 7, 75, 23}},       {IDC_XY_DISPLAY, nullptr, {6, 33, 246, 189}},
      {IDC_INITIATE, "Initiate", {6, 229, 75, 23}},     {IDC_ARM, "Arm", {92, 229, 75, 23}},
      {IDC_TRIGGER, "Trigger", {177, 229, 75, 23}},     {IDC_FETCH1, "Fetch 1", {6, 255, 75, 23}},
      {IDC_FETCH2, "Fetch 2", {92, 255, 75, 23}},       {IDC_ABORT, "Abort", {177, 255, 75, 23}},
  };
  for (const Case& c : cases) {
    QWidget* w = dlg->GetDlgItem(c.id);
    ASSERT_NE(w, nullptr) << c.id;
    EXPECT_EQ(w->geometry(), c.rect) << c.id;
    if (auto* b = qobject_cast<QPushButton*>(w)) {
      EXPECT_EQ(b->text().toStdString(), c.text);
    }
  }
  for (int id : {IDC_FETCH1, IDC_FETCH2, IDC_ABORT, IDC_MEAS_STATUS, IDC_RECOVER}) {
    ASSERT_NE(qobject_cast<CSfpButton*>(dlg->GetDlgItem(id)), nullptr) << id;
    EXPECT_EQ(dlg->Button(id)->ShownState(), 0);
  }
  EXPECT_EQ(dlg->Button(IDC_FETCH1)->FaceColor(), RGB(255, 255, 0));
  EXPECT_EQ(dlg->Button(IDC_FETCH2)->FaceColor(), RGB(0, 255, 255));
  EXPECT_EQ(dlg->Button(IDC_ABORT)->FaceColor(), RGB(255, 0, 0));
  EXPECT_EQ(dlg->Button(IDC_MEAS_STATUS)->FaceColor(), RGB(192, 192, 192));
  EXPECT_EQ(dlg->Button(IDC_RECOVER)->FaceColor(), RGB(0, 255, 0));
  const CXyState& s = dlg->Display()->State();
  EXPECT_EQ(s.topBottomBarMode, 1);
  EXPECT_EQ(s.sideBarMode, 2);
  EXPECT_DOUBLE_EQ(s.xMin, -0.2);
  EXPECT_DOUBLE_EQ(s.xMax, -0.2 + 1.4) << "one sample per record at start";
  EXPECT_EQ(s.markers[0].kind, 10);
  EXPECT_EQ(dlg->Acquisition().DisplayedRecordLength(), 1);
  EXPECT_FALSE(Push(IDC_TRIGGER)->isEnabled());
  EXPECT_FALSE(Push(IDC_ARM)->isEnabled());
}

TEST_F(FixedPanelTest, InitiateFetchAndTheButtons) {
  dig.TriggerSource = 0;
  dig.ArmSource[0] = 0;
  dig.ArmCount = 2;
  dig.TriggerPoints = 1500;
  dlg->UpdateRecordAxis(1);
  Click(IDC_INITIATE);
  EXPECT_TRUE(Push(IDC_TRIGGER)->isEnabled());
  EXPECT_TRUE(Push(IDC_ARM)->isEnabled());
  Click(IDC_TRIGGER);
  Click(IDC_FETCH1);
  EXPECT_EQ(Trace(1).count, 3000);
  EXPECT_EQ(Trace(1).state, 1);
  EXPECT_FALSE(Push(IDC_TRIGGER)->isEnabled());
  EXPECT_EQ(dlg->Button(IDC_FETCH1)->ShownState(), 0);
  Click(IDC_FETCH2);
  EXPECT_EQ(Trace(2).state, 1);
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(desk.waitDepth, 0);
  SaveToGallery(*dlg, "fixed_panel");
  SaveToGallery(*dlg->Display(), "xy_display_both_channels");

  // A setting changed elsewhere: the data are stale.
  dlg->InvalidateData();
  EXPECT_EQ(Trace(1).state, -1);
  EXPECT_EQ(Trace(2).state, -1);
  // Zero Cal after recovered data: Recover goes back, data invalid.
  Click(IDC_RECOVER);
  EXPECT_EQ(dlg->Button(IDC_RECOVER)->ShownState(), 1) << "Recovered";
  EXPECT_EQ(Trace(1).state, 1);
  Click(IDC_ZERO_CAL);
  EXPECT_EQ(dlg->Button(IDC_RECOVER)->ShownState(), 0);
  EXPECT_EQ(Trace(1).state, -1);
  // Meas Status: the non-live instrument is idle.
  Click(IDC_MEAS_STATUS);
  ASSERT_EQ(desk.boxes.size(), 1u);
  EXPECT_EQ(desk.boxes[0].text, "Idle");
  EXPECT_EQ(desk.boxes[0].caption, "ZT Q3071 Measurement Status");
  // Abort: lit while it runs, dark after.
  Click(IDC_ABORT);
  EXPECT_EQ(dlg->Button(IDC_ABORT)->ShownState(), 0);
  EXPECT_EQ(dig.PendingChannels, 0);
}

TEST_F(FixedPanelTest, EnterAndEscapeDoNothing) {
  QTest::keyClick(dlg, Qt::Key_Escape);
  QTest::keyClick(dlg, Qt::Key_Enter);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dig.PendingChannels, 0);
}

TEST_F(FixedPanelTest, DoubleClickDigitizesBothChannels) {
  dig.TriggerPoints = 700;
  dlg->UpdateRecordAxis(1);
  DoubleClickDisplay();
  EXPECT_EQ(Trace(1).count, 700);
  EXPECT_EQ(Trace(2).count, 700);
  EXPECT_EQ(Trace(1).state, 1);
  EXPECT_EQ(Trace(2).state, 1);
  EXPECT_TRUE(desk.boxes.empty());

  desk.keys = {VK_SHIFT};
  dlg->InvalidateData();
  DoubleClickDisplay();
  EXPECT_EQ(Trace(1).state, -1) << "with Shift held only the view is reset";
}

TEST_F(FixedPanelTest, AutomaticUpdateCoversTheFocusedChannel) {
  dig.TriggerPoints = 300;
  dlg->UpdateRecordAxis(1);
  desk.autoUpdate = true;
  dlg->SetAutoUpdate(1);
  dlg->GetDlgItem(IDC_FETCH2)->setFocus();
  ASSERT_EQ(dlg->FocusedId(), IDC_FETCH2);
  dlg->AutoUpdateStep();
  dlg->AutoUpdateStep();
  EXPECT_EQ(Trace(2).state, 1);
  EXPECT_EQ(Trace(1).count, 0) << "only the focused channel";
  EXPECT_EQ(dlg->Button(IDC_FETCH2)->ShownState(), 1) << "Fetch 2 stays lit while it has the focus";
  // Shift + Fetch 1: automatic update off and the focus leaves the buttons.
  desk.keys = {VK_SHIFT};
  Click(IDC_FETCH1);
  EXPECT_FALSE(desk.autoUpdate);
  EXPECT_EQ(dlg->FocusedId(), 0);
}

TEST_F(FixedPanelTest, FocusOnAnotherPanelLeavesNoFetchButtonFocused) {
  // A field of the panel beside it takes the focus: automatic update must then
  // cover both channels, not the Fetch button that had the focus before.
  QLineEdit other(&host.window);
  other.show();
  dlg->GetDlgItem(IDC_FETCH2)->setFocus();
  ASSERT_EQ(dlg->FocusedId(), IDC_FETCH2);
  other.setFocus();
  EXPECT_EQ(dlg->FocusedId(), 0);
}

TEST_F(FixedPanelTest, OutOfMemoryInTheDisplayLeavesTheTraceEmpty) {
  dig.TriggerPoints = 100;
  dlg->UpdateRecordAxis(1);
  Click(IDC_INITIATE);
  {
    // The fetch's buffer (200 bytes) is granted, the display's copy is not.
    int requests = 0;
    CScopedAllocationFailure fail([&](size_t) { return ++requests == 2; });
    Click(IDC_FETCH1);
  }
  EXPECT_EQ(desk.BoxTexts(), std::vector<std::string>{"Out of Memory"});
  EXPECT_EQ(Trace(1).count, 0);
  EXPECT_EQ(Trace(1).samples, nullptr);
  EXPECT_EQ(dlg->Button(IDC_FETCH1)->ShownState(), 0);
}

}  // namespace
