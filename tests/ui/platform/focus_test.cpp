// Focus through real Qt focus events: what takes the focus from an edit field
// (and so runs its kill-focus handler) and what only borrows the keyboard; the
// Tab order the templates' tab-stop flags give.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/spin_arrows.h"
#include "platform/dialog.h"
#include "platform/qt_desktop.h"
#include "resources/templates/100_about.h"
#include "resources/templates/103_main_panel.h"
#include "resources/templates/106_status_panel.h"
#include "resources/templates/107_select_instrument.h"
#include "resources/templates/108_fixed_panel.h"
#include "resources/templates/114_trigger_panel.h"
#include "resources/templates/115_configure_panel.h"
#include "resources/templates/118_arm_panel.h"
#include "resources/templates/120_output_panel.h"
#include "resources/templates/122_vinstrument_panel.h"
#include "support/screen_desktop.h"

namespace {

constexpr int kCount = 1105, kArrows = 1106, kList = 1081, kOther = 1110;
const DlgItem kItems[] = {
    {kCount, DlgKind::Edit, "", 10, 10, 63, 13, DS_TABSTOP},
    {kArrows, DlgKind::ScrollBarV, "", 73, 10, 8, 13},
    {kList, DlgKind::ComboDropList, "Chan 1\nChan 2", 10, 30, 42, 37, DS_VSCROLL},
    {kOther, DlgKind::Edit, "", 10, 50, 63, 13, DS_TABSTOP},
};
const DlgTemplate kTemplate{9100, "", 120, 80, true, kItems};

// A count field as the panels handle it: losing the focus puts the cached
// value back, so typed or pasted text that has not been entered is dropped.
class CFieldDlg : public CDialog {
 public:
  CFieldDlg() : CDialog(kTemplate, nullptr) {}
  std::vector<std::string> events;

 protected:
  bool OnInitDialog() override {
    Attach(kArrows, new CSpinArrows);
    OnKillFocus(kCount, [this] {
      events.push_back("kill");
      SetDlgItemText(kCount, "1 Bursts");
    });
    OnSetFocus(kCount, [this] { events.push_back("set"); });
    SetDlgItemText(kCount, "1 Bursts");
    return true;
  }
};

// The field's dialog inside a main window with a menu bar, shown and active.
class FieldFocus : public ::testing::Test {
 protected:
  void SetUp() override {
    window.menuBar()->addMenu("&System")->addAction("&Reset");
    dlg = new CFieldDlg;
    window.setCentralWidget(dlg);
    dlg->Create();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    Field()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(Field()->hasFocus());
    dlg->events.clear();
  }
  QLineEdit* Field() { return dlg->GetItem<QLineEdit>(kCount); }

  QMainWindow window;
  CFieldDlg* dlg = nullptr;
};

// Runs `act` on the first popup or modal window that shows up, then closes it.
void OnNextPopup(std::function<void(QWidget*)> act) {
  auto* poll = new QTimer;
  poll->setInterval(5);
  auto polls = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, act, polls] {
    QWidget* w = QApplication::activePopupWidget();
    if (!w) w = QApplication::activeModalWidget();
    if (!w) return;
    // The window system takes a shown window as its focus window some time
    // after the show: act only once it has (bounded), else on a loaded machine
    // that change arrives after the popup has closed and deactivates the main
    // window, which no desktop does when a menu closes.
    const bool settled = QApplication::activePopupWidget() ? QGuiApplication::focusWindow() == w->windowHandle()
                                                           : QApplication::activeWindow() == w;
    if (!settled && ++*polls < 400) return;
    poll->stop();
    poll->deleteLater();
    act(w);
  });
  poll->start();
}

// Waits until no popup is open (bounded).
void WaitForPopupsToClose() {
  for (int i = 0; i < 200 && (QApplication::activePopupWidget() || QApplication::activeModalWidget()); ++i)
    QTest::qWait(5);
}

