/*
 * Emulates GDI drawing on a QPainter by working out pixels and handing the painter filled
 * rectangles, points, images and text. Pen, brush, font, colours, background mode and position are
 * kept as members; selecting or setting one touches no painter state, and the drawing methods read
 * them when they run. LineTo and Rectangle share PlotLine, Ellipse and Arc share EllipseRim, and
 * TextOut, ExtTextOut and DrawText end in DrawTextCell. Clipping differs: it is set on the painter
 * at once.
 */
#include "platform/gdi.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>
#include <QPoint>
#include <QWidget>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <vector>

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

COLORREF FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

COLORREF GetSysColor(int index) {
  const QPalette pal = QGuiApplication::palette();
  switch (index) {
    case COLOR_WINDOW:
      return FromQColor(pal.color(QPalette::Active, QPalette::Base));
    case COLOR_WINDOWTEXT:
      return FromQColor(pal.color(QPalette::Active, QPalette::Text));
    case COLOR_BTNFACE:
      return FromQColor(pal.color(QPalette::Active, QPalette::Button));
    case COLOR_BTNSHADOW:
      return FromQColor(pal.color(QPalette::Active, QPalette::Dark));
    case COLOR_GRAYTEXT:
      return FromQColor(pal.color(QPalette::Disabled, QPalette::Text));
    case COLOR_BTNTEXT:
      return FromQColor(pal.color(QPalette::Active, QPalette::ButtonText));
    case COLOR_BTNHIGHLIGHT:
      return FromQColor(pal.color(QPalette::Active, QPalette::Light));
    default:
      return RGB(0, 0, 0);
  }
}

CPen GetStockPen(int id) {
  switch (id) {
    case WHITE_PEN:
      return CPen(PS_SOLID, 1, RGB(255, 255, 255));
    case NULL_PEN:
      return CPen(PS_NULL, 1, RGB(0, 0, 0));
    default:
      return CPen(PS_SOLID, 1, RGB(0, 0, 0));
  }
}

CBrush GetStockBrush(int id) {
  switch (id) {
    case WHITE_BRUSH:
      return CBrush(RGB(255, 255, 255));
    case LTGRAY_BRUSH:
      return CBrush(RGB(192, 192, 192));
    case GRAY_BRUSH:
      return CBrush(RGB(128, 128, 128));
    case DKGRAY_BRUSH:
      return CBrush(RGB(64, 64, 64));
    case BLACK_BRUSH:
      return CBrush(RGB(0, 0, 0));
    case NULL_BRUSH:
      return CBrush::Null();
    default:
      return CBrush(RGB(255, 255, 255));
  }
}

CFont GetStockFont(int id) {
  QFont f = QGuiApplication::font();
  if (id == SYSTEM_FONT) f.setBold(true);
  return CFont(f);
}

// m_p points into this object's own m_own, so a copied context would draw through the wrong
// painter.
CDC::CDC(QPaintDevice* device) {
  m_own.emplace(device);
  m_p = &*m_own;
  QFont font = QGuiApplication::font();
  // The cast is valid only after devType has said widget; images, other devices and null fall back
  // to the application font.
  if (device && device->devType() == QInternal::Widget) font = static_cast<QWidget*>(device)->font();
  Init(font);
}

CDC::CDC(QPainter& painter, const QFont& font) : m_p(&painter), m_borrowed(true) {
  // Saving before Init lets the destructor's restore undo the hints and background mode that Init
  // sets.
  m_p->save();
  Init(font);
}

CDC::~CDC() {
  if (m_borrowed) m_p->restore();
}

void CDC::Init(const QFont& font) {
  m_p->setRenderHint(QPainter::Antialiasing, false);
  m_p->setRenderHint(QPainter::TextAntialiasing, false);
  m_p->setRenderHint(QPainter::SmoothPixmapTransform, false);
  // The painter itself must not fill backgrounds; DrawTextCell and PlotLine do that from m_bkMode.
  m_p->setBackgroundMode(Qt::TransparentMode);
  m_font = CFont(font);
}

CPen CDC::SelectObject(const CPen& pen) {
  CPen prev = m_pen;
  m_pen = pen;
  return prev;
}

