// A scripted ONC RPC server on 127.0.0.1 for VXI-11 clients: it reads call
// records and hands each to a handler, which answers on the socket as it
// likes (or not at all). The replies are built here word by word, so the
// server shares no code with the client it tests.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class RpcScriptServer {
public:
    struct Call {
        uint32_t xid = 0;
        uint32_t proc = 0;
        std::string args;  // the call's arguments, XDR-encoded
    };
    // Answers one call on `fd`; false closes the connection.
    using Handler = std::function<bool(int fd, const Call &call)>;

    // Procedures of the core channel.
    static constexpr uint32_t kCreateLink = 10, kDeviceWrite = 11, kDeviceRead = 12, kDeviceReadStb = 13,
                              kDeviceClear = 15, kDestroyLink = 23;

    explicit RpcScriptServer(Handler handler) : handler_(std::move(handler)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listen_, 4) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~RpcScriptServer() {
        stop_ = true;
        int fd = client_.load();
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }
    unsigned port() const { return port_; }
    bool stopping() const { return stop_; }

    // An accepted reply: xid, REPLY, MSG_ACCEPTED, no verifier, SUCCESS, then
    // the results.
    static std::string reply(uint32_t xid, const std::string &results) {
        return word(xid) + word(1) + word(0) + word(0) + word(0) + word(0) + results;
    }
    static std::string word(uint32_t v) {
        std::string w(4, '\0');
        w[0] = char(v >> 24), w[1] = char(v >> 16), w[2] = char(v >> 8), w[3] = char(v);
        return w;
    }
    static std::string opaque(const std::string &data) {
        return word(uint32_t(data.size())) + data + std::string((4 - data.size() % 4) % 4, '\0');
    }
    // One record: a single last fragment.
    static std::string record(const std::string &body) { return word(0x80000000u | uint32_t(body.size())) + body; }
    // The replies of a well-behaved link.
    static std::string linkCreated(uint32_t xid, uint32_t maxRecv = 1024) {
        return record(reply(xid, word(0) + word(1) + word(0) + word(maxRecv)));
    }
    static std::string readReply(uint32_t xid, const std::string &data, uint32_t reason = 4) {
        return record(reply(xid, word(0) + word(reason) + opaque(data)));
    }
    static bool sendAll(int fd, const std::string &bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            client_ = fd;
            serve(fd);
            client_ = -1;
            ::close(fd);
        }
    }
    bool readFull(int fd, char *into, size_t n) {
        size_t have = 0;
        while (have < n) {
            ssize_t r = ::recv(fd, into + have, n - have, 0);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            have += size_t(r);
        }
        return true;
    }
    void serve(int fd) {
        for (;;) {
            std::string body;
            bool last = false;
            while (!last) {
                unsigned char mark[4];
                if (!readFull(fd, reinterpret_cast<char *>(mark), 4)) return;
                uint32_t m = uint32_t(mark[0]) << 24 | uint32_t(mark[1]) << 16 | uint32_t(mark[2]) << 8 | mark[3];
                last = (m & 0x80000000u) != 0;
                size_t len = m & 0x7FFFFFFFu;
                if (len > (16u << 20)) return;
                size_t at = body.size();
                body.resize(at + len);
                if (!readFull(fd, body.data() + at, len)) return;
            }
            if (body.size() < 40) return;
            auto get = [&](size_t at) {
                const unsigned char *b = reinterpret_cast<const unsigned char *>(body.data()) + at;
                return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
            };
            Call call;
            call.xid = get(0);
            call.proc = get(20);
            call.args = body.substr(40);  // after the AUTH_NONE credential and verifier
            if (!handler_(fd, call)) return;
        }
    }

    Handler handler_;
    int listen_ = -1;
    unsigned port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> client_{-1};
    std::thread thread_;
};
