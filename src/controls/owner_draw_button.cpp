/*
 * Turns Qt paint events into DrawItem calls with a Win32-style action and state, leaving the look
 * to the derived class. The control ID is read from the object name and serves both the caption
 * lookup and the drawing data. Derived classes can also hand a double-click on to the parent
 * dialog.
 */
#include "controls/owner_draw_button.h"

#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include "platform/dialog.h"
#include "platform/user_exception.h"

COwnerDrawButton::COwnerDrawButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
}

int COwnerDrawButton::CtlID() const {
  bool ok = false;
  const int id = objectName().toInt(&ok);
  return ok ? id : 0;
}

QString COwnerDrawButton::WindowText() const {
  if (!text().isEmpty()) return text();
  if (auto* dlg = qobject_cast<CDialog*>(parentWidget()))
    if (const DlgItem* item = dlg->FindItem(CtlID()); item && item->text) return QString::fromLatin1(item->text);
  return {};
}

void COwnerDrawButton::paintEvent(QPaintEvent*) {
  CDC dc(this);
  DRAWITEMSTRUCT dis;
  const bool down = isDown();
  // Compared with the look last painted: the first paint after a press or release is ODA_SELECT,
  // and a repaint while the button stays down is ODA_DRAWENTIRE.
  dis.itemAction = down != m_lastDown ? ODA_SELECT : ODA_DRAWENTIRE;
  m_lastDown = down;
  if (down) dis.itemState |= ODS_SELECTED;
  if (!isEnabled()) dis.itemState |= ODS_DISABLED;
  if (hasFocus()) dis.itemState |= ODS_FOCUS;
  dis.rcItem = CRect(0, 0, width(), height());
  dis.pDC = &dc;
  dis.CtlID = CtlID();
  DrawItem(dis);
}

unsigned COwnerDrawButton::KeyFlags(const QMouseEvent* event) {
  unsigned flags = 0;
  // On a release event buttons() no longer holds the button, so button() is checked as well.
  if (event->buttons() & Qt::LeftButton || event->button() == Qt::LeftButton) flags |= MK_LBUTTON;
  if (event->buttons() & Qt::RightButton) flags |= MK_RBUTTON;
  if (event->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
  if (event->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
  return flags;
}

void COwnerDrawButton::PostDoubleClickToParent(const QMouseEvent* event) {
  auto* dlg = qobject_cast<CDialog*>(parentWidget());
  if (!dlg) return;
  const unsigned flags = KeyFlags(event);
  const QPoint point = mapTo(dlg, event->position().toPoint());
  QPointer<CDialog> target(dlg);
  // Runs from the event loop once the mouse event is over, so flags and point are copied rather
  // than read from event.
  QTimer::singleShot(0, dlg, [target, flags, point] {
    if (target) DispatchHandler([&] { target->ForwardDoubleClick(flags, point); });
  });
}
