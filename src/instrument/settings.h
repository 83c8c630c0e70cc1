// The instrument settings, one row each, and the program's other SCPI texts.
//
// A row declares everything about one setting: the names of its operations
// (SetName / GetName) and of its cache entry, the shape of their arguments,
// the value type, how the driver-backed digitizer sends and reads it, its
// answer rule, its cache default and its place in Sync (rows are in the order
// Sync reads them back). CDigitizer generates the operations and the cache
// from the rows; the default, driver-backed and test digitizers work from the
// descriptor each row becomes (settings.cpp). A new setting is one row, and
// one more line in the simulator and in the panel that shows it.
#pragma once

#include <cstdint>
#include <string>

// Shape of a setting's arguments (the macros below turn it into signatures):
//   Plain     Set(value), Get(query)
//   Numbered  Set(number, value), Get(number, query): a line, input, channel,
//             timer or arm, mapped onto a cache slot by the row's slot rule
//   Current   as Plain, on the channel in CurrentChannel
//   Level     Set(channel, polarity, value), Get(channel, polarity, query)
enum class CShape { Plain, Numbered, Current, Level };

// How the driver-backed digitizer sends and reads a setting:
//   Switch  "<header> ON" / "<header> OFF"; "<header>?" read as an integer
//   Int     "<header>" with an integer (cmdInt); "<header>?" as an integer,
//           held to the row's limits
//   Real    "<header>" with a double (cmdReal); "<header>?" as a double
//   RealE   "<header> %e" as text (cmd); "<header>?" as a double
//   Choice  "<header> <parameter text of the index>"; the query's text answer
//           mapped to an index by the row's mnemonic rule (unknown: cache kept)
//   Ohms    "<header> 75" (nonzero) / "<header> 50"; answer above 55 is 1
//   Custom  operations written by hand in the digitizers (the row still
//           gives their cache entry, texts and place in Sync)
enum class CForm { Switch, Int, Real, RealE, Choice, Ohms, Custom };

// Whether a Set clears PendingChannels (every setting but one does).
enum class CPending { Clears, Keeps };

// Whether Sync reads a setting always, or only from the B model (otherwise
// it puts the cache default there without asking).
enum class CSyncPlace { Always, ModelB };

// The numbered arguments of a Numbered or Level operation.
struct CSettingArgs {
  int16_t number = 0;    // line, input, channel, timer or arm
  int16_t polarity = 0;  // Level: > 0 positive, else negative
};

// Slot rules: which cache slot a number selects (-1: none, the default
// operations then ignore a Set and a Get answers 0), how many slots the
// entry has, and the numbers Sync reads, in order.
struct CSlotNone {
  static constexpr int kCount = 1;
  static constexpr int Of(int16_t) { return 0; }
  static constexpr CSettingArgs kSynced[] = {{}};
};
struct CSlotInput {  // inputs 1..4
  static constexpr int kCount = 4;
  static constexpr int Of(int16_t n) { return n >= 1 && n <= 4 ? n - 1 : -1; }
  static constexpr CSettingArgs kSynced[] = {{1}, {2}, {3}, {4}};
};
struct CSlotTtlLine {  // TTL trigger lines 0..7
  static constexpr int kCount = 8;
  static constexpr int Of(int16_t n) { return n >= 0 && n <= 7 ? n : -1; }
  static constexpr CSettingArgs kSynced[] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}};
};
struct CSlotEclLine {  // ECL trigger lines: 1, any other 0
  static constexpr int kCount = 2;
  static constexpr int Of(int16_t n) { return n == 1 ? 1 : 0; }
  static constexpr CSettingArgs kSynced[] = {{0}, {1}};
};
struct CSlotPair {  // timers, arms and channels: 2, any other 1
  static constexpr int kCount = 2;
  static constexpr int Of(int16_t n) { return n == 2 ? 1 : 0; }
  static constexpr CSettingArgs kSynced[] = {{1}, {2}};
};
using CSlotTimer = CSlotPair;
using CSlotArm = CSlotPair;
using CSlotChannel = CSlotPair;
struct CSlotCurrent {  // the current channel; Sync reads channel 2, then 1
  static constexpr int kCount = 2;
  static constexpr int Of(int16_t n) { return n == 2 ? 1 : 0; }
  static constexpr CSettingArgs kSynced[] = {{2}, {1}};
};
struct CSlotLevel {  // arm level by channel (1, any other 2) and polarity
  static constexpr int kCount = 2;
  static constexpr int Of(int16_t n) { return n == 1 ? 0 : 1; }
  static constexpr CSettingArgs kSynced[] = {{1, 1}, {2, 1}, {1, -1}, {2, -1}};
};

