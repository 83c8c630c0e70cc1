#include "acquisition/decimate.h"

#include "display/sample_scan.h"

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

void DecimateMinMax(const int16_t* s, int64_t n, int16_t* out) {
  for (int k = 0; k < kDecimatedPairs; ++k) {
    const int64_t a = k * n / kDecimatedPairs;
    const int64_t b = (k + 1) * n / kDecimatedPairs;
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
        continue;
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
}