CBrush CDC::SelectObject(const CBrush& brush) {
  CBrush prev = m_brush;
  m_brush = brush;
  return prev;
}

CFont CDC::SelectObject(const CFont& font) {
  CFont prev = m_font;
  m_font = font;
  return prev;
}

COLORREF CDC::SetTextColor(COLORREF c) {
  COLORREF prev = m_textColor;
  m_textColor = c;
  return prev;
}

COLORREF CDC::SetBkColor(COLORREF c) {
  COLORREF prev = m_bkColor;
  m_bkColor = c;
  return prev;
}

int CDC::SetBkMode(int mode) {
  int prev = m_bkMode;
  m_bkMode = mode;
  return prev;
}

CPoint CDC::MoveTo(int x, int y) {
  CPoint prev = m_pos;
  m_pos = CPoint(x, y);
  return prev;
}

void CDC::Stamp(int x, int y, bool on) {
  if (!on && m_bkMode != OPAQUE) return;
  const int w = m_pen.width;
  // Integer halving puts the extra pixel of an even width to the left and above: width 3 at x = 10
  // covers 9..11, width 4 covers 8..11.
  m_p->fillRect(QRect(x - w / 2, y - w / 2, w, w), ToQColor(on ? m_pen.color : m_bkColor));
}

void CDC::PlotLine(CPoint a, CPoint b) {
  if (m_pen.style == PS_NULL || a == b) return;
  const int w = m_pen.width;
  const bool solid = m_pen.style != PS_DOT && m_pen.style != PS_DASH;
  // Horizontal and vertical solid runs in one fill.
  if (solid && (a.y == b.y || a.x == b.x)) {
    int x0, x1, y0, y1;
    if (a.y == b.y) {
      y0 = y1 = a.y;
      // The range runs low to high whatever the direction and drops b's pixel: 2 to 5 gives 2..4,
      // and 5 to 2 gives 3..5.
      x0 = a.x < b.x ? a.x : b.x + 1;
      x1 = a.x < b.x ? b.x - 1 : a.x;
    } else {
      x0 = x1 = a.x;
      y0 = a.y < b.y ? a.y : b.y + 1;
      y1 = a.y < b.y ? b.y - 1 : a.y;
    }
    m_p->fillRect(QRect(x0 - w / 2, y0 - w / 2, x1 - x0 + w, y1 - y0 + w), ToQColor(m_pen.color));
    return;
  }
  // Bresenham, end point excluded.
  const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
  const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
  // dy is held negative, so err weighs both axes in one sum. From (0,0) to (3,1) it starts at 3 -
  // 1 = 2, and the plotted pixels are (0,0), (1,0) and (2,1).
  int err = dx + dy;
  int x = a.x, y = a.y;
  std::vector<QPoint> on, off;
  for (int i = 0; !(x == b.x && y == b.y); ++i) {
    // The pattern counts steps from a, so it starts afresh on every call: dots go on, off, on, and
    // dashes take six steps on and two off.
    const bool isOn = solid || (m_pen.style == PS_DOT ? i % 2 == 0 : i % 8 < 6);
    if (w == 1) {
      (isOn ? on : off).emplace_back(x, y);
    } else {
      Stamp(x, y, isOn);
    }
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
  auto plot = [&](const std::vector<QPoint>& pts, COLORREF c) {
    if (pts.empty()) return;
    m_p->setPen(QPen(ToQColor(c), 0));
    m_p->drawPoints(pts.data(), static_cast<int>(pts.size()));
  };
  plot(on, m_pen.color);
  if (m_bkMode == OPAQUE) plot(off, m_bkColor);
}

void CDC::LineTo(int x, int y) {
  PlotLine(m_pos, CPoint(x, y));
  m_pos = CPoint(x, y);
}

void CDC::Rectangle(int l, int t, int r, int b) {
  if (m_pen.style == PS_NULL) {
    if (!m_brush.null && r - 1 > l && b - 1 > t) m_p->fillRect(QRect(l, t, r - 1 - l, b - 1 - t), ToQColor(m_brush.color));
    return;
  }
  if (r <= l || b <= t) return;
  if (!m_brush.null) m_p->fillRect(QRect(l, t, r - l, b - t), ToQColor(m_brush.color));
  // A 1 x 1 box would have four zero-length sides, which PlotLine skips, so thin boxes are filled
  // directly in the pen's colour.
  if (r - l == 1 || b - t == 1) {
    m_p->fillRect(QRect(l, t, r - l, b - t), ToQColor(m_pen.color));
    return;
  }
  const CPoint saved = m_pos;
  // The sides run round the box, each leaving out its end corner, which the next side starts with.
  // Reversing one side would leave one corner undrawn and another drawn twice.
  PlotLine(CPoint(l, t), CPoint(r - 1, t));
  PlotLine(CPoint(r - 1, t), CPoint(r - 1, b - 1));
  PlotLine(CPoint(r - 1, b - 1), CPoint(l, b - 1));
  PlotLine(CPoint(l, b - 1), CPoint(l, t));
  m_pos = saved;
}

void CDC::FillRect(const CRect& rc, const CBrush& brush) {
  if (brush.null || rc.IsRectEmpty()) return;
  m_p->fillRect(rc.ToQRect(), ToQColor(brush.color));
}

void CDC::FillSolidRect(const CRect& rc, COLORREF c) {
  // The background colour changes even when the rectangle is empty, and later OPAQUE text uses it.
  m_bkColor = c;
  if (!rc.IsRectEmpty()) m_p->fillRect(rc.ToQRect(), ToQColor(c));
}

namespace {

// The rim of the ellipse inscribed in the pixel box l..r-1, t..b-1, as a
// closed run of pixels, and each row's span. Ellipse and Arc share it, so an
// arc lies exactly on the rim of the same box's ellipse.
struct EllipseRim {
  int l = 0, t = 0, w = 0, h = 0;
  std::vector<char> on;               // w x h, 1 on the rim
  std::vector<std::pair<int, int>> row;  // per row: first and last rim pixel
  double cx = 0, cy = 0;

  // The tables are relative to the box, so callers add l and t back. An empty box leaves them
  // empty, so Empty() must be checked before they are read.
  EllipseRim(int l_, int t_, int r_, int b_) : l(l_), t(t_), w(r_ - l_), h(b_ - t_) {
    if (w <= 0 || h <= 0) return;
    on.assign(static_cast<size_t>(w) * h, 0);
    row.assign(h, {w, -1});
    // Half-axes run between the centres of the outermost pixels: a width of 5 gives a = 2 about cx
    // = 2, so the rim touches columns 0 and 4.
    const double a = (w - 1) / 2.0, b = (h - 1) / 2.0;
    cx = (w - 1) / 2.0;
    cy = (h - 1) / 2.0;
    auto mark = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= w || y >= h) return;
      on[static_cast<size_t>(y) * w + x] = 1;
      row[y].first = std::min(row[y].first, x);
      row[y].second = std::max(row[y].second, x);
    };
    // Scan by columns and by rows, so steep and flat parts have no gaps.
    for (int x = 0; x < w; ++x) {
      const double u = a > 0 ? (x - cx) / a : 0;
      // For a 5 x 5 box, x = 1 gives u = -0.5 and dy = 1.73, so rows 0.27 and 3.73 round to 0 and
      // 4. The max keeps a rounding error from putting a negative number under the root.
      const double dy = b * std::sqrt(std::max(0.0, 1 - u * u));
      mark(x, static_cast<int>(std::lround(cy - dy)));
      mark(x, static_cast<int>(std::lround(cy + dy)));
    }
    for (int y = 0; y < h; ++y) {
      const double v = b > 0 ? (y - cy) / b : 0;
      const double dx = a * std::sqrt(std::max(0.0, 1 - v * v));
      mark(static_cast<int>(std::lround(cx - dx)), y);
      mark(static_cast<int>(std::lround(cx + dx)), y);
    }
  }
  bool Empty() const { return w <= 0 || h <= 0; }
};

}  // namespace

