// Fetch of channel 1 through CDriverDigitizer (driver library, libvisa,
// loopback) from the simulated instrument, beside references doing the same
// work from the same simulator in the same run, interleaved:
//   - a plain socket: "FORM PACK;:FETC1?", the whole block by its byte count,
//     then "*STB?" and its answer, as the digitizer's fetch does there (its
//     driver's error detection polls the status byte after a query: "*STB?"
//     in the stream on this socket alias, one device_readstb over VXI-11);
//   - the same digitizer over VXI-11 against it on the raw socket;
//   - a standard VISA client (PyVISA's pure-Python backend, pyvisa_fetch.py, in
//     a process of its own driven line by line) reading the same block into a
//     numpy int16 array, then the same status poll ("*STB?" on the socket,
//     device_readstb over VXI-11), when it is installed; over VXI-11 too
//     when run beside an rpcbind of its own, through which that client finds
//     the simulator (BENCH_RPCBIND=1 tests/live/vxi11/private_rpcbind.sh bench_fetch).
// At 1000, 16384, 131072 and 524288 readings (the full memory). Also where the
// plain socket's time goes: the share before the block's first byte, which is
// the simulator's.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "instrument/digitizer.h"
#include "instrument/driver_digitizer.h"
#include "instrument/session.h"
#include "interleaved.h"
#include "platform/user_exception.h"
#include "support/live_support.h"

