// Works the controls of an open panel dialog by their ids, as the operator
// does, and picks out of a scripted digitizer's record what reached the
// instrument. A panel test fixture derives from CPanelControls<its dialog>.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPoint>
#include <QString>
#include <QTest>
#include <string>
#include <vector>

#include "controls/spin_arrows.h"
#include "panels/framework/panel.h"
#include "support/screen_desktop.h"

template <typename Dialog>
class CPanelControls {
 public:
  // Opens the dialog through its panel object, as a Panels command does (once
  // the window is back from any box).
  Dialog* OpenFrom(CPanel& panel) {
    WaitForTheWindowBack();
    panel.OpenDialog();
    dialog = qobject_cast<Dialog*>(panel.GetDialog());
    return dialog;
  }
  // Deletes the open dialog.
  void Close() {
    delete dialog;
    dialog = nullptr;
  }

  template <typename T>
  T* Item(int id) {
    return dialog->template GetItem<T>(id);
  }
  std::string Text(int id) { return dialog->GetDlgItemText(id); }
  QLineEdit* Edit(int id) { return Item<QLineEdit>(id); }
  QComboBox* List(int id) { return Item<QComboBox>(id); }
  // The dialog's WM_VSCROLL from a field's arrows.
  void Scroll(int arrowsId, int code) {
    auto* arrows = Item<CSpinArrows>(arrowsId);
    ASSERT_NE(arrows, nullptr);
    arrows->OnScroll(code, arrows);
  }
  // Types into a field (which takes the focus, once the window is back from
  // any box) and presses Enter.
  void TypeAndEnter(int editId, const char* text) {
    WaitForTheWindowBack();
    QLineEdit* edit = Edit(editId);
    edit->setFocus();
    edit->setText(QString::fromLatin1(text));
    QTest::keyClick(edit, Qt::Key_Return);
  }
  QColor Pixel(QPoint at) { return dialog->grab().toImage().pixelColor(at); }
  QColor PixelIn(int id, QPoint offset) { return Pixel(dialog->ItemRect(id).topLeft() + offset); }

  Dialog* dialog = nullptr;  // the open dialog, or null
};

// The calls that went to the instrument: every Set and every Get with a query flag.
inline std::vector<std::string> InstrumentTraffic(const std::vector<std::string>& calls) {
  std::vector<std::string> traffic;
  for (const std::string& c : calls)
    if (c.rfind("Set", 0) == 0 || c.find(",1)") != std::string::npos || c.find("(1)") != std::string::npos)
      traffic.push_back(c);
  return traffic;
}