void CDC::Ellipse(int l, int t, int r, int b) {
  const bool nullPen = m_pen.style == PS_NULL;
  // With a null pen GDI's ellipse is one pixel smaller.
  const EllipseRim rim(l, t, nullPen ? r - 1 : r, nullPen ? b - 1 : b);
  if (rim.Empty()) return;
  if (!m_brush.null) {
    const QColor fill = ToQColor(m_brush.color);
    for (int y = 0; y < rim.h; ++y)
      if (rim.row[y].second >= rim.row[y].first)
        m_p->fillRect(QRect(rim.l + rim.row[y].first, rim.t + y, rim.row[y].second - rim.row[y].first + 1, 1), fill);
  }
  if (nullPen) return;
  std::vector<QPoint> pts;
  for (int y = 0; y < rim.h; ++y)
    for (int x = 0; x < rim.w; ++x)
      if (rim.on[static_cast<size_t>(y) * rim.w + x]) pts.emplace_back(rim.l + x, rim.t + y);
  if (m_pen.width == 1) {
    m_p->setPen(QPen(ToQColor(m_pen.color), 0));
    m_p->drawPoints(pts.data(), static_cast<int>(pts.size()));
  } else {
    for (const QPoint& p : pts) Stamp(p.x(), p.y(), true);
  }
}

