// CXyDisplay on screen: pixels of the frame, bars, axes and grid, the trace
// buffers, and the zoom state machine driven by real mouse events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <functional>
#include <vector>

#include "samples/sample_alloc.h"
#include "display/xy_display.h"
#include "platform/recording_desktop.h"
#include "platform/user_exception.h"
#include "support/gallery.h"
#include "support/ui_test_main.h"

namespace {

// The test font and button colours; the rest of Qt's palette.
const UiTestLookChoice kLook(UiTestLook::Faces);

// Pixels are compared as COLORREF, so an expected colour can be written with RGB() in the same
// form as it is passed to the display's setters.
COLORREF Px(const QImage& img, int x, int y) { return FromQColor(img.pixelColor(x, y)); }

constexpr COLORREF kBlack = RGB(0, 0, 0), kGrey = RGB(128, 128, 128), kLightGrey = RGB(192, 192, 192);

// The display with its paint entry point open to the tests.
struct CTestDisplay : CXyDisplay {
  using CXyDisplay::CXyDisplay;
  using CXyDisplay::DrawItem;
};

// Takes the place of the panel that owns the display: the display calls back here to reset its x
// axis or to digitize, and the tests count the calls. The display pointer must be set before the
// first UpdateRecordAxis, which sets axes and markers through it.
struct COwner : CXyDisplayOwner {
  CXyDisplay* display = nullptr;
  int updates = 0, digitizes = 0;
  bool fail = false;  // the operations raise the instrument-failure exception
  // As the fixed panel does for a 1000-sample record.
  void UpdateRecordAxis(int) override {
    // Counted before the possible throw, so updates holds the attempts, failed ones included.
    // After a throw the axes and markers below stay untouched.
    ++updates;
    if (fail) AfxThrowUserException();
    // SetAxes takes a start and a span, not two ends: -0.2 and 999.4 give an x range that ends at
    // 999.2, the xMax that the tests take as proof of a reset.
    display->SetAxes(-0.2, 999.4, -32768.0, 65536.0);
    // Both markers go to the same position. The readout needs marker 0 to lie left of marker 1, so
    // a reset hides it as well.
    display->SetMarker(0, 10, 0.0, RGB(255, 255, 255));
    display->SetMarker(1, 0, 0.0, RGB(255, 255, 255));
  }
  void AutoDigitize() override {
    ++digitizes;
    if (fail) AfxThrowUserException();
  }
};

// Each test starts from a 246 x 189 display with grid, bar modes and full-record axes set and the
// counters at zero. Mouse events go in through sendEvent and pictures come out of Render or
// DrawItem, so only the tests of on-screen repainting call show().
class DisplayTest : public ::testing::Test {
 protected:
  // The display gets the owner's address in the initialiser list; the owner gets the display's in
  // the body, before the first callback needs it.
  DisplayTest() : display(&owner) {
    owner.display = &display;
    display.resize(246, 189);  // template item 1185: 164 x 116 dialog units
    display.SetBarModes(1, 2);
    // Major lines stand every 100 units on x and every 16000 on y, with 3 minor ticks between two
    // lines, so the y ticks are 16000 / 4 = 4000 apart.
    display.SetGrid(RGB(128, 128, 128), 100.0, 3, 0.0, 16000.0, 3, 0.0);
    owner.UpdateRecordAxis(0);
    // The call above went through the counting owner; without this line the expected counts would
    // be one too low.
    owner.updates = 0;
  }
  QImage Picture() {
    QImage img;
    display.Render(img);
    return img;
  }
  // The y position can stay at 100 because a drag selects only an x range. Qt separates the button
  // that caused an event from the buttons held after it, which is why a move carries NoButton and
  // a release an empty set of held buttons.
  void Mouse(QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF p(x, 100);
    QMouseEvent e(type, p, display.mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&display, &e);
  }
  // One paint request straight to DrawItem, onto a magenta image.
  QImage Draw(unsigned action, unsigned state) {
    QImage img(display.size(), QImage::Format_RGB32);
    // Magenta is not among the colours the tests draw with, so pixels that a request leaves
    // unpainted show up in the comparison.
    img.fill(Qt::magenta);
    QPainter painter(&img);
    CDC dc(painter, display.font());
    DRAWITEMSTRUCT dis;
    dis.itemAction = action;
    dis.itemState = state;
    dis.rcItem = CRect(0, 0, display.width(), display.height());
    dis.pDC = &dc;
    display.DrawItem(dis);
    return img;
  }
  void Press(int x) { Mouse(QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton); }
  void Move(int x) { Mouse(QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton); }
  void Release(int x) { Mouse(QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton); }
  // Qt delivers the second press of a double-click as MouseButtonDblClick, but both presses have
  // their own release. The display therefore handles two releases.
  void DoubleClick(int x) {
    Press(x);
    Release(x);
    Mouse(QEvent::MouseButtonDblClick, x, Qt::LeftButton, Qt::LeftButton);
    Release(x);
  }
  // Pixel column of a data x for an axis from 0 with 2 units per pixel.
  void TwoUnitsPerPixel() { display.SetAxes(0.0, 450.0, -32768.0, 65536.0); }  // x1 - x0 - 1 = 225

