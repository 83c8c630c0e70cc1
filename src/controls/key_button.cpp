/*
 * Draws a bevelled caption button, either whole or just its text area. SetText raises m_textOnly
 * and repaints; paintEvent lowers the flag if more than the text area needs drawing, and DrawItem
 * chooses its path by what is left.
 */
#include "controls/key_button.h"

#include <QMouseEvent>
#include <QPaintEvent>

#include "controls/draw_rules.h"

CKeyButton::CKeyButton(COLORREF background, COLORREF textColor, COLORREF topLeftEdge, COLORREF bottomRightEdge,
                       const CFont* font, QWidget* parent)
    : COwnerDrawButton(parent),
      m_background(background),
      m_textColor(textColor),
      m_topLeftEdge(topLeftEdge),
      m_bottomRightEdge(bottomRightEdge),
      m_font(font) {}

CFont CKeyButton::Font() const {
  if (m_font) return *m_font;
  if (parentWidget()) return CFont(parentWidget()->font());
  return GetStockFont(SYSTEM_FONT);
}

void CKeyButton::DrawCaption(CDC& dc, const CRect& rc) {
  // In a rectangle from 2 to 58, a caption 30 wide starts at 2 + (56 - 30) / 2 = 15. One 60 wide
  // starts at 0, and the clipping below keeps it off the bevel.
  const CPoint at = CentreText(rc, dc.GetTextExtent(m_caption));
  dc.SetBkMode(TRANSPARENT);
  dc.SetBkColor(m_background);
  dc.SetTextColor(m_textColor);
  if (!m_caption.empty()) dc.ExtTextOut(at.x, at.y, ETO_CLIPPED, &rc, m_caption);
}

void CKeyButton::DrawItem(const DRAWITEMSTRUCT& dis) {
  CDC& dc = *dis.pDC;
  const CFont oldFont = dc.SelectObject(Font());
  CRect rc = dis.rcItem;
  if (m_textOnly) {
    // SetText's drawing: the text area only.
    m_textOnly = false;
    // Equals the two deflations by 1 in the full drawing, so both paths fill the same area.
    rc.DeflateRect(2);
    dc.FillSolidRect(rc, m_background);
    DrawCaption(dc, rc);
    dc.SelectObject(oldFont);
    return;
  }
  const CBrush background(m_background);
  const CPen topLeft(PS_SOLID, 2, m_topLeftEdge);
  const CPen bottomRight(PS_SOLID, 2, m_bottomRightEdge);
  const CPen oldPen = dc.GetCurrentPen();
  // The pens are 2 wide, so their line is set in by 1 to keep the bevel within the button.
  rc.DeflateRect(1);
  DrawEdges(dc, rc, topLeft, bottomRight);
  rc.DeflateRect(1);
  dc.FillRect(rc, background);
  DrawCaption(dc, rc);
  dc.SelectObject(oldPen);
  dc.SelectObject(oldFont);
}

CRect CKeyButton::TextArea() const {
  CRect rc(0, 0, width(), height());
  rc.DeflateRect(2);
  return rc;
}

void CKeyButton::paintEvent(QPaintEvent* event) {
  // SetText's repaint also carries any repaint that was pending (a show, an
  // update of the whole button): then the whole button is drawn, or the
  // bevel would be left to the parent's background.
  if (m_textOnly && !TextArea().ToQRect().contains(event->region().boundingRect())) m_textOnly = false;
  COwnerDrawButton::paintEvent(event);
}

void CKeyButton::SetText(const std::string& text) {
  m_caption = text;
  m_textOnly = true;
  // Unlike update(), repaint() paints before it returns, so the flag is still set when paintEvent
  // looks at it.
  repaint(TextArea().ToQRect());
  // A hidden button gets no paint event, and a flag left set would spoil its next full drawing.
  m_textOnly = false;
}

void CKeyButton::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) PostDoubleClickToParent(event);
}
