// Scanning kernels over runs of 16-bit samples: minimum and maximum of a run,
// and the first sample at or beyond a threshold. Shared by the display's
// column reduction and the acquisition's decimation; SSE2 where available.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sfp {

// Smallest and largest value of p[0..n-1]; n > 0.
inline void MinMax(const int16_t* p, size_t n, int16_t& mn, int16_t& mx) {
  size_t i = 0;
  int lo = 32767, hi = -32768;
#if defined(__SSE2__)
  if (n >= 32) {
    __m128i l0 = _mm_set1_epi16(32767), l1 = l0, h0 = _mm_set1_epi16(-32768), h1 = h0;
    for (; i + 32 <= n; i += 32) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
      __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 24));
      l0 = _mm_min_epi16(l0, _mm_min_epi16(a, b));
      l1 = _mm_min_epi16(l1, _mm_min_epi16(c, d));
      h0 = _mm_max_epi16(h0, _mm_max_epi16(a, b));
      h1 = _mm_max_epi16(h1, _mm_max_epi16(c, d));
    }
    alignas(16) int16_t ls[8], hs[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(ls), _mm_min_epi16(l0, l1));
    _mm_store_si128(reinterpret_cast<__m128i*>(hs), _mm_max_epi16(h0, h1));
    for (int k = 0; k < 8; ++k) {
      if (ls[k] < lo) lo = ls[k];
      if (hs[k] > hi) hi = hs[k];
    }
  }
#endif
  for (; i < n; ++i) {
    if (p[i] < lo) lo = p[i];
    if (p[i] > hi) hi = p[i];
  }
  mn = static_cast<int16_t>(lo);
  mx = static_cast<int16_t>(hi);
}

// Index of the first sample >= thr in p[0..n-1], or n.
inline size_t FindFirstAtLeast(const int16_t* p, size_t n, int thr) {
  if (thr <= -32768) return 0 < n ? 0 : n;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i t = _mm_set1_epi16(static_cast<int16_t>(thr - 1));
  for (; i + 32 <= n; i += 32) {
    __m128i a = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), t);
    __m128i b = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8)), t);
    __m128i c = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)), t);
    __m128i d = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 24)), t);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
  }
#endif
  for (; i < n; ++i)
    if (p[i] >= thr) return i;
  return n;
}

// Index of the first sample <= thr in p[0..n-1], or n.
inline size_t FindFirstAtMost(const int16_t* p, size_t n, int thr) {
  if (thr >= 32767) return 0 < n ? 0 : n;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i t = _mm_set1_epi16(static_cast<int16_t>(thr + 1));
  for (; i + 32 <= n; i += 32) {
    __m128i a = _mm_cmplt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), t);
    __m128i b = _mm_cmplt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8)), t);
    __m128i c = _mm_cmplt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)), t);
    __m128i d = _mm_cmplt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 24)), t);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
  }
#endif
  for (; i < n; ++i)
    if (p[i] <= thr) return i;
  return n;
}

}  // namespace sfp
