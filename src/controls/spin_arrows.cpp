/*
 * Turns presses, held presses and keys on a narrow strip into scroll codes for the OnScroll
 * callback. A left press goes through PartAt to Begin, which arms one timer and reports at once;
 * the timer then reports the same code until End stops it and sends SB_ENDSCROLL. Keys report
 * directly and leave repetition to the keyboard. The scroll state is settled before the handler is
 * called, because the handler may re-enter or destroy the control.
 */
#include "controls/spin_arrows.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <algorithm>

#include "platform/gdi.h"

CSpinArrows::CSpinArrows(QWidget* parent) : QWidget(parent) {
  // Clicking the arrows leaves the focus in the field, so typed text is stepped.
  // A dialog template without a tab stop on the item takes them out of the
  // Tab order as well.
  setFocusPolicy(Qt::TabFocus);
  m_repeat.setSingleShot(false);
  connect(&m_repeat, &QTimer::timeout, this, [this] {
    // A release this control never saw (an error box was modal meanwhile)
    // still ends the scroll, so an arrow never keeps repeating on its own.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
      End();
      return;
    }
    // The first tick comes after the initial delay, later ones after the interval: with 400 and 80
    // the reports fall at about 0, 400, 480 and 560 ms.
    m_repeat.setInterval(m_interval);
    // A key pressed while an arrow is held sets the code to -1, so later ticks stay silent until
    // the button is released.
    if (m_repeatCode >= 0) Report(m_repeatCode);
  });
}

int CSpinArrows::CtlID() const {
  bool ok = false;
  const int id = objectName().toInt(&ok);
  return ok ? id : 0;
}

void CSpinArrows::SetScrollRange(int minimum, int maximum) {
  m_min = minimum;
  m_max = maximum;
}

void CSpinArrows::SetRepeat(int initialDelayMs, int intervalMs) {
  m_initialDelay = std::max(1, initialDelayMs);
  m_interval = std::max(1, intervalMs);
}

// Half the height at most, so the arrows never overlap: a height of 60 gives 16 each and a track
// of 28, a height of 20 gives 10 each and no track.
int CSpinArrows::ArrowHeight() const { return std::min(16, height() / 2); }

CSpinArrows::Part CSpinArrows::PartAt(QPoint p) const {
  const int a = ArrowHeight();
  if (p.y() < a) return Up;
  if (p.y() >= height() - a) return Down;
  return p.y() < height() / 2 ? PageUp : PageDown;
}

void CSpinArrows::Report(int code) {
  if (!OnScroll) return;
  const auto handler = OnScroll;  // the handler may replace OnScroll
  handler(code, this);
}

void CSpinArrows::Begin(int code) {
  m_repeatCode = code;
  // Started before the report: a handler that runs its own event loop may see the scroll end
  // there, and starting afterwards would revive it.
  m_repeat.setInterval(m_initialDelay);
  m_repeat.start();
  update();
  QPointer<CSpinArrows> self(this);
  Report(code);
  if (self) update();
}

void CSpinArrows::End() {
  const bool wasActive = m_repeatCode >= 0 || m_pressed != None;
  m_repeat.stop();
  m_repeatCode = -1;
  m_pressed = None;
  update();
  if (wasActive) Report(SB_ENDSCROLL);
}

void CSpinArrows::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || m_pressed != None) return;
  m_pressed = PartAt(event->position().toPoint());
  switch (m_pressed) {
    case Up: Begin(SB_LINEUP); break;
    case Down: Begin(SB_LINEDOWN); break;
    case PageUp: Begin(SB_PAGEUP); break;
    case PageDown: Begin(SB_PAGEDOWN); break;
    case None: break;
  }
}

// Qt sends this in place of the second press of a quick pair; without it that click would be lost.
void CSpinArrows::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CSpinArrows::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && m_pressed != None) End();
}

void CSpinArrows::keyPressEvent(QKeyEvent* event) {
  int code = -1;
  switch (event->key()) {
    case Qt::Key_Up: code = SB_LINEUP; break;
    case Qt::Key_Down: code = SB_LINEDOWN; break;
    case Qt::Key_PageUp: code = SB_PAGEUP; break;
    case Qt::Key_PageDown: code = SB_PAGEDOWN; break;
    case Qt::Key_Home: code = SB_TOP; break;
    case Qt::Key_End: code = SB_BOTTOM; break;
    default: QWidget::keyPressEvent(event); return;
  }
  m_repeatCode = -1;
  Report(code);
}

void CSpinArrows::keyReleaseEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      // Auto-repeat also delivers releases between its presses; only the real one ends the scroll.
      if (!event->isAutoRepeat()) Report(SB_ENDSCROLL);
      return;
    default: QWidget::keyReleaseEvent(event);
  }
}

void CSpinArrows::hideEvent(QHideEvent* event) {
  // Hidden while held: stop quietly; the panel is going away.
  m_repeat.stop();
  m_repeatCode = -1;
  // Left set, it would make mousePressEvent refuse the next press once the control is shown again.
  m_pressed = None;
  QWidget::hideEvent(event);
}

void CSpinArrows::paintEvent(QPaintEvent*) {
  CDC dc(this);
  const int w = width(), h = height(), a = ArrowHeight();
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // Track between the arrows.
  if (h - 2 * a > 0) dc.FillSolidRect(CRect(0, a, w, h - a), GetSysColor(COLOR_BTNHIGHLIGHT));
  auto arrow = [&](CRect rc, bool up, bool pressed) {
    dc.FillSolidRect(rc, face);
    const CPen light(PS_SOLID, 1, GetSysColor(pressed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT));
    const CPen dark(PS_SOLID, 1, pressed ? GetSysColor(COLOR_BTNSHADOW) : RGB(0, 0, 0));
    const CPen oldPen = dc.SelectObject(light);
    dc.MoveTo(rc.left, rc.bottom - 1);
    dc.LineTo(rc.left, rc.top);
    dc.LineTo(rc.right - 1, rc.top);
    dc.SelectObject(dark);
    dc.LineTo(rc.right - 1, rc.bottom - 1);
    dc.LineTo(rc.left - 1, rc.bottom - 1);
    // Triangle, centred, one pixel lower and right when pressed.
    const int off = pressed ? 1 : 0;
    const int half = std::max(1, std::min((rc.Width() - 4) / 2, (rc.Height() - 2) / 2));
    // An even width has two middle columns: an unpressed 16 by 16 arrow gives cx 7 and four rows
    // 2, 4, 6 and 8 pixels wide.
    const int cx = rc.left + rc.Width() / 2 + off - (rc.Width() % 2 == 0 ? 1 : 0);
    const int rows = std::max(1, (half + 1) / 2 + 1);
    const int top = rc.top + (rc.Height() - rows) / 2 + off;
    const COLORREF ink = isEnabled() ? RGB(0, 0, 0) : GetSysColor(COLOR_BTNSHADOW);
    for (int i = 0; i < rows; ++i) {
      const int y = up ? top + i : top + rows - 1 - i;
      dc.FillSolidRect(CRect(cx - i, y, cx + i + 1 + (rc.Width() % 2 == 0 ? 1 : 0), y + 1), ink);
    }
    dc.SelectObject(oldPen);
  };
  arrow(CRect(0, 0, w, a), true, m_pressed == Up);
  arrow(CRect(0, h - a, w, h), false, m_pressed == Down);
}
