// A TCP proxy on 127.0.0.1 in front of a VXI-11 server that can drop each
// connection right after it has passed the N-th call record on to the server,
// before the server's reply comes back: the fault of a connection lost between
// request and reply.
#pragma once

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// One background thread does all the forwarding: it polls the listening socket and both ends of
// each connection, and copies bytes either way. Client bytes first go through a record counter
// that decides how many may still pass; server bytes are copied uncounted. The owner's thread only
// sets the drop count, under the mutex shared with the loop, and reads the port. Construction
// returns with the port already listening, and destruction joins the thread before it closes the
// sockets.
class CDropProxy {
 public:
  explicit CDropProxy(int targetPort) : m_target(targetPort) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_listen, 8) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    // The bind left the port at 0, so the kernel chose a free one; it has to be read back here.
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Run(); });
  }
  ~CDropProxy() {
    // The loop sees the flag after at most one 20 ms poll round, and once joined it no longer uses
    // the pairs, so no lock is needed below.
    m_stop = true;
    m_thread.join();
    for (Pair& p : m_pairs) Close(p);
    ::close(m_listen);
  }
  int Port() const { return m_port; }
  // From now on each connection is dropped after N more call records (0: never).
  void DropAfter(int calls) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dropAfter = calls;
    // Open connections start a fresh count too; m_dropAfter alone would reach only those accepted
    // later.
    for (Pair& p : m_pairs) p.left = calls;
  }

 private:
  struct Pair {
    int client = -1, server = -1;
    int left = 0;  // records until the drop (0: never)
    // The client's record marking: header bytes seen and fragment bytes left.
    unsigned char mark[4] = {};
    size_t markHave = 0;
    size_t fragmentLeft = 0;
    bool last = false;
  };

  static void Close(Pair& p) {
    if (p.client >= 0) ::close(p.client);
    if (p.server >= 0) ::close(p.server);
    // The -1 makes a second Close harmless and marks the pair for removal in Run.
    p.client = p.server = -1;
  }
  static bool SendAll(int fd, const unsigned char* data, size_t n) {
    while (n > 0) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
      // would end the process.
      ssize_t r = ::send(fd, data, n, MSG_NOSIGNAL);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      data += r;
      n -= size_t(r);
    }
    return true;
  }
  // How many of the client's bytes may pass before the drop; n when all may.
  static size_t Passable(Pair& p, const unsigned char* data, size_t n, bool& drop) {
    drop = false;
    // Nothing is parsed while no drop is set, so counting has to begin at a record boundary.
    if (p.left <= 0) return n;
    for (size_t i = 0; i < n;) {
      if (p.markHave < 4) {
        p.mark[p.markHave++] = data[i++];
        if (p.markHave == 4) {
          // The big-endian header holds a last-fragment bit and a 31-bit length: 80 00 00 28 is a
          // final fragment of 40 bytes. With left at 1 and 60 bytes received, 44 pass and the drop
          // is set.
          uint32_t m = uint32_t(p.mark[0]) << 24 | uint32_t(p.mark[1]) << 16 | uint32_t(p.mark[2]) << 8 | p.mark[3];
          p.last = (m & 0x80000000u) != 0;
          p.fragmentLeft = m & 0x7FFFFFFFu;
        } else {
          continue;
        }
      } else {
        size_t take = std::min(p.fragmentLeft, n - i);
        p.fragmentLeft -= take;
        i += take;
      }
      // Also reached straight after a header, so an empty fragment ends at once.
      if (p.markHave == 4 && p.fragmentLeft == 0) {
        p.markHave = 0;
        if (p.last && --p.left == 0) {
          drop = true;
          return i;
        }
      }
    }
    return n;
  }
  void Run() {
    unsigned char buf[65536];
    while (!m_stop) {
      std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Pair& p : m_pairs) {
          fds.push_back({p.client, POLLIN, 0});
          fds.push_back({p.server, POLLIN, 0});
        }
      }
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      std::lock_guard<std::mutex> lock(m_mutex);
      if (fds[0].revents & POLLIN) {
        int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_in addr{};
          addr.sin_family = AF_INET;
          addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          addr.sin_port = htons(uint16_t(m_target));
          if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(c);
            ::close(s);
          } else {
            Pair p;
            p.client = c;
            p.server = s;
            p.left = m_dropAfter;
            m_pairs.push_back(p);
          }
        }
      }
      // Pair k sits at entries 1+2k and 2+2k. A pair accepted in this round has no entries yet and
      // waits for the next.
      for (size_t i = 1; i + 1 < fds.size(); i += 2) {
        Pair& p = m_pairs[(i - 1) / 2];
        bool gone = false;
        if (fds[i].revents && p.client >= 0) {
          ssize_t n = ::recv(p.client, buf, sizeof buf, MSG_DONTWAIT);
          if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) gone = true;
          if (n > 0) {
            bool drop = false;
            size_t pass = Passable(p, buf, size_t(n), drop);
            // The allowed bytes go out before the close, so the server gets the whole call, while
            // gone skips reading its reply.
            if (!SendAll(p.server, buf, pass) || drop) gone = true;
          }
        }
        if (!gone && fds[i + 1].revents && p.server >= 0) {
          ssize_t n = ::recv(p.server, buf, sizeof buf, MSG_DONTWAIT);
          if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) gone = true;
          if (n > 0 && !SendAll(p.client, buf, size_t(n))) gone = true;
        }
        if (gone) Close(p);
      }
      // Erased only after the loop, since removal inside it would shift the indices.
      std::erase_if(m_pairs, [](const Pair& p) { return p.client < 0; });
    }
  }

  int m_target;
  int m_listen = -1;
  int m_port = 0;
  int m_dropAfter = 0;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<Pair> m_pairs;
  std::thread m_thread;
};
