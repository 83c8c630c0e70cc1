// Fetch of the full reading memory (524288 readings, a 1 MiB block) through
// the driver and VISA, against reading the same answer over a plain loopback
// socket; both from the same server in this process, which sends a block made
// once, interleaved. The ratio is the driver's and VISA's own cost: neither
// side asks *ESR? (error detection is off, as after ztq3071_init). Everything,
// with the simulator building each block, is bench_fetch.
// Also "*IDN?" through the driver from the simulator over VXI-11, against the
// same query through the driver on the simulator's raw socket and, beside an
// rpcbind of its own through which it finds the simulator, against the
// per-request time of `lxi benchmark` (lxi-tools), which sends "*IDN?" and
// reads its answer over VXI-11 (BENCH_RPCBIND=1
// tests/live/vxi11/private_rpcbind.sh bench_driver).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interleaved.h"
#include "support/live_support.h"
#include "ztq3071.h"

namespace {

constexpr int32_t kReadings = 524288;
// "#7" + 7 digits + data + line feed, as the instrument sends it.
constexpr size_t kAnswerBytes = 2 + 7 + 2 * static_cast<size_t>(kReadings) + 1;

// Answers every line it receives with the same ready block of readings,
// "#71048576", the data and a line feed.
class PlainServer {
 public:
  PlainServer() : answer_(kAnswerBytes, '\x11') {
    const std::string header = "#7" + std::to_string(2 * kReadings);
    answer_.replace(0, header.size(), header);
    answer_.back() = '\n';
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listen_, 1);
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~PlainServer() {
    stop_ = true;
    thread_.join();
    close(listen_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept(listen_, nullptr, nullptr);
      if (c < 0) continue;
      char buf[256];
      bool query = false;  // the line so far holds a '?'
      while (!stop_) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 20) <= 0) continue;
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
          if (buf[i] == '?') query = true;
          if (buf[i] != '\n') continue;
          if (query) send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
          query = false;
        }
      }
      close(c);
    }
  }
  std::string answer_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// `lxi benchmark` of `requests` "*IDN?" requests on the VXI-11 instrument that
// the portmapper on 127.0.0.1 names: seconds per request by its own clock
// (its "Result: R requests/second" line), or -1.
double LxiBenchmark(int requests) {
  const std::string command = "lxi benchmark -a 127.0.0.1 -c " + std::to_string(requests) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string output;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  if (pclose(pipe) != 0) return -1;
  const size_t at = output.rfind("Result: ");
  if (at == std::string::npos) return -1;
  const double rate = std::strtod(output.c_str() + at + 8, nullptr);
  return rate > 0 ? 1 / rate : -1;
}

// "*IDN?" through the driver over VXI-11 and over the raw socket from the
// simulator; with BENCH_RPCBIND=1, beside `lxi benchmark`.
int IdentityQueries(int rounds) {
  const bool rpcbind = std::getenv("BENCH_RPCBIND") && std::string(std::getenv("BENCH_RPCBIND")) == "1";
  CSimulatorProcess sim(rpcbind ? std::vector<std::string>{"--vxi11"} : std::vector<std::string>{"--vxi11-port", "0"});
  if (!sim.Running() || sim.Vxi11Port() == 0) {
    std::fprintf(stderr, "bench_driver: the simulator did not start\n");
    return 1;
  }
  CResourceTable table({"VXI0::24::INSTR " + sim.Endpoint() + " intf=2",
                        "VXI0::25::INSTR vxi11://127.0.0.1:" + std::to_string(sim.Vxi11Port()) + " intf=2"});
  ZtSession raw = 0, vxi11 = 0;
  if (ztq3071_init("VXI0::24::INSTR", 0, 0, &raw) != 0 || ztq3071_init("VXI0::25::INSTR", 0, 0, &vxi11) != 0) {
    std::fprintf(stderr, "bench_driver: no driver session on the simulator\n");
    return 1;
  }
  // Every call of a case is a run of kRequests queries, as one `lxi benchmark
  // -c kRequests` (its own clock, its connection set up before it): the
  // medians are divided by kRequests for the time per request.
  constexpr int kRequests = 200;
  char identity[257];
  auto queries = [&](ZtSession vi) {
    for (int i = 0; i < kRequests; ++i)
      if (ztq3071_cmdString_Q(vi, "*IDN?", 256, identity) != 0 || !std::strchr(identity, ',')) return false;
    return true;
  };
  bench::Case overVxi11("ztq3071_cmdString_Q *IDN?, VXI-11", [&] { return queries(vxi11); });
  bench::Case overRaw("ztq3071_cmdString_Q *IDN?, raw socket", [&] { return queries(raw); });
  bench::Case lxi = bench::Case::SelfTimed("lxi benchmark, VXI-11", [] {
    const double perRequest = LxiBenchmark(kRequests);
    return perRequest > 0 ? perRequest * kRequests : -1;
  });
  std::vector<bench::Case*> cases = {&overVxi11, &overRaw};
  if (rpcbind) cases.push_back(&lxi);
  else std::printf("lxi benchmark: not run (needs BENCH_RPCBIND=1 beside a private rpcbind)\n");
  bench::Interleave(cases, rounds);
  for (bench::Case* c : cases) c->median /= kRequests;
  bench::Pair("*IDN? from the simulator, per request, VXI-11 against raw socket", overVxi11, overRaw);
  if (rpcbind) bench::Pair("*IDN? from the simulator over VXI-11, per request", overVxi11, lxi);
  ztq3071_close(raw);
  ztq3071_close(vxi11);
  return 0;
}

}  // namespace

int main() {
  const int rounds = bench::Rounds(21);
  PlainServer plainServer, driverServer;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(plainServer.port()));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::fprintf(stderr, "bench_driver: connect failed\n");
    return 1;
  }
  ZtSession vi = 0;
  const std::string resource = "TCPIP0::127.0.0.1::" + std::to_string(driverServer.port()) + "::SOCKET";
  if (ztq3071_init(resource.c_str(), 0, 0, &vi) != 0) {
    std::fprintf(stderr, "bench_driver: no driver session\n");
    return 1;
  }
  std::vector<char> buf(kAnswerBytes);
  const char request[] = "FORM PACK;:FETC1?\n";
  // recv of all that is still to come, as a plain client reads; and in the
  // driver's 64 KiB pieces, which keep the copy in the cache: the tighter limit.
  auto plainRead = [&](size_t piece) {
    send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    for (size_t got = 0; got < kAnswerBytes;) {
      const ssize_t n = recv(fd, buf.data() + got, std::min(kAnswerBytes - got, piece), 0);
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    return buf[0] == '#';
  };
  bench::Case plain("plain socket send + recv", [&] { return plainRead(kAnswerBytes); });
  bench::Case pieces("plain socket send + recv of 64 KiB pieces", [&] { return plainRead(65536); });
  std::vector<int16_t> readings(kReadings);
  bench::Case driver("ztq3071_fetc_Q", [&] { return ztq3071_fetc_Q(vi, 1, kReadings, readings.data()) == 0; });
  bench::Interleave({&driver, &plain, &pieces}, rounds);
  const std::string what = "ready block of " + std::to_string(kAnswerBytes) + " bytes";
  bench::Pair(what, driver, plain);
  bench::Pair(what, driver, pieces);
  ztq3071_close(vi);
  close(fd);
  return IdentityQueries(rounds);
}
