/*
 * Turns each settings row into a CSetting descriptor, so that other code can name, query, read
 * back and cache a setting without knowing its type. The parameter functions turn an index into
 * SCPI text, the entry lambdas find the cache cell as an untyped pointer, and the type tag tells
 * CacheValue and StoreValue how to cast it. That cast is unchecked, so tag and cell must come from
 * the same row, as the macros arrange. The two source effects switch off cached output states when
 * a line becomes a trigger or arm source.
 */
#include "instrument/settings.h"

#include <iterator>
#include <type_traits>

#include "instrument/digitizer.h"
#include "instrument/driver_digitizer.h"
#include "instrument/encodings.h"

namespace {

// The mnemonic of an index; an index outside the table takes the last entry,
// as a switch's default branch would.
const char* MnemonicOrLast(const CEncoding& encoding, int16_t index) {
  const char* m = encoding.Mnemonic(index);
  // Relies on a table of at least one entry; with a count of 0 this would index before its start.
  return m ? m : encoding.items[encoding.count - 1].mnemonic;
}

std::string Quoted(const char* mnemonic) { return std::string("\"") + mnemonic + "\""; }

// A feed made of a prefix ("MEM:" below `perPrefix`, "CONV:" above) and a
// suffix chosen by the index modulo `perPrefix`, in quotes.
std::string SplitFeed(int16_t index, int perPrefix) {
  static const char* const kSuffixes[] = {"CHAN1", "CHAN2", "BOTH", "BOTH32"};
  // The second modulo keeps the suffix in range for a negative index: -1 with perPrefix 4 gives
  // -1, then 3, hence "CONV:BOTH32".
  int suffix = ((index % perPrefix) + perPrefix) % perPrefix;
  std::string text = "\"";
  // With perPrefix 3, index 2 gives "MEM:BOTH" and index 3 "CONV:CHAN1"; with 4, index 3 is still
  // a memory feed, "MEM:BOTH32".
  text += (index >= 0 && index < perPrefix) ? "MEM:" : "CONV:";
  text += kSuffixes[suffix];
  text += "\"";
  return text;
}

// A TTL line (and any index outside the table) goes as "TTLT<index - first line>".
std::string SourceText(const CEncoding& encoding, int16_t ttl0, int16_t index) {
  const char* m = encoding.Mnemonic(index);
  const bool ttl = index >= ttl0 && index < ttl0 + 8;
  // The range test overrides the table: a TTL line is numbered from ttl0 even where the table has
  // a mnemonic for it.
  if (m && !ttl) return m;
  return "TTLT" + std::to_string(static_cast<int16_t>(index - ttl0));
}

// Parameter texts of the Choice and Ohms settings.
std::string TriggerSourceText(int16_t i) { return SourceText(kTriggerSources, kTriggerSourceTtl0, i); }
std::string ArmSourceText(int16_t i) { return SourceText(kArmSources, kArmSourceTtl0, i); }
std::string ArmSlopeText(int16_t i) { return MnemonicOrLast(kArmSlopes, i); }
std::string RefOscSourceText(int16_t i) { return MnemonicOrLast(kRefOscSources, i); }
std::string EclFeedText(int16_t i) { return Quoted(MnemonicOrLast(kEclFeeds, i)); }
std::string ExtFeedText(int16_t i) { return Quoted(MnemonicOrLast(kExtFeeds, i)); }
std::string TtlFeedText(int16_t i) { return Quoted(MnemonicOrLast(kTtlFeeds, i)); }
std::string VmeFeedText(int16_t i) { return SplitFeed(i, 4); }
std::string LbusFeedText(int16_t i) { return SplitFeed(i, 3); }
std::string LbusModeText(int16_t i) { return MnemonicOrLast(kLbusModes, i); }
std::string VmeModeText(int16_t on) { return on ? "GEN" : "OFF"; }
std::string ImpedanceText(int16_t ohms75) { return ohms75 ? "75" : "50"; }

template <typename T>
constexpr CValueType ValueTypeOf() {
  // A value type other than the two integers is tagged Double, so a row with a new type needs its
  // own branch here and in the casts below.
  if constexpr (std::is_same_v<T, int16_t>) return CValueType::Int16;
  else if constexpr (std::is_same_v<T, int32_t>) return CValueType::Int32;
  else return CValueType::Double;
}

template <typename T, size_t N>
void* ArrayEntry(T (&entries)[N], int slot) {
  // The sign is tested before the cast, since a slot of -1 would turn into a huge size_t.
  return slot >= 0 && static_cast<size_t>(slot) < N ? &entries[slot] : nullptr;
}

// A getter called with the query flag set, whatever its shape.
template <typename T>
void ReadBack(CDigitizer& d, T (CDigitizer::*get)(int16_t), CSettingArgs) {
  (d.*get)(1);
}
// The getter's parameter list picks the overload. Plain and Current getters take only the query
// flag, so a Current setting's number is dropped above and CurrentChannel has to be set
// beforehand.
template <typename T>
void ReadBack(CDigitizer& d, T (CDigitizer::*get)(int16_t, int16_t), CSettingArgs a) {
  (d.*get)(a.number, 1);
}
template <typename T>
void ReadBack(CDigitizer& d, T (CDigitizer::*get)(int16_t, int16_t, int16_t), CSettingArgs a) {
  (d.*get)(a.number, a.polarity, 1);
}

std::string WithNumber(const char* text, CSettingArgs args) {
  // A row may have a null header (BatteryState), which std::string cannot be built from.
  std::string s = text ? text : "";
  const size_t at = s.find("%hd");
  // Only the first "%hd" is replaced: "OUTP:ECLT%hd:FEED" with number 1 becomes "OUTP:ECLT1:FEED".
  if (at != std::string::npos) s.replace(at, 3, std::to_string(args.number));
  return s;
}

}  // namespace

