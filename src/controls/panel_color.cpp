/*
 * Looks up a colour by a small index in a single switch and keeps no state; a negative index or
 * one above 8 takes the default branch.
 */
#include "controls/panel_color.h"

#include "platform/gdi.h"

COLORREF GetPanelColor(int index) {
  switch (index) {
    case 0:
      return GetStockBrush(WHITE_BRUSH).color;
    case 1:
      return GetStockBrush(BLACK_BRUSH).color;
    case 2:
      return GetSysColor(COLOR_BTNSHADOW);
    case 3:
      return GetSysColor(COLOR_BTNHIGHLIGHT);
    case 4:
      return GetStockBrush(DKGRAY_BRUSH).color;
    case 5:
      return GetStockBrush(GRAY_BRUSH).color;
    case 6:
      return GetStockBrush(LTGRAY_BRUSH).color;
    case 7:
      return GetSysColor(COLOR_BTNFACE);
    case 8:
      return RGB(0, 128, 128);
    default:
      return RGB(255, 255, 255);
  }
}
