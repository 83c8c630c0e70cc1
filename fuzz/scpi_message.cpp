// The simulator's SCPI parser and instrument: one program message per input.
// Properties: the answer is empty or one line-feed-ended answer within its
// bound; the error queue drains, entry by entry in "<code>,\"<text>\"" form;
// the identity still answers; and *RST brings every setting back to the
// value of a fresh instrument, whatever the message did.
#include "check.h"
#include "instrument.h"
#include "session.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

using namespace ztsim;

namespace {

const char* const kSettings =
    "SENS1:VOLT:RANG?;:SENS2:VOLT:RANG?;:SENS1:FUNC?;:SENS2:FUNC?;:INP1?;:INP2?;:INP3?;:INP4?;"
    ":INP1:FILT?;:INP3:FILT?;:INP1:IMP?;:INP2:IMP?;:SWE:POIN?;:SWE:OFFS:POIN?;:TRIG:SOUR?;"
    ":TRIG:TIM1?;:TRIG:TIM2?;:ROSC:SOUR?;:ROSC:EXT:FREQ?;:ARM:SOUR1?;:ARM:SOUR2?;:ARM:SLOP1?;"
    ":ARM:SLOP2?;:ARM:COUN?;:ARM:DEL?;:ARM:LEV1:POS?;:ARM:LEV1:NEG?;:ARM:LEV2:POS?;:ARM:LEV2:NEG?;"
    ":OUTP:ECLT0?;:OUTP:ECLT0:FEED?;:OUTP:EXT?;:OUTP:EXT:FEED?;:OUTP:TTLT0?;:OUTP:TTLT0:FEED?;"
    ":VINS:VME?;:VINS:LBUS?;:FORM?";

// An instrument on a clock that moves a quarter second at every look, so
// that acquisitions end and *OPC? never waits for long.
struct Sim {
  double t = 100.0;
  Instrument inst{InstrumentOptions{}, [this] { return t += 0.25; }};
  Session session{inst};

  Session::Result process(std::string_view msg) {
    std::unique_lock<std::mutex> lk(inst.mutex());
    return session.process(msg, lk);
  }
  std::string ask(std::string_view msg) { return process(msg).response.str(); }
};

bool errorEntry(const std::string& r) {
  size_t i = 0;
  if (i < r.size() && r[i] == '-') ++i;
  const size_t digits = i;
  while (i < r.size() && std::isdigit(static_cast<unsigned char>(r[i]))) ++i;
  return i > digits && r.size() >= i + 4 && r[i] == ',' && r[i + 1] == '"' && r[r.size() - 2] == '"' &&
         r.back() == '\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string msg(reinterpret_cast<const char*>(data), size);
  // The self test sleeps for real; a message full of them only costs time.
  std::string upper = msg;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.find("TST") != std::string::npos) return -1;
  // One program message: the framer ends it at the first line feed outside a block.
  static Sim fresh;
  static const std::string reset = fresh.ask(kSettings);

  Sim sim;
  const Session::Result r = sim.process(msg);
  FUZZ_CHECK(r.response.empty() || r.response.back() == '\n', "answer without its line feed");
  FUZZ_CHECK(r.response.size() <= kMaxAnswer, "answer of %zu bytes", r.response.size());

  bool drained = false;
  for (size_t i = 0; i <= kErrorQueueSize && !drained; ++i) {
    const std::string e = sim.ask("SYST:ERR?");
    FUZZ_CHECK(errorEntry(e), "error entry %s", e.c_str());
    drained = e == "0,\"No error\"\n";
  }
  FUZZ_CHECK(drained, "the error queue does not drain");
  FUZZ_CHECK(sim.ask("*IDN?").rfind("ZELTRANIC,Q3071", 0) == 0, "no identity");

  const std::string after = sim.ask("*RST;*CLS;*OPC?");
  FUZZ_CHECK(after == "1\n", "*RST;*CLS;*OPC? answered %s", after.c_str());
  const std::string settings = sim.ask(kSettings);
  FUZZ_CHECK(settings == reset, "after *RST:\n%s\nfresh:\n%s", settings.c_str(), reset.c_str());
  FUZZ_CHECK(sim.ask("SYST:ERR?") == "0,\"No error\"\n", "the probe of the settings gave an error");
  return 0;
}
