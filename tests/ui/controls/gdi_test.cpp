// Pixel conventions of the drawing adaptor, checked on an image.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <set>
#include <utility>

#include "platform/gdi.h"

namespace {

// Draws lines, shapes and text through a CDC onto a small image filled with one paper colour, then
// reads the pixels back. Most tests go through Draw, which makes the paper, runs the test's
// drawing function and returns the image; Inked then turns that image into the set of changed
// pixels, for comparison with an expected set or range. The paper colour differs from the pens,
// brushes and backgrounds used here, because a pixel drawn in exactly this colour would count as
// untouched.
constexpr COLORREF kPaper = RGB(10, 20, 30);

QImage Paper(int w = 16, int h = 16) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(ToQColor(kPaper));
  return img;
}

COLORREF At(const QImage& img, int x, int y) { return FromQColor(img.pixelColor(x, y)); }

// Every pixel that is not paper.
std::set<std::pair<int, int>> Inked(const QImage& img) {
  std::set<std::pair<int, int>> s;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (At(img, x, y) != kPaper) s.insert({x, y});
  return s;
}

QImage Draw(const std::function<void(CDC&)>& fn, int w = 16, int h = 16) {
  QImage img = Paper(w, h);
  {
    // The inner block ends the CDC before the image is returned, so nothing is still drawing on it
    // when the pixels are read.
    CDC dc(&img);
    fn(dc);
  }
  return img;
}

using Pixels = std::set<std::pair<int, int>>;

// One line to draw and the exact pixels it may ink. The fault text is printed when the row fails.
struct LineCase {
  const char* fault;
  CPoint from, to;
  int width;
  Pixels expected;
};

TEST(GdiLines, LineToLeavesItsEndPixelAndWidePensStampAboutTheLine) {
  // A line inks its start but not its end: (0,0) to (3,0) gives x 0, 1 and 2. A 2-pixel pen covers
  // one pixel before each point and the point itself, so x = 2 from y 5 to 7 inks columns 1 and 2
  // in rows 4 to 6.
  const LineCase cases[] = {
      {"end pixel drawn", {0, 0}, {3, 0}, 1, {{0, 0}, {1, 0}, {2, 0}}},
      {"reverse direction includes the wrong end", {3, 5}, {0, 5}, 1, {{3, 5}, {2, 5}, {1, 5}}},
      {"upward line off by one", {1, 4}, {1, 1}, 1, {{1, 4}, {1, 3}, {1, 2}}},
      {"diagonal end pixel drawn", {0, 0}, {3, 3}, 1, {{0, 0}, {1, 1}, {2, 2}}},
      {"2-pixel pen not centred as -1..0", {2, 5}, {2, 7}, 2, {{1, 4}, {2, 4}, {1, 5}, {2, 5}, {1, 6}, {2, 6}}},
      {"zero-length line draws", {4, 4}, {4, 4}, 1, {}},
  };
  for (const LineCase& c : cases) {
    QImage img = Draw([&](CDC& dc) {
      CSelectObject<CPen> pen(dc, CPen(PS_SOLID, c.width, RGB(255, 0, 0)));
      dc.MoveTo(c.from);
      dc.LineTo(c.to);
      // The position moves to the end point although that pixel is not drawn, so a following
      // LineTo would start there and fill it.
      EXPECT_EQ(dc.GetCurrentPosition(), c.to) << c.fault;
    });
    EXPECT_EQ(Inked(img), c.expected) << c.fault;
  }
}

TEST(GdiLines, FourPixelPenCoversTwoEitherSide) {
  QImage img = Draw([](CDC& dc) {
    dc.SelectObject(CPen(PS_SOLID, 4, RGB(255, 0, 0)));
    dc.MoveTo(2, 10);
    dc.LineTo(2, 2);
  });
  // Width 4 at x = 2 covers columns 0 to 3, that is x-2 to x+1. Row 6 is well away from both ends,
  // so the end rule plays no part.
  for (int x = 0; x < 6; ++x) EXPECT_EQ(At(img, x, 6) != kPaper, x <= 3) << "x = " << x;
}

