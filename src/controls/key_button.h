// CKeyButton: a bevelled text button whose owner writes its caption.
#pragma once

#include <string>

#include "controls/owner_draw_button.h"

class CKeyButton : public COwnerDrawButton {
  Q_OBJECT

 public:
  // font may be null: then the parent dialog's font. Not owned.
  CKeyButton(COLORREF background, COLORREF textColor, COLORREF topLeftEdge, COLORREF bottomRightEdge,
             const CFont* font = nullptr, QWidget* parent = nullptr);

  // Stores the caption and redraws the text area at once; the bevel stays.
  void SetText(const std::string& text);
  const std::string& Caption() const { return m_caption; }

 protected:
  void DrawItem(const DRAWITEMSTRUCT& dis) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  CFont Font() const;
  CRect TextArea() const;
  void DrawCaption(CDC& dc, const CRect& rc);

  std::string m_caption;
  COLORREF m_background;
  COLORREF m_textColor;
  COLORREF m_topLeftEdge;
  COLORREF m_bottomRightEdge;
  const CFont* m_font;
  bool m_textOnly = false;
};
