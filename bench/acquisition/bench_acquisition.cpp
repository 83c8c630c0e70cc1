// Decimation of 1048576 readings (2 MiB, to the 2000 min/max pairs the display
// receives) beside its two limits on the same buffer: a vectorised read-only
// sum of it while it is in the cache (the fastest anything can read it), and
// the same sum of it read cold, flushed from every cache level first (what
// reading it from memory costs). Decimation is timed both ways too. Also the
// non-live digitizer's generation of a full memory of 524288 samples, beside
// filling the same buffer with a ramp.
#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "acquisition/decimate.h"
#include "instrument/nonlive_digitizer.h"
#include "interleaved.h"

namespace {

// Times decimation and a vector sum over one shared buffer, and separately the generation of a
// digitizer record. The buffer is built once, on first use, so the first two read the same bytes
// and their times can be compared directly. The reporter passed to the library gathers a real time
// per function name as runs come in and turns two of them into a throughput ratio at the end. The
// names it looks up must therefore match the benchmark functions, and the buffer length must stay
// a multiple of 64 for the vector loops.
constexpr int64_t kReadings = 1048576;

// Both callers take the reference before their timing loop, so filling the buffer is not timed.
const std::vector<int16_t>& Readings() {
  static const std::vector<int16_t> s = [] {
    std::vector<int16_t> v(kReadings);
    uint32_t seed = 1;
    for (int64_t i = 0; i < kReadings; ++i) {
      seed = seed * 1103515245u + 12345u;
      // The noise lies in -500..500, so the sum peaks at 30500 and fits int16_t. It comes from the
      // upper bits of the generator because the low bits of such a sequence repeat quickly.
      v[static_cast<size_t>(i)] =
          static_cast<int16_t>(30000 * std::sin(i * 0.00003) + static_cast<int>((seed >> 16) % 1001) - 500);
    }
    return v;
  }();
  return s;
}

// Sum of every reading, the widest the processor has (16 lanes with AVX2,
// else 8): what merely reading the buffer costs.
int64_t SumSse2(const int16_t* p, int64_t n) {
  // Multiplying by one and adding neighbours turns 8 readings into 4 sums of 32 bits, without a
  // separate widening step.
  const __m128i ones = _mm_set1_epi16(1);
  // Four accumulators keep each addition from waiting for the one before. A half wave of this data
  // sums to about 2e9, or 125 million in each of the 16 lanes, so the 32-bit lanes do not
  // overflow.
  __m128i a0 = _mm_setzero_si128(), a1 = a0, a2 = a0, a3 = a0;
  // There is no tail loop: n must be a multiple of 32, or the last step reads past the end.
  for (int64_t i = 0; i < n; i += 32) {
    a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), ones));
    a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 8)), ones));
    a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)), ones));
    a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 24)), ones));
  }
  alignas(16) int32_t r[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(r), _mm_add_epi32(_mm_add_epi32(a0, a1), _mm_add_epi32(a2, a3)));
  // Widening the first lane makes the remaining additions 64-bit as well.
  return int64_t{r[0]} + r[1] + r[2] + r[3];
}

// The attribute allows AVX2 instructions in this function alone, so it may be called only after
// the processor check in BM_ReadOnlySum_1048576. Here n must be a multiple of 64.
__attribute__((target("avx2"))) int64_t SumAvx2(const int16_t* p, int64_t n) {
  const __m256i ones = _mm256_set1_epi16(1);
  __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
  for (int64_t i = 0; i < n; i += 64) {
    a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)), ones));
    a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 16)), ones));
    a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32)), ones));
    a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 48)), ones));
  }
  alignas(32) int32_t r[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(r), _mm256_add_epi32(_mm256_add_epi32(a0, a1), _mm256_add_epi32(a2, a3)));
  // Clears the upper register halves, so that SSE code running afterwards pays no transition
  // penalty.
  _mm256_zeroupper();
  int64_t t = 0;
  for (int32_t v : r) t += v;
  return t;
}

int64_t Sum(const int16_t* p, int64_t n) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? SumAvx2(p, n) : SumSse2(p, n);
}

// Evicts the buffer from every cache level.
void Flush(const std::vector<int16_t>& v) {
  const char* p = reinterpret_cast<const char*>(v.data());
  for (size_t i = 0; i < v.size() * sizeof(int16_t); i += 64) _mm_clflush(p + i);
  _mm_mfence();
}

}  // namespace

int main() {
  const int rounds = bench::Rounds(21);
  const std::vector<int16_t>& s = Readings();
  std::vector<int16_t> out(kDecimatedSamples);
  volatile int64_t sink = 0;
  auto decimate = [&] {
    DecimateMinMax(s.data(), kReadings, out.data());
    return true;
  };
  auto sum = [&] {
    sink = Sum(s.data(), kReadings);
    return true;
  };
  auto flush = [&] { Flush(s); };
  bench::Case decimateWarm("DecimateMinMax, in cache", decimate);
  bench::Case sumWarm(std::string("read-only sum, in cache (") + (__builtin_cpu_supports("avx2") ? "avx2" : "sse2") + ")",
                      sum);
  bench::Case decimateCold("DecimateMinMax, cold", decimate, flush);
  bench::Case sumCold("read-only sum, cold", sum, flush);
  bench::Interleave({&decimateWarm, &sumWarm, &decimateCold, &sumCold}, rounds);
  std::printf("Decimation of %lld readings (2 MiB); ratio reference/ours = decimation throughput / read throughput\n",
              static_cast<long long>(kReadings));
  bench::Pair("2 MiB, in cache", decimateWarm, sumWarm, true);
  bench::Pair("2 MiB, cold", decimateCold, sumCold, true);

  CNonLiveDigitizer dig;
  dig.TriggerPoints = 524288;
  std::vector<int16_t> buffer(524288);
  std::vector<bench::Case> generation;
  for (int16_t channel : {int16_t{1}, int16_t{2}}) {
    generation.emplace_back("non-live Fetch, channel " + std::to_string(channel), [&dig, &buffer, channel] {
      dig.PendingChannels = 3;
      dig.Fetch(channel, 524288, buffer.data());
      return true;
    });
  }
  bench::Case fill("a ramp written to the same buffer", [&] {
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<int16_t>(i);
    sink = buffer[sink & 1023];
    return true;
  });
  bench::Interleave({&generation[0], &generation[1], &fill}, rounds);
  bench::Pair("524288 readings generated", generation[0], fill);
  bench::Pair("524288 readings generated", generation[1], fill);
  return 0;
}
