// The settings the tool gets and sets, by stable dotted names, each with its
// kind, unit, the limit rule that holds a value within what the instrument
// takes (the rules of the panel that edits it) and its digitizer operations.
// One table drives get, set, list and the set-up file; its rows stand in an
// order in which the limit rules accept a whole set-up (see SetupOrder).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CDigitizer;

enum class SettingKind {
  kReal,    // a number with an SI prefix and the unit
  kCount,   // a whole number (prefixes allowed: 2k is 2000)
  kChoice,  // one of the names in `choices`, or its index
};

struct CToolSetting {
  std::string name;
  SettingKind kind;
  std::string unit;                  // "V", "S", "Hz", "Points", "Bursts"; empty for choices
  std::vector<std::string> choices;  // a choice's names, in index order
  // The value with query flag 0 (cached) or 1 (asked of the instrument).
  std::function<double(CDigitizer&, int16_t query)> get;
  std::function<void(CDigitizer&, double)> set;
  // The limit rule: the value actually sent for the value asked.
  std::function<double(CDigitizer&, double)> hold;
  // The limits as list shows them, from the digitizer's cache.
  std::function<std::string(CDigitizer&)> limits;
  // Whether the instrument has the setting (the model A has no local bus).
  std::function<bool(CDigitizer&)> present;
};

// Every setting, in the order a set-up is applied.
const std::vector<CToolSetting>& Settings();
// The setting of that name, or null.
const CToolSetting* FindSetting(const std::string& name);

// The value a text denotes for the setting: a number with the panels' SI
// prefixes and, optionally, the unit ("2.5u", "1.0235V", "50 nS", "2k"); for
// a choice one of its names (any case) or its index. Nothing when the text
// is none of these; `why` says what was expected.
std::optional<double> ParseSettingValue(const CToolSetting& setting, const std::string& text, std::string& why);
// A value as get prints it: numbers in the C locale with up to ten
// significant digits ("5e-08", "1000"), choices by name.
std::string FormatSettingValue(const CToolSetting& setting, double value);
// The kind's name as list shows it: "real", "count", "choice".
const char* KindName(SettingKind kind);
// The items with the separator between them.
std::string Join(const std::vector<std::string>& items, const std::string& separator);
