// The waveform display without a window: its state, the layout and pixel
// conversion, the derived axis colour, the reduction of a trace to a pen path,
// and the whole paint as a list of GDI-style drawing operations that the
// control (CXyDisplay) replays. No Qt here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/colorref.h"

constexpr int kXyTraces = 10;   // traces 1 to 10
constexpr int kXyMarkers = 10;  // markers 0 to 9

// Minimum and maximum of every block of kBlock samples of a record (the last
// block may be shorter), built once when the samples are set, so a paint
// reduces the long columns of a dense record from the blocks inside them and
// reads samples only at the columns' ends and where an extreme is looked for.
struct CXySummary {
  static constexpr int kBlock = 64;
  std::vector<int16_t> mins, maxs;
  void Build(const int16_t* samples, int count);
  void Clear() {
    mins.clear();
    maxs.clear();
  }
};

struct CXyTrace {
  int16_t state = 0;  // 0 never used, > 0 visible, < 0 hidden
  int count = 0;
  int16_t* samples = nullptr;           // owned by the display
  const CXySummary* summary = nullptr;  // of samples, or null
};

struct CXyMarker {
  int16_t kind = 0;  // 0 none, 1 horizontal line at a y value, 2 vertical line at an x value
  double position = 0.0;
  COLORREF color = RGB(255, 255, 255);
};

// Everything a paint depends on, with the values at construction.
struct CXyState {
  double xMin = 0.0, xMax = 1000.0;
  double yMin = 0.0, yMax = 32767.0;
  double xMajorStep = 0.0;
  int xMinorCount = 0;
  double xOrigin = 0.0;
  double yMajorStep = 0.0;
  int yMinorCount = 0;
  double yOrigin = 0.0;
  COLORREF gridColor = RGB(255, 255, 255);
  COLORREF traceColors[kXyTraces] = {RGB(255, 255, 0), RGB(0, 255, 255), RGB(255, 0, 255), RGB(0, 255, 0),
                                     RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255),
                                     RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255)};
  int topBottomBarMode = 0;
  int sideBarMode = 0;
  CXyTrace traces[kXyTraces];  // index 0 is trace 1
  CXyMarker markers[kXyMarkers];
};

// Client rectangle, right and bottom exclusive as GDI gives it.
struct XyRect {
  int L = 0, T = 0, R = 0, B = 0;
};

// Layout of one paint: bar width, plot rectangle, scales.
struct XyLayout {
  int M = 8;
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  double kx = 0.0, ky = 0.0;
  double xMin = 0.0, xMax = 0.0, yMin = 0.0, yMax = 0.0;

  // Data to pixel: add 0.49, truncate toward zero. The double forms keep
  // positions far outside the plot exact; the int forms saturate.
  double PixelXd(double x) const;
  double PixelYd(double y) const;
  int PixelX(double x) const;
  int PixelY(double y) const;
  // Pixel to data (no 0.49).
  double DataX(int X) const;
  double DataY(int Y) const;
};

XyLayout ComputeXyLayout(const XyRect& client, int topBottomBarMode, int sideBarMode, double xMin, double xMax,
                         double yMin, double yMax);
inline XyLayout ComputeXyLayout(const XyRect& client, const CXyState& s) {
  return ComputeXyLayout(client, s.topBottomBarMode, s.sideBarMode, s.xMin, s.xMax, s.yMin, s.yMax);
}

// Axis colour derived from the grid colour: 0 gives 64, up to 128 one and a
// half times, above half.
COLORREF DerivedAxisColor(COLORREF grid);

// One point of a pen path: a move or a line to (x, y).
struct XyPoint {
  int x, y;
  bool line;
  bool operator==(const XyPoint&) const = default;
};

// The pen path of one trace: sample by sample below 4 samples per pixel
// column, minimum/maximum columns from 4 upward, clipped to the plot. Only the
// samples in the visible x range are read. Appends to out.
void TracePath(const XyLayout& lay, const int16_t* samples, int count, std::vector<XyPoint>& out,
               const CXySummary* summary = nullptr);
// The same path computed sample by sample, the straightforward way; the fast
// path above must produce exactly this.
void TracePathReference(const XyLayout& lay, const int16_t* samples, int count, std::vector<XyPoint>& out);

// A paint as drawing operations in GDI terms: select a pen, move, line (end
// pixel left out), fill the client black, write text at a point.
struct XyPen {
  COLORREF color;
  int width;
  bool dotted;
  bool operator==(const XyPen&) const = default;
};

struct XyOp {
  enum Kind : uint8_t { SelectPen, MoveTo, LineTo, FillBlack, Text } kind;
  int x = 0, y = 0;  // point; for FillBlack the rectangle is (x, y) to (x2, y2)
  int a = 0, b = 0;  // SelectPen: pen index; FillBlack: x2, y2; Text: text index
};

struct XyDrawing {
  std::vector<XyPen> pens;  // created once per paint
  std::vector<XyOp> ops;
  std::vector<std::string> texts;
};

// Colours the paint takes from the palette and the system.
struct XyColors {
  COLORREF grey = RGB(128, 128, 128);       // panel palette index 5
  COLORREF lightGrey = RGB(192, 192, 192);  // panel palette index 6
  COLORREF shadow = RGB(128, 128, 128);     // COLOR_BTNSHADOW
  COLORREF highlight = RGB(255, 255, 255);  // COLOR_BTNHIGHLIGHT
};

// The whole paint. textHeight is the height of the readout's second line in
// the font the control draws with.
void PaintXy(const CXyState& s, const XyRect& client, const XyColors& colors, int textHeight, XyDrawing& out);

// The zoom readout's two lines for marker positions.
std::string ZoomStartText(double position);
std::string ZoomStopText(double position);
