// CSpinArrows: the narrow vertical scroll bar beside a numeric field, used
// only as up and down arrows. It reports Win32 scroll codes through
// OnScroll: SB_LINEUP or SB_LINEDOWN when an arrow is pressed and again every
// repeat interval while it is held, SB_PAGEUP/SB_PAGEDOWN for a press on the
// track above or below the middle, SB_TOP/SB_BOTTOM for Home/End, and
// SB_ENDSCROLL once when the mouse button or key is released. It keeps no
// position: the field's text is the value.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

enum : int {
  SB_LINEUP = 0,
  SB_LINEDOWN = 1,
  SB_PAGEUP = 2,
  SB_PAGEDOWN = 3,
  SB_TOP = 6,
  SB_BOTTOM = 7,
  SB_ENDSCROLL = 8,
};

class CSpinArrows : public QWidget {
  Q_OBJECT

 public:
  explicit CSpinArrows(QWidget* parent = nullptr);

  // The dialog's WM_VSCROLL: the scroll code and this control.
  std::function<void(int code, CSpinArrows* arrows)> OnScroll;

  int CtlID() const;
  // The scroll range a panel sets (SetScrollRange); kept, not used for stepping.
  void SetScrollRange(int minimum, int maximum);
  int RangeMin() const { return m_min; }
  int RangeMax() const { return m_max; }

  // Auto-repeat: first repeat after initialDelayMs, then every intervalMs.
  void SetRepeat(int initialDelayMs, int intervalMs);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  enum Part { None, Up, Down, PageUp, PageDown };
  Part PartAt(QPoint p) const;
  int ArrowHeight() const;
  void Begin(int code);
  void Report(int code);
  void End();

  QTimer m_repeat;
  int m_repeatCode = -1;  // the code being repeated, -1 while idle
  Part m_pressed = None;
  int m_initialDelay = 400;
  int m_interval = 80;
  int m_min = 0, m_max = 100;
};
