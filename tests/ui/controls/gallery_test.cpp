// Bitmaps 104 and 105, and the gallery: a picture of every control in each of
// its states, written to SFP_GALLERY_DIR.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <set>

#include "controls/bitmap_static.h"
#include "controls/key_button.h"
#include "controls/led_button.h"
#include "controls/numeric_field.h"
#include "controls/panel_color.h"
#include "controls/readout.h"
#include "controls/sfp_button.h"
#include "controls/spin_arrows.h"
#include "pixels.h"
#include "platform/dialog.h"
#include "support/gallery.h"

namespace {

// Checks the two bitmap resources for size, colour count and unscaled drawing, then puts controls
// into chosen states and hands them to a gallery writer. States are built up on live objects, so
// the order of calls matters: the same readout or arrows control is saved, changed and saved again
// under another name. With no output directory set nothing is written, and the last test then only
// constructs and drives the controls.
TEST(Bitmaps, SizesAndSixteenColours) {
  struct Case {
    int id, w, h;
  } cases[] = {{104, 103, 24}, {105, 77, 41}};
  for (const Case& c : cases) {
    const QImage img = CBitmapStatic::LoadBitmap(c.id);
    // ASSERT rather than EXPECT: the size and pixel checks below mean nothing for a null image.
    ASSERT_FALSE(img.isNull()) << "bitmap " << c.id << " missing from the resources";
    EXPECT_EQ(img.size(), QSize(c.w, c.h)) << c.id;
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) colours.insert(img.pixel(x, y));
    // An upper bound, since a 16-colour picture need not use its whole palette.
    EXPECT_LE(colours.size(), 16u) << c.id;
  }
  EXPECT_TRUE(CBitmapStatic::LoadBitmap(999).isNull());
}

TEST(BitmapStatic, DrawsAtNaturalSizeFromTheTopLeftAndIsClipped) {
  // RGB32 carries no alpha, so pixel() reports each pixel as opaque and only the colours are
  // compared.
  const QImage bitmap = CBitmapStatic::LoadBitmap(104).convertToFormat(QImage::Format_RGB32);
  CBitmapStatic control(104);
  // Smaller than the 103 x 24 bitmap in both directions, so an image scaled to fit would differ
  // from the corner compared below.
  control.resize(50, 20);
  const QImage img = Grab(control);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(img.pixel(x, y), bitmap.pixel(x, y)) << "scaled or moved at " << x << "," << y;
}

// Does nothing when the variable is unset or empty. A failed write is an EXPECT, so the remaining
// pictures are still attempted.
void Save(QWidget& w, const char* name) {
  if (qEnvironmentVariableIsEmpty("SFP_GALLERY_DIR")) return;
  EXPECT_TRUE(SaveToGallery(w, name)) << name;
}

