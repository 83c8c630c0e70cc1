// The index encodings of the instrument's choices. A panel's drop-down list
// holds the items of one encoding in index order, so an item's position is the
// index the digitizer takes and returns; the driver-backed digitizer sends the
// mnemonic of the index.
#pragma once

#include <cstdint>

struct CEncodingItem {
  const char* mnemonic;  // SCPI mnemonic, unquoted
  const char* item;      // text of the panel's list item
};

struct CEncoding {
  const CEncodingItem* items;
  int16_t count;

  bool Contains(int16_t index) const { return index >= 0 && index < count; }
  // Null for an index outside the table.
  const char* Mnemonic(int16_t index) const { return Contains(index) ? items[index].mnemonic : nullptr; }
  const char* Item(int16_t index) const { return Contains(index) ? items[index].item : nullptr; }
};

extern const CEncoding kTriggerSources;  // 0 "BUS" .. 9-16 "TTLT0".."TTLT7", 17 "HOLD", 18 "VME"
extern const CEncoding kArmSources;      // 0 "BUS" .. 3-10 "TTLT0".."TTLT7" .. 15 "IMM"
extern const CEncoding kArmSlopes;       // "POS", "NEG", "EITH"
extern const CEncoding kRefOscSources;   // "CLK10", "ECLT0", "ECLT1", "EXT2", "INT"
extern const CEncoding kEclFeeds;        // "EXT", "ROSC", "TRIG"
extern const CEncoding kExtFeeds;        // "ARM", "RFTR", "ROSC", "SWE:OFFS:POIN", "TRIG"
extern const CEncoding kTtlFeeds;        // "ARM", "READ"
extern const CEncoding kVmeFeeds;        // "MEM:" / "CONV:" x "CHAN1", "CHAN2", "BOTH", "BOTH32"
extern const CEncoding kLbusFeeds;       // "MEM:" / "CONV:" x "CHAN1", "CHAN2", "BOTH"
extern const CEncoding kLbusModes;       // "OFF", "APP", "GEN", "INS", "PIP"

// The arm 2 source list stops before "Immediate" (index 15).
inline constexpr int16_t kArm2SourceItems = 15;

// First indices of the TTL trigger lines in the trigger and arm sources.
inline constexpr int16_t kTriggerSourceTtl0 = 9;
inline constexpr int16_t kArmSourceTtl0 = 3;

// Shorthands: the mnemonic of an index, null outside the table.
inline const char* TriggerSourceMnemonic(int16_t index) { return kTriggerSources.Mnemonic(index); }
inline const char* ArmSourceMnemonic(int16_t index) { return kArmSources.Mnemonic(index); }
inline const char* ArmSlopeMnemonic(int16_t index) { return kArmSlopes.Mnemonic(index); }
inline const char* RefOscSourceMnemonic(int16_t index) { return kRefOscSources.Mnemonic(index); }
inline const char* EclFeedMnemonic(int16_t index) { return kEclFeeds.Mnemonic(index); }
inline const char* ExtFeedMnemonic(int16_t index) { return kExtFeeds.Mnemonic(index); }
inline const char* TtlFeedMnemonic(int16_t index) { return kTtlFeeds.Mnemonic(index); }
inline const char* VmeFeedMnemonic(int16_t index) { return kVmeFeeds.Mnemonic(index); }
inline const char* LbusFeedMnemonic(int16_t index) { return kLbusFeeds.Mnemonic(index); }
inline const char* LbusModeMnemonic(int16_t index) { return kLbusModes.Mnemonic(index); }