  // Members are built in this order and destroyed in reverse. The owner has to come before the
  // display, whose constructor takes its address, and the recording desktop outlives both.
  CScopedRecordingDesktop desk;
  COwner owner;
  CTestDisplay display;
};

TEST_F(DisplayTest, FrameBarsAndPlotRectangle) {
  const QImage img = Picture();
  // The coordinates in the table below are plain numbers that hold only for this layout, so a
  // changed layout stops the test here instead of producing a list of misleading colour faults.
  const XyLayout l = display.Layout();
  ASSERT_EQ(l.M, 8);
  ASSERT_EQ(l.x0, 10);
  ASSERT_EQ(l.x1, 236);
  ASSERT_EQ(l.y0, 10);
  ASSERT_EQ(l.y1, 179);
  const int y = 60;  // clear of grid lines and their extensions
  ASSERT_NE(y, l.PixelY(16000.0));
  struct Case {
    int x, y;
    COLORREF color;
    const char* fault;
  } cases[] = {
      {0, y, kBlack, "outer outline"},
      {2, y, kGrey, "4-pixel shadow bevel on the left"},
      {4, y, kBlack, "inner outline"},
      {6, y, kGrey, "left bar, grey"},
      {7, y, kGrey, "left bar is M = 8 wide (0..7)"},
      {8, y, kBlack, "a wider bar would reach here"},
      {9, y, kBlack, "between bar and plot"},
      {240, y, kLightGrey, "right bar, light grey below the top bar"},
      {238, y, kLightGrey, "right bar starts at R - M"},
      {237, y, kBlack, "plot side of the right bar"},
      {244, y, RGB(255, 255, 255), "highlight bevel on the right"},
      {120, 6, kGrey, "top bar grey"},
      {120, 184, kLightGrey, "bottom bar drawn with the light grey pen"},
      {120, 2, kGrey, "top shadow bevel"},
      {120, 186, RGB(255, 255, 255), "bottom highlight bevel"},
      {13, 40, kBlack, "plot background between grid lines"},
  };
  for (const Case& c : cases) EXPECT_EQ(Px(img, c.x, c.y), c.color) << c.fault << " at " << c.x << "," << c.y;
}

TEST_F(DisplayTest, AxesGridAndExtensions) {
  QImage img = Picture();
  const XyLayout l = display.Layout();
  // The length by which axes and major lines may run into the bars, 8 - 4 = 4 pixels here. The
  // probes at x0 - E + 1 and y0 - E + 1 are thus column 7 in the left bar and row 7 in the top
  // bar.
  const int E = l.M - 4;
  const int PX = l.PixelX(0.0), PY = l.PixelY(0.0);
  // One pixel covers 999.4 / 225, about 4.4 units, so 12 units are under 3 pixels from the axis,
  // short of the first minor tick at 25 units.
  const int X12 = static_cast<int>(PX + 12 * l.kx);  // between grid ticks
  EXPECT_EQ(Px(img, X12, PY), kLightGrey) << "axes in the derived colour: grey 128 gives 192";
  EXPECT_EQ(Px(img, PX, 120), kLightGrey);
  EXPECT_EQ(Px(img, l.x0 - E + 1, PY), kBlack) << "side mode 2: the axis runs on in black over the bar";
  EXPECT_EQ(Px(img, l.x0 - E + 1, PY - 1), kGrey) << "the bar itself beside it";
  const int Y16k = static_cast<int>(PY + 16000 * l.ky);
  EXPECT_EQ(Px(img, 100, Y16k), kGrey) << "major horizontal line";
  EXPECT_EQ(Px(img, l.x1 + 2, Y16k), kBlack) << "major line continues black into the right bar";
  const int X100 = static_cast<int>(PX + 100 * l.kx);
  EXPECT_EQ(Px(img, X100, 40), kGrey) << "major vertical line";
  EXPECT_EQ(Px(img, X100, l.y0 - E + 1), kGrey) << "top/bottom mode 1: no black extension into the top bar";
  const int Y4k = static_cast<int>(PY + 4000 * l.ky);
  EXPECT_EQ(Px(img, l.x0 + 1, Y4k), kGrey) << "y minor tick (3 per 16000)";

  // Only the top/bottom mode changes, from 1 to 2. The layout and columns computed above are used
  // again, so the checks rely on bar modes not moving the plot rectangle.
  display.SetBarModes(2, 2);
  img = Picture();
  EXPECT_EQ(Px(img, X100, l.y0 - E + 1), kBlack) << "top/bottom mode 2: major line extends in black";
  EXPECT_EQ(Px(img, PX, l.y1 + E - 1), kBlack) << "and the vertical axis too";
  EXPECT_EQ(Px(img, PX + 1, l.y1 + E - 1), kLightGrey) << "beside it the bottom bar";
}

TEST_F(DisplayTest, TraceBuffersAndVisibility) {
  std::vector<int16_t> s(1000, 16000);
  const XyLayout l = display.Layout();
  // A constant trace fills one pixel row, so a single probe at column 120 tells whether it is
  // drawn. 24000 lies midway between the major lines at 16000 and 32000, which keeps its row clear
  // of them.
  std::vector<int16_t> high(1000, 24000);
  const int row = l.PixelY(24000.0);
  display.SetTraceData(1, 1000, high.data());
  // Trace numbers start at 1 but the array at 0, so trace 1 is traces[0]. The state is 0 for an
  // untouched trace, -1 for one that has samples but is hidden and 1 for a shown one.
  EXPECT_EQ(display.State().traces[0].state, -1) << "set but never shown: hidden";
  EXPECT_NE(Px(Picture(), 120, row), RGB(255, 255, 0));
  display.ShowTrace(1, true);
  EXPECT_EQ(Px(Picture(), 120, row), RGB(255, 255, 0)) << "ShowTrace makes it appear without new samples";

  // Kept to compare addresses: an update with an equal count must write into the buffer that is
  // already there.
  const int16_t* buffer = display.State().traces[0].samples;
  display.SetTraceData(1, 1000, s.data());
  EXPECT_EQ(display.State().traces[0].samples, buffer) << "same count: the buffer is reused";
  EXPECT_EQ(display.State().traces[0].state, 1) << "a shown trace stays shown";
  display.SetTraceData(1, 0, s.data());
  EXPECT_EQ(display.State().traces[0].samples, nullptr) << "count 0: no buffer";
  EXPECT_NE(Px(Picture(), 120, row), RGB(255, 255, 0));

  // 0 and 11 are the nearest numbers outside the range, and -3 stands for the negative ones.
  display.SetTraceData(0, 10, s.data());
  display.SetTraceData(11, 10, s.data());
  display.ShowTrace(-3, true);
  EXPECT_TRUE(desk.boxes.empty()) << "trace numbers outside 1 to 10 are ignored";

  {
    // The predicate accepts any size, so the buffer for trace 2 cannot be allocated. The inner
    // scope limits the failure to this one call.
    CScopedAllocationFailure fail([](size_t) { return true; });
    display.SetTraceData(2, 1000, high.data());
  }
  EXPECT_EQ(desk.BoxTexts(), std::vector<std::string>{"Out of Memory"});
  EXPECT_EQ(display.State().traces[1].count, 0);
  EXPECT_EQ(display.State().traces[1].samples, nullptr);
  EXPECT_EQ(display.State().traces[1].state, 0) << "the trace keeps its state";
}

TEST_F(DisplayTest, ZoomByDragAndItsReadout) {
  TwoUnitsPerPixel();
  std::vector<int16_t> s(1000);
  // A ramp from -20000 to 19960, so the height of the trace at the left edge shows where the
  // zoomed view begins: s[100] is -16000.
  for (int i = 0; i < 1000; ++i) s[i] = static_cast<int16_t>(i * 40 - 20000);
  display.SetTraceData(1, 1000, s.data());
  display.ShowTrace(1, true);
  // The first move after the press sets the start and the next one the stop. Pixel 60 maps to (60
  // - 10) * 2 = 100 and pixel 160 to (160 - 10) * 2 = 300.
  Press(60);
  Move(60);   // start marker at x 100
  Move(160);  // stop marker at x 300
  EXPECT_EQ(display.State().markers[0].kind, 2);
  EXPECT_EQ(display.State().markers[1].kind, 2);
  Release(160);
  EXPECT_DOUBLE_EQ(display.State().xMin, 100.0);
  EXPECT_DOUBLE_EQ(display.State().xMax, 300.0);
  EXPECT_DOUBLE_EQ(display.State().yMin, -32768.0) << "the y range stays";
  EXPECT_EQ(display.State().markers[0].kind, 0);
  EXPECT_EQ(display.State().markers[1].kind, 0);
  // -1 is the idle drag state, and the release has to bring it back for the next press to start
  // afresh.
  EXPECT_EQ(display.DragState(), -1);
  EXPECT_EQ(owner.updates, 0);
  // The readout stays: start 100, stop 300; sample 100 sits on the left edge.
  const QImage img = Picture();
  const XyLayout l = display.Layout();
  EXPECT_EQ(Px(img, l.x0, l.PixelY(s[100])), RGB(255, 255, 0));
  // The scanned box is 24 rows by 141 columns, 3384 pixels near the plot's top left corner. Asking
  // for more than 500 white ones finds the background without depending on the exact glyph shapes.
  int white = 0;
  for (int y = l.y0 + l.M - 4; y < l.y0 + l.M + 20; ++y)
    for (int x = l.x0 + l.M + 1; x < l.x0 + 150; ++x) white += Px(img, x, y) == RGB(255, 255, 255);
  EXPECT_GT(white, 500) << "two readout lines on their white background";
  SaveToGallery(display, "xy_display_zoomed");
}

TEST_F(DisplayTest, ClickOrRightToLeftDragResets) {
  // A zoom needs the stop marker to the right of the start marker. The drag from 160 to 60 puts
  // the start at 300 and the stop at 100, and the last case puts both at 140, so neither gives a
  // range.
  struct Case {
    int from, to;
    const char* what;
    bool stopMarker;  // a second move places the stop marker
  } cases[] = {{80, 80, "a plain click", false},
               {160, 60, "a right-to-left drag", true},
               {80, 80, "a drag back to its start: equal markers", true}};
  for (const Case& c : cases) {
    // The case before ended in a reset to the full record, so the axis of 2 units per pixel has to
    // be set again.
    TwoUnitsPerPixel();
    owner.updates = 0;
    Press(c.from);
    Move(c.from);
    if (c.stopMarker) Move(c.to);
    Release(c.to);
    EXPECT_EQ(owner.updates, 1) << c.what << " resets through UpdateRecordAxis";
    EXPECT_EQ(owner.digitizes, 0);
    EXPECT_DOUBLE_EQ(display.State().xMax, 999.2) << c.what;
    EXPECT_FALSE(display.State().markers[0].position < display.State().markers[1].position) << "readout hidden";
  }
}

TEST_F(DisplayTest, DoubleClickResetsAndDigitizesWithoutKeys) {
  TwoUnitsPerPixel();
  DoubleClick(80);
  EXPECT_EQ(owner.digitizes, 1);
  EXPECT_EQ(owner.updates, 2) << "the first release resets, the double-click's release resets again";
  EXPECT_DOUBLE_EQ(display.State().xMax, 999.2);

  // The release consumes the double-click: a later drag zooms and digitizes nothing.
  TwoUnitsPerPixel();
  owner.updates = 0;
  Press(60);
  Move(60);
  Move(160);
  Release(160);
  EXPECT_DOUBLE_EQ(display.State().xMin, 100.0) << "a drag after a double-click must zoom";
  EXPECT_EQ(owner.updates, 0);
  EXPECT_EQ(owner.digitizes, 1);

  // The desktop reports these keys as held until the list changes, so Shift covers the whole
  // double-click below, both releases included.
  desk.keys = {VK_SHIFT};
  TwoUnitsPerPixel();
  DoubleClick(80);
  EXPECT_EQ(owner.digitizes, 1) << "with Shift held it only resets the view";
  EXPECT_DOUBLE_EQ(display.State().xMax, 999.2);
}

TEST_F(DisplayTest, FailuresOfTheFixedPanelEndAtTheDispatchPoint) {
  // The fixed panel's operations fail; no exception may leave the mouse
  // handler, and the release still finishes: markers reset, drag idle, the
  // double-click consumed.
  owner.fail = true;
  TwoUnitsPerPixel();
  Press(80);
  Move(80);
  Release(80);
  EXPECT_EQ(owner.updates, 1);
  EXPECT_EQ(display.State().markers[0].kind, 0);
  EXPECT_EQ(display.DragState(), -1);
  DoubleClick(80);
  // Three resets were attempted: one by the click and one by each of the double-click's two
  // releases. The last one throws before AutoDigitize is reached, so digitizes stays at 0.
  EXPECT_EQ(owner.updates, 3);
  EXPECT_EQ(owner.digitizes, 0) << "the handler ends at its failure";
  owner.fail = false;
  // The owner works again from here. A double-click still pending from the failed release would
  // make this drag digitize instead of zooming.
  TwoUnitsPerPixel();
  Press(60);
  Move(60);
  Move(160);
  Release(160);
  EXPECT_DOUBLE_EQ(display.State().xMin, 100.0) << "the double-click was left pending";
  EXPECT_EQ(owner.digitizes, 0);
}

TEST_F(DisplayTest, EverySetterRepaints) {
  std::vector<int16_t> s(100, 1000);
  struct Case {
    const char* what;
    std::function<void()> set;
  } cases[] = {
      {"SetTraceData", [&] { display.SetTraceData(1, 100, s.data()); }},
      {"ShowTrace", [&] { display.ShowTrace(1, true); }},
      {"SetAxes", [&] { display.SetAxes(0.0, 50.0, -100.0, 200.0); }},
      {"SetGrid", [&] { display.SetGrid(RGB(0, 128, 0), 10.0, 1, 0.0, 50.0, 1, 0.0); }},
      {"SetMarker", [&] { display.SetMarker(2, 1, 20.0, RGB(255, 0, 0)); }},
      {"SetBarModes", [&] { display.SetBarModes(2, 2); }},
  };
  // An event filter sees a paint event before the widget does. Returning false passes the event
  // on, so the display still paints and the filter only counts.
  struct Counter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      paints += e->type() == QEvent::Paint;
      return false;
    }
  } counter;
  // Paint events reach a widget only while its window is exposed, so without this wait the counts
  // below would mean nothing.
  display.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&display));
  display.installEventFilter(&counter);
  for (const Case& c : cases) {
    // Drains the repaints still pending from the show or from the previous setter, so that the
    // count below belongs to this setter alone.
    QApplication::processEvents();
    counter.paints = 0;
    c.set();
    QApplication::processEvents();
    EXPECT_GE(counter.paints, 1) << c.what << " leaves the old picture on screen";
  }
  display.removeEventFilter(&counter);
}