// clang-format off
// X(Name, Shape, Slot, Type, Form, Header, Query, Param, Rule, Effect, Pending, Sync, Default...)
//   Header  SCPI header; "%hd" stands for the number argument
//   Query   the query when it is not Header + "?"
//   Param   Choice, Ohms: parameter text of a value (settings.cpp)
//   Rule    Choice: mnemonic rule of the answer; Int: the instrument's limits
//   Effect  cache side effect of a Set, before it is sent
//   Default cache value at creation (per slot for arrays; arm levels: positive
//           for channels 1 and 2, then negative)
#define SFP_SETTINGS(X) \
  X(TriggerPoints,   Plain,    CSlotNone,    int32_t, Custom, "SENS:SWE:POIN",      nullptr,      nullptr,          nullptr,                 nullptr,               Clears, Always, 1) \
  X(PreArmPoints,    Plain,    CSlotNone,    int32_t, Custom, "SENS:SWE:OFFS:POIN", nullptr,      nullptr,          nullptr,                 nullptr,               Clears, Always, 0) \
  X(TriggerSource,   Plain,    CSlotNone,    int16_t, Choice, "TRIG:SOUR",          nullptr,      TriggerSourceText, mnemonic::TriggerSource, TriggerSourceEffects, Clears, Always, 7) \
  X(RefOscSource,    Plain,    CSlotNone,    int16_t, Custom, "ROSC:SOUR",          nullptr,      RefOscSourceText, mnemonic::RefOscSource,  nullptr,               Clears, Always, 4) \
  X(RefOscFrequency, Plain,    CSlotNone,    double,  Custom, "ROSC:EXT:FREQ",      nullptr,      nullptr,          nullptr,                 nullptr,               Clears, Always, 20000000.0) \
  X(ExtFeed,         Plain,    CSlotNone,    int16_t, Choice, "OUTP:EXT:FEED",      nullptr,      ExtFeedText,      mnemonic::ExtFeed,       nullptr,               Clears, Always, 4) \
  X(TtlFeed,         Plain,    CSlotNone,    int16_t, Choice, "OUTP:TTLT0:FEED",    nullptr,      TtlFeedText,      mnemonic::TtlFeed,       nullptr,               Clears, Always, 0) \
  X(VmeFeed,         Plain,    CSlotNone,    int16_t, Choice, "VINS:VME:FEED",      nullptr,      VmeFeedText,      mnemonic::VmeFeed,       nullptr,               Clears, Always, 3) \
  X(LbusMode,        Plain,    CSlotNone,    int16_t, Choice, "VINS:LBUS:MODE",     "VINS:LBUS?", LbusModeText,     mnemonic::LbusMode,      nullptr,               Clears, ModelB, 0) \
  X(LbusFeed,        Plain,    CSlotNone,    int16_t, Choice, "VINS:LBUS:FEED",     nullptr,      LbusFeedText,     mnemonic::LbusFeed,      nullptr,               Clears, ModelB, 2) \
  X(EclFeed,         Numbered, CSlotEclLine, int16_t, Choice, "OUTP:ECLT%hd:FEED",  nullptr,      EclFeedText,      mnemonic::EclFeed,       nullptr,               Clears, Always, 2, 0) \
  X(ArmSource,       Numbered, CSlotArm,     int16_t, Choice, "ARM:SOUR%hd",        nullptr,      ArmSourceText,    mnemonic::ArmSource,     ArmSourceEffects,      Clears, Always, 15, 14) \
  X(ArmSlope,        Numbered, CSlotArm,     int16_t, Choice, "ARM:SLOP%hd",        nullptr,      ArmSlopeText,     mnemonic::ArmSlope,      nullptr,               Clears, Always, 0, 0) \
  X(ArmCount,        Plain,    CSlotNone,    int32_t, Custom, "ARM:COUN",           nullptr,      nullptr,          nullptr,                 nullptr,               Clears, Always, 1) \
  X(ArmDelay,        Plain,    CSlotNone,    double,  RealE,  "ARM:DEL",            nullptr,      nullptr,          nullptr,                 nullptr,               Clears, Always, 0.0) \
  X(ArmLevel,        Level,    CSlotLevel,   double,  Custom, "ARM:LEV%hd:",        nullptr,      nullptr,          nullptr,                 nullptr,               Clears, Always, 1.02241848, 1.02241848, -1.02241848, -1.02241848) \
  X(TriggerTimer,    Numbered, CSlotTimer,   double,  RealE,  "TRIG:TIM%hd",        nullptr,      nullptr,          nullptr,                 nullptr,               Clears, Always, 5e-08, 1e-07) \
  X(Range,           Current,  CSlotCurrent, double,  Custom, "SENS%hd:VOLT:RANG",  nullptr,      nullptr,          nullptr,                 nullptr,               Clears, Always, 1.0235, 1.0235) \
  X(Function,        Current,  CSlotCurrent, int16_t, Custom, "SENS%hd:FUNC",       nullptr,      nullptr,          mnemonic::Function,      nullptr,               Clears, Always, 0, 0) \
  X(InputState,      Numbered, CSlotInput,   int16_t, Switch, "INP%hd",             nullptr,      nullptr,          nullptr,                 nullptr,               Clears, Always, 1, 1, 1, 1) \
  X(Filter,          Numbered, CSlotInput,   int16_t, Switch, "INP%hd:FILT",        nullptr,      nullptr,          nullptr,                 nullptr,               Clears, Always, 0, 0, 0, 0) \
  X(BatteryState,    Plain,    CSlotNone,    int16_t, Custom, nullptr,              nullptr,      nullptr,          nullptr,                 nullptr,               Clears, Always, 0) \
  X(ExtOutputState,  Plain,    CSlotNone,    int16_t, Switch, "OUTP:EXT",           nullptr,      nullptr,          nullptr,                 nullptr,               Clears, Always, 0) \
  X(OpcInitiate,     Plain,    CSlotNone,    int16_t, Switch, "STAT:OPC:INIT",      nullptr,      nullptr,          nullptr,                 nullptr,               Keeps,  Always, 1) \
  X(VmeMode,         Plain,    CSlotNone,    int16_t, Choice, "VINS:VME",           nullptr,      VmeModeText,      mnemonic::VmeMode,       nullptr,               Clears, Always, 0) \
  X(TtlOutputState,  Numbered, CSlotTtlLine, int16_t, Switch, "OUTP:TTLT%hd",       nullptr,      nullptr,          nullptr,                 nullptr,               Clears, Always, 0, 0, 0, 0, 0, 0, 0, 0) \
  X(EclOutputState,  Numbered, CSlotEclLine, int16_t, Switch, "OUTP:ECLT%hd",       nullptr,      nullptr,          nullptr,                 nullptr,               Clears, Always, 0, 0) \
  X(Impedance,       Numbered, CSlotChannel, int16_t, Ohms,   "INP%hd:IMP",         nullptr,      ImpedanceText,    nullptr,                 nullptr,               Clears, Always, 0, 0)
