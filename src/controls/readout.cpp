/*
 * Draws a bevelled text box into an image and copies that image to the widget on each paint. Paint
 * rebuilds the image when it is stale or the size has changed, while DrawSetText changes only the
 * inside of a current one. m_valid joins the two paths: changes of colour, edges, font or palette
 * clear it, and paintEvent sets it again after a rebuild.
 */
#include "controls/readout.h"

#include <QEvent>
#include <QPainter>
#include <utility>

#include "controls/draw_rules.h"

CReadout::CReadout(COLORREF background, COLORREF textColor, COLORREF topLeftEdge, COLORREF bottomRightEdge,
                   const CFont* font, QWidget* parent)
    : QWidget(parent),
      m_background(background),
      m_textColor(textColor),
      m_topLeftEdge(topLeftEdge),
      m_bottomRightEdge(bottomRightEdge),
      m_font(font) {
  // A plain static: clicks fall through to the dialog; the focus comes only
  // when a panel gives it (SetFocus).
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // paintEvent covers the whole widget with the image, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CReadout::Paint(CDC& dc) {
  const CBrush background(m_background);
  const CPen topLeft(PS_SOLID, 2, m_topLeftEdge);
  const CPen bottomRight(PS_SOLID, 2, m_bottomRightEdge);
  const CFont oldFont = dc.SelectObject(GetStockFont(SYSTEM_FONT));
  CRect rc(0, 0, width(), height());
  DrawEdges(dc, rc, topLeft, bottomRight);
  rc.DeflateRect(1);
  dc.FillRect(rc, background);
  const CPoint at = CentreText(rc, dc.GetTextExtent(m_text));
  dc.SetBkMode(TRANSPARENT);
  dc.SetBkColor(m_background);
  dc.SetTextColor(m_textColor);
  if (!m_text.empty()) dc.ExtTextOut(at.x, at.y, ETO_CLIPPED, &rc, m_text);
  dc.SelectObject(oldFont);
}

void CReadout::DrawSetText(CDC& dc) {
  CRect rc(0, 0, width(), height());
  // Different edge colours mean a bevel, whose outermost pixel is kept; with equal ones the fill
  // covers the whole control.
  if (m_topLeftEdge != m_bottomRightEdge) rc.DeflateRect(1);
  dc.FillSolidRect(rc, m_background);
  dc.SetBkColor(m_background);
  dc.SetTextColor(m_textColor);
  dc.SetBkMode(TRANSPARENT);
  // Measured in the client context's own font, the system font; then the
  // given font is selected for drawing.
  const CFont oldFont = dc.SelectObject(GetStockFont(SYSTEM_FONT));
  const CPoint at = CentreText(rc, dc.GetTextExtent(m_text));
  dc.SelectObject(m_font ? *m_font : GetStockFont(SYSTEM_FONT));
  if (!m_text.empty()) dc.ExtTextOut(at.x, at.y, ETO_CLIPPED, &rc, m_text);
  dc.SelectObject(oldFont);
}

void CReadout::SetText(const std::string& text) {
  m_text = text;
  // Only a current image of the right size can be drawn on; otherwise the stored text waits for
  // the full paint.
  if (m_valid && m_shown.size() == size()) {
    {
      // The inner block ends the drawing on m_shown before repaint() copies it to the widget.
      CDC dc(&m_shown);
      DrawSetText(dc);
    }
    repaint();
  } else {
    update();
  }
}

void CReadout::ExchangeEdgeColors() {
  std::swap(m_topLeftEdge, m_bottomRightEdge);
  Invalidate();
}

void CReadout::SetColors(COLORREF background, COLORREF textColor) {
  m_background = background;
  m_textColor = textColor;
  Invalidate();
}

void CReadout::Invalidate() {
  m_valid = false;
  update();
}

void CReadout::paintEvent(QPaintEvent*) {
  if (!m_valid || m_shown.size() != size()) {
    m_shown = QImage(size(), QImage::Format_RGB32);
    m_shown.fill(Qt::white);
    CDC dc(&m_shown);
    dc.SelectObject(CFont(font()));
    Paint(dc);
    m_valid = true;
  }
  QPainter(this).drawImage(0, 0, m_shown);
}

void CReadout::showEvent(QShowEvent* event) {
  // Forces a rebuild, which replaces whatever SetText had drawn into the image.
  m_valid = false;
  QWidget::showEvent(event);
}

void CReadout::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
      event->type() == QEvent::EnabledChange)
    m_valid = false;
  QWidget::changeEvent(event);
}