std::string CSetting::Header(CSettingArgs args) const { return WithNumber(header, args); }

std::string CSetting::Query(CSettingArgs args) const {
  // LbusMode needs its own query text: it asks "VINS:LBUS?", not "VINS:LBUS:MODE?".
  return query ? WithNumber(query, args) : Header(args) + "?";
}

// clang-format off
#define SFP_ENTRY_Plain(Name, Slot) \
  [](CDigitizerCache& c, CSettingArgs) -> void* { return &c.Name; }
#define SFP_ENTRY_Numbered(Name, Slot) \
  [](CDigitizerCache& c, CSettingArgs a) -> void* { return ArrayEntry(c.Name, Slot::Of(a.number)); }
#define SFP_ENTRY_Current SFP_ENTRY_Numbered
// Polarity picks the array and the number the slot; a polarity of 0 counts as negative.
#define SFP_ENTRY_Level(Name, Slot) \
  [](CDigitizerCache& c, CSettingArgs a) -> void* { \
    return ArrayEntry(a.polarity > 0 ? c.Name##Positive : c.Name##Negative, Slot::Of(a.number)); }

// The initialisers are positional and must keep the member order of CSetting. The trailing
// arguments are the cache defaults, which only CDigitizerCache uses.
#define SFP_DEFINE_SETTING(Name, Shape, Slot, Type, Form, Header, Query, Param, Rule, Effect, Pending, Sync, ...) \
  const CSetting k##Name = {#Name, CShape::Shape, ValueTypeOf<Type>(), CForm::Form, Header, Query, Param, Rule, \
                            Effect, CPending::Pending, CSyncPlace::Sync, Slot::kSynced,                         \
                            static_cast<int>(std::size(Slot::kSynced)), SFP_ENTRY_##Shape(Name, Slot),          \
                            [](CDigitizer& d, CSettingArgs a) { ReadBack(d, &CDigitizer::Get##Name, a); }};
#define SFP_LIST_SETTING(Name, ...) &k##Name,
// clang-format on

namespace settings {
// The extern declarations in the header give these const objects external linkage.
SFP_SETTINGS(SFP_DEFINE_SETTING)
const CSetting* const kAll[] = {SFP_SETTINGS(SFP_LIST_SETTING)};
const int kCount = static_cast<int>(std::size(kAll));
}  // namespace settings

double CacheValue(const CSetting& setting, CDigitizerCache& cache, CSettingArgs args) {
  void* entry = setting.entry(cache, args);
  // A number outside the slots, such as input 5, has no cell and reads as 0, which a caller cannot
  // tell from a stored 0.
  if (!entry) return 0.0;
  switch (setting.type) {
    case CValueType::Int16: return *static_cast<int16_t*>(entry);
    case CValueType::Int32: return *static_cast<int32_t*>(entry);
    case CValueType::Double: break;
  }
  return *static_cast<double*>(entry);
}

void StoreValue(const CSetting& setting, CDigitizerCache& cache, CSettingArgs args, double value) {
  void* entry = setting.entry(cache, args);
  if (!entry) return;
  // Values reach here from their own type, so the conversions are exact.
  switch (setting.type) {
    case CValueType::Int16: *static_cast<int16_t*>(entry) = static_cast<int16_t>(value); return;
    case CValueType::Int32: *static_cast<int32_t*>(entry) = static_cast<int32_t>(value); return;
    case CValueType::Double: *static_cast<double*>(entry) = value; return;
  }
}

// ---- cache side effects -----------------------------------------------------

namespace {
// Trigger-source and arm-source indices that have cache side effects.
constexpr int16_t kTrigEclt0 = 1, kTrigEclt1 = 2, kTrigDualEcl = 3, kTrigExt1 = 4, kTrigDualExt = 6;
// Same numbering as the indices SourceText looks up in kTriggerSources and kArmSources; a change
// there has to be repeated here.
constexpr int16_t kArmEclt0 = 1, kArmEclt1 = 2, kArmExt1 = 11;
}  // namespace

void TriggerSourceEffects(CDigitizerCache& c, int16_t index) {
  if (index == kTrigEclt0) {
    c.EclOutputState[0] = 0;
  } else if (index == kTrigEclt1) {
    c.EclOutputState[1] = 0;
  } else if (index == kTrigDualEcl) {
    // The dual sources free their outputs only while pre-arm points are in use, so the result
    // depends on PreArmPoints at the time of the call.
    if (c.PreArmPoints != 0) c.EclOutputState[0] = c.EclOutputState[1] = 0;
  } else if (index == kTrigExt1) {
    c.ExtOutputState = 0;
  } else if (index == kTrigDualExt) {
    if (c.PreArmPoints != 0) c.ExtOutputState = 0;
  } else if (index >= kTriggerSourceTtl0 && index < kTriggerSourceTtl0 + 8) {
    // The range test above keeps this within the eight TTL slots.
    c.TtlOutputState[index - kTriggerSourceTtl0] = 0;
  }
}

// Takes no arm number: either arm choosing a line clears that line's output state, whatever the
// pre-arm points.
void ArmSourceEffects(CDigitizerCache& c, int16_t index) {
  if (index == kArmEclt0) {
    c.EclOutputState[0] = 0;
  } else if (index == kArmEclt1) {
    c.EclOutputState[1] = 0;
  } else if (index >= kArmSourceTtl0 && index < kArmSourceTtl0 + 8) {
    c.TtlOutputState[index - kArmSourceTtl0] = 0;
  } else if (index == kArmExt1) {
    c.ExtOutputState = 0;
  }
}