// clang-format on

// The cache of every setting, with its default (the arm levels by channel:
// ArmLevelPositive and ArmLevelNegative), and the bookkeeping that is no
// setting. CDigitizer derives from it; Reset assigns a fresh one.
#define SFP_CACHE_ENTRY_Plain(Name, Slot, Type, ...) Type Name = __VA_ARGS__;
#define SFP_CACHE_ENTRY_Numbered(Name, Slot, Type, ...) Type Name[Slot::kCount] = {__VA_ARGS__};
#define SFP_CACHE_ENTRY_Current SFP_CACHE_ENTRY_Numbered
#define SFP_CACHE_ENTRY_Level(Name, Slot, Type, ...) SFP_CACHE_LEVELS(Name, Type, __VA_ARGS__)
#define SFP_CACHE_LEVELS(Name, Type, positive1, positive2, negative1, negative2) \
  Type Name##Positive[2] = {positive1, positive2};                                \
  Type Name##Negative[2] = {negative1, negative2};
#define SFP_CACHE_ENTRY(Name, Shape, Slot, Type, Form, Header, Query, Param, Rule, Effect, Pending, Sync, ...) \
  SFP_CACHE_ENTRY_##Shape(Name, Slot, Type, __VA_ARGS__)

struct CDigitizerCache {
  SFP_SETTINGS(SFP_CACHE_ENTRY)
#undef SFP_CACHE_ENTRY
#undef SFP_CACHE_ENTRY_Plain
#undef SFP_CACHE_ENTRY_Numbered
#undef SFP_CACHE_ENTRY_Current
#undef SFP_CACHE_ENTRY_Level
#undef SFP_CACHE_LEVELS
  int16_t ModelB = 1;              // 1 = the B model; kept by Reset
  int16_t Channel1DataValid = 0;
  int16_t Channel2DataValid = 0;
  int16_t CurrentChannel = 1;      // channel of SetRange/GetRange/SetFunction/GetFunction
  int32_t PendingChannels = 0;     // bit 0 channel 1, bit 1 channel 2
  double SimPhaseStep = 6.28;      // non-live waveform: radians per sample
  double SimAmplitude = 1.0;       // non-live waveform: fraction of full scale
  double ReferencePeriod = 5e-08;
  double LastFetchSeconds = -1.0;
  int32_t ReadingCount = 0;
  int32_t RecordCount = 1;
};