TEST_F(FieldFocus, AContextMenuDoesNotTakeTheFocusSoPasteReplacesTheSelection) {
  // Select the shown count, right-click, Paste "2000": the field must read
  // 2000. A kill-focus on the menu's opening puts "1 Bursts" back and drops
  // the selection, and the paste then makes it "20001 Bursts".
  QGuiApplication::clipboard()->setText("2000");
  Field()->selectAll();
  OnNextPopup([](QWidget* popup) {
    auto* menu = qobject_cast<QMenu*>(popup);
    ASSERT_NE(menu, nullptr);
    QAction* paste = nullptr;
    for (QAction* a : menu->actions())
      if (a->text().remove('&').startsWith("Paste")) paste = a;
    menu->close();
    ASSERT_NE(paste, nullptr);
    paste->trigger();
  });
  const QPoint at(5, 5);
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, Field()->mapToGlobal(at));
  QApplication::sendEvent(Field(), &menuEvent);
  WaitForPopupsToClose();
  EXPECT_EQ(Field()->text().toStdString(), "2000");
  EXPECT_TRUE(Field()->hasFocus());
  EXPECT_EQ(dlg->events, std::vector<std::string>{}) << "the menu ran the field's focus handlers";
}

TEST_F(FieldFocus, AnAltTapHandsTheKeyboardToTheMenuBarWithoutTakingTheFocus) {
  Field()->setText("77");
  QTest::keyPress(Field(), Qt::Key_Alt, Qt::AltModifier);
  QTest::keyRelease(Field(), Qt::Key_Alt, Qt::NoModifier);
  ASSERT_TRUE(window.menuBar()->hasFocus()) << "precondition: the tap of Alt gave the menu bar the keyboard";
  QTest::keyClick(window.menuBar(), Qt::Key_Escape);
  EXPECT_TRUE(Field()->hasFocus());
  EXPECT_EQ(Field()->text().toStdString(), "77");
  EXPECT_EQ(dlg->events, std::vector<std::string>{});
}

TEST_F(FieldFocus, TabAndAClickElsewhereTakeTheFocus) {
  // Rows: what moves the focus away; each runs the kill-focus once.
  const std::vector<std::pair<const char*, std::function<void()>>> rows = {
      {"Tab", [&] { QTest::keyClick(Field(), Qt::Key_Tab); }},
      {"click on the list", [&] { QTest::mouseClick(dlg->GetDlgItem(kList), Qt::LeftButton); }},
  };
  for (const auto& [what, act] : rows) {
    Field()->setFocus(Qt::MouseFocusReason);
    Field()->setText("77");
    dlg->events.clear();
    act();
    EXPECT_FALSE(Field()->hasFocus()) << what;
    EXPECT_EQ(dlg->events, std::vector<std::string>{"kill"}) << what;
    EXPECT_EQ(Field()->text().toStdString(), "1 Bursts") << what;
  }
}

TEST_F(FieldFocus, TheProgramsMessageBoxOnlyLendsTheFocus) {
  // The box takes the focus from the field while it is up and gives it back
  // when it closes; neither change is the operator leaving the field, so the
  // field keeps "77" and no handler runs. Rows: the Qt desktop's box, closed
  // by a key press as an operator closes it, and the ui tests' screen double,
  // which must move the focus the same way.
  QTimer timer1;
  CQtDesktop qtDesktop(&timer1);
  const std::vector<std::pair<const char*, std::function<int()>>> rows = {
      {"the Qt desktop's box",
       [&] {
         OnNextPopup([](QWidget* w) {
           ASSERT_NE(qobject_cast<QMessageBox*>(w), nullptr);
           QTest::keyClick(w, Qt::Key_Return);
         });
         return qtDesktop.MessageBox("Time Out !", "ZT Q3071 Soft Front Panel", MB_OK);
       }},
      {"the screen double",
       [] {
         CScreenDesktop screen;
         return screen.MessageBox("Time Out !", "ZT Q3071 Soft Front Panel", MB_OK);
       }},
  };
  for (const auto& [what, show] : rows) {
    Field()->setFocus(Qt::MouseFocusReason);
    Field()->setText("77");
    dlg->events.clear();
    bool focusedWhileUp = true;
    QTimer probe;  // looks once the box has the focus
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (!qobject_cast<QMessageBox*>(QApplication::activeWindow())) return;
      focusedWhileUp = Field()->hasFocus();
      probe.stop();
    });
    probe.start();
    EXPECT_EQ(show(), IDOK) << what;
    EXPECT_FALSE(focusedWhileUp) << what << ": the box did not take the focus";
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window)) << what << ": the window did not get the focus back";
    EXPECT_TRUE(Field()->hasFocus()) << what;
    EXPECT_EQ(Field()->text().toStdString(), "77") << what;
    EXPECT_EQ(dlg->events, std::vector<std::string>{}) << what << ": the box ran the field's focus handlers";
  }
}

