/*
 * Turns the number a fetch test returns into text for the operator. DecodeFetchTest picks the
 * message and, when a difference was found, the reading number where the listing starts;
 * FetchTestListing prints the raw words around that point. Neither keeps state, so the same tab
 * value has to go to both for message and column headings to agree.
 */
#include "acquisition/fetch_test.h"

#include <cstdio>

namespace {

std::string Format(const char* format, long a, long b = 0) {
  char text[640];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

CFetchTestOutcome DecodeFetchTest(int32_t result, int32_t badPoints, bool tab) {
  CFetchTestOutcome out{{}, false, 0};
  // The count includes the first bad point, so "more" is one less.
  const long more = static_cast<long>(static_cast<int64_t>(badPoints) - 1);
  if (result >= 1) {
    out.message = Format("%ld data points are bad starting at point %ld", badPoints, result);
    out.listing = true;
    // The listing's point rule holds for every listed result: above 1000000
    // the point lies 1000000 lower.
    out.point = result > 1000000 ? result - 1000000 : result;
  } else if (result == 0) {
    out.message = "Fetch Test Passed";
  } else if (result == -5) {
    out.message = "No fast Fetch for small arrays";
  } else if (result == -6) {
    out.message = "Fast Fetch is disabled";
  } else if (result == -7) {
    out.message = "Out of memmory for test";
  } else if (result == -8) {
    out.message = "Fetch Generated an Error";
  } else if (result > -100) {
    // What is left between -99 and -1 names no point, so no listing follows.
    out.message = "Fetch Test Failed";
  } else {
    // Each band is a million wide and the offset inside it is the point: -1999958 gives "Data
    // different at 42", and adding millions until it is no longer negative gives 42 again for the
    // listing. With tab, -5999990 moves to -6999990: the message changes from SCPI to Fast Fetch,
    // the point stays 10.
    int64_t r = result;
    if (tab) {
      if (r < -6000000)
        r += 1000000;
      else if (r < -5000000)
        r -= 1000000;
    }
    if (r > -2000000)
      out.message = Format("Data different at %ld", static_cast<long>(r + 2000000));
    else if (r > -3000000)
      out.message = Format("Data different at %ld, plus %ld more later", static_cast<long>(r + 3000000), more);
    else if (r > -4000000)
      out.message = Format("Data different at %ld", static_cast<long>(r + 4000000));
    else if (r > -5000000)
      out.message = Format("Data different at %ld, plus %ld more later", static_cast<long>(r + 5000000), more);
    else if (r > -6000000)
      out.message = Format("SCPI Fetch data bad at %ld", static_cast<long>(r + 6000000));
    else
      out.message = Format("Fast Fetch data bad at %ld", static_cast<long>(r + 7000000));
    // A result of exactly -100 gets its message but, as the listing rule reads
    // "less than -100", no listing.
    out.listing = result < -100;
    while (r < 0) r += 1000000;
    if (r > 1000000) r -= 1000000;
    out.point = r;
  }
  return out;
}

std::string FetchTestListing(int64_t p, bool tab, int32_t count, const int16_t* samples, const int16_t compare[16]) {
  std::string text = tab ? "Point    SCPI Data  Fast Data\n" : "Point    Fast Data  SCPI Data\n";
  auto line = [&](int64_t point, int16_t first, int16_t second) {
    char buf[64];
    // Going through uint16_t keeps a negative reading at four digits: -1 prints as 0xFFFF.
    std::snprintf(buf, sizeof buf, "%6.6ld  0x%4.4X        0x%4.4X\n", static_cast<long>(point),
                  static_cast<unsigned>(static_cast<uint16_t>(first)), static_cast<unsigned>(static_cast<uint16_t>(second)));
    if (text.size() + std::char_traits<char>::length(buf) < 640) text += buf;
  };
  // The last point before the difference, where both paths agree.
  if (p > 1 && p - 2 < count) line(p - 1, samples[p - 2], samples[p - 2]);
  int64_t n = 16;
  // Stops at the record's end: point 95 of 100 leaves 6 lines.
  if (count - p + 1 < n) n = count - p + 1;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t point = p + i;
    if (point < 1) continue;  // reading numbers start at 1
    // compare starts at the listing's first point, samples at reading 1: for p = 42 the first line
    // pairs compare[0] with samples[41].
    line(point, compare[i], samples[point - 1]);
  }
  return text;
}
