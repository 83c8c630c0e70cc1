// Reduction of a long record for display: 2000 segments, each kept as its
// minimum and maximum in the order they occur. No Qt.
#pragma once

#include <cstdint>

constexpr int kDecimatedPairs = 2000;
constexpr int kDecimatedSamples = 2 * kDecimatedPairs;
constexpr int kDecimationThreshold = 600000;

// Segment k covers indices floor(k N / 2000) to floor((k + 1) N / 2000) - 1.
// Out receives kDecimatedSamples samples: (minimum, maximum) when the minimum
// comes first, else (maximum, minimum). Ties keep the earliest sample; the
// scan starts from -32767 (maximum) and 32767 (minimum) at the segment's first
// index.
void DecimateMinMax(const int16_t* samples, int64_t count, int16_t* out);
// The same, sample by sample.
void DecimateMinMaxReference(const int16_t* samples, int64_t count, int16_t* out);