// Picks from the full rim the pixels whose angle lies within the sweep. The start and end points
// matter only by their direction from the centre, not their distance, and the brush is not used.
void CDC::Arc(int l, int t, int r, int b, int x3, int y3, int x4, int y4) {
  if (m_pen.style == PS_NULL) return;
  const EllipseRim rim(l, t, r, b);
  if (rim.Empty()) return;
  const double pi = 3.14159265358979323846;
  const double cx = l + rim.cx, cy = t + rim.cy;
  // Radial angles, counter-clockwise with y up, in [0, 2 pi).
  auto angle = [&](double x, double y) {
    // cy - y turns the downward pixel axis up, so angles grow counter-clockwise on screen.
    double a = std::atan2(cy - y, x - cx);
    return a < 0 ? a + 2 * pi : a;
  };
  const double a1 = angle(x3, y3);
  double span = angle(x4, y4) - a1;
  // An end behind the start wraps through zero: from 270 to 90 degrees, -180 becomes 180. Equal
  // radials become a full turn, so the whole rim is drawn.
  if (span <= 0) span += 2 * pi;
  std::vector<QPoint> pts;
  for (int y = 0; y < rim.h; ++y)
    for (int x = 0; x < rim.w; ++x) {
      if (!rim.on[static_cast<size_t>(y) * rim.w + x]) continue;
      double d = angle(l + x, t + y) - a1;
      if (d < 0) d += 2 * pi;
      if (d <= span) pts.emplace_back(l + x, t + y);
    }
  if (m_pen.width == 1) {
    m_p->setPen(QPen(ToQColor(m_pen.color), 0));
    m_p->drawPoints(pts.data(), static_cast<int>(pts.size()));
  } else {
    for (const QPoint& p : pts) Stamp(p.x(), p.y(), true);
  }
}

void CDC::SetPixel(int x, int y, COLORREF c) { m_p->fillRect(QRect(x, y, 1, 1), ToQColor(c)); }

QFont CDC::TextFont() const {
  QFont f = m_font.font;
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

CSize CDC::GetTextExtent(const std::string& text) const {
  QFontMetrics fm(TextFont());
  return CSize(fm.horizontalAdvance(QString::fromStdString(text)), fm.height());
}

void CDC::DrawTextCell(int x, int y, const std::string& text, const std::optional<CRect>& clip) {
  const QString s = QString::fromStdString(text);
  const QFont f = TextFont();
  QFontMetrics fm(f);
  // Font, pen and clip are set on the painter for this cell alone; without the restore the clip
  // would cut later drawing.
  m_p->save();
  if (clip) m_p->setClipRect(clip->ToQRect(), Qt::IntersectClip);
  if (m_bkMode == OPAQUE) m_p->fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(m_bkColor));
  m_p->setFont(f);
  m_p->setPen(ToQColor(m_textColor));
  m_p->drawText(QPoint(x, y + fm.ascent()), s);
  m_p->restore();
}

void CDC::TextOut(int x, int y, const std::string& text) { DrawTextCell(x, y, text, std::nullopt); }