TEST(GdiLines, DottedPenAlternatesAndFillsGapsOnlyWhenOpaque) {
  for (int mode : {OPAQUE, TRANSPARENT}) {
    QImage img = Draw([&](CDC& dc) {
      dc.SetBkMode(mode);
      dc.SetBkColor(RGB(0, 0, 255));
      dc.SelectObject(CPen(PS_DOT, 1, RGB(255, 0, 0)));
      dc.MoveTo(0, 0);
      dc.LineTo(6, 0);
    });
    for (int x = 0; x < 6; ++x) {
      const COLORREF gap = mode == OPAQUE ? RGB(0, 0, 255) : kPaper;
      // Even columns carry the pen and odd ones are gaps, which take the background colour in
      // OPAQUE mode and stay paper in TRANSPARENT mode.
      EXPECT_EQ(At(img, x, 0), x % 2 == 0 ? RGB(255, 0, 0) : gap) << "mode " << mode << " x " << x;
    }
    EXPECT_EQ(At(img, 6, 0), kPaper) << "dotted line drew its end pixel";
  }
}

TEST(GdiShapes, RectanglesAreRightAndBottomExclusive) {
  struct Case {
    const char* fault;
    std::function<void(CDC&)> draw;
    CRect covered;  // every inked pixel lies in it and it is all inked
  } cases[] = {
      {"Rectangle covers its right/bottom edge", [](CDC& dc) { dc.Rectangle(0, 0, 4, 4); }, {0, 0, 4, 4}},
      {"null-pen Rectangle not one smaller",
       [](CDC& dc) {
         // Without an outline the filled area also loses its last row and column: the 4 x 4 box
         // inks only 0 to 2 each way.
         dc.SelectObject(GetStockPen(NULL_PEN));
         dc.Rectangle(0, 0, 4, 4);
       },
       {0, 0, 3, 3}},
      {"FillRect covers its right/bottom edge", [](CDC& dc) { dc.FillRect(CRect(1, 2, 5, 4), CBrush(RGB(1, 2, 3))); }, {1, 2, 5, 4}},
      {"FillSolidRect covers its right/bottom edge", [](CDC& dc) { dc.FillSolidRect(CRect(3, 3, 4, 6), RGB(1, 2, 3)); }, {3, 3, 4, 6}},
  };
  for (const Case& c : cases) {
    QImage img = Draw(c.draw);
    Pixels expected;
    // The covered rectangle is half-open like the calls themselves: {1, 2, 5, 4} means columns 1
    // to 4 and rows 2 to 3.
    for (int y = c.covered.top; y < c.covered.bottom; ++y)
      for (int x = c.covered.left; x < c.covered.right; ++x) expected.insert({x, y});
    EXPECT_EQ(Inked(img), expected) << c.fault;
  }
}

TEST(GdiShapes, RectangleOutlinesWithPenAndFillsWithBrush) {
  QImage img = Draw([](CDC& dc) {
    dc.SelectObject(CBrush(RGB(0, 255, 0)));
    dc.Rectangle(0, 0, 4, 4);
  });
  // No pen is selected, so the outline comes from the default black one. It lies on rows and
  // columns 0 and 3, leaving 1 and 2 to the brush.
  for (auto [x, y] : Pixels{{0, 0}, {3, 0}, {3, 3}, {0, 3}, {2, 0}, {0, 2}}) EXPECT_EQ(At(img, x, y), RGB(0, 0, 0)) << x << "," << y;
  EXPECT_EQ(At(img, 1, 1), RGB(0, 255, 0));
  EXPECT_EQ(At(img, 2, 2), RGB(0, 255, 0));
}

