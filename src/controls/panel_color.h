// The panels' palette: nine colours by index, white for any other index.
#pragma once

#include "platform/colorref.h"

// 0 white, 1 black, 2 button shadow, 3 button highlight, 4 dark grey, 5 grey,
// 6 light grey, 7 button face, 8 teal; any other index white. The stock and
// system colours are read on every call.
COLORREF GetPanelColor(int index);
