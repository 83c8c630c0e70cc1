// The scripted fake instrument the driver tests talk to: it answers fixed bytes
// (for malformed answers the simulator never sends). The real simulator comes
// from support/live_support.h.
#ifndef DRIVER_TEST_INSTRUMENTS_H
#define DRIVER_TEST_INSTRUMENTS_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The VISA resource of a raw socket on a loopback port.
std::string socketResource(int port);

// A TCP server on 127.0.0.1 that records every line it receives and answers
// the lines it has a script for. Answers go out in pieces of `chunk` bytes
// when chunk is nonzero, with a short pause between them.
class FakeInstrument {
 public:
  using Handler = std::function<std::optional<std::string>(const std::string& line)>;

  FakeInstrument();
  ~FakeInstrument();
  FakeInstrument(const FakeInstrument&) = delete;
  FakeInstrument& operator=(const FakeInstrument&) = delete;

  std::string resource() const { return socketResource(port_); }
  void answer(const std::string& line, const std::string& bytes);
  void handler(Handler h);
  void chunked(size_t chunk);
  // Closes the connection right after answering `line`.
  void hangupOn(const std::string& line);
  std::vector<std::string> received();
  // The lines received once there are at least n of them (waits up to 3 s):
  // commands get no answer, so the driver may return before they arrive.
  std::vector<std::string> waitFor(size_t n);
  void clearReceived();

 private:
  void serve();
  std::optional<std::string> replyTo(const std::string& line);

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, std::string> answers_;
  Handler handler_;
  size_t chunk_ = 0;
  std::string hangupOn_;
  std::vector<std::string> received_;
  std::thread thread_;
};

#endif
