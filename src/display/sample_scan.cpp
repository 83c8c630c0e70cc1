/*
 * Scans runs of 16-bit samples for their extremes and for the first one at or beyond either of two
 * bounds. On x86 the bulk goes through SSE2 kernels and scalar loops finish the rest; elsewhere
 * the scalar loops do all the work. The search clamps its bounds to fit the kernels, then checks a
 * hit against the true bounds.
 */
#include "display/sample_scan.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define SFP_X86 1
#endif

namespace sfp {
namespace {

void MinMaxScalar(const int16_t* p, size_t n, int& lo, int& hi) {
  for (size_t i = 0; i < n; ++i) {
    lo = std::min<int>(lo, p[i]);
    hi = std::max<int>(hi, p[i]);
  }
}

size_t FindScalar(const int16_t* p, size_t n, size_t i, int lo, int hi) {
  for (; i < n; ++i)
    if (p[i] <= lo || p[i] >= hi) return i;
  return n;
}

#if SFP_X86

// lo and hi are input as well as output: the run only widens what they hold, so the vector part
// and the scalar tail combine. With n = 70, 64 samples go through the vectors and 6 through
// MinMaxScalar.
void MinMaxSse2(const int16_t* p, size_t n, int& lo, int& hi) {
  size_t i = 0;
  if (n >= 32) {
    __m128i l0 = _mm_set1_epi16(32767), l1 = l0, h0 = _mm_set1_epi16(-32768), h1 = h0;
    for (; i + 32 <= n; i += 32) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 24));
      l0 = _mm_min_epi16(l0, _mm_min_epi16(a, b));
      l1 = _mm_min_epi16(l1, _mm_min_epi16(c, d));
      h0 = _mm_max_epi16(h0, _mm_max_epi16(a, b));
      h1 = _mm_max_epi16(h1, _mm_max_epi16(c, d));
    }
    alignas(16) int16_t ls[8], hs[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(ls), _mm_min_epi16(l0, l1));
    _mm_store_si128(reinterpret_cast<__m128i*>(hs), _mm_max_epi16(h0, h1));
    for (int k = 0; k < 8; ++k) {
      lo = std::min<int>(lo, ls[k]);
      hi = std::max<int>(hi, hs[k]);
    }
  }
  MinMaxScalar(p + i, n - i, lo, hi);
}

// lo and hi within -32768..32767, lo < 32767 and hi > -32768 here:
// v <= lo  <=>  lo + 1 > v;  v >= hi  <=>  v > hi - 1.
size_t FindSse2(const int16_t* p, size_t n, int lo, int hi) {
  const __m128i l = _mm_set1_epi16(static_cast<int16_t>(lo + 1)), h = _mm_set1_epi16(static_cast<int16_t>(hi - 1));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8));
    const __m128i ha = _mm_or_si128(_mm_cmpgt_epi16(l, a), _mm_cmpgt_epi16(a, h));
    const __m128i hb = _mm_or_si128(_mm_cmpgt_epi16(l, b), _mm_cmpgt_epi16(b, h));
    if (_mm_movemask_epi8(_mm_or_si128(ha, hb)) != 0) break;
  }
  // The vectors only tell that a block of 16 holds a hit; the scalar search finds its index and
  // also covers a tail shorter than 16.
  return FindScalar(p, n, i, lo, hi);
}

#endif

}  // namespace

void MinMax(const int16_t* p, size_t n, int16_t& mn, int16_t& mx) {
  int lo = 32767, hi = -32768;
#if SFP_X86
  MinMaxSse2(p, n, lo, hi);
#else
  MinMaxScalar(p, n, lo, hi);
#endif
  mn = static_cast<int16_t>(lo);
  mx = static_cast<int16_t>(hi);
}

size_t FindFirstOutside(const int16_t* p, size_t n, int lo, int hi) {
  // The kernels take 16-bit bounds; a bound beyond the range is clamped and
  // the rare false match it lets through (a sample at the range's end) is
  // checked against the true bound and skipped.
  const int l = std::max(lo, -32768), h = std::min(hi, 32767);
  if (n == 0) return 0;
  // One bound takes in the whole 16-bit range here, so p[0] already matches. The kernel cannot be
  // used, as lo + 1 or hi - 1 would not fit in 16 bits.
  if (l >= 32767 || h <= -32768) return p[0] <= lo || p[0] >= hi ? 0 : FindScalar(p, n, 1, lo, hi);
  size_t i = 0;
  while (i < n) {
#if SFP_X86
    i += FindSse2(p + i, n - i, l, h);
#else
    i = FindScalar(p, n, i, l, h);
#endif
    if (i >= n) return n;
    // With lo = -40000 the kernel gets -32768 and stops at a sample of -32768, which is not <=
    // -40000; the search then resumes behind it.
    if (p[i] <= lo || p[i] >= hi) return i;
    ++i;
  }
  return n;
}

}  // namespace sfp
