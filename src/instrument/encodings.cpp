/*
 * Ties each choice index to its SCPI mnemonic and list text, and publishes every table as a
 * pointer with a count. A row's position is its index, so inserting, removing or swapping rows
 * changes what a stored index means to the panel and the digitizer alike. The arrays are private
 * to this unit, and other code reaches them through the published objects.
 */
#include "instrument/encodings.h"

#include <iterator>

namespace {

// TTLT0 must stay at index 9, the value of kTriggerSourceTtl0, with the other seven lines
// following in sequence.
constexpr CEncodingItem kTriggerSourceItems[] = {
    {"BUS", "BUS"},
    {"ECLT0", "ECL Trig 0"},
    {"ECLT1", "ECL Trig 1"},
    {"DECL", "Dual ECL"},
    {"EXT1", "External 1"},
    {"EXT2", "External 2"},
    {"DEXT", "Dual External"},
    {"TIM", "Timer"},
    {"DTIM", "Dual Timer"},
    {"TTLT0", "TTL Trig 0"},
    {"TTLT1", "TTL Trig 1"},
    {"TTLT2", "TTL Trig 2"},
    {"TTLT3", "TTL Trig 3"},
    {"TTLT4", "TTL Trig 4"},
    {"TTLT5", "TTL Trig 5"},
    {"TTLT6", "TTL Trig 6"},
    {"TTLT7", "TTL Trig 7"},
    {"HOLD", "Hold"},
    {"VME", "VME A24"},
};

// IMM has to stay last: kArm2SourceItems is 15, so the arm 2 list ends with HOLD at index 14.
// TTLT0 is likewise tied to index 3 by kArmSourceTtl0.
constexpr CEncodingItem kArmSourceItems[] = {
    {"BUS", "BUS"},
    {"ECLT0", "ECL Trig 0"},
    {"ECLT1", "ECL Trig 1"},
    {"TTLT0", "TTL Trig 0"},
    {"TTLT1", "TTL Trig 1"},
    {"TTLT2", "TTL Trig 2"},
    {"TTLT3", "TTL Trig 3"},
    {"TTLT4", "TTL Trig 4"},
    {"TTLT5", "TTL Trig 5"},
    {"TTLT6", "TTL Trig 6"},
    {"TTLT7", "TTL Trig 7"},
    {"EXT1", "External 1"},
    {"INT1", "Internal 1"},
    {"INT2", "Internal 2"},
    {"HOLD", "Hold"},
    {"IMM", "Immediate"},
};

constexpr CEncodingItem kArmSlopeItems[] = {
    {"POS", "Positive"},
    {"NEG", "Negative"},
    {"EITH", "Either"},
};

// The simulated digitizer tests these positions by number: 1 to 3 take their period from the
// external frequency.
constexpr CEncodingItem kRefOscSourceItems[] = {
    {"CLK10", "VXI Clock 10"},
    {"ECLT0", "ECL Trig 0"},
    {"ECLT1", "ECL Trig 1"},
    {"EXT2", "External 2"},
    {"INT", "Internal"},
};

constexpr CEncodingItem kEclFeedItems[] = {
    {"EXT", "External 1"},
    {"ROSC", "ROscillator"},
    {"TRIG", "Trigger"},
};

constexpr CEncodingItem kExtFeedItems[] = {
    {"ARM", "Arm"},
    {"RFTR", "ReadyTrg"},
    {"ROSC", "ROscillator"},
    {"SWE:OFFS:POIN", "Sweep Del"},
    {"TRIG", "Trigger"},
};

constexpr CEncodingItem kTtlFeedItems[] = {
    {"ARM", "Arm"},
    {"READ", "Ready"},
};

constexpr CEncodingItem kVmeFeedItems[] = {
    {"MEM:CHAN1", "Channel 1 Memory"},
    {"MEM:CHAN2", "Channel 2 Memory"},
    {"MEM:BOTH", "Both Channels--Memory"},
    {"MEM:BOTH32", "32 Bit Both--Memory"},
    {"CONV:CHAN1", "Channel 1 Converter"},
    {"CONV:CHAN2", "Channel 2 Converter"},
    {"CONV:BOTH", "Both Channels--Converter"},
    {"CONV:BOTH32", "32 Bit Both--Converter"},
};

// Not interchangeable with the VME indices: with no MEM:BOTH32 row, CONV:CHAN1 is 3 here but 4
// there.
constexpr CEncodingItem kLbusFeedItems[] = {
    {"MEM:CHAN1", "Channel 1 Memory"},
    {"MEM:CHAN2", "Channel 2 Memory"},
    {"MEM:BOTH", "Both Channels--Memory"},
    {"CONV:CHAN1", "Channel 1 Converter"},
    {"CONV:CHAN2", "Channel 2 Converter"},
    {"CONV:BOTH", "Both Channels--Converter"},
};

constexpr CEncodingItem kLbusModeItems[] = {
    {"OFF", "Off"},
    {"APP", "Append"},
    {"GEN", "Generate"},
    {"INS", "Insert"},
    {"PIP", "Pipeline"},
};

// N is deduced from the array, so the count follows when a row is added.
template <size_t N>
constexpr CEncoding Table(const CEncodingItem (&items)[N]) {
  return CEncoding{items, static_cast<int16_t>(N)};
}

}  // namespace

// The header's extern declarations give these const objects external linkage, which they would
// otherwise lack.
const CEncoding kTriggerSources = Table(kTriggerSourceItems);
const CEncoding kArmSources = Table(kArmSourceItems);
const CEncoding kArmSlopes = Table(kArmSlopeItems);
const CEncoding kRefOscSources = Table(kRefOscSourceItems);
const CEncoding kEclFeeds = Table(kEclFeedItems);
const CEncoding kExtFeeds = Table(kExtFeedItems);
const CEncoding kTtlFeeds = Table(kTtlFeedItems);
const CEncoding kVmeFeeds = Table(kVmeFeedItems);
const CEncoding kLbusFeeds = Table(kLbusFeedItems);
const CEncoding kLbusModes = Table(kLbusModeItems);
