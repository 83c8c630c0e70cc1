// Fetch of 524288 readings through CDriverDigitizer (driver library, VISA,
// loopback socket) from the simulated instrument, beside the same block read
// on a plain socket from the same simulator in the same run. Prints the ratio,
// and a third figure: a standard VISA client (PyVISA's pure-Python backend,
// pyvisa_fetch.py) reading the same block from the same simulator, when it is
// installed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "instrument/digitizer.h"
#include "instrument/driver_digitizer.h"
#include "instrument/session.h"
#include "support/live_support.h"
#include "platform/user_exception.h"

namespace {

// Reads the same block of readings from one simulator along two roads, the driver-backed digitizer
// and a bare connection, and compares their times. The simulator, session and digitizer are set up
// once, on first use, and one acquisition is completed there, so the timed loops only fetch. The
// reporter stores seconds per iteration under each full benchmark name, and main looks both up
// after the runs. Only when both exist does main start the external client, on the same simulator,
// which stays up until the program ends.
constexpr int32_t kReadings = 524288;

// Members are destroyed in reverse order, after the destructor body: the digitizer goes first,
// then the session it came from, and the simulator process last.
struct CRoad {
  CSimulatorProcess sim;
  std::unique_ptr<CInstrumentSession> session;
  CDigitizer* digitizer = nullptr;
  bool ready = false;

  CRoad() {
    if (!sim.Running()) return;
    CResourceTable table({"VXI0::24::INSTR " + sim.Endpoint() + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
    CInstrumentSession::LibraryNames names;
    names.visa = ZT_VISA_LIBRARY;
    names.driver = ZT_DRIVER_LIBRARY;
    session = std::make_unique<CInstrumentSession>(names);
    session->OpenInstrument("", digitizer, nullptr);
    // Another kind of digitizer, or none, would not measure the driver, so ready stays false and
    // both benchmarks are skipped.
    if (!dynamic_cast<CDriverDigitizer*>(digitizer)) return;
    try {
      digitizer->SetTriggerPoints(kReadings);
      digitizer->Initiate();
      digitizer->QueryOperationComplete();
      // Reached only when no call above threw, so ready means that a full memory is waiting to be
      // fetched.
      ready = true;
    } catch (const CUserException&) {
    }
  }
  ~CRoad() { delete digitizer; }
};

// The first benchmark to call this pays for the setup, before its timing loop begins.
CRoad& Road() {
  static CRoad road;
  return road;
}

void BM_FetchThroughDigitizer(benchmark::State& state) {
  CRoad& road = Road();
  if (!road.ready) {
    state.SkipWithError("no driver session on the simulator");
    return;
  }
  std::vector<int16_t> readings(kReadings);
  for (auto _ : state) {
    try {
      road.digitizer->Fetch(1, kReadings, readings.data());
    } catch (const CUserException&) {
      state.SkipWithError("Fetch failed");
      return;
    }
    benchmark::DoNotOptimize(readings.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kReadings} * 2);
}

void BM_PlainSocketBlock(benchmark::State& state) {
  CRoad& road = Road();
  if (!road.ready) {
    state.SkipWithError("no simulator");
    return;
  }
  CScpiConnection plain(road.sim.Port());
  // One byte more than the data, for the closing line feed. Left unread, it would become the first
  // byte of the next header.
  std::vector<char> block(kReadings * 2 + 1);
  // "#7" and seven digits, as in "#71048576".
  char header[9];
  for (auto _ : state) {
    plain.Send("FORM PACK;:FETC1?");
    if (!plain.ReadExactly(header, sizeof header) || !plain.ReadExactly(block.data(), block.size())) {
      state.SkipWithError("plain read failed");
      return;
    }
    benchmark::DoNotOptimize(block.data());
  }
  // Counts the data alone, without header and line feed, as the other benchmark does, so the two
  // rates compare.
  state.SetBytesProcessed(state.iterations() * int64_t{kReadings} * 2);
}

BENCHMARK(BM_PlainSocketBlock)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FetchThroughDigitizer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the real time per iteration of each benchmark for the ratio.
class CRatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keyed by the full name with its "/real_time" suffix. A repeated run overwrites the earlier
  // one, so the last repetition counts.
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
        seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

// The median milliseconds of the client's fetches, or 0 when it did not run.
double PyVisaFetchMs(int port) {
  // Error output is merged into the pipe, so a failing script's messages are read and passed over
  // here and do not reach the console.
  const std::string command = std::string(PYVISA_FETCH_SCRIPT) + " " + std::to_string(port) + " " +
                              std::to_string(kReadings) + " 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return 0;
  char line[256] = {};
  double ms = 0;
  // Lines that do not match are skipped: "pyvisa-py 12.5 ms" gives 12.5, and output without such a
  // line leaves 0.
  while (std::fgets(line, sizeof line, out))
    if (std::sscanf(line, "pyvisa-py %lf ms", &ms) == 1) break;
  ::pclose(out);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // UseRealTime appends "/real_time" to the registered name, so the key needs it too.
  auto plain = reporter.seconds.find("BM_PlainSocketBlock/real_time");
  auto road = reporter.seconds.find("BM_FetchThroughDigitizer/real_time");
  if (plain != reporter.seconds.end() && road != reporter.seconds.end() && plain->second > 0) {
    std::printf("Fetch of %d readings: %.3f ms through CDriverDigitizer, %.3f ms plain socket, ratio %.2f\n",
                kReadings, road->second * 1e3, plain->second * 1e3, road->second / plain->second);
    // The client reports milliseconds while the reporter holds seconds, hence the factor 1e3 in
    // the ratio below.
    const double client = PyVisaFetchMs(Road().sim.Port());
    if (client > 0)
      std::printf("Same block, PyVISA (pure-Python backend) client: %.3f ms, ratio to plain socket %.2f\n",
                  client, client / (plain->second * 1e3));
    else
      std::printf("Same block, PyVISA client: not run (python3-pyvisa-py missing or the fetch failed)\n");
  }
  benchmark::Shutdown();
  return 0;
}
