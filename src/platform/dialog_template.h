// Dialog templates as data: the items of a dialog in dialog units, as the
// resource tables list them. No Qt; the builder in dialog.h makes widgets.
#pragma once

#include <cstdint>
#include <span>

enum class DlgKind {
  PushButton,     // BS_PUSHBUTTON
  DefPushButton,  // BS_DEFPUSHBUTTON
  OwnerDraw,      // BS_OWNERDRAW: a control object is attached at initialisation
  CheckBox,
  Edit,           // ES_AUTOHSCROLL edit
  ComboDropList,  // CBS_DROPDOWNLIST; items from the item's text, '\n'-separated
  ComboDropDown,  // CBS_DROPDOWN (editable)
  ListBox,
  StaticLeft,
  StaticCenter,
  StaticRight,
  GroupBox,
  ScrollBarV,     // vertical scroll bar: spin arrows are attached at initialisation
  Icon,           // SS_ICON; the text names the icon resource
  Bitmap,         // SS_BITMAP: a bitmap control is attached at initialisation
  Frame,          // SS_BLACKFRAME / etched frame
};

// Item style bits that matter here.
enum : uint32_t {
  DS_DISABLED = 0x1,  // WS_DISABLED
  DS_HIDDEN = 0x2,    // not WS_VISIBLE
  DS_TABSTOP = 0x4,
  DS_READONLY = 0x8,  // ES_READONLY
  DS_VSCROLL = 0x10,
};

struct DlgItem {
  int id;  // -1 for IDC_STATIC
  DlgKind kind;
  const char* text;
  int x, y, cx, cy;  // dialog units
  uint32_t style = 0;
};

struct DlgTemplate {
  int id;
  const char* caption;  // empty for child dialogs
  int cx, cy;           // dialog units
  bool child;           // modeless child panel (no border, no caption) or modal popup
  std::span<const DlgItem> items;
};

// Dialog units to pixels with the fixed base units 6 x 13 (MS Sans Serif 8 at
// 96 dpi), rounded as MulDiv rounds (half away from zero).
int MulDiv(int number, int numerator, int denominator);
inline int DluToPixelsX(int dlu) { return MulDiv(dlu, 6, 4); }
inline int DluToPixelsY(int dlu) { return MulDiv(dlu, 13, 8); }
