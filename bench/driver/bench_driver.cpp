// Fetch of the full reading memory (524288 readings, a 1 MiB block) through
// the driver from the simulator, against reading the same number of bytes over
// a plain loopback socket from a server in this process. Prints the ratio.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/live_support.h"
#include "ztq3071.h"

namespace {

constexpr int32_t kReadings = 524288;
// "#7" + 7 digits + data + line feed, as the instrument sends it.
constexpr size_t kAnswerBytes = 2 + 7 + 2 * static_cast<size_t>(kReadings) + 1;

// Answers every line it receives with kAnswerBytes bytes.
class PlainServer {
 public:
  PlainServer() : answer_(kAnswerBytes, '\x11') {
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
      while (!stop_) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 20) <= 0) continue;
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i)
          if (buf[i] == '\n') send(c, answer_.data(), answer_.size(), MSG_NOSIGNAL);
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

void BM_PlainSocket(benchmark::State& state) {
  PlainServer server;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  std::vector<char> buf(kAnswerBytes);
  const char request[] = "FORM PACK;:FETC1?\n";
  for (auto _ : state) {
    send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    size_t got = 0;
    while (got < kAnswerBytes) {
      ssize_t n = recv(fd, buf.data() + got, kAnswerBytes - got, 0);
      if (n <= 0) {
        state.SkipWithError("connection lost");
        break;
      }
      got += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(buf.data());
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kAnswerBytes));
}

void BM_DriverFetch(benchmark::State& state) {
  CSimulatorProcess sim;
  if (!sim.Running()) {
    state.SkipWithError("no simulator");
    return;
  }
  ZtSession vi = 0;
  const std::string resource = "TCPIP0::127.0.0.1::" + std::to_string(sim.Port()) + "::SOCKET";
  if (ztq3071_init(resource.c_str(), 0, 1, &vi) != 0 ||
      ztq3071_cmdInt(vi, "SENS:SWE:POIN", kReadings) != 0 || ztq3071_initImm(vi) != 0) {
    state.SkipWithError("no session");
    return;
  }
  int32_t cond = 1;
  for (int i = 0; i < 2000 && (cond & 0x341); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ztq3071_operCond_Q(vi, &cond);
  }
  ztq3071_timeOut(vi, 30000);
  std::vector<int16_t> readings(kReadings);
  for (auto _ : state) {
    if (ztq3071_fetc_Q(vi, 1, kReadings, readings.data()) != 0) {
      state.SkipWithError("fetch failed");
      break;
    }
    benchmark::DoNotOptimize(readings.data());
  }
  ztq3071_close(vi);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kAnswerBytes));
}

BENCHMARK(BM_PlainSocket)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DriverFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

// Console output plus the ratio of the two real times at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (!r.error_occurred) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double plain = 0, driver = 0;
    for (const auto& [name, t] : times_) {
      if (name.rfind("BM_PlainSocket", 0) == 0) plain = t;
      if (name.rfind("BM_DriverFetch", 0) == 0) driver = t;
    }
    if (plain > 0 && driver > 0)
      std::printf("driver fetch / plain socket read of %zu bytes: %.2f\n", kAnswerBytes, driver / plain);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
