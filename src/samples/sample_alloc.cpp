/*
 * Hands out zeroed sample buffers, first letting one shared, swappable hook refuse the request.
 */
#include "samples/sample_alloc.h"

#include <new>

namespace {
CAllocationFailure g_fail;
}

CSampleBuffer AllocateSamples(size_t count) {
  // Keeps the byte count passed to the hook from wrapping around.
  if (count > SIZE_MAX / sizeof(int16_t)) return nullptr;
  if (g_fail && g_fail(count * sizeof(int16_t))) return nullptr;
  return CSampleBuffer(new (std::nothrow) int16_t[count]());
}

CAllocationFailure SetAllocationFailure(CAllocationFailure fail) {
  CAllocationFailure previous = std::move(g_fail);
  g_fail = std::move(fail);
  return previous;
}
