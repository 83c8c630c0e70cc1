/*
 * Maps numeric string IDs to the program's texts through one constant table. LoadString finds an
 * ID by binary search, so entries must stay in ascending ID order, which the compiler checks.
 * Texts come back as stored: the placeholders in 9 and 10 are still to be filled in by the caller.
 */
#include "resources/strings.h"

#include <algorithm>
#include <iterator>

namespace {

struct StringEntry {
  unsigned id;
  const char* text;
};

// Sorted by ID.
constexpr StringEntry kStrings[] = {
    {3, "Self Test Passed."},
    {6, "Status Panel"},
    {7, "Main Panel"},
    {8, "Time Out !"},
    {9, "Instrument reports error: %ld %s"},
    {10, "API failure: %lx."},
    {12, "ZELTRANIC,Q3071"},
    {13, "FIXED PANEL"},
    {24, "Trigger Panel"},
    {25, "Configure Panel"},
    {26, "Off"},
    {27, "On"},
    {28, "Channel Functions"},
    {29, "Input Ports"},
    {30, "Fetch 1"},
    {31, "Fetch 2"},
    {32, "Differential"},
    {33, "Single Ended"},
    {34, "50"},
    {35, "75"},
    {36, "Arm Panel"},
    {37, "Output Trigger Panel"},
    {38, "Virtual Instrument Panel"},
    {39, "Generate"},
    {40, "Recover"},
    {41, "Recovered"},
    {42, "Abort"},
    {43, "Meas Status"},
    {44, "Waiting"},
    {45, "Instrument is already busy doing I/O"},
    {109, "ZT Q3071 Digitizer"},
    {1064, "Could not find the instrument driver dll.  Creating non live panel."},
    {1065, "Could not find VISA.DLL.  Creating non live panel."},
    {1066, "Open of default RM failed, creating non live panel."},
    {1067, "Did not find instrument.  Creating non live panel."},
    {57344, "ZT Q3071 Soft Front Panel"},
};

// Stops the build if an entry is out of order, because the search could then miss IDs that exist.
// Two equal IDs would still pass, and the search would return the first.
static_assert(std::is_sorted(std::begin(kStrings), std::end(kStrings),
                             [](const StringEntry& a, const StringEntry& b) { return a.id < b.id; }));

}  // namespace

std::string LoadString(unsigned id) {
  auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                             [](const StringEntry& e, unsigned key) { return e.id < key; });
  // The search yields the first entry not below the ID, so a gap lands on its successor: 11 finds
  // 12, and the ID comparison turns that into an empty string. An ID above 57344 yields the end,
  // which must be tested before it is dereferenced.
  if (it == std::end(kStrings) || it->id != id) return {};
  return it->text;
}
