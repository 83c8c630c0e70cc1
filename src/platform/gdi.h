// A small drawing context over QPainter that keeps GDI's conventions, so the
// controls' pixel rules translate line by line:
//
// - No antialiasing, integer device pixels, origin top left (MM_TEXT).
// - Rectangles are right and bottom exclusive: FillRect(0,0,4,4) covers 0..3.
//   Rectangle() outlines l..r-1, t..b-1 with the pen and fills inside it with
//   the brush; with a null pen the fill covers l..r-2, t..b-2, as GDI does.
// - LineTo draws from the current position up to, but not including, its end
//   point, and leaves the current position at the end point.
// - A pen of width w stamps a w x w square at each pixel of the 1-pixel line,
//   from -w/2 to w-1-w/2 about it: a 2-pixel line at x = 2 covers x = 1 and 2,
//   a 4-pixel line at x = 2 covers 0..3.
// - PS_DOT alternates one pixel on and one off from the line's start; the gaps
//   take the background colour in OPAQUE mode and are left alone in TRANSPARENT.
// - Ellipse and Arc take a bounding box (right and bottom exclusive); Arc runs
//   counter-clockwise from the radial of its start point to that of its end point.
// - TextOut and ExtTextOut place the text's cell top left at (x, y); in OPAQUE
//   mode the cell is filled with the background colour. Text is not antialiased.
// - A new context starts as GDI's does: black 1-pixel pen, white brush, black
//   text on a white background, OPAQUE, the device's font, position (0, 0).
// - SelectObject returns the previous selection so it can be put back;
//   CSelectObject does that for a scope.
// - FillSolidRect sets the background colour, as the class library's does.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <optional>
#include <string>

#include "platform/colorref.h"

class QPaintDevice;
class QWidget;

struct CPoint {
  int x = 0, y = 0;
  constexpr CPoint() = default;
  constexpr CPoint(int x_, int y_) : x(x_), y(y_) {}
  bool operator==(const CPoint&) const = default;
};

struct CSize {
  int cx = 0, cy = 0;
  constexpr CSize() = default;
  constexpr CSize(int cx_, int cy_) : cx(cx_), cy(cy_) {}
  bool operator==(const CSize&) const = default;
};

// Win32 RECT: right and bottom exclusive.
struct CRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  constexpr CRect() = default;
  constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  static CRect FromQRect(const QRect& r) { return CRect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height()); }
  QRect ToQRect() const { return QRect(left, top, right - left, bottom - top); }
  constexpr int Width() const { return right - left; }
  constexpr int Height() const { return bottom - top; }
  constexpr bool IsRectEmpty() const { return right <= left || bottom <= top; }
  constexpr bool PtInRect(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  constexpr void DeflateRect(int d) { DeflateRect(d, d); }
  constexpr void DeflateRect(int dx, int dy) {
    left += dx;
    right -= dx;
    top += dy;
    bottom -= dy;
  }
  constexpr void InflateRect(int d) { DeflateRect(-d, -d); }
  constexpr void OffsetRect(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  bool operator==(const CRect&) const = default;
};

// Pen styles, background modes, ExtTextOut options, DrawText formats.
enum : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_NULL = 5 };
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : unsigned { ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4 };
enum : unsigned {
  DT_TOP = 0x0,
  DT_LEFT = 0x0,
  DT_CENTER = 0x1,
  DT_RIGHT = 0x2,
  DT_VCENTER = 0x4,
  DT_BOTTOM = 0x8,
  DT_SINGLELINE = 0x20,
  DT_NOCLIP = 0x100,
};

// Stock objects.
enum : int {
  WHITE_BRUSH = 0,
  LTGRAY_BRUSH = 1,
  GRAY_BRUSH = 2,
  DKGRAY_BRUSH = 3,
  BLACK_BRUSH = 4,
  NULL_BRUSH = 5,
  WHITE_PEN = 6,
  BLACK_PEN = 7,
  NULL_PEN = 8,
  SYSTEM_FONT = 13,
  DEFAULT_GUI_FONT = 17,
};

// System colours, read from the application palette on every call.
enum : int {
  COLOR_WINDOW = 5,
  COLOR_WINDOWTEXT = 8,
  COLOR_BTNFACE = 15,     // QPalette::Button
  COLOR_BTNSHADOW = 16,   // QPalette::Dark
  COLOR_GRAYTEXT = 17,    // disabled QPalette::Text
  COLOR_BTNTEXT = 18,     // QPalette::ButtonText
  COLOR_BTNHIGHLIGHT = 20 // QPalette::Light
};
COLORREF GetSysColor(int index);

QColor ToQColor(COLORREF c);
COLORREF FromQColor(const QColor& c);

struct CPen {
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = RGB(0, 0, 0);
  CPen() = default;
  CPen(int style_, int width_, COLORREF color_) : style(style_), width(width_ < 1 ? 1 : width_), color(color_) {}
};

