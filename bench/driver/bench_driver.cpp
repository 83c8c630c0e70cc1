// Fetch of the full reading memory (524288 readings, a 1 MiB block) through
// the driver and VISA, against reading the same answer over a plain loopback
// socket; both from the same server in this process, which sends a block made
// once. The ratio is the driver's and VISA's own cost. (Everything, with the
// simulator building each block, is bench_fetch.) Prints the ratio.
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
  PlainServer server;
  ZtSession vi = 0;
  const std::string resource = "TCPIP0::127.0.0.1::" + std::to_string(server.port()) + "::SOCKET";
  if (ztq3071_init(resource.c_str(), 0, 0, &vi) != 0) {
    state.SkipWithError("no session");
    return;
  }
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

// Console output plus the ratio of the two real times at the end: of the
// medians when the runs were repeated (--benchmark_repetitions=N, best with
// --benchmark_enable_random_interleaving=true on a busy machine).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const std::string name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate || !median_.count(name)) times_[name] = r.GetAdjustedRealTime();
      if (r.run_type == Run::RT_Aggregate) median_[name] = true;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const double plain = times_["BM_PlainSocket"], driver = times_["BM_DriverFetch"];
    if (plain > 0 && driver > 0)
      std::printf("driver fetch / plain socket read of the same %zu-byte block from the same server: %.2f\n",
                  kAnswerBytes, driver / plain);
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, bool> median_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
