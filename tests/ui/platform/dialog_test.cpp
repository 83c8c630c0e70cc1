// Dialogs built from template tables: which user actions reach a handler.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

#include "platform/dialog.h"
#include "support/ui_test_main.h"

namespace {

// Builds a dialog holding one drop-down list from a small template, sends it mouse and key input
// through QTest, and compares the counts its handlers raise with the counts expected. The opening
// handler is registered in OnInitDialog, so the tests call Create() before they send any input.
// The counters live in the dialog, and each list action gets a new dialog, so one action's
// openings cannot add to the next one's.
const UiTestLookChoice kLook(UiTestLook::Plain);

constexpr int kList = 10;
constexpr DlgItem kItems[] = {
    {kList, DlgKind::ComboDropList, "one\ntwo\nthree", 10, 10, 80, 60, DS_TABSTOP},
};
constexpr DlgTemplate kTemplate{1, "", 120, 80, true, kItems};

class CCountingDialog : public CDialog {
 public:
  CCountingDialog() : CDialog(kTemplate, nullptr) {}
  int dropDowns = 0;
  int doubleClicks = 0;

 protected:
  bool OnInitDialog() override {
    OnDropDown(kList, [this] { ++dropDowns; });
    return true;
  }
  void OnLButtonDblClk(unsigned, QPoint) override { ++doubleClicks; }
};

TEST(DialogHandlers, OnlyTheActionsThatOpenAListReportItsOpening) {
  struct Case {
    const char* what;
    std::function<void(QComboBox*)> act;
    int expected;  // openings reported
  };
  const Case cases[] = {
      {"left click", [](QComboBox* c) { QTest::mouseClick(c, Qt::LeftButton); }, 1},
      {"right click", [](QComboBox* c) { QTest::mouseClick(c, Qt::RightButton); }, 0},
      {"F4", [](QComboBox* c) { QTest::keyClick(c, Qt::Key_F4); }, 1},
      {"Alt with the down arrow", [](QComboBox* c) { QTest::keyClick(c, Qt::Key_Down, Qt::AltModifier); }, 1},
      // Alt alone (on its way to the menu, or before a click) opens nothing.
      {"Alt alone", [](QComboBox* c) { QTest::keyClick(c, Qt::Key_Alt, Qt::AltModifier); }, 0},
      {"a letter", [](QComboBox* c) { QTest::keyClick(c, Qt::Key_T); }, 0},
  };
  for (const Case& c : cases) {
    CCountingDialog dialog;
    dialog.Create();
    auto* list = dialog.GetItem<QComboBox>(kList);
    ASSERT_NE(list, nullptr);
    c.act(list);
    // Closes the popup that an opening action leaves up, before the dialog goes out of scope at
    // the end of the pass. For the actions that open nothing this changes nothing.
    list->hidePopup();
    EXPECT_EQ(dialog.dropDowns, c.expected) << c.what;
  }
}

TEST(DialogHandlers, OnlyTheLeftButtonsDoubleClickCounts) {
  CCountingDialog dialog;
  dialog.Create();
  QTest::mouseDClick(&dialog, Qt::RightButton, Qt::NoModifier, QPoint(150, 100));
  EXPECT_EQ(dialog.doubleClicks, 0) << "a right double-click is no left double-click";
  // The counter still stands at 0 after the right button, so a total of 1 can come only from this
  // left double-click.
  QTest::mouseDClick(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(150, 100));
  EXPECT_EQ(dialog.doubleClicks, 1);
}

}  // namespace