struct CBrush {
  bool null = false;
  COLORREF color = RGB(255, 255, 255);
  CBrush() = default;
  explicit CBrush(COLORREF color_) : color(color_) {}
  static CBrush Null() {
    CBrush b;
    b.null = true;
    return b;
  }
};

struct CFont {
  QFont font;
  CFont() = default;
  explicit CFont(const QFont& f) : font(f) {}
};

CPen GetStockPen(int id);
CBrush GetStockBrush(int id);
// SYSTEM_FONT is the application font in bold (the system font's weight);
// DEFAULT_GUI_FONT is the application font.
CFont GetStockFont(int id);

class CDC {
 public:
  // Paints on a widget (from its paintEvent), an image or any paint device.
  explicit CDC(QPaintDevice* device);
  // Draws through a painter someone else owns; its state is saved and restored.
  explicit CDC(QPainter& painter, const QFont& font);
  ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  QPainter& Painter() { return *m_p; }

  CPen SelectObject(const CPen& pen);
  CBrush SelectObject(const CBrush& brush);
  CFont SelectObject(const CFont& font);
  const CPen& GetCurrentPen() const { return m_pen; }
  const CBrush& GetCurrentBrush() const { return m_brush; }
  const CFont& GetCurrentFont() const { return m_font; }

  COLORREF SetTextColor(COLORREF c);
  COLORREF SetBkColor(COLORREF c);
  int SetBkMode(int mode);
  COLORREF GetTextColor() const { return m_textColor; }
  COLORREF GetBkColor() const { return m_bkColor; }
  int GetBkMode() const { return m_bkMode; }

  CPoint MoveTo(int x, int y);
  CPoint MoveTo(CPoint p) { return MoveTo(p.x, p.y); }
  void LineTo(int x, int y);
  void LineTo(CPoint p) { LineTo(p.x, p.y); }
  CPoint GetCurrentPosition() const { return m_pos; }

  void Rectangle(int l, int t, int r, int b);
  void Rectangle(const CRect& rc) { Rectangle(rc.left, rc.top, rc.right, rc.bottom); }
  void FillRect(const CRect& rc, const CBrush& brush);
  void FillSolidRect(const CRect& rc, COLORREF c);
  void Ellipse(int l, int t, int r, int b);
  void Ellipse(const CRect& rc) { Ellipse(rc.left, rc.top, rc.right, rc.bottom); }
  void Arc(int l, int t, int r, int b, int x3, int y3, int x4, int y4);
  void Arc(const CRect& rc, CPoint start, CPoint end) {
    Arc(rc.left, rc.top, rc.right, rc.bottom, start.x, start.y, end.x, end.y);
  }
  void SetPixel(int x, int y, COLORREF c);

  CSize GetTextExtent(const std::string& text) const;
  void TextOut(int x, int y, const std::string& text);
  // rect may be null when options has neither ETO_OPAQUE nor ETO_CLIPPED.
  void ExtTextOut(int x, int y, unsigned options, const CRect* rect, const std::string& text);
  // Returns the height of the text drawn.
  int DrawText(const std::string& text, const CRect& rc, unsigned format);
  // Greyed text as GrayString draws it: the glyphs in the brush's colour
  // through a 50 % checkerboard, cell top left at (x, y); the background is
  // left alone whatever the mode.
  void GrayString(const CBrush& brush, const std::string& text, int x, int y);

  // Copies an image at its natural size with its top left at (x, y) (SRCCOPY).
  void BitBlt(int x, int y, const QImage& image);

  // Narrows the clip region; ~CDC or RestoreClip drops it.
  void IntersectClipRect(const CRect& rc);
  void RestoreClip();

 private:
  void Init(const QFont& font);
  QFont TextFont() const;
  // Pixel run of a 1-pixel line from a to b, b excluded.
  void PlotLine(CPoint a, CPoint b);
  void Stamp(int x, int y, bool on);
  void DrawTextCell(int x, int y, const std::string& text, const std::optional<CRect>& clip);

  std::optional<QPainter> m_own;
  QPainter* m_p = nullptr;
  bool m_borrowed = false;
  CPen m_pen;
  CBrush m_brush;
  CFont m_font;
  COLORREF m_textColor = RGB(0, 0, 0);
  COLORREF m_bkColor = RGB(255, 255, 255);
  int m_bkMode = OPAQUE;
  CPoint m_pos;
  std::optional<CRect> m_clip;
};

// Selects a drawing object for a scope and puts the previous one back.
template <typename T>
class CSelectObject {
 public:
  CSelectObject(CDC& dc, const T& obj) : m_dc(dc), m_prev(dc.SelectObject(obj)) {}
  ~CSelectObject() { m_dc.SelectObject(m_prev); }
  CSelectObject(const CSelectObject&) = delete;
  CSelectObject& operator=(const CSelectObject&) = delete;

 private:
  CDC& m_dc;
  T m_prev;
};
