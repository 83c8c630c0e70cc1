/*
 * Pins down how a fetch test's result is turned into what the operator reads. DecodeFetchTest maps
 * the result code and bad count to a message and a starting point, FetchTestChannelCode packs the
 * channel and held keys into one number, and FetchTestListing prints the readings around that
 * point. The tests call these functions directly with literal values, so no digitizer or view is
 * involved.
 */
#include <gtest/gtest.h>

#include <vector>

#include "acquisition/fetch_test.h"

namespace {

// Negative results fall into bands a million wide, and the message's position is the distance from
// the band's lower end: -2999000 + 3000000 = 1000. The listing's point is instead the result
// modulo 1000000, made non-negative, so -6000000 gives 1000000 in the message but point 0. Tab
// exchanges the two lowest bands by moving the result a million: -5500000 becomes -6500000.
TEST(FetchTestDecoding, ResultCodes) {
  struct Case {
    int32_t result, bad;
    bool tab;
    const char* message;
    // In these rows a listing follows exactly when the bad count is not zero, whatever the sign of
    // the result.
    bool listing;
    int64_t point;
  } cases[] = {
      {25, 3, false, "3 data points are bad starting at point 25", true, 25},
      // The listing's point rule applies to positive results too.
      {1000025, 3, false, "3 data points are bad starting at point 1000025", true, 25},
      {0, 0, false, "Fetch Test Passed", false, 0},
      {-5, 0, false, "No fast Fetch for small arrays", false, 0},
      {-6, 0, false, "Fast Fetch is disabled", false, 0},
      {-7, 0, false, "Out of memmory for test", false, 0},
      {-8, 0, false, "Fetch Generated an Error", false, 0},
      {-1, 0, false, "Fetch Test Failed", false, 0},
      {-99, 0, false, "Fetch Test Failed", false, 0},
      {-1999990, 1, false, "Data different at 10", true, 10},
      {-2999000, 4, false, "Data different at 1000, plus 3 more later", true, 1000},
      {-3999999, 1, false, "Data different at 1", true, 1},
      {-4500000, 2, false, "Data different at 500000, plus 1 more later", true, 500000},
      {-5500000, 1, false, "SCPI Fetch data bad at 500000", true, 500000},
      {-6500000, 1, false, "Fast Fetch data bad at 500000", true, 500000},
      {-6500000, 1, true, "SCPI Fetch data bad at 500000", true, 500000},
      {-5500000, 1, true, "Fast Fetch data bad at 500000", true, 500000},
      {-5999999, 1, true, "Fast Fetch data bad at 1", true, 1},
      // The swap's bounds: -6000000 is not below -6000000, so Tab moves it down a band.
      {-6000000, 1, false, "Fast Fetch data bad at 1000000", true, 0},
      {-6000000, 1, true, "Fast Fetch data bad at 0", true, 0},
      {-6000001, 1, true, "SCPI Fetch data bad at 999999", true, 999999},
      {-5000000, 1, true, "SCPI Fetch data bad at 1000000", true, 0},
      {-4500000, 2, true, "Data different at 500000, plus 1 more later", true, 500000},
      {-100, 0, false, "Data different at 1999900", false, 999900},
      {INT32_MIN, INT32_MIN, false, "Fast Fetch data bad at -2140483648", true, 516352},
  };
  for (const Case& c : cases) {
    const CFetchTestOutcome o = DecodeFetchTest(c.result, c.bad, c.tab);
    EXPECT_EQ(o.message, c.message) << c.result << (c.tab ? " with Tab" : "");
    EXPECT_EQ(o.listing, c.listing) << c.result;
    if (c.listing) {
      EXPECT_EQ(o.point, c.point) << c.result;
    }
  }
}

// The code is the channel plus 4 for Ctrl plus 8 for Tab, so channel 2 with both gives 2 + 4 + 8 =
// 14.
TEST(FetchTestDecoding, ChannelCode) {
  EXPECT_EQ(FetchTestChannelCode(1, false, false), 1);
  EXPECT_EQ(FetchTestChannelCode(2, true, true), 14) << "Ctrl + Tab + Fetch 2";
  EXPECT_EQ(FetchTestChannelCode(1, false, true), 9);
  EXPECT_EQ(FetchTestChannelCode(2, true, false), 6);
}

TEST(FetchTestListing, AroundTheFirstDifference) {
  // Sample i holds 0x100 + i and reading numbers start at 1, so reading 9 is sample 8, 0x0108. The
  // comparison values count down from 0xFFFF, which shows at once which array a column came from.
  std::vector<int16_t> s(40);
  for (int i = 0; i < 40; ++i) s[i] = static_cast<int16_t>(0x100 + i);
  int16_t cmp[16];
  for (int i = 0; i < 16; ++i) cmp[i] = static_cast<int16_t>(-1 - i);

  // Point 10: the agreeing point 9 first, then 16 points.
  std::string t = FetchTestListing(10, false, 40, s.data(), cmp);
  EXPECT_EQ(t.substr(0, 30), "Point    Fast Data  SCPI Data\n");
  EXPECT_NE(t.find("000009  0x0108        0x0108\n"), std::string::npos);
  EXPECT_NE(t.find("000010  0xFFFF        0x0109\n"), std::string::npos) << "comparison reading 0, sample 9";
  EXPECT_NE(t.find("000025  0xFFF0        0x0118\n"), std::string::npos);
  EXPECT_EQ(t.find("000026"), std::string::npos) << "16 points only";

  // Point 1: no line for point 0.
  t = FetchTestListing(1, true, 40, s.data(), cmp);
  EXPECT_EQ(t.substr(0, 30), "Point    SCPI Data  Fast Data\n") << "Tab swaps the columns' names";
  EXPECT_EQ(t.find("000000"), std::string::npos);
  // The header is 30 characters long, so position 30 proves that point 1 is the first line after
  // it.
  EXPECT_EQ(t.find("000001  0xFFFF        0x0100\n"), 30u);

  // Within the last 16 readings: stops at the last reading of the record.
  t = FetchTestListing(35, false, 40, s.data(), cmp);
  EXPECT_NE(t.find("000040  0xFFFA        0x0127\n"), std::string::npos);
  EXPECT_EQ(t.find("000041"), std::string::npos);

  // A point beyond the record (an instrument's odd answer) lists nothing past it.
  t = FetchTestListing(500000, false, 40, s.data(), cmp);
  EXPECT_EQ(t, "Point    Fast Data  SCPI Data\n");
  t = FetchTestListing(0, false, 40, s.data(), cmp);
  EXPECT_EQ(t.find("000000"), std::string::npos) << "reading numbers start at 1";
}

}  // namespace
