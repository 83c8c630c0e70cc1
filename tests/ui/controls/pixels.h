// Small helpers for pixel tests on grabbed controls.
#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QWidget>
#include <string>

#include "platform/gdi.h"

inline QImage Grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

inline COLORREF Px(const QImage& img, int x, int y) { return FromQColor(img.pixelColor(x, y)); }

// Bounding box of the pixels of one colour inside a region (empty if none).
inline QRect InkBox(const QImage& img, COLORREF ink, QRect region = QRect()) {
  if (region.isNull()) region = img.rect();
  int l = 1 << 20, t = 1 << 20, r = -1, b = -1;
  for (int y = region.top(); y <= region.bottom(); ++y)
    for (int x = region.left(); x <= region.right(); ++x)
      if (Px(img, x, y) == ink) {
        l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
      }
  return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

// Where a text's ink lies when its cell's top left is at (x, y), seen through
// a clip rectangle: the reference against which a control's caption
// placement is checked.
inline QRect TextInkAt(const std::string& text, const QFont& font, int x, int y, QRect clip = QRect()) {
  QImage img(400, 200, QImage::Format_RGB32);
  img.fill(Qt::white);
  {
    CDC dc(&img);
    dc.SelectObject(CFont(font));
    dc.SetBkMode(TRANSPARENT);
    dc.TextOut(x + 100, y + 100, text);
  }
  return InkBox(img, RGB(0, 0, 0), clip.isNull() ? QRect() : clip.translated(100, 100)).translated(-100, -100);
}

inline CSize TextExtent(const std::string& text, const QFont& font) {
  QImage img(1, 1, QImage::Format_RGB32);
  CDC dc(&img);
  dc.SelectObject(CFont(font));
  return dc.GetTextExtent(text);
}
