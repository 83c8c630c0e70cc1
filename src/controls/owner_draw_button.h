// Base of the owner-drawn buttons: a QAbstractButton (so clicks reach the
// dialog's OnClicked) whose painting is one DrawItem call with a drawing
// context and the Win32 item action and state, as WM_DRAWITEM brings them.
#pragma once

#include <QAbstractButton>

#include "platform/gdi.h"

class QMouseEvent;

enum : unsigned { ODA_DRAWENTIRE = 0x1, ODA_SELECT = 0x2, ODA_FOCUS = 0x4 };
enum : unsigned { ODS_SELECTED = 0x1, ODS_DISABLED = 0x4, ODS_FOCUS = 0x10 };

struct DRAWITEMSTRUCT {
  unsigned itemAction = ODA_DRAWENTIRE;  // ODA_SELECT when the pressed look changed
  unsigned itemState = 0;                // ODS_* bits
  CRect rcItem;                          // the client rectangle
  CDC* pDC = nullptr;
  int CtlID = 0;
};

class COwnerDrawButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit COwnerDrawButton(QWidget* parent = nullptr);

  // The control ID (the dialog stores it as the object name), or 0.
  int CtlID() const;
  // The window text: the button's text, else its template item's text.
  QString WindowText() const;
  // Invalidate and update at once.
  void RedrawNow() { repaint(); }

 protected:
  virtual void DrawItem(const DRAWITEMSTRUCT& dis) = 0;
  void paintEvent(QPaintEvent* event) override;
  // Posts the second click of a double-click to the parent dialog with the key
  // flags (MK_*) and the point in the dialog's coordinates.
  void PostDoubleClickToParent(const QMouseEvent* event);
  static unsigned KeyFlags(const QMouseEvent* event);

 private:
  bool m_lastDown = false;
};