TEST(GdiShapes, EllipseStaysInsideItsBoxAndTouchesAllFourSides) {
  QImage img = Draw([](CDC& dc) { dc.Ellipse(2, 2, 12, 12); });
  const Pixels ink = Inked(img);
  // The starting values lie outside the 16 x 16 image, so an ellipse that drew nothing fails the
  // checks below.
  int minX = 99, maxX = -1, minY = 99, maxY = -1;
  for (auto [x, y] : ink) {
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  EXPECT_EQ(minX, 2);
  // The right and bottom of the box are exclusive: a box from 2 to 12 reaches pixel 11.
  EXPECT_EQ(maxX, 11);
  EXPECT_EQ(minY, 2);
  EXPECT_EQ(maxY, 11);
  EXPECT_EQ(At(img, 7, 7), RGB(255, 255, 255)) << "default brush is white";
}

TEST(GdiShapes, ArcRunsCounterClockwiseFromStartToEnd) {
  // From lower left to upper right counter-clockwise: the lower-right half only.
  QImage img = Draw(
      [](CDC& dc) {
        dc.SelectObject(CPen(PS_SOLID, 1, RGB(255, 0, 0)));
        dc.Arc(0, 0, 20, 20, 2, 18, 18, 2);
      },
      20, 20);
  const Pixels ink = Inked(img);
  // Without this an arc that drew nothing would pass the loop below.
  ASSERT_FALSE(ink.empty());
  // Start (2,18) and end (18,2) both lie on x + y = 20 and the box centre is near 19; the bound of
  // 17 leaves room for rounding at the ends.
  for (auto [x, y] : ink) EXPECT_GE(x + y, 17) << "arc pixel in the upper-left half at " << x << "," << y;
  EXPECT_TRUE(ink.count({19, 9}) || ink.count({19, 10}) || ink.count({18, 10})) << "right rim not drawn";
}

TEST(GdiText, OpaqueModeFillsTheCellTransparentLeavesIt) {
  for (int mode : {OPAQUE, TRANSPARENT}) {
    QImage img = Draw(
        [&](CDC& dc) {
          dc.SetBkMode(mode);
          dc.SetBkColor(RGB(0, 0, 255));
          dc.TextOut(2, 2, "i");
        },
        30, 30);
    // Comparing two booleans covers both modes: the cell's corner must be blue when opaque and
    // must not be blue when transparent.
    EXPECT_EQ(At(img, 2, 2) == RGB(0, 0, 255), mode == OPAQUE) << "mode " << mode;
    EXPECT_EQ(At(img, 1, 1), kPaper) << "cell starts before (x, y)";
  }
}

TEST(GdiText, ClippedTextStaysInItsRectangle) {
  QImage img = Draw(
      [](CDC& dc) {
        const CRect rc(0, 0, 5, 5);
        // Six wide letters need far more than 5 pixels, so both the glyphs and the opaque fill
        // have to be cut off at the rectangle.
        dc.ExtTextOut(0, 0, ETO_CLIPPED | ETO_OPAQUE, &rc, "WWWWWW");
      },
      60, 30);
  for (auto [x, y] : Inked(img)) EXPECT_TRUE(x < 5 && y < 5) << "ink outside the clip at " << x << "," << y;
}

TEST(GdiText, GrayStringInksOnlyOneCheckerboardParity) {
  QImage img = Draw(
      [](CDC& dc) { dc.GrayString(CBrush(RGB(0, 0, 0)), "MMMM", 3, 4); }, 60, 30);
  const Pixels ink = Inked(img);
  ASSERT_FALSE(ink.empty());
  for (auto [x, y] : ink) {
    // The text starts at (3,4), whose sum is odd, yet the ink lies on even sums: the pattern
    // counts from the image origin, not from the text.
    EXPECT_EQ((x + y) % 2, 0) << x << "," << y;
    EXPECT_EQ(At(img, x, y), RGB(0, 0, 0));
  }
}

TEST(GdiObjects, SelectionReturnsThePreviousObject) {
  QImage img = Paper();
  CDC dc(&img);
  EXPECT_EQ(dc.GetCurrentPen().color, RGB(0, 0, 0));
  EXPECT_EQ(dc.GetCurrentBrush().color, RGB(255, 255, 255));
  {
    // Both guards put the earlier object back when the block ends, which the checks after it rely
    // on.
    CSelectObject<CPen> pen(dc, CPen(PS_SOLID, 2, RGB(1, 2, 3)));
    CSelectObject<CBrush> brush(dc, GetStockBrush(NULL_BRUSH));
    EXPECT_EQ(dc.GetCurrentPen().width, 2);
    EXPECT_TRUE(dc.GetCurrentBrush().null);
  }
  EXPECT_EQ(dc.GetCurrentPen().width, 1);
  EXPECT_EQ(dc.GetCurrentPen().color, RGB(0, 0, 0));
  EXPECT_FALSE(dc.GetCurrentBrush().null);
}

TEST(GdiColours, ColorrefLayoutAndStockColours) {
  // Red is the lowest byte and blue the highest of the three: 0x12, 0x34, 0x56 packs to 0x563412.
  EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x563412u);
  EXPECT_EQ(GetStockBrush(DKGRAY_BRUSH).color, RGB(64, 64, 64));
  EXPECT_EQ(GetStockBrush(LTGRAY_BRUSH).color, RGB(192, 192, 192));
  EXPECT_EQ(GetStockBrush(GRAY_BRUSH).color, RGB(128, 128, 128));
  // The test program's palette sets this colour, which differs from the stock light grey of 192,
  // so a fixed grey would fail.
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200)) << "button face not read from the palette";
}

}  // namespace
