// CReadout: a bevelled, filled text field; with empty text the frames and
// title bars of the panels.
//
// SetText draws straight onto what the control shows, as a client drawing
// context does, while a full paint (on show, resize or Invalidate) redraws the
// whole control (a size change does too); the two differ for a flat readout (equal edge colours), which
// SetText fills edge to edge. So the control keeps the picture it shows.
#pragma once

#include <QImage>
#include <QWidget>
#include <string>

#include "platform/gdi.h"

class CReadout : public QWidget {
  Q_OBJECT

 public:
  // font may be null (the system font); SetText uses it, painting does not. Not owned.
  CReadout(COLORREF background, COLORREF textColor, COLORREF topLeftEdge, COLORREF bottomRightEdge,
           const CFont* font = nullptr, QWidget* parent = nullptr);

  // Stores the text and redraws the text area at once.
  void SetText(const std::string& text);
  const std::string& Text() const { return m_text; }

  // Sunken to raised and back.
  void ExchangeEdgeColors();
  void SetColors(COLORREF background, COLORREF textColor);
  // The next paint redraws the whole control.
  void Invalidate();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Paint(CDC& dc);
  void DrawSetText(CDC& dc);

  std::string m_text;
  COLORREF m_background;
  COLORREF m_textColor;
  COLORREF m_topLeftEdge;
  COLORREF m_bottomRightEdge;
  const CFont* m_font;
  QImage m_shown;
  bool m_valid = false;
};
