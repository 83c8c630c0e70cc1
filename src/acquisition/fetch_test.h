// The fetch test's reading of a FetchCheck result: the first message, whether
// a listing follows and where it starts, and the listing itself. No Qt.
#pragma once

#include <cstdint>
#include <string>

struct CFetchTestOutcome {
  std::string message;  // the first message box
  bool listing;         // a listing around the first difference follows
  int64_t point;        // its first point (1-based reading number)
};

// tab: Tab was held, which swaps the two "bad at" bands.
CFetchTestOutcome DecodeFetchTest(int32_t result, int32_t badPoints, bool tab);

// The listing text: header, the last agreeing point, then up to 16 points
// from point with the comparison reading and the delivered one. Only points
// inside the record are listed.
std::string FetchTestListing(int64_t point, bool tab, int32_t count, const int16_t* samples,
                             const int16_t compare[16]);

// The channel code passed to FetchCheck.
inline int16_t FetchTestChannelCode(int channel, bool ctrl, bool tab) {
  return static_cast<int16_t>(channel + (ctrl ? 4 : 0) + (tab ? 8 : 0));
}