namespace {

constexpr int32_t kLengths[] = {1000, 16384, 131072, 524288};
constexpr const char* kIdentity = " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24";

// A digitizer session opened as the program opens it, on one table alias.
struct CRoad {
  std::unique_ptr<CInstrumentSession> session;
  CDigitizer* digitizer = nullptr;
  bool Open(const std::string& alias) {
    CInstrumentSession::LibraryNames names;
    names.visa = ZT_VISA_LIBRARY;
    names.driver = ZT_DRIVER_LIBRARY;
    session = std::make_unique<CInstrumentSession>(names);
    session->OpenInstrument("/a " + alias, digitizer, nullptr);
    return dynamic_cast<CDriverDigitizer*>(digitizer) != nullptr;
  }
  bool Fetch(int32_t n, std::vector<int16_t>& readings) {
    try {
      digitizer->Fetch(1, n, readings.data());
      return true;
    } catch (const CUserException&) {
      return false;
    }
  }
  ~CRoad() { delete digitizer; }
};

// The PyVISA client as a co-process: one fetch per request, its own time back.
class CPyVisaClient {
 public:
  // `where`: the raw socket's port, or "vxi11".
  explicit CPyVisaClient(const std::string& where) {
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl(PYVISA_FETCH_SCRIPT, PYVISA_FETCH_SCRIPT, where.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    m_to = fdopen(in[1], "w");
    m_from = fdopen(out[0], "r");
    m_ready = Line() == "ready";
  }
  ~CPyVisaClient() {
    if (m_to) fclose(m_to);
    if (m_from) fclose(m_from);
    if (m_pid > 0) {
      int status = 0;
      waitpid(m_pid, &status, 0);
    }
  }
  bool Ready() const { return m_ready; }
  // Seconds of one fetch of n readings, or -1.
  double Fetch(int32_t n) {
    if (!m_ready) return -1;
    std::fprintf(m_to, "fetch %d\n", n);
    std::fflush(m_to);
    const std::string answer = Line();
    char* end = nullptr;
    const double s = std::strtod(answer.c_str(), &end);
    return end != answer.c_str() && s > 0 ? s : -1;
  }

 private:
  std::string Line() {
    char line[256];
    if (!m_from || !std::fgets(line, sizeof line, m_from)) return {};
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  pid_t m_pid = -1;
  FILE* m_to = nullptr;
  FILE* m_from = nullptr;
  bool m_ready = false;
};

using Clock = std::chrono::steady_clock;

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  const int rounds = bench::Rounds(15);
  // Registered with rpcbind only beside one of its own: never in the system's.
  const bool rpcbind = std::getenv("BENCH_RPCBIND") && std::string(std::getenv("BENCH_RPCBIND")) == "1";
  CSimulatorProcess sim(rpcbind ? std::vector<std::string>{"--vxi11"} : std::vector<std::string>{"--vxi11-port", "0"});
  if (!sim.Running() || sim.Vxi11Port() == 0) {
    std::fprintf(stderr, "bench_fetch: the simulator did not start\n");
    return 1;
  }
  CResourceTable table({"VXI0::24::INSTR " + sim.Endpoint() + kIdentity,
                        "VXI0::25::INSTR vxi11://127.0.0.1:" + std::to_string(sim.Vxi11Port()) + kIdentity});
  CRoad raw, vxi11;
  if (!raw.Open("VXI0::24::INSTR") || !vxi11.Open("VXI0::25::INSTR")) {
    std::fprintf(stderr, "bench_fetch: no driver session on the simulator\n");
    return 1;
  }
  CScpiConnection plain(sim.Port());
  CPyVisaClient pyvisa(std::to_string(sim.Port()));
  if (!pyvisa.Ready()) std::printf("PyVISA client: not run (python3-pyvisa-py or python3-numpy missing)\n");
  std::unique_ptr<CPyVisaClient> pyvisaVxi11;
  if (rpcbind) pyvisaVxi11 = std::make_unique<CPyVisaClient>("vxi11");
  const bool vxi11Client = pyvisaVxi11 && pyvisaVxi11->Ready();
  if (!vxi11Client) std::printf("PyVISA client over VXI-11: not run (needs BENCH_RPCBIND=1 beside a private rpcbind)\n");

  std::printf("Fetch of channel 1 from the simulator, each side: the block, then the status byte\n");
  struct {
    double median = 0;
  } previous;
  int32_t previousLength = 0;
  for (const int32_t n : kLengths) {
    try {
      raw.digitizer->SetTriggerPoints(n);
      raw.digitizer->Initiate();
      raw.digitizer->QueryOperationComplete();
    } catch (const CUserException&) {
      std::fprintf(stderr, "bench_fetch: no acquisition of %d readings\n", n);
      return 1;
    }
    std::vector<int16_t> readings(static_cast<size_t>(n));
    const std::string count = std::to_string(2 * n);
    std::vector<char> block(2 + count.size() + 2 * static_cast<size_t>(n) + 1);
    std::vector<double> firstByte;
    bench::Case ours("CDriverDigitizer::Fetch, raw socket", [&] { return raw.Fetch(n, readings); });
    bench::Case overVxi11("CDriverDigitizer::Fetch, VXI-11", [&] { return vxi11.Fetch(n, readings); });
    bench::Case socket("plain socket", [&] {
      const auto start = Clock::now();
      plain.Send("FORM PACK;:FETC1?");
      if (!plain.ReadExactly(block.data(), 1)) return false;
      firstByte.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      if (!plain.ReadExactly(block.data() + 1, block.size() - 1)) return false;
      if (block[0] != '#' || block.back() != '\n') return false;
      return !plain.Query("*STB?").empty();
    });
    bench::Case client = bench::Case::SelfTimed("PyVISA-py into numpy, raw socket", [&] { return pyvisa.Fetch(n); });
    bench::Case clientVxi11 =
        bench::Case::SelfTimed("PyVISA-py into numpy, VXI-11", [&] { return pyvisaVxi11->Fetch(n); });
    std::vector<bench::Case*> cases = {&ours, &socket, &overVxi11};
    if (pyvisa.Ready()) cases.push_back(&client);
    if (vxi11Client) cases.push_back(&clientVxi11);
    bench::Interleave(cases, rounds);
    const std::string what = std::to_string(n) + " readings";
    bench::Pair(what, ours, socket);
    bench::Pair(what + ", VXI-11 against raw socket", overVxi11, ours);
    if (pyvisa.Ready()) bench::Pair(what + ", PyVISA against ours (times faster)", ours, client, true);
    if (vxi11Client) bench::Pair(what + ", VXI-11, PyVISA against ours (times faster)", overVxi11, clientVxi11, true);
    if (!firstByte.empty() && socket.median > 0) {
      std::sort(firstByte.begin(), firstByte.end());
      std::printf("  plain socket: %s to the first byte (median), %.0f %% of its fetch\n",
                  bench::Time(firstByte[firstByte.size() / 2]).c_str(),
                  100 * firstByte[firstByte.size() / 2] / socket.median);
    }
    if (ours.median > 0 && previous.median > 0)
      std::printf("  ours: %.1f x the readings of %d cost %.1f x its time\n", double(n) / previousLength,
                  previousLength, ours.median / previous.median);
    previous.median = ours.median;
    previousLength = n;
  }
  return 0;
}
