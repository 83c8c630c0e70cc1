// The raw-socket transport: bytes over a TCP connection, every wait a poll()
// with the time left. A device clear is a new connection: whatever the
// instrument still owed went to the old one, which no read looks at again.
#include "transport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace ztvisa {

namespace {

constexpr ViUInt32 kMinReconnectMs = 500;
// How long a clear waits for the instrument to finish the old connection.
constexpr ViUInt32 kFinishMs = 200;


class SocketTransport final : public Transport {
public:
    SocketTransport(const TableEntry &entry, bool messageBased, int fd)
        : host_(entry.host), port_(entry.port), messageBased_(messageBased), fd_(fd) {}
    ~SocketTransport() override {
        if (fd_ >= 0) ::close(fd_);
    }

    ViStatus write(const unsigned char *data, size_t n, const IoOptions &io, size_t &sent) override {
        sent = 0;
        // On an INSTR alias END travels as a line feed at the end of the message;
        // the count reported is the caller's.
        std::vector<unsigned char> withEnd;
        size_t callers = n;
        if (messageBased_ && io.sendEnd && n > 0 && data[n - 1] != '\n') {
            withEnd.assign(data, data + n);
            withEnd.push_back('\n');
            data = withEnd.data();
            n = withEnd.size();
        }
        ViStatus st = sendAll(data, n, io.timeoutMs, sent);
        if (sent > callers) sent = callers;
        return st;
    }

    ViStatus read(unsigned char *buf, size_t cnt, const IoOptions &io, size_t &got) override {
        got = 0;
        if (cnt == 0) return VI_SUCCESS_MAX_CNT;
        Deadline deadline(io.timeoutMs);
        size_t avail = pending_.size() - pendingPos_;
        if (avail > 0) {
            size_t n = avail < cnt ? avail : cnt;
            const unsigned char *src = pending_.data() + pendingPos_;
            bool term = false;
            if (io.termEnabled) {
                if (const void *hit = std::memchr(src, io.termChar, n)) {
                    n = static_cast<size_t>(static_cast<const unsigned char *>(hit) - src) + 1;
                    term = true;
                }
            }
            std::memcpy(buf, src, n);
            pendingPos_ += n;
            if (pendingPos_ == pending_.size()) dropPending();
            got = n;
            if (term) return VI_SUCCESS_TERM_CHAR;
            if (got == cnt) return VI_SUCCESS_MAX_CNT;
        }
        // Even after the peer went away, what it sent before is still delivered.
        if (fd_ < 0) return VI_ERROR_CONN_LOST;
        while (got < cnt) {
            ssize_t r = ::recv(fd_, buf + got, cnt - got, 0);
            if (r > 0) {
                size_t fresh = static_cast<size_t>(r);
                if (io.termEnabled) {
                    if (const void *hit = std::memchr(buf + got, io.termChar, fresh)) {
                        size_t end = static_cast<size_t>(static_cast<const unsigned char *>(hit) - buf) + 1;
                        pending_.assign(buf + end, buf + got + fresh);
                        pendingPos_ = 0;
                        got = end;
                        return VI_SUCCESS_TERM_CHAR;
                    }
                }
                got += fresh;
                continue;
            }
            ViStatus st = retryAfterShortIo(r, fd_, POLLIN, deadline);
            if (st == VI_SUCCESS) continue;
            if (st == VI_ERROR_CONN_LOST) lost_ = true;
            return st;
        }
        return VI_SUCCESS_MAX_CNT;
    }

    // A raw socket carries no device clear, and an answer the instrument still
    // owes may come at any time. So the connection goes and a new one is made:
    // what was owed went to the old connection. A connection found lost stays
    // lost (the caller opens the session again).
    ViStatus clear(const IoOptions &io) override {
        dropPending();
        if (fd_ < 0 || lost_) return VI_ERROR_CONN_LOST;
        if (written_) finishOldConnection(io.timeoutMs);
        ::close(fd_.exchange(-1));
        written_ = false;
        int fd = -1;
        // A session with a zero time-out still gets a connection made.
        ViStatus st = tcpConnect(host_, port_, std::max(io.timeoutMs, kMinReconnectMs), fd);
        if (st != VI_SUCCESS) {
            lost_ = true;
            return st == VI_ERROR_TMO ? VI_ERROR_TMO : VI_ERROR_CONN_LOST;
        }
        fd_ = fd;
        return VI_SUCCESS;
    }

