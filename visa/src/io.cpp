// TCP connect with a time-out and the time-out arithmetic shared by reads and writes.
#include "internal.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ztvisa {

// The end point is fixed once here, so all waits that share one Deadline draw on a single budget.
// For VI_TMO_INFINITE the computed at_ is never read.
Deadline::Deadline(ViUInt32 timeoutMs)
    : infinite_(timeoutMs == VI_TMO_INFINITE), at_(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}

int Deadline::pollMs() const {
    if (infinite_) return -1;
    // Rounding up keeps a fraction alive: 0.3 ms left gives 1, where truncation would give 0 and
    // report a time-out early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - Clock::now()).count();
    if (left <= 0) return 0;
    // A ViUInt32 can hold more milliseconds than the int that poll() takes.
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

ViStatus pollFor(int fd, short events, const Deadline &deadline) {
    for (;;) {
        struct pollfd p = {fd, events, 0};
        // The time left is worked out anew on each pass, so signals do not stretch the wait.
        // POLLERR or POLLHUP also counts as ready; the caller's next I/O call then meets the
        // error.
        int k = ::poll(&p, 1, deadline.pollMs());
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return VI_ERROR_IO;
        return k == 0 ? VI_ERROR_TMO : VI_SUCCESS;
    }
}

bool isConnectionLost(int err) {
    return err == ECONNRESET || err == EPIPE || err == ENOTCONN || err == ETIMEDOUT || err == ECONNABORTED ||
           err == EHOSTUNREACH || err == ENETUNREACH || err == ESHUTDOWN;
}

ViStatus retryAfterShortIo(ssize_t r, int fd, short events, const Deadline &deadline) {
    // Tested before errno, which an orderly end of stream does not set.
    if (r == 0 && (events & POLLIN)) return VI_ERROR_CONN_LOST;
    const int e = errno;
    if (r < 0 && e == EINTR) return VI_SUCCESS;
    // Even an expired deadline polls once with 0, so a socket that is ready by now still gets its
    // retry.
    if (r < 0 && (e == EAGAIN || e == EWOULDBLOCK)) return pollFor(fd, events, deadline);
    return r < 0 && !isConnectionLost(e) ? VI_ERROR_IO : VI_ERROR_CONN_LOST;
}

namespace {

// One connect attempt; 0 on success, else an errno value (ETIMEDOUT on time-out).
int connectOne(const struct addrinfo *ai, const Deadline &deadline, int &fdOut) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) return errno;
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc < 0 && errno != EINPROGRESS) {
        // Saved first because close() may overwrite errno.
        int e = errno;
        ::close(fd);
        return e;
    }
    // Still negative means EINPROGRESS; a connect that succeeded at once skips the wait.
    if (rc < 0) {
        for (;;) {
            struct pollfd p = {fd, POLLOUT, 0};
            int n = ::poll(&p, 1, deadline.pollMs());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                int e = n == 0 ? ETIMEDOUT : errno;
                ::close(fd);
                return e;
            }
            break;
        }
        // Writable only means the attempt has ended; SO_ERROR tells how, with 0 for connected or,
        // say, ECONNREFUSED.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
        if (err != 0) {
            ::close(fd);
            return err;
        }
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fdOut = fd;
    return 0;
}

}  // namespace

ViStatus tcpConnect(const std::string &host, uint16_t port, ViUInt32 timeoutMs, int &fd) {
    fd = -1;
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // A literal address is tried first, which needs no name lookup; only if that fails is the host
    // resolved as a name.
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    std::string service = std::to_string(port);
    struct addrinfo *list = nullptr;
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        hints.ai_flags = AI_NUMERICSERV;
        rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    }
    if (rc != 0 || !list) return VI_ERROR_RSRC_NFOUND;

    // Started after name resolution, whose time is therefore not counted, and shared by all
    // addresses tried.
    Deadline deadline(timeoutMs);
    ViStatus status = VI_ERROR_RSRC_NFOUND;
    for (const struct addrinfo *ai = list; ai; ai = ai->ai_next) {
        int err = connectOne(ai, deadline, fd);
        if (err == 0) {
            status = VI_SUCCESS;
            break;
        }
        if (err == ETIMEDOUT) {
            status = VI_ERROR_TMO;
            break;
        }
        // The loop goes on to the next address; this status stands unless a later one connects or
        // times out.
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) status = VI_ERROR_ALLOC;
    }
    ::freeaddrinfo(list);
    return status;
}

}  // namespace ztvisa
