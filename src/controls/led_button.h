// CLedButton: a round lamp with a raised rim on a background colour.
#pragma once

#include "controls/owner_draw_button.h"

class CLedButton : public COwnerDrawButton {
  Q_OBJECT

 public:
  CLedButton(COLORREF lampColor, COLORREF background, QWidget* parent = nullptr);

 protected:
  void DrawItem(const DRAWITEMSTRUCT& dis) override;

 private:
  COLORREF m_lampColor;
  COLORREF m_background;
};
