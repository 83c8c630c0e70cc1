/*
 * Builds the table of the digitizer's settings under dotted names and turns their values into text
 * and back. A row carries functions to read, write, limit and describe its setting; Choice, Real
 * and Count wrap them so that values of the three kinds pass as doubles. Limits that depend on
 * other settings are worked out from the digitizer's state at the time of the call, which is why
 * the order of the rows matters. Settings makes the table once, and FindSetting returns pointers
 * into it. ParseSettingValue checks the form of a text, while the row's hold function applies the
 * limits.
 */
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "controls/value_format.h"
#include "instrument/digitizer.h"
#include "instrument/encodings.h"
#include "instrument/field_limits.h"

namespace {


// The position in the list is the value exchanged with the digitizer: OFF is 0, ON is 1.
const std::vector<std::string> kOffOn = {"OFF", "ON"};

// A count from a value: truncated toward zero, held within 32 bits; NaN is 0.
int32_t ToCount(double v) {
  if (std::isnan(v)) return 0;
  // The bounds are compared as doubles before the cast, because converting an out-of-range double
  // to an integer is undefined. 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
  const double t = std::trunc(v);
  if (t >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (t <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(t);
}

int16_t ToIndex(double v) { return static_cast<int16_t>(ToCount(v)); }

// Item i of the result is the mnemonic of value i, which makes the index of a choice usable as the
// value sent. A negative count takes the whole encoding; a count beyond it is cut to its size.
std::vector<std::string> Names(const CEncoding& encoding, int16_t count = -1) {
  std::vector<std::string> names;
  const int16_t n = count < 0 ? encoding.count : std::min(count, encoding.count);
  for (int16_t i = 0; i < n; ++i) names.emplace_back(encoding.Mnemonic(i));
  return names;
}

// Ten significant digits, with an exponent where %g picks one: 0.0000025 becomes 2.5e-06, a form
// ParseNumber takes again. Digits past the tenth are rounded away.
std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

std::string Between(double low, double high, const std::string& unit) {
  return Number(low) + " to " + Number(high) + " " + unit;
}

// NaN must be caught first: its comparisons are false, so std::clamp would hand it back unchanged.
double Clamp(double v, double low, double high) { return std::isnan(v) ? low : std::clamp(v, low, high); }

bool Always(CDigitizer&) { return true; }
// Serves, like Always, as the `present` test of a row; it ties the two local-bus rows to a
// digitizer for which IsModelB answers non-zero.
bool ModelB(CDigitizer& d) { return d.IsModelB(0) != 0; }

// Runs an operation of the channel addressed through CurrentChannel, which
// is put back afterwards.
template <typename F>
auto OnChannel(CDigitizer& d, int16_t channel, F f) {
  // The destructor puts the channel back, so this happens also when f throws, and only after f's
  // result has been formed.
  struct Restore {
    CDigitizer& d;
    int16_t saved;
    ~Restore() { d.CurrentChannel = saved; }
  } restore{d, d.CurrentChannel};
  d.CurrentChannel = channel;
  return f();
}

// The 1 is the index of DIFFERENTIAL in the choices of the channel's function row. The answer
// comes from the value held in the digitizer object; no query is made here.
double RangeMaximum(CDigitizer& d, int16_t channel) {
  return d.Function[CDigitizer::ChannelSlot(channel)] == 1 ? kDifferentialMaximum : kSingleEndedMaximum;
}

double LevelLimit(CDigitizer& d, int16_t channel) {
  return std::fabs(d.Range[CDigitizer::ChannelSlot(channel)]) * kLevelLimitFactor;
}

bool PreArmForbidden(CDigitizer& d) { return CDigitizer::PreArmForbidden(d.ArmCount, d.ArmDelay, d.LbusFeed); }

// The Trigger panel's rule for typed pre-arm points, on the tool's cache.
int32_t HoldPreArmPoints(CDigitizer& d, int32_t typed) {
  return CDigitizer::LimitPreArmPoints(typed, d.TriggerPoints, d.PreArmPoints, PreArmForbidden(d));
}

// Makes a row whose value is an index into choices. Its hold step passes the index through,
// because ParseSettingValue yields only valid ones. The text for limits is joined from s.choices,
// as the parameter has been moved from by then.
CToolSetting Choice(std::string name, std::vector<std::string> choices,
                std::function<int16_t(CDigitizer&, int16_t)> get, std::function<void(CDigitizer&, int16_t)> set,
                std::function<bool(CDigitizer&)> present = Always) {
  CToolSetting s;
  s.name = std::move(name);
  s.kind = SettingKind::kChoice;
  s.choices = std::move(choices);
  s.get = [get](CDigitizer& d, int16_t q) { return static_cast<double>(get(d, q)); };
  s.set = [set](CDigitizer& d, double v) { set(d, ToIndex(v)); };
  s.hold = [](CDigitizer&, double v) { return v; };
  std::string list;
  for (const std::string& c : s.choices) list += (list.empty() ? "" : "|") + c;
  s.limits = [list](CDigitizer&) { return list; };
  s.present = std::move(present);
  return s;
}

CToolSetting Real(std::string name, std::string unit, std::function<double(CDigitizer&, int16_t)> get,
              std::function<void(CDigitizer&, double)> set, std::function<double(CDigitizer&, double)> hold,
              std::function<std::string(CDigitizer&)> limits) {
  CToolSetting s;
  s.name = std::move(name);
  s.kind = SettingKind::kReal;
  s.unit = std::move(unit);
  s.get = std::move(get);
  s.set = std::move(set);
  s.hold = std::move(hold);
  s.limits = std::move(limits);
  s.present = Always;
  return s;
}

// Makes a row of a whole-number setting. Both hold and set go through ToCount, so 2.9 is cut to 2
// before the limit rule sees it, and a value beyond 32 bits is held at the end of the range.
CToolSetting Count(std::string name, std::string unit, std::function<int32_t(CDigitizer&, int16_t)> get,
               std::function<void(CDigitizer&, int32_t)> set, std::function<int32_t(CDigitizer&, int32_t)> hold,
               std::function<std::string(CDigitizer&)> limits) {
  CToolSetting s;
  s.name = std::move(name);
  s.kind = SettingKind::kCount;
  s.unit = std::move(unit);
  s.get = [get](CDigitizer& d, int16_t q) { return static_cast<double>(get(d, q)); };
  s.set = [set](CDigitizer& d, double v) { set(d, ToCount(v)); };
  s.hold = [hold](CDigitizer& d, double v) { return static_cast<double>(hold(d, ToCount(v))); };
  s.limits = std::move(limits);
  s.present = Always;
  return s;
}

// The lambdas capture loop variables by value, because the table outlives the loops. Before adding
// or moving a row, look at what its hold function reads from the digitizer and at which other rows
// read what it sets.
std::vector<CToolSetting> MakeSettings() {
  std::vector<CToolSetting> t;
  // Kept state first: the battery shortens the memory the limits allow.
  t.push_back(Choice("memory.battery", kOffOn, [](CDigitizer& d, int16_t q) { return d.GetBatteryState(q); },
                     [](CDigitizer& d, int16_t v) { d.SetBatteryState(v); }));
  t.push_back(Choice("opc.initiate", kOffOn, [](CDigitizer& d, int16_t q) { return d.GetOpcInitiate(q); },
                     [](CDigitizer& d, int16_t v) { d.SetOpcInitiate(v); }));

  // Channels: the input port before the range it bounds.
  for (int16_t ch : {1, 2}) {
    const std::string c = "channel" + std::to_string(ch);
    t.push_back(Choice(
        c + ".function", {"SINGLE", "DIFFERENTIAL"},
        [ch](CDigitizer& d, int16_t q) { return OnChannel(d, ch, [&] { return d.GetFunction(q); }); },
        [ch](CDigitizer& d, int16_t v) { OnChannel(d, ch, [&] { d.SetFunction(v); }); }));
    // The upper bound follows the channel's function at the time of the call. A range given before
    // the function is changed would be held to the old bound.
    t.push_back(Real(
        c + ".range", "V", [ch](CDigitizer& d, int16_t q) { return OnChannel(d, ch, [&] { return d.GetRange(q); }); },
        [ch](CDigitizer& d, double v) { OnChannel(d, ch, [&] { d.SetRange(v); }); },
        [ch](CDigitizer& d, double v) { return Clamp(v, kRangeMinimum, RangeMaximum(d, ch)); },
        [ch](CDigitizer& d) { return Between(kRangeMinimum, RangeMaximum(d, ch), "V"); }));
  }
  for (int16_t in : {1, 2, 3, 4}) {
    const std::string i = "input" + std::to_string(in);
    t.push_back(Choice(i + ".state", kOffOn, [in](CDigitizer& d, int16_t q) { return d.GetInputState(in, q); },
                       [in](CDigitizer& d, int16_t v) { d.SetInputState(in, v); }));
    t.push_back(Choice(i + ".filter", kOffOn, [in](CDigitizer& d, int16_t q) { return d.GetFilter(in, q); },
                       [in](CDigitizer& d, int16_t v) { d.SetFilter(in, v); }));
    // Ports 3 and 4 have a fixed 1 MOhm input.
    if (in <= 2)
      t.push_back(Choice(i + ".impedance", {"50", "75"},
                         [in](CDigitizer& d, int16_t q) { return static_cast<int16_t>(d.GetImpedance(in, q) != 0); },
                         [in](CDigitizer& d, int16_t v) { d.SetImpedance(in, v); }));
  }

  // The reference before what is measured in its periods.
  t.push_back(Choice("refosc.source", Names(kRefOscSources),
                     [](CDigitizer& d, int16_t q) { return d.GetRefOscSource(q); },
                     [](CDigitizer& d, int16_t v) { d.SetRefOscSource(v); }));
  t.push_back(Real(
      "refosc.frequency", "Hz", [](CDigitizer& d, int16_t q) { return d.GetRefOscFrequency(q); },
      [](CDigitizer& d, double v) { d.SetRefOscFrequency(v); },
      [](CDigitizer&, double v) { return Clamp(v, kFrequencyMin, kFrequencyMax); },
      [](CDigitizer&) { return Between(kFrequencyMin, kFrequencyMax, "Hz"); }));
  for (int16_t timer : {1, 2}) {
    // Runs from one reference period up to kTimerPeriods of them. If ReferencePeriod is 1e-7, a
    // timer of 5e-8 is raised to 1e-7. A new reference moves both ends.
    t.push_back(Real(
        "timer" + std::to_string(timer), "S",
        [timer](CDigitizer& d, int16_t q) { return d.GetTriggerTimer(timer, q); },
        [timer](CDigitizer& d, double v) { d.SetTriggerTimer(timer, v); },
        [](CDigitizer& d, double v) { return Clamp(v, d.ReferencePeriod, kTimerPeriods * d.ReferencePeriod); },
        [](CDigitizer& d) { return Between(d.ReferencePeriod, kTimerPeriods * d.ReferencePeriod, "S"); }));
  }

  // What forbids pre-arm points comes before them: the delay, the local bus.
  t.push_back(Real(
      "arm.delay", "S", [](CDigitizer& d, int16_t q) { return d.GetArmDelay(q); },
      [](CDigitizer& d, double v) { d.SetArmDelay(v); },
      [](CDigitizer& d, double v) {
        if (!(v >= 0)) v = 0;  // NaN as well
        // Delay and pre-arm points exclude each other: while points are in use the delay is held
        // at 0, so they must be cleared before a delay can be set. The literal is 0.0 because the
        // returns of the lambda must agree in type.
        if (d.PreArmPoints != 0) return 0.0;
        return std::min(v, kDelayPeriods * d.ReferencePeriod);
      },
      [](CDigitizer& d) {
        return d.PreArmPoints != 0 ? std::string("0 S (pre-arm points in use)")
                                   : Between(0, kDelayPeriods * d.ReferencePeriod, "S");
      }));
  t.push_back(Choice("vins.vme.mode", {"OFF", "GEN"}, [](CDigitizer& d, int16_t q) { return d.GetVmeMode(q); },
                     [](CDigitizer& d, int16_t v) { d.SetVmeMode(v); }));
  t.push_back(Choice("vins.vme.feed", Names(kVmeFeeds), [](CDigitizer& d, int16_t q) { return d.GetVmeFeed(q); },
                     [](CDigitizer& d, int16_t v) { d.SetVmeFeed(v); }));
  t.push_back(Choice("vins.lbus.feed", Names(kLbusFeeds), [](CDigitizer& d, int16_t q) { return d.GetLbusFeed(q); },
                     [](CDigitizer& d, int16_t v) { d.SetLbusFeed(v); }, ModelB));
  t.push_back(Choice("vins.lbus.mode", Names(kLbusModes), [](CDigitizer& d, int16_t q) { return d.GetLbusMode(q); },
                     [](CDigitizer& d, int16_t v) { d.SetLbusMode(v); }, ModelB));

  // The record layout: records, points per record, pre-arm points.
  t.push_back(Count(
      "arm.count", "Bursts", [](CDigitizer& d, int16_t q) { return d.GetArmCount(q); },
      [](CDigitizer& d, int32_t v) { d.SetArmCount(v); },
      [](CDigitizer& d, int32_t v) {
        d.LimitArmCount(v, 0);
        return v;
      },
      [](CDigitizer& d) {
        // LimitArmCount changes its argument in place. Feeding it the largest count yields the
        // present maximum, so the text shown and the value held follow one rule.
        int32_t high = kMaxRecords;
        d.LimitArmCount(high, 0);
        return "1 to " + std::to_string(high) + " Bursts";
      }));
  t.push_back(Count(
      "trigger.points", "Points", [](CDigitizer& d, int16_t q) { return d.GetTriggerPoints(q); },
      [](CDigitizer& d, int32_t v) { d.SetTriggerPoints(v); },
      [](CDigitizer& d, int32_t v) {
        d.LimitTriggerPoints(v, 0);
        return v;
      },
      [](CDigitizer& d) {
        int32_t high = kMemoryReadings;
        d.LimitTriggerPoints(high, 0);
        // With 100 pre-arm points the text starts "107 to"; with none it starts "1 or 7 to", a
        // single point being allowed apart from the range.
        const int32_t low = d.PreArmPoints > 0 ? d.PreArmPoints + 7 : 7;
        return (d.PreArmPoints > 0 ? "" : "1 or ") + std::to_string(low) + " to " + std::to_string(high) + " Points";
      }));
  t.push_back(Count(
      "trigger.pre-arm", "Points", [](CDigitizer& d, int16_t q) { return d.GetPreArmPoints(q); },
      [](CDigitizer& d, int32_t v) { d.SetPreArmPoints(v); }, HoldPreArmPoints,
      [](CDigitizer& d) {
        if (PreArmForbidden(d)) return std::string("0 Points (more than 128 records, an arm delay or a local-bus feed)");
        // The record must also keep kPointsAfterArm points beyond the pre-arm ones. When what is
        // left is under kPreArmMin, the text offers 0 alone. The type of min is given explicitly
        // so that its two arguments need not have the same one.
        const int64_t high = std::min<int64_t>(kPreArmMax, d.TriggerPoints - kPointsAfterArm);
        return high < kPreArmMin ? std::string("0 Points") : "0 or 3 to " + std::to_string(high) + " Points";
      }));

  // Sources, which take their lines from the outputs, before the outputs.
  t.push_back(Choice("trigger.source", Names(kTriggerSources),
                     [](CDigitizer& d, int16_t q) { return d.GetTriggerSource(q); },
                     [](CDigitizer& d, int16_t v) { d.SetTriggerSource(v); }));
  for (int16_t arm : {1, 2}) {
    const std::string a = "arm" + std::to_string(arm);
    // The second arm has its list cut to kArm2SourceItems entries; the -1 gives the first arm the
    // whole list.
    t.push_back(Choice(a + ".source", Names(kArmSources, arm == 2 ? kArm2SourceItems : -1),
                       [arm](CDigitizer& d, int16_t q) { return d.GetArmSource(arm, q); },
                       [arm](CDigitizer& d, int16_t v) { d.SetArmSource(arm, v); }));
    t.push_back(Choice(a + ".slope", Names(kArmSlopes), [arm](CDigitizer& d, int16_t q) { return d.GetArmSlope(arm, q); },
                       [arm](CDigitizer& d, int16_t v) { d.SetArmSlope(arm, v); }));
  }
  // Levels after the ranges that bound them.
  for (int16_t ch : {1, 2}) {
    // 1 and -1 are passed on as the polarity and select the ending of the name. Both levels share
    // the bounds -LevelLimit to +LevelLimit, so by this rule the positive one may lie below zero.
    for (int16_t polarity : {1, -1}) {
      t.push_back(Real(
          "arm.level" + std::to_string(ch) + (polarity > 0 ? ".positive" : ".negative"), "V",
          [ch, polarity](CDigitizer& d, int16_t q) { return d.GetArmLevel(ch, polarity, q); },
          [ch, polarity](CDigitizer& d, double v) { d.SetArmLevel(ch, polarity, v); },
          [ch](CDigitizer& d, double v) {
            const double l = LevelLimit(d, ch);
            // NaN becomes 0, the middle of the range, where Clamp would give the lower limit.
            return std::isnan(v) ? 0.0 : std::clamp(v, -l, l);
          },
          [ch](CDigitizer& d) { return Between(-LevelLimit(d, ch), LevelLimit(d, ch), "V"); }));
    }
  }

  // Outputs.
  for (int16_t line : {0, 1}) {
    const std::string o = "output.ecl" + std::to_string(line);
    t.push_back(Choice(o + ".feed", Names(kEclFeeds), [line](CDigitizer& d, int16_t q) { return d.GetEclFeed(line, q); },
                       [line](CDigitizer& d, int16_t v) { d.SetEclFeed(line, v); }));
    t.push_back(Choice(o + ".state", kOffOn, [line](CDigitizer& d, int16_t q) { return d.GetEclOutputState(line, q); },
                       [line](CDigitizer& d, int16_t v) { d.SetEclOutputState(line, v); }));
  }
  t.push_back(Choice("output.ext.feed", Names(kExtFeeds), [](CDigitizer& d, int16_t q) { return d.GetExtFeed(q); },
                     [](CDigitizer& d, int16_t v) { d.SetExtFeed(v); }));
  t.push_back(Choice("output.ext.state", kOffOn, [](CDigitizer& d, int16_t q) { return d.GetExtOutputState(q); },
                     [](CDigitizer& d, int16_t v) { d.SetExtOutputState(v); }));
  // One feed serves the eight TTL lines, which have just a state each; the ECL lines above have a
  // feed of their own.
  t.push_back(Choice("output.ttl.feed", Names(kTtlFeeds), [](CDigitizer& d, int16_t q) { return d.GetTtlFeed(q); },
                     [](CDigitizer& d, int16_t v) { d.SetTtlFeed(v); }));
  for (int16_t line = 0; line < 8; ++line) {
    t.push_back(Choice("output.ttl" + std::to_string(line) + ".state", kOffOn,
                       [line](CDigitizer& d, int16_t q) { return d.GetTtlOutputState(line, q); },
                       [line](CDigitizer& d, int16_t v) { d.SetTtlOutputState(line, v); }));
  }
  return t;
}

// The sizes must be equal before std::equal runs, as it reads b for the length of a. The
// characters are taken as unsigned because toupper is undefined for other negative values than
// EOF.
bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::toupper(x) == std::toupper(y);
         });
}

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// A number in the panels' syntax: the number, blanks, at most one prefix
// letter and the unit (in any case), or nothing after it.
std::optional<double> ParseNumber(const std::string& text, const std::string& unit) {
  const std::string t = Trim(text);
  if (t.empty()) return std::nullopt;
  // The decimal syntax ParseValue converts, in the C locale whatever the
  // environment's; strtod's hexadecimal, infinity and NaN forms are no numbers here.
  size_t at = 0;
  if (at < t.size() && (t[at] == '+' || t[at] == '-')) ++at;
  size_t digits = 0;
  while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at]))) ++at, ++digits;
  if (at < t.size() && t[at] == '.') {
    ++at;
    while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at]))) ++at, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (at < t.size() && (t[at] == 'e' || t[at] == 'E')) {
    // The exponent is taken only if a digit follows. For "2e" the position stays on the e, which
    // then fails as a unit.
    size_t e = at + 1;
    if (e < t.size() && (t[e] == '+' || t[e] == '-')) ++e;
    if (e < t.size() && std::isdigit(static_cast<unsigned char>(t[e]))) {
      at = e;
      while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at]))) ++at;
    }
  }
  // ParseValue holds an overflowing number at the largest double; here it is no number.
  if (!std::isfinite(std::strtod(t.substr(0, at).c_str(), nullptr))) return std::nullopt;
  std::string rest = Trim(t.substr(at));
  // At most one prefix letter is dropped: nS leaves S, and a lone u leaves nothing. The comparison
  // with the whole unit is there because a unit may itself begin with such a letter: "points",
  // typed for Points, would otherwise lose its p and be refused below.
  if (!rest.empty() && std::string("TGMkmunp").find(rest[0]) != std::string::npos && !EqualNoCase(rest, unit))
    rest = rest.substr(1);
  if (!rest.empty() && !EqualNoCase(rest, unit)) return std::nullopt;
  // The steps above only check the form; ParseValue converts the whole text, with whatever follows
  // the number.
  const double v = ParseValue(t);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