// Type of a setting's value, for code that handles every setting alike.
enum class CValueType { Int16, Int32, Double };

// An answer rule: a mnemonic rule (answer to index, -1 when it fits none) or
// the instrument's own limits of a number.
struct CAnswerRule {
  int (*mnemonic)(const std::string& answer) = nullptr;
  bool (*held)(int64_t value) = nullptr;
  constexpr CAnswerRule(std::nullptr_t) {}
  constexpr CAnswerRule(int (*rule)(const std::string&)) : mnemonic(rule) {}
  constexpr CAnswerRule(bool (*limits)(int64_t)) : held(limits) {}
};

class CDigitizer;

// What a row becomes: the setting's description for the code that handles
// every setting alike.
struct CSetting {
  const char* name;  // "TriggerTimer": SetTriggerTimer, GetTriggerTimer
  CShape shape;
  CValueType type;
  CForm form;
  const char* header;
  const char* query;
  std::string (*param)(int16_t value);
  CAnswerRule rule;
  void (*effect)(CDigitizerCache& cache, int16_t value);
  CPending pending;
  CSyncPlace sync;
  const CSettingArgs* synced;  // the arguments Sync reads, in order
  int syncedCount;
  // The cache entry of the arguments, or null for a number outside it.
  void* (*entry)(CDigitizerCache& cache, CSettingArgs args);
  // Calls the setting's getter with the query flag set (Sync).
  void (*readBack)(CDigitizer& digitizer, CSettingArgs args);

  // The SCPI header and query with the number in place of "%hd".
  std::string Header(CSettingArgs args) const;
  std::string Query(CSettingArgs args) const;
};

// One descriptor per row (settings::kTriggerPoints, ...) and all of them in
// row order.
namespace settings {
#define SFP_DECLARE_SETTING(Name, ...) extern const CSetting k##Name;
SFP_SETTINGS(SFP_DECLARE_SETTING)
#undef SFP_DECLARE_SETTING
extern const CSetting* const kAll[];
extern const int kCount;
}  // namespace settings

// The cache entry of a setting as a number (0 for a slot outside the cache),
// and a number stored into it in the entry's type (ignored outside it).
double CacheValue(const CSetting& setting, CDigitizerCache& cache, CSettingArgs args);
void StoreValue(const CSetting& setting, CDigitizerCache& cache, CSettingArgs args, double value);

// Cache side effects of selecting a line as trigger or arm source.
void TriggerSourceEffects(CDigitizerCache& cache, int16_t index);
void ArmSourceEffects(CDigitizerCache& cache, int16_t index);

// The program's other SCPI texts.
namespace scpi {
inline constexpr const char* kOn = "ON";  // the Switch settings' parameters
inline constexpr const char* kOff = "OFF";
inline constexpr const char* kIdentity = "*IDN?";
inline constexpr const char* kClearStatus = "*CLS";
inline constexpr const char* kDiagnosis = "DIAG:TEST?";
inline constexpr const char* kBatteryCharge = "MEM:BATT:CHAR?";
inline constexpr const char* kVmeMemoryInit = "VINS:VME:MEM:INIT";
inline constexpr const char* kLbusMemoryInit = "VINS:LBUS:MEM:INIT";
inline constexpr const char* kLbusReset = "VINS:LBUS:RES";
// An IEEE 488.2 definite-length block of 28 bytes.
inline constexpr const char* kLocalBusTestBlock = "VINS:TEST:DATA #228  ~~UU**A0B0C0D0F0G0H0I0J0K0";
// Asked in the packed format: in ASCII the answer has no block header.
inline constexpr const char* kRecordHeader = "FORM PACK;:FETC1:REC?";
inline constexpr const char* kPackedCount = "FORM PACK; DIAG:FETC3? 0,3\n";
inline constexpr const char* kCalStoreOff = "CAL:STOR:AUTO OFF";
inline constexpr const char* kCalStoreOn = "CAL:STOR:AUTO ON";
inline constexpr const char* kCal1Zero = "CAL1:ZERO DEF,DEF,ONE";
inline constexpr const char* kCal2Zero = "CAL2:ZERO DEF,DEF,ONE";
// The function's parameter: "SENS<n>:FUNC \"VOLT<input>\"".
inline constexpr const char* kFunctionVolt = " \"VOLT";
// The arm level's polarity after "ARM:LEV<n>:".
inline constexpr const char* kLevelPositive = "POS";
inline constexpr const char* kLevelNegative = "NEG";
}  // namespace scpi
