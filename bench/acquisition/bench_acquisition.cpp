// Decimate of 1048576 readings (the 2000 min/max pairs the display receives)
// beside a vectorised read-only sum of the same buffer, the memory-bandwidth
// limit: decimation should reach at least half its throughput. Also the
// non-live digitizer's generation of a full memory of 524288 samples.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "acquisition/decimate.h"
#include "instrument/nonlive_digitizer.h"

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

void BM_Decimate_1048576(benchmark::State& state) {
  const std::vector<int16_t>& s = Readings();
  std::vector<int16_t> out(kDecimatedSamples);
  for (auto _ : state) {
    DecimateMinMax(s.data(), kReadings, out.data());
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler assume the output is read, so the stores into it cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kReadings * 2);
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

void BM_ReadOnlySum_1048576(benchmark::State& state) {
  const std::vector<int16_t>& s = Readings();
  const bool avx2 = __builtin_cpu_supports("avx2");
  state.SetLabel(avx2 ? "avx2" : "sse2");
  for (auto _ : state) {
    int64_t sum = avx2 ? SumAvx2(s.data(), kReadings) : SumSse2(s.data(), kReadings);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * kReadings * 2);
}

void BM_NonLiveGeneration_524288(benchmark::State& state) {
  CNonLiveDigitizer dig;
  dig.TriggerPoints = 524288;
  std::vector<int16_t> buffer(524288);
  const int16_t channel = static_cast<int16_t>(state.range(0));
  for (auto _ : state) {
    // Set again before each Fetch, so every iteration starts from the same value.
    dig.PendingChannels = 3;
    dig.Fetch(channel, 524288, buffer.data());
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 524288);
}

BENCHMARK(BM_Decimate_1048576)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadOnlySum_1048576)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_NonLiveGeneration_524288)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

class CRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // The function name carries no argument or "/real_time" suffix, so it matches the plain
      // names used in Finalize.
      const std::string name = r.run_name.function_name;
      if (r.run_type == Run::RT_Iteration) {
        // Without a median the figure is the running mean: runs of 100 and 110 give 105. A median,
        // reported after its repetitions, replaces it.
        m_sums[name] += r.GetAdjustedRealTime();
        m_times[name] = m_sums[name] / ++m_counts[name];
      } else if (r.aggregate_name == "median") {
        m_times[name] = r.GetAdjustedRealTime();
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Looking up a benchmark that was filtered out or failed yields 0, and the test below then
    // prints no ratio.
    const double dec = m_times["BM_Decimate_1048576"], sum = m_times["BM_ReadOnlySum_1048576"];
    // Both handle the same number of bytes, so the throughput ratio is the inverse ratio of times:
    // 40 for the sum and 64 for decimation give 0.625.
    if (dec > 0 && sum > 0)
      std::printf("%-58s %8.2f  (target >= 0.5) %s\n", "Decimate throughput / read-only sum throughput", sum / dec,
                  sum / dec >= 0.5 ? "met" : "NOT MET");
  }

 private:
  std::map<std::string, double> m_times, m_sums;
  std::map<std::string, int> m_counts;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
