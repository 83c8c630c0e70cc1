#include "acquisition/decimate.h"

#include <cstring>

#include "samples/sample_scan.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SFP_DECIMATE_AVX2 1
#endif

namespace {

inline void Emit(int16_t* out, int k, int16_t mn, int64_t iMin, int16_t mx, int64_t iMax) {
  if (iMin < iMax) {
    out[2 * k] = mn;
    out[2 * k + 1] = mx;
  } else {
    out[2 * k] = mx;
    out[2 * k + 1] = mn;
  }
}

}  // namespace

void DecimateMinMaxReference(const int16_t* s, int64_t n, int16_t* out) {
  for (int k = 0; k < kDecimatedPairs; ++k) {
    const int64_t a = k * n / kDecimatedPairs;
    const int64_t b = (k + 1) * n / kDecimatedPairs;
    int16_t mx = -32767, mn = 32767;
    int64_t iMax = a, iMin = a;
    for (int64_t i = a; i < b; ++i) {
      if (s[i] > mx) {
        mx = s[i];
        iMax = i;
      }
      if (s[i] < mn) {
        mn = s[i];
        iMin = i;
      }
    }
    Emit(out, k, mn, iMin, mx, iMax);
  }
}

namespace {

// One segment the general way: the scanning kernels, then the start values.
void DecimateSegment(const int16_t* s, int64_t a, int64_t b, int k, int16_t* out) {
  int16_t mx = -32767, mn = 32767;
  int64_t iMax = a, iMin = a;
  if (b > a) {
    const int16_t* p = s + a;
    const size_t len = static_cast<size_t>(b - a);
    int16_t lo, hi;
    sfp::MinMax(p, len, lo, hi);
    // Only a strictly larger (smaller) sample replaces the start value.
    if (hi > mx && lo < mn) {
      // Both replaced: whichever extreme occurs first comes first.
      const size_t i = lo == hi ? 0 : sfp::FindFirstOutside(p, len, lo, hi);
      if (lo != hi && p[i] == lo) {
        out[2 * k] = lo;
        out[2 * k + 1] = hi;
      } else {
        out[2 * k] = hi;
        out[2 * k + 1] = lo;
      }
      return;
    }
    if (hi > mx) {
      mx = hi;
      iMax = a + static_cast<int64_t>(sfp::FindFirstAtLeast(p, len, hi));
    }
    if (lo < mn) {
      mn = lo;
      iMin = a + static_cast<int64_t>(sfp::FindFirstAtMost(p, len, lo));
    }
  }
  Emit(out, k, mn, iMin, mx, iMax);
}

#if SFP_DECIMATE_AVX2
typedef int16_t V16 __attribute__((vector_size(32)));

// All segments in one pass where the processor has AVX2: per segment the
// minimum and maximum sixteen lanes wide, folded, then the first sample that
// equals either decides the order. Segments that are short or touch the start
// values go the general way. Clears the upper halves before returning.
__attribute__((target("avx2"))) void DecimateAvx2(const int16_t* s, int64_t n, int16_t* out) {
#define load(q)              \
  ({                         \
    V16 v_;                  \
    std::memcpy(&v_, (q), 32); \
    v_;                      \
  })
  for (int k = 0; k < kDecimatedPairs; ++k) {
    const int64_t a = k * n / kDecimatedPairs;
    const int64_t b = (k + 1) * n / kDecimatedPairs;
    const int64_t len = b - a;
    if (len < 32) {
      _mm256_zeroupper();
      DecimateSegment(s, a, b, k, out);
      continue;
    }
    const int16_t* p = s + a;
    V16 l0 = load(p), h0 = l0, l1 = l0, h1 = l0;
    int64_t i = 16;
    for (; i + 32 <= len; i += 32) {
      const V16 x = load(p + i), y = load(p + i + 16);
      l0 = x < l0 ? x : l0;
      h0 = x > h0 ? x : h0;
      l1 = y < l1 ? y : l1;
      h1 = y > h1 ? y : h1;
    }
    // The rest, the last vector overlapping the ones before it.
    for (; i < len; i += 16) {
      const V16 x = load(p + (i < len - 16 ? i : len - 16));
      l1 = x < l1 ? x : l1;
      h1 = x > h1 ? x : h1;
    }
    const __m256i l = reinterpret_cast<__m256i>(l0 < l1 ? l0 : l1);
    const __m256i h = reinterpret_cast<__m256i>(h0 > h1 ? h0 : h1);
    __m128i l8 = _mm_min_epi16(_mm256_castsi256_si128(l), _mm256_extracti128_si256(l, 1));
    __m128i h8 = _mm_max_epi16(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    l8 = _mm_min_epi16(l8, _mm_shuffle_epi32(l8, 0x4E));
    h8 = _mm_max_epi16(h8, _mm_shuffle_epi32(h8, 0x4E));
    l8 = _mm_min_epi16(l8, _mm_shuffle_epi32(l8, 0xB1));
    h8 = _mm_max_epi16(h8, _mm_shuffle_epi32(h8, 0xB1));
    l8 = _mm_min_epi16(l8, _mm_shufflelo_epi16(l8, 0xB1));
    h8 = _mm_max_epi16(h8, _mm_shufflelo_epi16(h8, 0xB1));
    const int16_t lo = static_cast<int16_t>(_mm_cvtsi128_si32(l8));
    const int16_t hi = static_cast<int16_t>(_mm_cvtsi128_si32(h8));
    if (!(hi > -32767 && lo < 32767)) {
      _mm256_zeroupper();
      DecimateSegment(s, a, b, k, out);
      continue;
    }
    bool minFirst = false;
    if (lo != hi) {
      const __m256i vl = _mm256_set1_epi16(lo), vh = _mm256_set1_epi16(hi);
      for (int64_t j = 0;; j += 16) {
        const int64_t at = j < len - 16 ? j : len - 16;
        const __m256i x = reinterpret_cast<__m256i>(load(p + at));
        const unsigned ml = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(x, vl)));
        const unsigned mh = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(x, vh)));
        if ((ml | mh) != 0) {
          // The lower set bit belongs to the earlier sample.
          minFirst = ml != 0 && (mh == 0 || __builtin_ctz(ml) < __builtin_ctz(mh));
          break;
        }
      }
    }
    out[2 * k] = minFirst ? lo : hi;
    out[2 * k + 1] = minFirst ? hi : lo;
  }
  _mm256_zeroupper();
#undef load
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

void DecimateMinMax(const int16_t* s, int64_t n, int16_t* out) {
#if SFP_DECIMATE_AVX2
  if (HasAvx2()) {
    DecimateAvx2(s, n, out);
    return;
  }
#endif
  for (int k = 0; k < kDecimatedPairs; ++k) DecimateSegment(s, k * n / kDecimatedPairs, (k + 1) * n / kDecimatedPairs, k, out);
}
