// Fetch of the full reading memory (524288 readings, a 1 MiB block) through
// the driver and VISA, against reading the same answer over a plain loopback
// socket; both from the same server in this process, which sends a block made
// once, interleaved. The ratio is the driver's and VISA's own cost: neither
// side asks *ESR? (error detection is off, as after ztq3071_init). Everything,
// with the simulator building each block, is bench_fetch.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interleaved.h"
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
  return 0;
}