TEST_F(DisplayTest, FocusAndSelectionOnlyRequestsShowTheLastPicture) {
  std::vector<int16_t> s(1000, 16000);
  display.SetTraceData(1, 1000, s.data());
  display.ShowTrace(1, true);
  // This full paint becomes the kept picture that the restoring requests must bring back.
  const QImage first = Draw(ODA_DRAWENTIRE, 0);
  display.ShowTrace(1, false);  // a new state, not yet painted
  // Render must leave the kept picture alone, since the first rows of the table still expect the
  // older one after this call.
  const QImage now = Picture();
  // If both states looked the same, the table could not tell a restored picture from a new one.
  ASSERT_NE(first, now);
  // The order of the rows matters: once a row paints in full, the kept picture is the new state,
  // and a later restore would equal now rather than first.
  struct Case {
    unsigned action, state;
    bool last;  // the last picture again; otherwise drawn anew
    const char* fault;
  } cases[] = {
      {ODA_FOCUS, ODS_FOCUS, true, "a focus change redraws"},
      {ODA_FOCUS, 0, true, "losing the focus redraws"},
      {ODA_SELECT, ODS_FOCUS, true, "a selection change with the focus redraws"},
      {ODA_SELECT, ODS_SELECTED | ODS_FOCUS, true, "a press with the focus redraws"},
      // From here on the picture is the new one.
      {ODA_SELECT, ODS_SELECTED, false, "a press without the focus is a full paint"},
      {ODA_DRAWENTIRE, ODS_FOCUS, false, "a full request is always drawn"},
  };
  for (const Case& c : cases) EXPECT_EQ(Draw(c.action, c.state), c.last ? first : now) << c.fault;
}


