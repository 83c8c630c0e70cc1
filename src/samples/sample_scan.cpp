#include "samples/sample_scan.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sfp {
namespace {

// Eight samples as one vector (SSE2 on x86-64; the compiler's generic vector
// code elsewhere). Written with vector extensions rather than intrinsics: the
// compiler then keeps each loaded vector in a register for both comparisons.
typedef int16_t V8 __attribute__((vector_size(16)));
typedef uint64_t U2 __attribute__((vector_size(16)));

inline V8 Load(const int16_t* p) {
  V8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline V8 Min(V8 a, V8 b) { return a < b ? a : b; }
inline V8 Max(V8 a, V8 b) { return a > b ? a : b; }
inline V8 Splat(int v) {
  const int16_t s = static_cast<int16_t>(v);
  return V8{s, s, s, s, s, s, s, s};
}
inline bool Any(V8 mask) {
#if defined(__SSE2__)
  return _mm_movemask_epi8(reinterpret_cast<__m128i>(mask)) != 0;
#else
  const U2 m = reinterpret_cast<U2>(mask);
  return (m[0] | m[1]) != 0;
#endif
}
// Index of the first set lane of a non-empty mask.
inline size_t FirstLane(V8 mask) {
#if defined(__SSE2__)
  return static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(reinterpret_cast<__m128i>(mask))))) / 2;
#else
  size_t k = 0;
  while (mask[k] == 0) ++k;
  return k;
#endif
}
// Folds the eight lanes: afterwards every lane holds the minimum (maximum).
inline V8 FoldMin(V8 v) {
  v = Min(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
  v = Min(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5));
  return Min(v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6));
}
inline V8 FoldMax(V8 v) {
  v = Max(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
  v = Max(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5));
  return Max(v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6));
}

size_t FindScalar(const int16_t* p, size_t n, int lo, int hi) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] <= lo || p[i] >= hi) return i;
  return n;
}

// Min and max are idempotent, so the last vector may overlap the ones before
// it: no scalar tail. n >= 8.
void MinMaxVector(const int16_t* p, size_t n, int& lo, int& hi) {
  V8 l0 = Load(p), h0 = l0, l1 = l0, h1 = l0;
  size_t i = 8;
  for (; i + 16 <= n; i += 16) {
    const V8 a = Load(p + i), b = Load(p + i + 8);
    l0 = Min(l0, a);
    h0 = Max(h0, a);
    l1 = Min(l1, b);
    h1 = Max(h1, b);
  }
  if (i < n) {
    const V8 a = Load(p + std::min(i, n - 8)), b = Load(p + n - 8);
    l0 = Min(l0, a);
    h0 = Max(h0, a);
    l1 = Min(l1, b);
    h1 = Max(h1, b);
  }
  lo = std::min<int>(lo, FoldMin(Min(l0, l1))[0]);
  hi = std::max<int>(hi, FoldMax(Max(h0, h1))[0]);
}

// First sample <= lo or >= hi; 16-bit bounds with lo < 32767 and
// hi > -32768, n >= 8. The last vector may overlap checked samples: they had
// no hit, so its first hit is a new one.
size_t FindVector(const int16_t* p, size_t n, int lo, int hi) {
  const V8 l = Splat(lo + 1), h = Splat(hi - 1);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const V8 a = Load(p + i), b = Load(p + i + 8);
    const V8 ha = (a < l) | (a > h), hb = (b < l) | (b > h);
    if (Any(ha | hb)) return Any(ha) ? i + FirstLane(ha) : i + 8 + FirstLane(hb);
  }
  for (; i < n; i += 8) {
    const size_t at = std::min(i, n - 8);
    const V8 a = Load(p + at);
    const V8 ha = (a < l) | (a > h);
    if (Any(ha)) return at + FirstLane(ha);
  }
  return n;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define SFP_AVX2 1
typedef int16_t V16 __attribute__((vector_size(32)));
typedef char V32C __attribute__((vector_size(32)));

// Sixteen samples at a time where the processor has AVX2. It clears the upper
// halves itself before returning: the code around it is SSE, which pays
// dearly for dirty ones. n >= 32.
#define SFP_LOAD16(q) \
  ({                               \
    V16 v_;                        \
    std::memcpy(&v_, (q), 32);     \
    v_;                            \
  })