    ViStatus readStb(const IoOptions &io, ViUInt16 &stb) override {
        static const unsigned char query[] = "*STB?\n";
        size_t sent = 0;
        ViStatus st = sendAll(query, sizeof query - 1, io.timeoutMs, sent);
        if (st < 0) return st;
        IoOptions line = io;
        line.termEnabled = true;
        line.termChar = '\n';
        unsigned char answer[64];
        size_t got = 0;
        st = read(answer, sizeof answer, line, got);
        if (st < 0) return st;
        if (st != VI_SUCCESS_TERM_CHAR) {
            // An over-long answer: drop the rest of the line with the answer.
            discardSocket();
            return VI_ERROR_IO;
        }
        size_t i = 0;
        while (i < got && (answer[i] == ' ' || answer[i] == '+')) ++i;
        unsigned value = 0;
        size_t digits = 0;
        for (; i < got && answer[i] >= '0' && answer[i] <= '9' && digits < 6; ++i, ++digits)
            value = value * 10 + (answer[i] - '0');
        while (i < got && (answer[i] == ' ' || answer[i] == '\r' || answer[i] == '\n')) ++i;
        if (digits == 0 || i != got || value > 0xFFFF) return VI_ERROR_IO;
        stb = static_cast<ViUInt16>(value);
        return VI_SUCCESS;
    }

    // Raw sockets have no locks.
    ViStatus lock(ViAccessMode, ViUInt32) override { return VI_ERROR_NSUP_OPER; }
    ViStatus unlock() override { return VI_ERROR_SESN_NLOCKED; }

    void discardBuffered() override { dropPending(); }

    // shutdown() is safe on a descriptor that another thread polls.
    void interrupt() override {
        int fd = fd_;
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }

private:
    void dropPending() {
        pending_.clear();
        pendingPos_ = 0;
    }

    ViStatus wait(short events, const Deadline &deadline) { return pollFor(fd_.load(), events, deadline); }

    // Sends all bytes or stops at the time-out; `sent` counts what went out.
    ViStatus sendAll(const unsigned char *data, size_t n, ViUInt32 timeoutMs, size_t &sent) {
        sent = 0;
        if (fd_ < 0 || lost_) return VI_ERROR_CONN_LOST;
        // A peer that has closed its side is gone: report it rather than write
        // into a connection that can only answer with a reset.
        struct pollfd p = {fd_.load(), POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
            lost_ = true;
            return VI_ERROR_CONN_LOST;
        }
        Deadline deadline(timeoutMs);
        while (sent < n) {
            ssize_t r = ::send(fd_, data + sent, n - sent, MSG_NOSIGNAL);
            if (r > 0) {
                sent += static_cast<size_t>(r);
                written_ = true;
                continue;
            }
            ViStatus st = retryAfterShortIo(r, fd_, POLLOUT, deadline);
            if (st == VI_SUCCESS) continue;
            if (st == VI_ERROR_CONN_LOST) lost_ = true;
            return st;
        }
        return VI_SUCCESS;
    }

    // Before a connection that carried writes goes, the instrument is given a
    // moment to take what was written before the clear: the write side is closed, and input
    // is dropped until the instrument closes its side, which it does once it
    // has read (and run) everything before. Otherwise a command written just
    // before the clear could run after one written on the new connection.
    void finishOldConnection(ViUInt32 timeoutMs) {
        ::shutdown(fd_.load(), SHUT_WR);
        Deadline deadline(std::min(timeoutMs, kFinishMs));
        unsigned char scratch[4096];
        for (;;) {
            ssize_t r = ::recv(fd_.load(), scratch, sizeof scratch, MSG_DONTWAIT);
            if (r > 0 || (r < 0 && errno == EINTR)) continue;
            if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;
            if (wait(POLLIN, deadline) != VI_SUCCESS) return;
        }
    }

    // Throws away whatever the socket holds right now.
    void discardSocket() {
        dropPending();
        unsigned char scratch[4096];
        while (fd_ >= 0) {
            ssize_t r = ::recv(fd_, scratch, sizeof scratch, MSG_DONTWAIT);
            if (r > 0 || (r < 0 && errno == EINTR)) continue;
            if (r == 0) lost_ = true;
            return;
        }
    }

    std::string host_;
    uint16_t port_;
    bool messageBased_;
    std::atomic<int> fd_;  // replaced by a clear while interrupt() may read it
    bool lost_ = false;  // the peer closed or reset the connection
    bool written_ = false;  // bytes were sent on this connection
    std::vector<unsigned char> pending_;  // received beyond the last read's end
    size_t pendingPos_ = 0;
};

}  // namespace

ViStatus openSocketTransport(const TableEntry &entry, bool messageBased, ViUInt32 connectTimeoutMs,
                             std::unique_ptr<Transport> &out) {
    int fd = -1;
    ViStatus st = tcpConnect(entry.host, entry.port, connectTimeoutMs, fd);
    if (st != VI_SUCCESS) return st;
    out = std::make_unique<SocketTransport>(entry, messageBased, fd);
    return VI_SUCCESS;
}

}  // namespace ztvisa
