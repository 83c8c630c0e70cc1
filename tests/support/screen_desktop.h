// A recording desktop whose message boxes are the program's own box on
// screen: each takes the focus from the window while it is up, as on a
// desktop, and is closed as an operator closes it, by a click on the button
// of the queued answer once the window system has made it the active window.
// When it has closed, the handler that raised it goes on at once, before the
// window system gives the window back, as with the program's box; a test
// that then works the keyboard waits for it with WaitForTheWindowBack().
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "platform/qt_desktop.h"
#include "platform/recording_desktop.h"

class CScreenDesktop : public CScopedRecordingDesktop {
 public:
  // The window the last box was raised over, until it is active again.
  static QPointer<QWidget>& LastOwner() {
    static QPointer<QWidget> owner;
    return owner;
  }

 protected:
  int Show(const Box& b) override {
    if (QWidget* active = QApplication::activeWindow(); active && !qobject_cast<QMessageBox*>(active))
      LastOwner() = active;
    QTimer poll;
    poll.setInterval(2);
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      // Only once the box has the focus (bounded), as the operator sees it.
      if (QApplication::activeWindow() != box && ++polls < 2500) return;
      poll.stop();
      if (onBox) onBox(*this);
      QAbstractButton* button = box->button(ButtonFor(NextAnswer()));
      if (!button) button = box->buttons().value(0);
      QTest::mouseClick(button, Qt::LeftButton);
    });
    poll.start();
    return ShowMessageBox(b.text, b.caption, b.type);
  }

 private:
  static QMessageBox::StandardButton ButtonFor(int answer) {
    switch (answer) {
      case IDCANCEL:
        return QMessageBox::Cancel;
      case IDYES:
        return QMessageBox::Yes;
      case IDNO:
        return QMessageBox::No;
      default:
        return QMessageBox::Ok;
    }
  }
};

// Waits (bounded) until the window the last box came from is active again.
inline void WaitForTheWindowBack() {
  QPointer<QWidget>& owner = CScreenDesktop::LastOwner();
  for (int i = 0; i < 2500 && owner && owner->isVisible() && !owner->isActiveWindow(); ++i) QTest::qWait(2);
  owner = nullptr;
}

// An operator holding Alt through a box and the window's return lets go after
// a few boxes: a field that asks again on each return then fails its check
// instead of looping. For onBox.
inline void LetGoOfAltAfterAFewBoxes(CRecordingDesktop& desktop) {
  if (desktop.boxes.size() >= 3) desktop.keys.erase(VK_MENU);
}
