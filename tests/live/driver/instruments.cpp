/*
 * A scripted instrument behind a loopback TCP port, run by one background thread that serves one
 * connection at a time. Incoming bytes are cut into lines; each line is recorded, offered to the
 * handler if there is one, then looked up among the fixed answers, and a line with no match gets
 * no reply. The test thread changes the script and reads the record while the server runs, so both
 * sides reach them under one mutex.
 */
#include "instruments.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

std::string socketResource(int port) {
  return "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET";
}

// ---------------------------------------------------------------------------

FakeInstrument::FakeInstrument() {
  answers_ = {{"*ESR?", "0\n"}, {"*OPC?", "1\n"}, {"*IDN?", "ZELTRANIC,Q3071A,0,1.0\n"}};
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back below.
  addr.sin_port = 0;
  bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listen_, 4);
  socklen_t len = sizeof addr;
  getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because serve() polls the listening socket at once.
  thread_ = std::thread([this] { serve(); });
}

FakeInstrument::~FakeInstrument() {
  // Both loops in serve() test this flag between polls of at most 20 ms; the socket is closed
  // after the join, when nothing polls it.
  stop_ = true;
  thread_.join();
  close(listen_);
}

void FakeInstrument::answer(const std::string& line, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[line] = bytes;
}

void FakeInstrument::handler(Handler h) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(h);
}

void FakeInstrument::chunked(size_t chunk) {
  std::lock_guard<std::mutex> lock(mutex_);
  chunk_ = chunk;
}

void FakeInstrument::hangupOn(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  hangupOn_ = line;
}

std::vector<std::string> FakeInstrument::received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::vector<std::string> FakeInstrument::waitFor(size_t n) {
  std::unique_lock<std::mutex> lock(mutex_);
  // On a time-out the shorter list is returned, so the caller has to check its size.
  arrived_.wait_for(lock, std::chrono::seconds(3), [&] { return received_.size() >= n; });
  return received_;
}

void FakeInstrument::clearReceived() {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.clear();
}

std::optional<std::string> FakeInstrument::replyTo(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.push_back(line);
  arrived_.notify_all();
  // The handler runs with the mutex held and must not call this object's locking methods. An empty
  // result falls through to the fixed answers.
  if (handler_)
    if (auto r = handler_(line)) return r;
  auto it = answers_.find(line);
  if (it != answers_.end()) return it->second;
  return std::nullopt;
}

void FakeInstrument::serve() {
  while (!stop_) {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string pending;
    bool connected = true;
    while (connected && !stop_) {
      pollfd c{client, POLLIN, 0};
      if (poll(&c, 1, 20) <= 0) continue;
      char buf[4096];
      ssize_t n = recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      size_t lf;
      // One recv may bring several lines or part of one; an unfinished tail waits in pending.
      while (connected && (lf = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, lf);
        pending.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::optional<std::string> reply = replyTo(line);
        size_t chunk = 0;
        bool hangup = false;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          chunk = chunk_;
          hangup = !hangupOn_.empty() && hangupOn_ == line;
        }
        if (reply) {
          // With chunk 4, ten bytes go out as 4, 4 and 2. An empty reply skips the loop, so a
          // piece of 0 cannot stall it.
          size_t piece = chunk ? chunk : reply->size();
          for (size_t at = 0; at < reply->size(); at += piece) {
            send(client, reply->data() + at, std::min(piece, reply->size() - at), MSG_NOSIGNAL);
            if (chunk) usleep(2000);
          }
        }
        // Applies to lines without a reply too, and drops lines still pending.
        if (hangup) connected = false;
      }
    }
    close(client);
  }
}