TEST_F(FieldFocus, AnotherWindowTakingTheFocusIsLeavingTheField) {
  // Not modal: the operator went elsewhere, so the field shows its cached value.
  Field()->setText("77");
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_EQ(dlg->events, std::vector<std::string>{"kill"});
  EXPECT_EQ(Field()->text().toStdString(), "1 Bursts");
}

// The control IDs the Tab key visits, starting from `first`, once round.
std::vector<int> TabCycle(CDialog& dlg, int first) {
  std::vector<int> ids;
  QWidget* start = dlg.GetDlgItem(first);
  if (!start) return ids;
  start->setFocus(Qt::TabFocusReason);
  for (int i = 0; i < 100; ++i) {
    ids.push_back(dlg.FocusedId());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    if (QApplication::focusWidget() == start) break;
  }
  return ids;
}

TEST_F(FieldFocus, SpinArrowsAndItemsWithoutATabStopAreOutOfTheTabOrder) {
  EXPECT_EQ(TabCycle(*dlg, kCount), (std::vector<int>{kCount, kOther}));
  // Pressed, the arrows leave the focus in the field, so an arrow key steps
  // nothing behind the operator's back.
  auto* arrows = dlg->GetItem<CSpinArrows>(kArrows);
  ASSERT_NE(arrows, nullptr);
  Field()->setFocus(Qt::MouseFocusReason);
  QTest::mousePress(arrows, Qt::LeftButton, {}, QPoint(4, 2));
  QTest::mouseRelease(arrows, Qt::LeftButton, {}, QPoint(4, 2));
  EXPECT_TRUE(Field()->hasFocus());
  EXPECT_EQ(arrows->focusPolicy(), Qt::NoFocus);
}

TEST(TabOrder, FollowsTheTemplatesTabStops) {
  // Rows: template, the IDs Tab visits in order. The Output panel's four feed
  // lists and the Status panel's 1179 and 1184 have no tab stop.
  std::vector<int> outputStates = {IDC_OUTP_ECL0_STATE, IDC_OUTP_ECL1_STATE, IDC_OUTP_EXT_STATE};
  for (int n = 0; n < 8; ++n) outputStates.push_back(IDC_OUTP_TTL0_STATE + n);
  const struct Row {
    const DlgTemplate& tmpl;
    std::vector<int> expected;
  } rows[] = {
      {kTemplate120, outputStates},
      {kTemplate106, {IDC_STAT_READ_ERROR, IDC_STAT_READ_STATUS, IDC_STAT_CLEAR_STATUS, IDC_STAT_OPC_QUERY}},
  };
  for (const Row& row : rows) {
    CDialog dlg(row.tmpl, nullptr);
    dlg.Create();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    EXPECT_EQ(TabCycle(dlg, row.expected.front()), row.expected) << "template " << row.tmpl.id;
  }
  // Every template: exactly its enabled, visible items with a tab stop, in template order.
  for (const DlgTemplate* tmpl : {&kTemplate100, &kTemplate103, &kTemplate106, &g_selectInstrumentTemplate,
                                  &kTemplate108, &kTemplate114, &kTemplate115, &kTemplate118, &kTemplate120,
                                  &kTemplate122}) {
    std::vector<int> expected;
    for (const DlgItem& item : tmpl->items)
      if ((item.style & DS_TABSTOP) && !(item.style & (DS_DISABLED | DS_HIDDEN))) expected.push_back(item.id);
    CDialog dlg(*tmpl, nullptr);
    dlg.Create();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    ASSERT_FALSE(expected.empty()) << tmpl->id;
    EXPECT_EQ(TabCycle(dlg, expected.front()), expected) << "template " << tmpl->id;
  }
}

}  // namespace
