#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "acquisition/decimate.h"

namespace {

std::vector<int16_t> Decimated(const std::vector<int16_t>& s) {
  std::vector<int16_t> out(kDecimatedSamples);
  DecimateMinMax(s.data(), static_cast<int64_t>(s.size()), out.data());
  return out;
}

TEST(Decimate, SegmentPairsKeepTheOrderOfOccurrence) {
  constexpr int N = 600001;  // segments of 300 and 301 samples
  struct Case {
    const char* name;
    int16_t (*gen)(int i);
    // expected pair for segment k, given its first and last index
    std::pair<int, int> (*pair)(int first, int last);
    const char* fault;
  } cases[] = {
      {"all equal", [](int) -> int16_t { return 77; }, [](int, int) { return std::make_pair(77, 77); },
       "equal samples give (value, value)"},
      {"rising", [](int i) -> int16_t { return static_cast<int16_t>(i / 20 - 15000); },
       [](int a, int b) { return std::make_pair(a / 20 - 15000, b / 20 - 15000); },
       "a rising segment gives (minimum, maximum)"},
      {"falling", [](int i) -> int16_t { return static_cast<int16_t>(15000 - i / 20); },
       [](int a, int b) { return std::make_pair(15000 - a / 20, 15000 - b / 20); },
       "a falling segment gives (maximum, minimum)"},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> s(N);
    for (int i = 0; i < N; ++i) s[i] = c.gen(i);
    auto out = Decimated(s);
    for (int k = 0; k < kDecimatedPairs; k += 97) {
      const int a = static_cast<int>(int64_t(k) * N / 2000);
      const int b = static_cast<int>(int64_t(k + 1) * N / 2000) - 1;
      auto [first, second] = c.pair(a, b);
      EXPECT_EQ(out[2 * k], first) << c.fault << " segment " << k;
      EXPECT_EQ(out[2 * k + 1], second) << c.fault << " segment " << k;
    }
  }
}

TEST(Decimate, SegmentBoundsAndStartValues) {
  // N = 4000: two samples per segment; a spike at the second sample of a
  // segment must land in that segment, not the next.
  std::vector<int16_t> s(4000, 0);
  s[3] = 30000;    // segment 1 = samples 2, 3
  s[4] = -30000;   // segment 2 = samples 4, 5
  auto out = Decimated(s);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 30000);
  EXPECT_EQ(out[4], -30000) << "minimum first";
  EXPECT_EQ(out[5], 0);
  // The maximum's scan starts from -32767: a segment of -32768 only keeps
  // that start value as its maximum.
  std::fill(s.begin(), s.end(), int16_t(-32768));
  out = Decimated(s);
  EXPECT_EQ(out[0], -32767);
  EXPECT_EQ(out[1], -32768);
}

TEST(Decimate, FastFormEqualsSampleBySample) {
  std::mt19937 rng(7);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int64_t n : {int64_t(1999), int64_t(2000), int64_t(600001), int64_t(1048576), int64_t(524287)}) {
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (auto& v : s) v = static_cast<int16_t>(uniform(0, 9) == 0 ? uniform(-32768, 32767) : uniform(-3, 3));
    // Stretches at the range's ends, where the start values decide.
    const int16_t ends[] = {-32768, -32767, 32767};
    for (int64_t i = n / 3; i < n / 2; ++i) s[static_cast<size_t>(i)] = ends[uniform(0, i % 7 == 0 ? 2 : 1)];
    std::vector<int16_t> fast(kDecimatedSamples), ref(kDecimatedSamples);
    DecimateMinMax(s.data(), n, fast.data());
    DecimateMinMaxReference(s.data(), n, ref.data());
    EXPECT_EQ(fast, ref) << "N = " << n;
  }
}

}  // namespace
