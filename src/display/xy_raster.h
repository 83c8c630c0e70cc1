// Draws a paint list straight into 32-bit pixels with the conventions of the
// GDI-style adaptor (platform/gdi.h) exactly: right and bottom exclusive,
// LineTo leaving its end pixel, wide pens as w x w stamps, PS_DOT one on one
// off with the gaps in the (opaque, white) background colour. The display's
// paints are hundreds of short lines; going through a painter for each costs
// far more than the lines. Text is left to the caller. No Qt.
#pragma once

#include <cstdint>
#include <functional>

#include "display/xy_geometry.h"

struct XyPixels {
  uint32_t* bits;  // 0xAARRGGBB, rows of stride pixels
  int width, height, stride;
};

// Replays d onto px; text operations go to drawText in their turn.
void RasterizeXy(const XyDrawing& d, const XyPixels& px,
                 const std::function<void(int x, int y, const std::string& text)>& drawText);
