// The desktop's message box shows what it is given as plain text: the texts
// it carries come from the instrument (error messages, self-test reports) and
// must never be read as markup, whatever they hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>

#include "platform/qt_desktop.h"

namespace {

struct Seen {
  bool shown = false;
  Qt::TextFormat format = Qt::AutoText;
  QString labelText;
  Qt::TextFormat labelFormat = Qt::AutoText;
};

// Shows the box through the desktop and records what it held, then answers OK.
Seen ShowAndLook(const std::string& text) {
  Seen seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen.shown = true;
    seen.format = box->textFormat();
    if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
      seen.labelText = label->text();
      seen.labelFormat = label->textFormat();
    }
    box->accept();
  });
  poll.start(10);
  QTimer giveUp;  // a box that never appears must not hang the test
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [] {
    if (QWidget* w = QApplication::activeModalWidget()) w->close();
  });
  giveUp.start(10000);
  CQtDesktop desktop(nullptr);
  CQtDesktop::s_boxHook = nullptr;
  EXPECT_EQ(desktop.MessageBox(text, "ZT Q3071 Soft Front Panel", 0), 1);  // IDOK
  return seen;
}

TEST(MessageBox, InstrumentTextIsShownAsPlainText) {
  const char* const texts[] = {
      // what an instrument's error message turned into a heading, a colour and an image
      "Instrument reports error: -100 <h1>Heading</h1><font color=red>red</font><img src=\":/bitmaps/104.png\">",
      "0, <b>bold</b> &amp; <i>italic</i>: <table><tr><td>cell</td></tr></table>",
      "<html><body>Self Test Failed</body></html>",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(Qt::mightBeRichText(QString::fromUtf8(text))) << "the case must look like markup";
    const Seen seen = ShowAndLook(text);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.labelFormat, Qt::PlainText);
    EXPECT_EQ(seen.labelText.toStdString(), text) << "every character shown as it came";
  }
}

}  // namespace
