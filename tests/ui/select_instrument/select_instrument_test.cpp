// CSelectInstrumentDlg: the candidates in list order with the first selected,
// OK returning the selected descriptor, Cancel returning nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "app/select_instrument_dlg.h"
#include "resources/templates/107_select_instrument.h"
#include "support/ui_test_main.h"

namespace {

// The dialog on Qt's own font and palette.
const UiTestLookChoice kLook(UiTestLook::Plain);

// The tests pick by position: index 0 is the default choice, 1 is selected before Cancel and 2
// before OK. Reordering these strings changes the results they expect.
const std::vector<std::string> kCandidates = {"VXI0::24::INSTR", "VXI0::40::INSTR", "GPIB0::9::INSTR"};

// Runs `act` on the modal dialog once it is shown.
std::optional<std::string> ChooseWith(const std::function<void(QDialog*)>& act) {
  // Queued before ChooseInstrument is entered, because that call does not return until the dialog
  // closes; the timer then fires inside the dialog's event loop. For the same reason `act` has to
  // end by pressing a button.
  QTimer::singleShot(0, [act] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<CSelectInstrumentDlg*>(w); d && d->isVisible()) act(d);
  });
  return ChooseInstrument(nullptr, kCandidates);
}

// The casts here and in Press are unchecked. They hold because ChooseWith passes on a
// CSelectInstrumentDlg and the IDs given belong to controls of the expected kind.
QComboBox* List(QDialog* d) { return static_cast<CDialog*>(d)->GetItem<QComboBox>(IDC_INSTRUMENT_LIST); }
void Press(QDialog* d, int id) { static_cast<QPushButton*>(static_cast<CDialog*>(d)->GetDlgItem(id))->click(); }

TEST(SelectInstrumentDlg, ListsTheCandidatesWithTheFirstSelectedAndOkTakesIt) {
  std::vector<std::string> items;
  int selected = -1;
  QString caption;
  // What the dialog shows is copied into locals while it is up, and the checks run on those copies
  // after it has closed.
  auto chosen = ChooseWith([&](QDialog* d) {
    QComboBox* list = List(d);
    for (int i = 0; i < list->count(); ++i) items.push_back(list->itemText(i).toStdString());
    selected = list->currentIndex();
    caption = d->windowTitle();
    Press(d, 1);
  });
  EXPECT_EQ(items, kCandidates);
  EXPECT_EQ(selected, 0);
  EXPECT_EQ(caption, "Select Instrument");
  EXPECT_EQ(chosen, std::optional<std::string>("VXI0::24::INSTR"));
}

TEST(SelectInstrumentDlg, OkTakesTheSelectedItemAndCancelTakesNothing) {
  auto second = ChooseWith([](QDialog* d) {
    List(d)->setCurrentIndex(2);
    Press(d, 1);
  });
  EXPECT_EQ(second, std::optional<std::string>("GPIB0::9::INSTR"));
  // The selection is moved to index 1 first, so a Cancel that still returned the selection would
  // give "VXI0::40::INSTR" instead of nothing.
  auto cancelled = ChooseWith([](QDialog* d) {
    List(d)->setCurrentIndex(1);
    Press(d, 2);
  });
  EXPECT_EQ(cancelled, std::nullopt);
}

TEST(SelectInstrumentDlg, TemplateGeometry) {
  EXPECT_EQ(g_selectInstrumentTemplate.id, 107);
  EXPECT_EQ(g_selectInstrumentTemplate.cx, 186);
  EXPECT_EQ(g_selectInstrumentTemplate.cy, 92);
  // An ASSERT, since items 0 to 2 are indexed below and a shorter table would be read past its
  // end.
  ASSERT_EQ(g_selectInstrumentTemplate.items.size(), 3u);
  const DlgItem& list = g_selectInstrumentTemplate.items[0];
  EXPECT_EQ(list.kind, DlgKind::ComboDropList);
  EXPECT_EQ((std::vector<int>{list.x, list.y, list.cx, list.cy}), (std::vector<int>{24, 24, 140, 60}));
  const DlgItem& ok = g_selectInstrumentTemplate.items[1];
  EXPECT_EQ(ok.kind, DlgKind::DefPushButton);
  EXPECT_EQ((std::vector<int>{ok.id, ok.x, ok.y, ok.cx, ok.cy}), (std::vector<int>{1, 28, 68, 50, 14}));
  const DlgItem& cancel = g_selectInstrumentTemplate.items[2];
  EXPECT_EQ((std::vector<int>{cancel.id, cancel.x, cancel.y, cancel.cx, cancel.cy}),
            (std::vector<int>{2, 100, 68, 50, 14}));
}

}  // namespace