void CDC::ExtTextOut(int x, int y, unsigned options, const CRect* rect, const std::string& text) {
  if (rect && (options & ETO_OPAQUE)) {
    m_p->save();
    if (options & ETO_CLIPPED) m_p->setClipRect(rect->ToQRect(), Qt::IntersectClip);
    if (!rect->IsRectEmpty()) m_p->fillRect(rect->ToQRect(), ToQColor(m_bkColor));
    m_p->restore();
  }
  std::optional<CRect> clip;
  if (rect && (options & ETO_CLIPPED)) clip = *rect;
  // DrawTextCell reads the mode from m_bkMode, so it is switched for that call and then put back.
  const int mode = m_bkMode;
  // The opaque rectangle already holds the background behind the text.
  if (rect && (options & ETO_OPAQUE)) m_bkMode = TRANSPARENT;
  DrawTextCell(x, y, text, clip);
  m_bkMode = mode;
}

int CDC::DrawText(const std::string& text, const CRect& rc, unsigned format) {
  const QString all = QString::fromStdString(text);
  // Text is broken only at newlines and is not wrapped to rc; empty text still counts as one line.
  const QStringList lines = (format & DT_SINGLELINE) ? QStringList{QString(all).replace('\n', ' ')} : all.split('\n');
  QFontMetrics fm(TextFont());
  const int lineHeight = fm.height();
  const int total = lineHeight * static_cast<int>(lines.size());
  int y = rc.top;
  if (format & DT_SINGLELINE) {
    if (format & DT_BOTTOM)
      y = rc.bottom - total;
    else if (format & DT_VCENTER)
      y = rc.top + (rc.Height() - total) / 2;
  }
  std::optional<CRect> clip;
  if (!(format & DT_NOCLIP)) clip = rc;
  for (const QString& line : lines) {
    const int w = fm.horizontalAdvance(line);
    // With rc from 10 to 110 and w = 40, centring gives 10 + 30 = 40. DT_RIGHT wins when both
    // flags are set.
    int x = rc.left;
    if (format & DT_RIGHT)
      x = rc.right - w;
    else if (format & DT_CENTER)
      x = rc.left + (rc.Width() - w) / 2;
    DrawTextCell(x, y, line.toStdString(), clip);
    y += lineHeight;
  }
  return total;
}

void CDC::GrayString(const CBrush& brush, const std::string& text, int x, int y) {
  const QString s = QString::fromStdString(text);
  const QFont f = TextFont();
  QFontMetrics fm(f);
  const int w = fm.horizontalAdvance(s), h = fm.height();
  if (w <= 0 || h <= 0) return;
  QImage mask(w, h, QImage::Format_ARGB32);
  mask.fill(Qt::transparent);
  {
    // This painter lives in its own block so that it has ended before the mask's pixels are read.
    QPainter mp(&mask);
    mp.setRenderHint(QPainter::TextAntialiasing, false);
    mp.setFont(f);
    mp.setPen(Qt::black);
    mp.drawText(QPoint(0, fm.ascent()), s);
  }
  QImage out(w, h, QImage::Format_ARGB32);
  out.fill(Qt::transparent);
  const QRgb ink = ToQColor(brush.null ? RGB(0, 0, 0) : brush.color).rgba();
  for (int py = 0; py < h; ++py) {
    const QRgb* src = reinterpret_cast<const QRgb*>(mask.constScanLine(py));
    QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(py));
    // The parity uses target coordinates, so strings drawn side by side share one checkerboard.
    // With x + y = 15, pixel (0,0) is skipped and (1,0) can take ink.
    for (int px = 0; px < w; ++px)
      if (qAlpha(src[px]) > 127 && ((x + px + y + py) & 1) == 0) dst[px] = ink;
  }
  m_p->drawImage(QPoint(x, y), out);
}

void CDC::BitBlt(int x, int y, const QImage& image) { m_p->drawImage(QPoint(x, y), image); }

void CDC::IntersectClipRect(const CRect& rc) {
  m_clip = rc;
  // With clipping off the rectangle becomes the clip; otherwise successive calls can only shrink
  // it.
  m_p->setClipRect(rc.ToQRect(), m_p->hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
}

// Drops all narrowing at once, not just the last step. A borrowed painter's own clip goes too,
// until the destructor's restore brings it back.
void CDC::RestoreClip() {
  m_clip.reset();
  m_p->setClipping(false);
}