// Built on the first call and kept until the program ends, so the reference, and pointers into the
// table, stay valid.
const std::vector<CToolSetting>& Settings() {
  static const std::vector<CToolSetting> settings = MakeSettings();
  return settings;
}

// Names must match exactly, case included, unlike the choice values. Null means there is no such
// setting.
const CToolSetting* FindSetting(const std::string& name) {
  for (const CToolSetting& s : Settings())
    if (s.name == name) return &s;
  return nullptr;
}

// On failure `why` gets a phrase for what was expected, not a full sentence; on success it is left
// alone. The limits are not applied, and a count may still have a fraction, which hold and set cut
// off.
std::optional<double> ParseSettingValue(const CToolSetting& setting, const std::string& text, std::string& why) {
  if (setting.kind == SettingKind::kChoice) {
    const std::string t = Trim(text);
    // Names go before indices, since a name can be made of digits: for the impedance of an input,
    // 50 is the first choice, value 0, and not an index.
    for (size_t i = 0; i < setting.choices.size(); ++i)
      if (EqualNoCase(t, setting.choices[i])) return static_cast<double>(i);
    // An index, written as digits only.
    if (!t.empty() && t.size() <= 3 && std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); })) {
      // Three digits at most, so stoul cannot overflow. In an OFF/ON row 1 means ON, and 2 falls
      // through to the error.
      const size_t i = std::stoul(t);
      if (i < setting.choices.size()) return static_cast<double>(i);
    }
    why = "one of " + Join(setting.choices, ", ") + " (or its index 0 to " + std::to_string(setting.choices.size() - 1) + ")";
    return std::nullopt;
  }
  std::optional<double> v = ParseNumber(text, setting.unit);
  if (!v) {
    why = setting.kind == SettingKind::kCount ? "a whole number of " + setting.unit + " (2k is 2000)"
                                              : "a number with an optional SI prefix and " + setting.unit +
                                                    " (for example 2.5m or 2.5 m" + setting.unit + ")";
    return std::nullopt;
  }
  return v;
}

std::string FormatSettingValue(const CToolSetting& setting, double value) {
  if (setting.kind == SettingKind::kChoice) {
    const long i = std::lround(value);
    // An index outside the list is printed as a number by the line below, so an unexpected reading
    // still shows.
    if (i >= 0 && static_cast<size_t>(i) < setting.choices.size()) return setting.choices[static_cast<size_t>(i)];
    return std::to_string(i);
  }
  if (setting.kind == SettingKind::kCount) return std::to_string(ToCount(value));
  return Number(value);
}

const char* KindName(SettingKind kind) {
  switch (kind) {
    case SettingKind::kReal: return "real";
    case SettingKind::kCount: return "count";
    case SettingKind::kChoice: return "choice";
  }
  return "";
}

std::string Join(const std::vector<std::string>& items, const std::string& separator) {
  std::string text;
  // An empty text stands for the first item, so empty items at the start bring no separator with
  // them.
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}
