// CSfpButton: a two-state push button with a bevel and a caption per state.
//
// Protocol with its panel: a press (mouse or keyboard) only asks for the
// opposite of the shown state; the panel's clicked handler calls CommitState()
// to take that request and show it, sends it to the instrument, reads the
// setting back and calls SetState() with what the instrument reports, so a
// refused change snaps back. The second click of a double-click is not a
// click: it goes to the parent dialog's ForwardDoubleClick.
#pragma once

#include <string>

#include "controls/owner_draw_button.h"

class CSfpButton : public COwnerDrawButton {
  Q_OBJECT

 public:
  // Captions from the string table; an empty off caption means the button's
  // window text in both states. With invertWhenOn set, the on state shows the
  // face colour as text colour on grey.
  CSfpButton(unsigned offCaptionId, unsigned onCaptionId, COLORREF faceColor, int invertWhenOn = 0,
             QWidget* parent = nullptr);
  // The same with the captions given as text.
  CSfpButton(const std::string& offCaption, const std::string& onCaption, COLORREF faceColor,
             int invertWhenOn = 0, QWidget* parent = nullptr);

  // Requested state = shown state = state; redrawn at once.
  void SetState(int state);
  // Shown state = requested state; redrawn at once; returns the shown state.
  int CommitState();

  void SetFaceColor(COLORREF color);
  COLORREF FaceColor() const { return m_faceColor; }

  // For tests and diagnostics; panels use SetState and CommitState.
  int RequestedState() const { return m_requestedState; }
  int ShownState() const { return m_shownState; }

 protected:
  void DrawItem(const DRAWITEMSTRUCT& dis) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // What the next drawing does first: a pending toggle asks for !shown.
  void ConsumeTogglePending();

  int m_requestedState = 0;
  int m_shownState = 0;
  std::string m_offCaption;
  std::string m_onCaption;
  int m_togglePending = 0;
  COLORREF m_faceColor;
  int m_invertWhenOn;
};
