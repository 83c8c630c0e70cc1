// The program's command line, taken by session opening (CInstrumentSession)
// over a fake VISA with one digitizer and the recording fake driver. Input:
// the command line. Properties: opening always leaves a digitizer, with at
// most one message box; /a (or -a) opens the address given, upper-cased,
// without a search; without it the resources are searched; the driver resets
// exactly when /r or -r is given, and the high-speed path is switched exactly
// when /f or -f is given and a session opened (switches begin words; the
// address and its switch are taken out first).
#include "check.h"
#include "fake_driver.h"
#include "instrument/digitizer.h"
#include "instrument/session.h"
#include "instrument/the_digitizer.h"
#include "platform/recording_desktop.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const char* const kResource = "VXI0::24::INSTR";
constexpr ViSession kRm = 1, kFindList = 2, kInstrument = 100;
std::vector<std::string> g_log;  // "find EXPR", "open NAME"

ViStatus f_viOpenDefaultRM(ViPSession vi) {
  *vi = kRm;
  return VI_SUCCESS;
}
ViStatus f_viFindRsrc(ViSession, ViConstString expr, ViPFindList list, ViPUInt32 count, ViChar desc[]) {
  g_log.push_back(std::string("find ") + expr);
  *list = kFindList;
  *count = 1;
  std::snprintf(desc, VI_FIND_BUFLEN, "%s", kResource);
  return VI_SUCCESS;
}
ViStatus f_viFindNext(ViFindList, ViChar[]) { return VI_ERROR_RSRC_NFOUND; }
ViStatus f_viOpen(ViSession, ViConstRsrc name, ViAccessMode, ViUInt32, ViPSession vi) {
  g_log.push_back(std::string("open ") + name);
  if (std::strcmp(name, kResource) != 0) return VI_ERROR_RSRC_NFOUND;
  *vi = kInstrument;
  return VI_SUCCESS;
}
ViStatus f_viClose(ViObject) { return VI_SUCCESS; }
ViStatus f_viGetAttribute(ViObject, ViAttr attr, void* value) {
  switch (attr) {
    case VI_ATTR_INTF_TYPE: *static_cast<ViUInt16*>(value) = 2; break;
    case VI_ATTR_MANF_ID: *static_cast<ViUInt16*>(value) = 0x0F17; break;
    case VI_ATTR_MODEL_CODE: *static_cast<ViUInt16*>(value) = 0x0BFF; break;
    case VI_ATTR_SLOT: *static_cast<ViInt16*>(value) = 3; break;
    case VI_ATTR_VXI_LA: *static_cast<ViInt16*>(value) = 24; break;
    default: return VI_ERROR_NSUP_ATTR;
  }
  return VI_SUCCESS;
}
ViStatus f_viWrite(ViSession, ViConstBuf, ViUInt32 count, ViPUInt32 written) {
  *written = count;
  return VI_SUCCESS;
}
ViStatus f_viRead(ViSession, ViPBuf buf, ViUInt32 count, ViPUInt32 got) {
  static const char identity[] = "ZELTRANIC,Q3071B,0,1.0\n";
  const ViUInt32 n = std::min<ViUInt32>(count, sizeof identity - 1);
  std::memcpy(buf, identity, n);
  *got = n;
  return n == count ? VI_SUCCESS_MAX_CNT : VI_SUCCESS_TERM_CHAR;
}
ViStatus f_viFlush(ViSession, ViUInt16) { return VI_SUCCESS; }

ZtStatus f_init(const char* resource, int16_t idQuery, int16_t reset, ZtSession* session) {
  Fake().calls.push_back("ztq3071_init: " + std::string(resource) + "," + std::to_string(idQuery) + "," +
                         std::to_string(reset));
  *session = 42;
  return 0;
}

ZtStatus f_errorQueryDetect(ZtSession, int16_t on) {
  Fake().calls.push_back("ztq3071_errorQueryDetect: " + std::to_string(on));
  return 0;
}

const HMODULE kVisaModule = reinterpret_cast<HMODULE>(1);
const HMODULE kDriverModule = reinterpret_cast<HMODULE>(2);

HMODULE Load(const std::string& name) { return name == "visa" ? kVisaModule : name == "driver" ? kDriverModule : nullptr; }