TEST_F(DisplayTest, NoMarkersWhileAKeyIsHeld) {
  // Without a key the same gesture places both markers and zooms to 100 to 300. With a key held
  // the release finds no range and resets the view to 999.2.
  for (int key : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_TAB, VK_SPACE}) {
    TwoUnitsPerPixel();
    desk.keys = {key};
    Press(60);
    Move(60);
    Move(160);
    EXPECT_NE(display.State().markers[0].kind, 2) << "key " << key;
    EXPECT_NE(display.State().markers[1].kind, 2) << "key " << key;
    EXPECT_EQ(display.DragState(), -1);
    Release(160);
    EXPECT_DOUBLE_EQ(display.State().xMax, 999.2) << "no zoom with key " << key;
  }
}

// The direct rasteriser must give exactly the adaptor's pixels.
TEST_F(DisplayTest, RasterEqualsTheAdaptor) {
  // Two extremes of density: across the full record at the usual size, 524288 samples put about
  // 2330 on each pixel column, while the 50 sparse ones spread over many columns once zoomed in.
  std::vector<int16_t> dense(524288), sparse(50);
  for (int i = 0; i < 524288; ++i) dense[i] = static_cast<int16_t>(30000 * std::sin(i * 0.0001) + (int64_t{i} * 7919) % 3000);
  // Odd samples sit at 32767 and even ones climb from -32768 to 15232, so neighbours are joined by
  // long, steep lines.
  for (int i = 0; i < 50; ++i) sparse[i] = static_cast<int16_t>(i % 2 ? 32767 : -32768 + i * 1000);
  // tb and side are the two bar modes. The scenes mix sizes down to 20 x 12 with y ranges narrower
  // than the data, such as -2000 to 2000, so that traces are also cut off at the plot's edges.
  struct Scene {
    int w, h, tb, side;
    bool zoom, markers;
    double yMin, ySpan;
  } scenes[] = {
      {246, 189, 1, 2, false, false, -32768, 65536}, {246, 189, 2, 2, true, true, -32768, 65536},
      {246, 189, 0, 0, false, true, -2000, 4000},    {246, 189, 1, 0, true, false, -32768, 65536},
      {246, 189, 0, 1, false, false, 0, 32767},      {60, 40, 2, 2, true, true, -32768, 65536},
      {400, 300, 1, 2, false, true, -10000, 20000},  {20, 12, 1, 1, false, false, -32768, 65536},
  };
  for (const Scene& sc : scenes) {
    display.resize(sc.w, sc.h);
    display.SetBarModes(sc.tb, sc.side);
    display.SetAxes(-0.2, 524287.4, sc.yMin, sc.ySpan);
    display.SetTraceData(1, 524288, dense.data());
    display.SetTraceData(2, 50, sparse.data());
    display.ShowTrace(1, true);
    display.ShowTrace(2, true);
    display.SetMarker(0, 10, 0.0, RGB(255, 255, 255));
    display.SetMarker(1, 0, 0.0, RGB(255, 255, 255));
    if (sc.zoom) {
      // The view runs from 12.5 to 12.5 + 37 = 49.5 and so includes the last sparse sample, 49.
      // Markers 0 and 1 get the same two ends in rising order, which brings up the readout.
      display.SetAxes(12.5, 37.0, sc.yMin, sc.ySpan);
      display.SetMarker(0, 0, 12.5, RGB(255, 255, 255));
      display.SetMarker(1, 0, 49.5, RGB(255, 255, 255));
    }
    if (sc.markers) {
      // In a zoomed scene the marker at 1000 lies outside the view and the one at 30 inside it, so
      // both situations are compared.
      display.SetMarker(2, 1, 1000.0, RGB(255, 0, 0));
      display.SetMarker(3, 2, 30.0, RGB(0, 255, 0));
    }
    QImage fast, reference;
    display.Render(fast);
    display.RenderThroughAdaptor(reference);
    EXPECT_EQ(fast, reference) << sc.w << "x" << sc.h << " modes " << sc.tb << "," << sc.side;
    // The scenes share one display, so these markers are taken away again; otherwise a following
    // scene without markers would still have them.
    display.SetMarker(2, 0, 0.0, 0);
    display.SetMarker(3, 0, 0.0, 0);
  }
}

