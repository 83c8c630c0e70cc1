/*
 * Replays a list of drawing operations straight into 32-bit pixels, following GDI's conventions.
 * RasterizeXy walks the operations in order and keeps the current point, while CRaster holds the
 * selected pen and does the drawing, clipping it to the image. Text goes out through a callback at
 * its place in the sequence, so later operations can cover it.
 */
#include "display/xy_raster.h"

#include <algorithm>
#include <cstdlib>

namespace {

uint32_t Argb(COLORREF c) {
  // A COLORREF keeps red in its lowest byte while the pixel word has it in bits 16 to 23, so
  // yellow becomes 0xFFFFFF00.
  return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
         static_cast<uint32_t>(GetBValue(c));
}

class CRaster {
 public:
  explicit CRaster(const XyPixels& px) : m_px(px) {}

  void Pen(const XyPen& pen) { m_pen = pen; }

  // Fills x..x+w-1, y..y+h-1, clipped.
  void Fill(int x, int y, int w, int h, uint32_t c) {
    const int l = std::max(x, 0), t = std::max(y, 0);
    const int r = std::min(x + w, m_px.width), b = std::min(y + h, m_px.height);
    // A rectangle wholly to the left gives r below l; the max turns that into an empty fill.
    for (int yy = t; yy < b; ++yy) std::fill(Row(yy) + l, Row(yy) + std::max(l, r), c);
  }

  void Set(int x, int y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < m_px.width && y < m_px.height) Row(y)[x] = c;
  }

  // From a up to, not including, b with the current pen.
  void Line(int ax, int ay, int bx, int by) {
    if (ax == bx && ay == by) return;
    const int w = m_pen.width < 1 ? 1 : m_pen.width;
    const uint32_t on = Argb(m_pen.color);
    const bool solid = !m_pen.dotted;
    if (solid && (ay == by || ax == bx)) {
      int x0, x1, y0, y1;
      if (ay == by) {
        y0 = y1 = ay;
        // The end pixel is left out in either direction: from 10 to 5 the pixels are 6 to 10.
        x0 = ax < bx ? ax : bx + 1;
        x1 = ax < bx ? bx - 1 : ax;
      } else {
        x0 = x1 = ax;
        y0 = ay < by ? ay : by + 1;
        y1 = ay < by ? by - 1 : ay;
      }
      // A pen 4 wide on row 2 covers rows 0 to 3.
      Fill(x0 - w / 2, y0 - w / 2, x1 - x0 + w, y1 - y0 + w, on);
      return;
    }
    const int dx = std::abs(bx - ax), dy = -std::abs(by - ay);
    const int sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
    int err = dx + dy;
    int x = ax, y = ay;
    for (int i = 0; !(x == bx && y == by); ++i) {
      const bool isOn = solid || i % 2 == 0;
      const uint32_t c = isOn ? on : kBackground;
      if (w == 1)
        Set(x, y, c);
      else
        Fill(x - w / 2, y - w / 2, w, w, c);
      // The old error decides both steps, so x and y can advance together on a diagonal.
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
  }

  // Rectangle with the black brush and the current pen.
  void Rectangle(int l, int t, int r, int b) {
    if (r <= l || b <= t) return;
    Fill(l, t, r - l, b - t, Argb(RGB(0, 0, 0)));
    // At one pixel of width or height the sides collapse, so the pen colour fills the whole strip.
    if (r - l == 1 || b - t == 1) {
      Fill(l, t, r - l, b - t, Argb(m_pen.color));
      return;
    }
    // Each side omits its end corner, where the next side starts, so the outline closes.
    Line(l, t, r - 1, t);
    Line(r - 1, t, r - 1, b - 1);
    Line(r - 1, b - 1, l, b - 1);
    Line(l, b - 1, l, t);
  }

 private:
  // A new drawing context's background: white, opaque.
  static constexpr uint32_t kBackground = 0xFFFFFFFFu;
  uint32_t* Row(int y) { return m_px.bits + static_cast<size_t>(y) * static_cast<size_t>(m_px.stride); }

  XyPixels m_px;
  XyPen m_pen{RGB(0, 0, 0), 1, false};
};

}  // namespace

void RasterizeXy(const XyDrawing& d, const XyPixels& px,
                 const std::function<void(int x, int y, const std::string& text)>& drawText) {
  CRaster r(px);
  int curX = 0, curY = 0;
  for (const XyOp& op : d.ops) {
    switch (op.kind) {
      case XyOp::SelectPen:
        r.Pen(d.pens[static_cast<size_t>(op.a)]);
        break;
      case XyOp::MoveTo:
        curX = op.x, curY = op.y;
        break;
      case XyOp::LineTo:
        r.Line(curX, curY, op.x, op.y);
        curX = op.x, curY = op.y;
        break;
      case XyOp::FillBlack:
        r.Rectangle(op.x, op.y, op.a, op.b);
        break;
      case XyOp::Text:
        if (drawText) drawText(op.x, op.y, d.texts[static_cast<size_t>(op.a)]);
        break;
    }
  }
}
