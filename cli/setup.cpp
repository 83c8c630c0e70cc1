// setup save and setup load: every setting in a versioned JSON file.
//
//   {
//     "format": "ztq3071-setup",
//     "version": 1,
//     "identity": "<the instrument's *IDN? answer>",
//     "resource": "<the VISA resource>",
//     "date": "<UTC, ISO 8601>",
//     "settings": { "<dotted name>": <number> | "<choice name>", ... }
//   }
//
// A file of a later version is refused; settings it lacks are left as they
// are; a name the tool does not know is an error.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "commands.h"
#include "files.h"
#include "instrument.h"
#include "instrument/digitizer.h"
#include "json.h"
#include "platform/user_exception.h"
#include "settings.h"

namespace {

constexpr const char* kFormat = "ztq3071-setup";
constexpr int kVersion = 1;
// Read-back values within this relative difference count as equal (the
// instrument rounds reals to its own resolution).
constexpr double kTolerance = 1e-6;

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

CJson SettingJson(const CToolSetting& s, double v) {
  return s.kind == SettingKind::kChoice ? CJson::String(FormatSettingValue(s, v)) : CJson::Number(v);
}

bool Same(const CToolSetting& s, double a, double b) {
  if (s.kind != SettingKind::kReal) return std::lround(a) == std::lround(b);
  return std::fabs(a - b) <= kTolerance * std::max(std::fabs(a), std::fabs(b));
}

int Save(const CInvocation& inv, const std::string& path) {
  CInstrument instrument(inv.resource, inv.timeoutMs.value_or(0));
  CDigitizer& d = instrument.Digitizer();
  CJson file = CJson::Object();
  file.Set("format", CJson::String(kFormat));
  file.Set("version", CJson::Number(kVersion));
  file.Set("identity", CJson::String(instrument.Identity()));
  file.Set("resource", CJson::String(instrument.Resource()));
  file.Set("date", CJson::String(UtcNow()));
  try {
    d.Sync();
  } catch (const CUserException&) {
    throw instrument.Failed("reading the settings");
  }
  CJson settings = CJson::Object();
  for (const CToolSetting& s : Settings()) {
    if (!s.present(d)) continue;
    try {
      settings.Set(s.name, SettingJson(s, s.get(d, 1)));
    } catch (const CUserException&) {
      throw instrument.Failed("reading " + s.name);
    }
  }
  file.Set("settings", std::move(settings));
  WriteFileWhole(path, file.Dump(2) + "\n");
  return 0;
}

struct Wanted {
  const CToolSetting* setting;
  double value;
};

// The settings of a set-up file, checked whole before anything is sent.
std::vector<Wanted> ReadSetupFile(const std::string& path, std::string& identity) {
  std::string error;
  const std::optional<CJson> file = CJson::Parse(ReadWholeFile(path), error);
  if (!file) throw CFailure(path + ": not JSON: " + error);
  auto fail = [&](const std::string& why) { return CFailure(path + ": " + why); };
  const CJson* format = file->IsObject() ? file->Find("format") : nullptr;
  if (!format || !format->IsString() || format->string() != kFormat)
    throw fail(std::string("not a set-up file (\"format\" is not \"") + kFormat + "\")");
  const CJson* version = file->Find("version");
  if (!version || !version->IsNumber() || version->number() < 1 || version->number() != std::floor(version->number()))
    throw fail("\"version\" is not a version number");
  if (version->number() > kVersion)
    throw fail("version " + std::to_string(static_cast<long long>(version->number())) +
               " is newer than this tool reads (" + std::to_string(kVersion) + ")");
  if (const CJson* id = file->Find("identity"); id && id->IsString()) identity = id->string();
  const CJson* settings = file->Find("settings");
  if (!settings || !settings->IsObject()) throw fail("no \"settings\" object");

  std::vector<Wanted> wanted;
  for (const auto& [name, value] : settings->members()) {
    const CToolSetting* s = FindSetting(name);
    if (!s) throw fail("unknown setting \"" + name + "\"");
    std::string why;
    std::optional<double> v;
    if (s->kind == SettingKind::kChoice && value.IsString()) v = ParseSettingValue(*s, value.string(), why);
    else if (s->kind != SettingKind::kChoice && value.IsNumber()) v = value.number();
    else why = s->kind == SettingKind::kChoice ? "a name in quotes" : "a number";
    if (!v) throw fail("\"" + name + "\": the value is not " + why);
    wanted.push_back({s, *v});
  }
  // In the table's order, which the limit rules accept.
  std::vector<Wanted> ordered;
  for (const CToolSetting& s : Settings())
    for (const Wanted& w : wanted)
      if (w.setting == &s) ordered.push_back(w);
  return ordered;
}

int Load(const CInvocation& inv, const std::string& path) {
  std::string savedIdentity;
  const std::vector<Wanted> wanted = ReadSetupFile(path, savedIdentity);
  CInstrument instrument(inv.resource, inv.timeoutMs.value_or(0));
  CDigitizer& d = instrument.Digitizer();
  const std::string identity = instrument.Identity();
  if (!savedIdentity.empty() && savedIdentity != identity)
    std::fprintf(stderr, "ztq3071-cli: %s was saved from \"%s\"; loading it into \"%s\"\n", path.c_str(),
                 savedIdentity.c_str(), identity.c_str());
  try {
    d.Sync();
    // No pre-arm points and a single point first, so the record counts,
    // points and delays of the file meet no limit left from the settings now.
    if (d.GetPreArmPoints(0) != 0) d.SetPreArmPoints(0);
    if (d.GetTriggerPoints(0) != 1) d.SetTriggerPoints(1);
  } catch (const CUserException&) {
    throw instrument.Failed("preparing " + instrument.Resource() + " for the set-up");
  }

  int refused = 0;
  for (const Wanted& w : wanted) {
    const CToolSetting& s = *w.setting;
    if (!s.present(d)) {
      std::fprintf(stderr, "ztq3071-cli: %s: this instrument has no such setting; left out\n", s.name.c_str());
      continue;
    }
    try {
      s.set(d, s.hold(d, w.value));
    } catch (const CUserException&) {
      ++refused;
      std::fprintf(stderr, "ztq3071-cli: %s\n",
                   instrument.Failed("setting " + s.name + "=" + FormatSettingValue(s, w.value)).what());
    }
  }
  // Every setting read back; one that differs from the file is reported.
  int differ = 0;
  for (const Wanted& w : wanted) {
    const CToolSetting& s = *w.setting;
    if (!s.present(d)) continue;
    double back = 0;
    try {
      back = s.get(d, 1);
    } catch (const CUserException&) {
      throw instrument.Failed("reading " + s.name + " back");
    }
    if (!Same(s, back, w.value)) {
      ++differ;
      std::fprintf(stderr, "ztq3071-cli: %s: the file has %s, the instrument %s\n", s.name.c_str(),
                   FormatSettingValue(s, w.value).c_str(), FormatSettingValue(s, back).c_str());
    }
  }
  std::printf("%zu settings loaded from %s; %d refused, %d differ\n", wanted.size(), path.c_str(), refused, differ);
  return refused ? 1 : 0;
}

}  // namespace

int RunSetup(const CInvocation& inv) {
  const std::string& path = inv.arguments[1];
  return inv.arguments[0] == "save" ? Save(inv, path) : Load(inv, path);
}