// On screen: the press repaints as a selection change with the focus, which
// must put the last picture back. The window's own pixels are read, since
// grab() would paint the control anew in full.
TEST_F(DisplayTest, PressingKeepsThePicture) {
  display.show();
  display.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&display));
  display.setFocus();
  ASSERT_TRUE(display.hasFocus()) << "the press must be a selection change with the focus";
  std::vector<int16_t> s(1000);
  for (int i = 0; i < 1000; ++i) s[i] = static_cast<int16_t>(20000 * std::sin(i * 0.02));
  display.SetTraceData(2, 1000, s.data());
  display.ShowTrace(2, true);
  // Pending repaints must reach the window before its pixels are read. The conversion matters
  // because QImage equality also compares the pixel format.
  auto onScreen = [&] {
    QApplication::processEvents();
    return display.screen()->grabWindow(display.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  };
  const QImage before = onScreen();
  ASSERT_EQ(before, Picture()) << "the window shows the display's picture";
  Press(80);
  ASSERT_TRUE(display.isDown());
  // Read before the release, which resets the axes and so changes the picture for a reason of its
  // own.
  const QImage pressed = onScreen();
  Release(80);
  EXPECT_EQ(before, pressed) << "a selection change with the focus must show the last picture";
  SaveToGallery(display, "xy_display_trace");
}

}  // namespace