TEST(Gallery, EveryControlInEachState) {
  const COLORREF face = GetPanelColor(7);
  struct ButtonCase {
    const char* name;
    int state;
    bool enabled;
    COLORREF faceColor;
    int invert;
  } buttons[] = {
      {"CSfpButton-off", 0, true, face, 0},
      {"CSfpButton-on", 1, true, face, 0},
      {"CSfpButton-off-disabled", 0, false, face, 0},
      {"CSfpButton-on-disabled", 1, false, face, 0},
      {"CSfpButton-fetch1-off", 0, true, RGB(255, 255, 0), 0},
      {"CSfpButton-recover-off", 0, true, RGB(0, 255, 0), 1},
      {"CSfpButton-recover-on-inverted", 1, true, RGB(0, 255, 0), 1},
  };
  for (const ButtonCase& c : buttons) {
    // A nonzero invert marks the recover rows and also picks their captions.
    const bool recover = c.invert != 0;
    CSfpButton b(recover ? "Recover" : "Off", recover ? "Recovered" : "On", c.faceColor, c.invert);
    b.resize(107, 20);
    b.SetState(c.state);
    b.setEnabled(c.enabled);
    Save(b, c.name);
  }

  CKeyButton key(GetPanelColor(0), GetPanelColor(1), GetPanelColor(2), GetPanelColor(3));
  key.resize(120, 20);
  Save(key, "CKeyButton-empty");
  key.SetText("High Speed Idle");
  Save(key, "CKeyButton-text");

  CLedButton live(RGB(0, 255, 0), RGB(192, 192, 192));
  live.resize(24, 20);
  Save(live, "CLedButton-live");
  CLedButton dead(GetPanelColor(4), RGB(192, 192, 192));
  dead.resize(24, 20);
  Save(dead, "CLedButton-nonlive");

  CReadout title(GetPanelColor(8), GetPanelColor(1), GetPanelColor(2), GetPanelColor(3));
  title.resize(150, 20);
  // The returned image is dropped; the call renders the readout once before it gets its text.
  Grab(title);
  title.SetText("Main Panel");
  Save(title, "CReadout-title-sunken");
  title.ExchangeEdgeColors();
  Save(title, "CReadout-title-raised");
  // The last two colours are swapped compared with the title above, which gives a raised edge from
  // the start without ExchangeEdgeColors.
  CReadout frame(GetPanelColor(6), GetPanelColor(1), GetPanelColor(3), GetPanelColor(2));
  frame.resize(150, 60);
  Save(frame, "CReadout-frame-raised");
  CReadout value(GetPanelColor(4), GetPanelColor(0), GetPanelColor(2), GetPanelColor(3));
  value.resize(60, 20);
  Grab(value);
  value.SetText("VXI0::9");
  Save(value, "CReadout-value-darkgrey");
  // Both edge colours are the same, so no bevel can be seen.
  CReadout flat(GetPanelColor(6), GetPanelColor(1), GetPanelColor(4), GetPanelColor(4));
  flat.resize(60, 20);
  Save(flat, "CReadout-flat-painted");
  flat.SetText("flat");
  Save(flat, "CReadout-flat-settext");

  for (int id : {104, 105}) {
    CBitmapStatic bmp(id);
    bmp.resize(CBitmapStatic::LoadBitmap(id).size());
    Save(bmp, id == 104 ? "CBitmapStatic-104" : "CBitmapStatic-105");
  }

  QWidget host;
  host.resize(40, 40);
  auto* arrows = new CSpinArrows(&host);
  arrows->setGeometry(0, 0, 12, 21);
  host.show();
  Save(*arrows, "CSpinArrows-idle");
  QTest::mousePress(arrows, Qt::LeftButton, {}, QPoint(6, 2));
  Save(*arrows, "CSpinArrows-up-pressed");
  // The up arrow is let go before the lower half is pressed, so the next picture shows one arrow
  // held, not two.
  QTest::mouseRelease(arrows, Qt::LeftButton, {}, QPoint(6, 2));
  QTest::mousePress(arrows, Qt::LeftButton, {}, QPoint(6, 18));
  Save(*arrows, "CSpinArrows-down-pressed");
  QTest::mouseRelease(arrows, Qt::LeftButton, {}, QPoint(6, 18));
  arrows->setEnabled(false);
  Save(*arrows, "CSpinArrows-disabled");

  static const DlgItem items[] = {{1071, DlgKind::Edit, "", 0, 0, 63, 12}, {1110, DlgKind::Edit, "", 0, 14, 63, 13}};
  static const DlgTemplate tmpl{9003, "", 70, 30, true, items};
  CDialog dlg(tmpl, nullptr);
  dlg.Create();
  CNumericField range(&dlg, 1071, RGB(255, 255, 0), RGB(0, 0, 0), "V");
  // Only this field has its colours applied. The timer field is given colours too but is saved
  // with the edit's default look.
  range.ApplyCtlColor();
  range.ShowValue(0.51175);
  CNumericField timer(&dlg, 1110, RGB(128, 128, 128), RGB(255, 255, 255), "S");
  timer.ShowValue(5e-08);
  Save(*dlg.GetDlgItem(1071), "CNumericField-coloured");
  Save(*dlg.GetDlgItem(1110), "CNumericField-default-colours");
}

}  // namespace
