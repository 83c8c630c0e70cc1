/*
 * Draws the lamp in layers inside the largest centred square: background, light rim, shadow arc,
 * then the coloured disc.
 */
#include "controls/led_button.h"

#include <cmath>

CLedButton::CLedButton(COLORREF lampColor, COLORREF background, QWidget* parent)
    : COwnerDrawButton(parent), m_lampColor(lampColor), m_background(background) {
  setFocusPolicy(Qt::NoFocus);
}

void CLedButton::DrawItem(const DRAWITEMSTRUCT& dis) {
  CDC& dc = *dis.pDC;
  const CRect& item = dis.rcItem;
  dc.FillSolidRect(item, m_background);

  // The largest square centred in the item.
  CRect sq = item;
  // An item 40 x 20 at the origin gives left = 10 and right = 30.
  if (item.Width() > item.Height()) {
    sq.left = item.left + (item.Width() - item.Height()) / 2;
    sq.right = sq.left + item.Height();
  } else {
    sq.top = item.top + (item.Height() - item.Width()) / 2;
    sq.bottom = sq.top + item.Width();
  }

  const CPen oldPen = dc.SelectObject(CPen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT)));
  const CBrush oldBrush = dc.SelectObject(CBrush(GetSysColor(COLOR_BTNFACE)));
  dc.Ellipse(sq);

  // Shadow on the lower-right half of the rim.
  const double a = 0.7853975;
  const int r = (sq.right - sq.left) / 2;
  // The angle is about 45 degrees. For a square of 20 at the origin, r is 10, start is (2, 17) at
  // the lower left and end is (17, 2) at the upper right.
  const CPoint start(static_cast<int>(sq.left + (1 - std::cos(a)) * r), static_cast<int>(sq.top + (1 + std::sin(a)) * r));
  const CPoint end(static_cast<int>(sq.left + (1 + std::cos(a)) * r), static_cast<int>(sq.top + (1 - std::sin(a)) * r));
  dc.SelectObject(CPen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)));
  dc.Arc(sq, start, end);

  CRect lamp = sq;
  // Insets each side by a fifth: a square of 20 loses 4 per side and leaves a lamp 12 wide.
  lamp.DeflateRect(static_cast<int>(sq.Width() * 0.2));
  dc.SelectObject(CPen(PS_SOLID, 1, GetSysColor(COLOR_BTNFACE)));
  dc.SelectObject(CBrush(m_lampColor));
  dc.Ellipse(lamp);

  dc.SelectObject(oldPen);
  dc.SelectObject(oldBrush);
}
