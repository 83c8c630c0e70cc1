/*
 * Keeps the state a button shows apart from the state a press asks for. Presses and drawing raise
 * a pending flag, which ConsumeTogglePending turns into a request. CommitState makes the request
 * the shown state, while SetState overwrites both and so drops an open request.
 */
#include "controls/sfp_button.h"

#include <QMouseEvent>
#include <algorithm>

#include "controls/draw_rules.h"
#include "controls/panel_color.h"
#include "resources/strings.h"

CSfpButton::CSfpButton(unsigned offCaptionId, unsigned onCaptionId, COLORREF faceColor, int invertWhenOn,
                       QWidget* parent)
    : CSfpButton(LoadString(offCaptionId), LoadString(onCaptionId), faceColor, invertWhenOn, parent) {}

CSfpButton::CSfpButton(const std::string& offCaption, const std::string& onCaption, COLORREF faceColor,
                       int invertWhenOn, QWidget* parent)
    : COwnerDrawButton(parent),
      m_offCaption(offCaption),
      m_onCaption(onCaption),
      m_faceColor(faceColor),
      m_invertWhenOn(invertWhenOn) {
  // A press asks for the opposite of the shown state at once, as the drawing
  // of the pressed look does; Qt may paint that look only later.
  connect(this, &QAbstractButton::pressed, this, [this] {
    m_togglePending = 1;
    ConsumeTogglePending();
  });
}

void CSfpButton::ConsumeTogglePending() {
  if (m_togglePending) {
    // Worked out from the shown state, not the last request, so raising the flag several times in
    // one press does not flip it back: with 0 shown, each pass asks for 1.
    m_requestedState = m_shownState == 0 ? 1 : 0;
    m_togglePending = 0;
  }
}

void CSfpButton::SetState(int state) {
  m_requestedState = m_shownState = state;
  RedrawNow();
}

int CSfpButton::CommitState() {
  // Takes in a press that no drawing has consumed yet, so that it is not lost.
  ConsumeTogglePending();
  m_shownState = m_requestedState;
  RedrawNow();
  return m_shownState;
}

void CSfpButton::SetFaceColor(COLORREF color) {
  m_faceColor = color;
  update();
}

void CSfpButton::DrawItem(const DRAWITEMSTRUCT& dis) {
  CDC& dc = *dis.pDC;
  // ODA_SELECT comes with the release as well, so the pressed bit is needed to pick out the press.
  if ((dis.itemAction & ODA_SELECT) && (dis.itemState & ODS_SELECTED)) m_togglePending = 1;
  ConsumeTogglePending();

  const CPen highlight(PS_SOLID, 2, GetSysColor(COLOR_BTNHIGHLIGHT));
  const CPen shadow(PS_SOLID, 2, GetSysColor(COLOR_BTNSHADOW));
  const CBrush face(GetSysColor(COLOR_BTNFACE));
  const CBrush oldBrush = dc.SelectObject(face);
  const CPen oldPen = dc.SelectObject(GetStockPen(BLACK_PEN));

  CRect rc = dis.rcItem;
  dc.Rectangle(rc);
  rc.DeflateRect(2);
  // Shadow at the top left and highlight at the bottom right make the on state look sunken.
  if (m_shownState == 1)
    DrawEdges(dc, rc, shadow, highlight);
  else
    DrawEdges(dc, rc, highlight, shadow);

  const std::string caption = m_offCaption.empty() ? WindowText().toStdString()
                              : m_shownState == 1  ? m_onCaption
                                                   : m_offCaption;
  const CSize ext = dc.GetTextExtent(caption);
  rc.DeflateRect(1);
  const CPoint at = CentreText(rc, ext);

  if (m_invertWhenOn && m_shownState == 1) {
    dc.SetTextColor(m_faceColor);
    dc.SetBkColor(GetPanelColor(5));
  } else {
    dc.SetBkColor(m_faceColor);
  }

  if (!(dis.itemState & ODS_DISABLED)) {
    // ETO_OPAQUE fills rc with the background colour, which is what paints the face; the disabled
    // branch has no such fill and leaves the button-face brush visible.
    dc.ExtTextOut(at.x, at.y, ETO_CLIPPED | ETO_OPAQUE, &rc, caption);
  } else {
    dc.SetBkMode(TRANSPARENT);
    const int x = std::max(0, (rc.right - ext.cx - rc.left) / 2);
    dc.GrayString(GetStockBrush(BLACK_BRUSH), caption, x, rc.top);
  }

  dc.SelectObject(oldPen);
  dc.SelectObject(oldBrush);
}

void CSfpButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    if (!hasFocus()) {
      m_togglePending = 1;
      RedrawNow();
      // DrawItem normally consumes the flag during RedrawNow; this covers a repaint that Qt skips.
      ConsumeTogglePending();
    }
    if (rect().contains(event->position().toPoint())) m_togglePending = 1;
  }
  COwnerDrawButton::mousePressEvent(event);
}

void CSfpButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base handler is not called for a double-click, so QAbstractButton does not treat the
  // second press as a new one.
  if (event->button() != Qt::LeftButton) return;
  if (rect().contains(event->position().toPoint())) {
    m_togglePending = 1;
    RedrawNow();
    ConsumeTogglePending();
    PostDoubleClickToParent(event);
  }
  // An owner-drawn button reports no click for the second press.
}
