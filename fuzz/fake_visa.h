// The fake VISA session of the driver fuzz target: the answer bytes to give.
#pragma once

#include "visa.h"

#include <cstddef>
#include <cstdint>

namespace fakevisa {

struct Stream {
  const uint8_t* data = nullptr;
  size_t size = 0, pos = 0;
  size_t chunk = 1;       // longest piece one read gives
  bool termChar = false;  // VI_ATTR_TERMCHAR_EN
};

extern Stream stream;

}  // namespace fakevisa
