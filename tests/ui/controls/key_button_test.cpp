// CKeyButton::SetText as it reaches the screen: the drawing SetText makes at
// once, read from the window's backing store. A grab of the widget would paint
// it afresh in full and show nothing of what SetText drew.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "controls/key_button.h"
#include "pixels.h"

namespace {

const COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kShadow = RGB(128, 128, 128),
               kLight = RGB(255, 255, 254), kParent = RGB(0, 0, 255);

// The "High Speed Status" button on a blue parent, shown and fully painted.
class KeyButtonOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    host.resize(160, 40);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    host.setPalette(pal);
    host.setAutoFillBackground(true);
    key = new CKeyButton(kWhite, kBlack, kShadow, kLight, nullptr, &host);
    key->setGeometry(10, 10, 120, 20);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QApplication::processEvents();
  }
  // What the window shows now, the button's part of it; nothing is repainted for it.
  QImage OnScreen() {
    const QImage window = host.screen()->grabWindow(host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    return window.copy(key->geometry());
  }
  void ExpectBevel(const QImage& img, const char* what) {
    // The 2-pixel pens of the edge rule on the rectangle shrunk by 1.
    EXPECT_EQ(Px(img, 1, 10), kShadow) << what << ": left edge";
    EXPECT_EQ(Px(img, 60, 1), kShadow) << what << ": top edge";
    EXPECT_EQ(Px(img, 118, 10), kLight) << what << ": right edge";
    EXPECT_EQ(Px(img, 60, 18), kLight) << what << ": bottom edge";
  }

  QWidget host;
  CKeyButton* key = nullptr;
};

TEST_F(KeyButtonOnScreen, SetTextDrawsTheCaptionAtOnceAndKeepsTheBevel) {
  const QRect textArea(2, 2, 116, 16);
  ASSERT_TRUE(InkBox(OnScreen(), kBlack, textArea).isNull()) << "precondition: no caption yet";
  key->SetText("High Speed Idle");
  const QImage img = OnScreen();  // no event processed since SetText
  const QRect ink = InkBox(img, kBlack, textArea);
  EXPECT_FALSE(ink.isNull()) << "the caption is not on screen right after SetText";
  EXPECT_TRUE(textArea.contains(ink));
  ExpectBevel(img, "SetText");
  // A shorter caption: the old one's ink is gone (the text area is filled first).
  key->SetText("Idle");
  EXPECT_LT(InkBox(OnScreen(), kBlack, textArea).width(), ink.width());
}

TEST_F(KeyButtonOnScreen, SetTextWithAFullRepaintPendingStillDrawsTheBevel) {
  // Rows: what left a full repaint of the button pending.
  const struct Row {
    const char* what;
    void (*pend)(CKeyButton&);
  } rows[] = {
      {"button updated", [](CKeyButton& k) { k.update(); }},
      {"button hidden and shown", [](CKeyButton& k) { k.hide(); k.show(); }},
  };
  for (const Row& row : rows) {
    row.pend(*key);
    key->SetText(row.what);
    const QImage img = OnScreen();
    ExpectBevel(img, row.what);
    EXPECT_NE(Px(img, 0, 10), kParent) << row.what << ": the parent shows through the bevel";
    QApplication::processEvents();
  }
}

}  // namespace