void* Resolve(HMODULE module, const char* name) {
  if (module == kDriverModule) {  // the recording fake, with the two calls of session opening
    if (std::strcmp(name, "ztq3071_init") == 0) return reinterpret_cast<void*>(&f_init);
    if (std::strcmp(name, "ztq3071_errorQueryDetect") == 0) return reinterpret_cast<void*>(&f_errorQueryDetect);
    return FakeResolve(module, name);
  }
  static const std::map<std::string, void*> table = {
      {"viOpenDefaultRM", reinterpret_cast<void*>(&f_viOpenDefaultRM)},
      {"viFindRsrc", reinterpret_cast<void*>(&f_viFindRsrc)},
      {"viFindNext", reinterpret_cast<void*>(&f_viFindNext)},
      {"viOpen", reinterpret_cast<void*>(&f_viOpen)},
      {"viClose", reinterpret_cast<void*>(&f_viClose)},
      {"viGetAttribute", reinterpret_cast<void*>(&f_viGetAttribute)},
      {"viWrite", reinterpret_cast<void*>(&f_viWrite)},
      {"viRead", reinterpret_cast<void*>(&f_viRead)},
      {"viFlush", reinterpret_cast<void*>(&f_viFlush)}};
  auto it = table.find(name);
  return it == table.end() ? nullptr : it->second;
}

// The command line as words between blanks (spaces and tabs). A switch is a
// word that begins with "/x" or "-x". The address switch (the first "/a" word,
// else the first "-a" word) takes the rest of its word, or the next word when
// that is empty, and is taken out before the other switches are looked for.
struct Switches {
  bool address = false;
  std::string addressText;  // as given, not yet upper-cased
  std::vector<std::string> rest;

  explicit Switches(const std::string& lower) {
    std::vector<std::string> words;
    std::string word;
    for (char c : lower + ' ') {
      if (c == ' ' || c == '\t') {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    size_t at = words.size();
    for (char mark : {'/', '-'}) {
      for (size_t i = 0; i < words.size() && at == words.size(); ++i)
        if (words[i].size() >= 2 && words[i][0] == mark && words[i][1] == 'a') at = i;
      if (at != words.size()) break;
    }
    for (size_t i = 0; i < words.size(); ++i) {
      if (i == at) {
        address = true;
        addressText = words[i].substr(2);
        if (addressText.empty() && i + 1 < words.size()) addressText = words[++i];
        continue;
      }
      rest.push_back(words[i]);
    }
  }
  bool has(char letter) const {
    for (const std::string& w : rest)
      if (w.size() >= 2 && (w[0] == '/' || w[0] == '-') && w[1] == letter) return true;
    return false;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A command line is text without its terminating zero (argv joined by blanks).
  if (std::memchr(data, 0, size)) return -1;
  const std::string commandLine(reinterpret_cast<const char*>(data), size);
  std::string lower = commandLine;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  g_log.clear();
  Fake() = CFakeDriver{};
  CScopedRecordingDesktop desktop;
  CScopedTheDigitizer restore{nullptr};
  CInstrumentSession::LibraryNames names;
  names.visa = "visa";
  names.driver = "driver";
  names.load = Load;
  names.resolve = Resolve;
  CDigitizer* digitizer = nullptr;
  {
    CInstrumentSession session(names);
    session.OpenInstrument(commandLine, digitizer,
                           [](const std::vector<std::string>& c) -> std::optional<std::string> { return c.at(0); });
  }
  FUZZ_CHECK(digitizer != nullptr, "no digitizer");
  FUZZ_CHECK(desktop.boxes.size() <= 1, "%zu message boxes", desktop.boxes.size());

  const Switches switches(lower);
  const bool searched = !g_log.empty() && g_log.front().rfind("find ", 0) == 0;
  const std::vector<std::string> inits = Fake().Of("ztq3071_init");
  FUZZ_CHECK(inits.size() <= 1, "%zu driver sessions", inits.size());
  if (switches.address) {
    FUZZ_CHECK(!searched, "searched despite an address");
    std::string upper = switches.addressText;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& init : inits) {  // "RESOURCE,idQuery,reset"
      FUZZ_CHECK(init.rfind(upper + ",", 0) == 0, "init %s for the address \"%s\"", init.c_str(), upper.c_str());
    }
  } else {
    FUZZ_CHECK(searched, "no search without an address");
  }
  for (const std::string& init : inits)
    FUZZ_CHECK((init.back() == '1') == switches.has('r'), "init %s for \"%s\"", init.c_str(), commandLine.c_str());
  const bool highSpeed = !Fake().Of("ztq3071_disableHighSpeed").empty();
  FUZZ_CHECK(highSpeed == (switches.has('f') && !inits.empty()),
             "high-speed switch for \"%s\"", commandLine.c_str());
  delete digitizer;
  return 0;
}
