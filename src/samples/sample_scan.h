// Scanning kernels over runs of 16-bit samples, shared by the display's column
// reduction and the acquisition's decimation: the minimum and maximum of a
// run, and the first sample at or beyond a threshold. Vectorised eight
// samples at a time (SSE2 on x86-64); results are exactly those of the plain
// loops. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfp {

// Smallest and largest value of p[0..n-1]; n > 0.
void MinMax(const int16_t* p, size_t n, int16_t& mn, int16_t& mx);

// Index of the first sample <= lo or >= hi in p[0..n-1], or n.
size_t FindFirstOutside(const int16_t* p, size_t n, int lo, int hi);

// Index of the first sample >= thr (<= thr) in p[0..n-1], or n.
inline size_t FindFirstAtLeast(const int16_t* p, size_t n, int thr) { return FindFirstOutside(p, n, -32769, thr); }
inline size_t FindFirstAtMost(const int16_t* p, size_t n, int thr) { return FindFirstOutside(p, n, thr, 32768); }

}  // namespace sfp
