// Bitmaps 104 and 105: their sizes and colours, and how CBitmapStatic draws them.
#include <gtest/gtest.h>

#include <set>

#include "controls/bitmap_static.h"
#include "pixels.h"

namespace {

// Each bitmap is checked on its size and its set of distinct pixel values. The colour check is an
// upper bound, so fewer than sixteen also pass, and an unknown id such as 999 must give a null
// image.
TEST(Bitmaps, SizesAndSixteenColours) {
  struct Case {
    int id, w, h;
  } cases[] = {{104, 103, 24}, {105, 77, 41}};
  for (const Case& c : cases) {
    const QImage img = CBitmapStatic::LoadBitmap(c.id);
    ASSERT_FALSE(img.isNull()) << "bitmap " << c.id << " missing from the resources";
    EXPECT_EQ(img.size(), QSize(c.w, c.h)) << c.id;
    std::set<QRgb> colours;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) colours.insert(img.pixel(x, y));
    EXPECT_LE(colours.size(), 16u) << c.id;
  }
  EXPECT_TRUE(CBitmapStatic::LoadBitmap(999).isNull());
}

TEST(BitmapStatic, DrawsAtNaturalSizeFromTheTopLeftAndIsClipped) {
  const QImage bitmap = CBitmapStatic::LoadBitmap(104).convertToFormat(QImage::Format_RGB32);
  CBitmapStatic control(104);
  // 50 by 20 is smaller than the 103 by 24 bitmap on both axes, so scaling to fit or centring
  // would change the compared pixels.
  control.resize(50, 20);
  const QImage img = Grab(control);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(img.pixel(x, y), bitmap.pixel(x, y)) << "scaled or moved at " << x << "," << y;
}

}  // namespace
