// The two drawing rules every text-bearing control shares.
#pragma once

#include "platform/gdi.h"

// Centring rule: the text's top left in rc; along an axis where the text is
// not smaller than rc, the coordinate is 0 (the control's, not rc's edge).
inline CPoint CentreText(const CRect& rc, CSize ext) {
  const int x = ext.cx < rc.Width() ? rc.left + (rc.Width() - ext.cx) / 2 : 0;
  const int y = ext.cy < rc.Height() ? rc.top + (rc.Height() - ext.cy) / 2 : 0;
  return CPoint(x, y);
}

// Edge rule: (left, bottom) up to (left, top) and on to (right, top) with the
// top-left pen, then on to (right, bottom) and back to (left, bottom) with the
// bottom-right pen. The previously selected pen is put back.
inline void DrawEdges(CDC& dc, const CRect& rc, const CPen& topLeft, const CPen& bottomRight) {
  const CPen previous = dc.SelectObject(topLeft);
  dc.MoveTo(rc.left, rc.bottom);
  dc.LineTo(rc.left, rc.top);
  dc.LineTo(rc.right, rc.top);
  dc.SelectObject(bottomRight);
  dc.LineTo(rc.right, rc.bottom);
  dc.LineTo(rc.left, rc.bottom);
  dc.SelectObject(previous);
}