__attribute__((target("avx2"))) void MinMaxAvx2(const int16_t* p, size_t n, int& lo, int& hi) {
  V16 l0 = SFP_LOAD16(p), h0 = l0, l1 = l0, h1 = l0;
  size_t i = 16;
  for (; i + 64 <= n; i += 64) {
    const V16 a = SFP_LOAD16(p + i), b = SFP_LOAD16(p + i + 16);
    const V16 c = SFP_LOAD16(p + i + 32), d = SFP_LOAD16(p + i + 48);
    const V16 ab = a < b ? a : b, cd = c < d ? c : d;
    const V16 AB = a > b ? a : b, CD = c > d ? c : d;
    l0 = ab < l0 ? ab : l0;
    l1 = cd < l1 ? cd : l1;
    h0 = AB > h0 ? AB : h0;
    h1 = CD > h1 ? CD : h1;
  }
  for (; i < n; i += 16) {
    const V16 a = SFP_LOAD16(p + std::min(i, n - 16));
    l0 = a < l0 ? a : l0;
    h0 = a > h0 ? a : h0;
  }
  l0 = l1 < l0 ? l1 : l0;
  h0 = h1 > h0 ? h1 : h0;
  int16_t ls[16], hs[16];
  std::memcpy(ls, &l0, sizeof ls);
  std::memcpy(hs, &h0, sizeof hs);
  __builtin_ia32_vzeroupper();
  V8 la, lb, ha, hb;
  std::memcpy(&la, ls, 16);
  std::memcpy(&lb, ls + 8, 16);
  std::memcpy(&ha, hs, 16);
  std::memcpy(&hb, hs + 8, 16);
  lo = std::min<int>(lo, FoldMin(Min(la, lb))[0]);
  hi = std::max<int>(hi, FoldMax(Max(ha, hb))[0]);
}

// First sample <= lo or >= hi, as FindVector; n >= 16.
__attribute__((target("avx2"))) size_t FindAvx2(const int16_t* p, size_t n, int lo, int hi) {
  const int16_t l1 = static_cast<int16_t>(lo + 1), h1 = static_cast<int16_t>(hi - 1);
  const V16 l = {l1, l1, l1, l1, l1, l1, l1, l1, l1, l1, l1, l1, l1, l1, l1, l1};
  const V16 h = {h1, h1, h1, h1, h1, h1, h1, h1, h1, h1, h1, h1, h1, h1, h1, h1};
  size_t found = n;
  for (size_t i = 0; i < n; i += 16) {
    const size_t at = std::min(i, n - 16);
    const V16 a = SFP_LOAD16(p + at);
    const V16 hit = (a < l) | (a > h);
    const unsigned mask = static_cast<unsigned>(__builtin_ia32_pmovmskb256(reinterpret_cast<V32C>(hit)));
    if (mask != 0) {
      found = at + static_cast<size_t>(__builtin_ctz(mask)) / 2;
      break;
    }
  }
  __builtin_ia32_vzeroupper();
  return found;
}
#undef SFP_LOAD16

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void MinMax(const int16_t* p, size_t n, int16_t& mn, int16_t& mx) {
  int lo = 32767, hi = -32768;
  if (n >= 8) {
#if SFP_AVX2
    if (n >= 128 && HasAvx2()) {
      MinMaxAvx2(p, n, lo, hi);
      mn = static_cast<int16_t>(lo);
      mx = static_cast<int16_t>(hi);
      return;
    }
#endif
    MinMaxVector(p, n, lo, hi);
  } else {
    for (size_t i = 0; i < n; ++i) {
      lo = std::min<int>(lo, p[i]);
      hi = std::max<int>(hi, p[i]);
    }
  }
  mn = static_cast<int16_t>(lo);
  mx = static_cast<int16_t>(hi);
}

size_t FindFirstOutside(const int16_t* p, size_t n, int lo, int hi) {
  // The vector test takes 16-bit bounds; a bound beyond the range is clamped
  // and the rare false match it lets through (a sample at the range's end) is
  // checked against the true bound and skipped.
  const int l = std::max(lo, -32768), h = std::min(hi, 32767);
  size_t i = 0;
  while (i < n) {
    const bool vector = n - i >= 8 && l < 32767 && h > -32768;
#if SFP_AVX2
    if (vector && n - i >= 64 && HasAvx2())
      i += FindAvx2(p + i, n - i, l, h);
    else
#endif
      i += vector ? FindVector(p + i, n - i, l, h) : FindScalar(p + i, n - i, l, h);
    if (i >= n) return n;
    if (p[i] <= lo || p[i] >= hi) return i;
    ++i;
  }
  return n;
}

}  // namespace sfp
