#include "server.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace ztsim {

namespace {
std::int64_t now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }
}  // namespace

Server::Server(Instrument& inst, ServerOptions opts)
    : inst_(inst), opts_(std::move(opts)), budget_(opts_.answerBudget) {}

// Tries the resolved addresses in turn and keeps the first that both binds and listens. An earlier
// address may leave text in error even when a later one succeeds, so callers judge by the returned
// descriptor.
int listenOn(const std::string& host, int port, const std::string& what, int& boundPort,
             std::string& address, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res); rc != 0) {
        error = "cannot resolve " + host + ": " + gai_strerror(rc);
        return -1;
    }
    int listenFd = -1;
    for (addrinfo* ai = res; ai && listenFd < 0; ai = ai->ai_next) {
        int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        // Lets a restarted server bind while old connections on the port are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, 16) == 0) {
            listenFd = fd;
            break;
        }
        // The message is built before close, which could change errno.
        error = "cannot listen on " + host + ":" + service + what + ": " + std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(res);
    if (listenFd < 0) {
        // error is still empty here when socket itself failed for each address.
        if (error.empty()) error = "cannot listen on " + host + ":" + service + what;
        return -1;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    // Reads the bound address back, so that with port 0 the caller learns the port the system
    // picked.
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&ss), &len);
    char h[NI_MAXHOST], s[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<sockaddr*>(&ss), len, h, sizeof h, s, sizeof s,
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        address = h;
        boundPort = std::atoi(s);
    }
    return listenFd;
}

Server::~Server() { stop(); }

bool Server::start(std::string& error) {
    // The pipe must exist before the accept thread starts, since that thread polls its read end.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    listenFd_ = listenOn(opts_.host, opts_.port, "", port_, address_, error);
    if (listenFd_ < 0) return false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void Server::stop() {
    // The exchange lets one caller through; a second stop, such as the destructor's after an
    // explicit call, returns at once.
    if (stopping_.exchange(true)) return;
    if (wake_[1] >= 0) {
        const char c = 'x';
        [[maybe_unused]] auto r = write(wake_[1], &c, 1);
    }
    {
        // Comes before the joins below: a client thread may be inside a query that waits on the
        // instrument, and joining it first could block.
        std::lock_guard<std::mutex> lk(inst_.mutex());
        inst_.shutdown();
    }
    // Once the accept thread has ended, clients_ can be walked from this thread without a lock.
    if (acceptThread_.joinable()) acceptThread_.join();
    reap(true);
    if (listenFd_ >= 0) close(listenFd_);
    for (int& fd : wake_)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    listenFd_ = -1;
}

void Server::reap(bool all) {
    for (auto it = clients_.begin(); it != clients_.end();) {
        Client& c = **it;
        if (all || c.done) {
            // Ends the blocking poll of a client thread that is still running, so that the join
            // can return.
            if (all && !c.done) shutdown(c.fd, SHUT_RDWR);
            if (c.thread.joinable()) c.thread.join();
            // Closed only after the join, so the descriptor number cannot be reused while the
            // client's thread still works with it.
            close(c.fd);
            it = clients_.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::acceptLoop() {
    while (!stopping_) {
        // Besides new clients and the wake pipe, the 500 ms limit makes the loop come round to
        // reap finished connections when nobody connects.
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, 500) < 0 && errno != EINTR) break;
        reap(false);
        if (stopping_ || fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (!makeRoom()) {
            close(fd);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto client = std::make_unique<Client>();
        client->fd = fd;
        // Counts as active from the moment it is accepted; left at 0, a new connection would look
        // like the longest idle.
        client->lastActive = now();
        // The pointer stays valid while the list changes, because the list holds the Client
        // through a unique_ptr.
        Client* c = client.get();
        clients_.push_back(std::move(client));
        c->thread = std::thread([this, c] { serve(*c); });
    }
}

bool Server::makeRoom() { return makeRoomAmong(clients_, opts_.maxClients); }

bool Server::sendAll(int fd, std::string_view data) {
    Answer a;
    a.append(data);
    return sendAll(fd, a);
}

// Sends the answer's pieces as they are, the shared blocks included.
bool Server::sendAll(int fd, const Answer& answer, bool* peerGone) {
    std::vector<iovec> iov;
    iov.reserve(answer.pieces().size());
    for (const Answer::Piece& p : answer.pieces()) {
        const std::string_view b = p.bytes();
        iov.push_back({const_cast<char*>(b.data()), b.size()});
    }
    return sendBuffers(fd, std::move(iov), wake_[0], opts_.sendTimeoutMs, peerGone);
}

bool sendBuffers(int fd, std::vector<iovec> iov, int wakeFd, int timeoutMs, bool* peerGone) {
    std::size_t first = 0;
    while (first < iov.size()) {
        msghdr mh{};
        mh.msg_iov = iov.data() + first;
        mh.msg_iovlen = std::min<std::size_t>(iov.size() - first, IOV_MAX);
        const ssize_t n = sendmsg(fd, &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            auto left = static_cast<std::size_t>(n);
            while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
            if (left > 0) {
                iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
                iov[first].iov_len -= left;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            const int r = poll(fds, 2, timeoutMs);
            if (r > 0 && !fds[1].revents && (fds[0].revents & (POLLERR | POLLHUP))) {
                if (peerGone) *peerGone = true;
                return false;
            }
            if (r <= 0 || fds[1].revents) return false;
            continue;
        }
        if (n < 0 && (errno == EPIPE || errno == ECONNRESET) && peerGone) *peerGone = true;
        return false;
    }
    return true;
}

namespace {

// The in-band device clear of the stand-in VISA: a message ending in
// "\x14DCL " and 16 hex digits. Returns the acknowledgement to send back (the
// same line), or an empty string for any other message.
std::string deviceClearAck(const std::string& msg) {
    // The literal is split because a hex escape takes every hex digit that follows, and D and C
    // are hex digits.
    static const std::string head = "\x14" "DCL ";
    const std::size_t at = msg.rfind(head);
    // The line must end the message: 5 bytes of head and 16 digits make exactly 21 bytes from the
    // last head found.
    if (at == std::string::npos || msg.size() - at != head.size() + 16) return {};
    for (std::size_t i = at + head.size(); i < msg.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(msg[i]))) return {};
    return msg.substr(at) + "\n";
}

}  // namespace

void Server::serve(Client& client) {
    Session session(inst_, kMaxAnswer, &budget_);
    MessageFramer framer(opts_.inputLimit);
    long messages = 0;
    bool closing = false;
    std::vector<char> buf(64 * 1024);

    auto onMessage = [&](std::string&& msg) {
        if (closing) return;
        // A device clear drops the input before it; every answer owed before it
        // has gone out already, so the acknowledgement follows them at once.
        if (const std::string ack = deviceClearAck(msg); !ack.empty()) {
            if (!sendAll(client.fd, ack)) closing = true;
            return;
        }
        bool blank = true;
        for (char ch : msg)
            if (!isWhite(static_cast<unsigned char>(ch))) {
                blank = false;
                break;
            }
        Session::Result r;
        {
            std::unique_lock<std::mutex> lk(inst_.mutex());
            r = session.process(msg, lk);
        }
        struct Give {  // the answer's bytes go back to the budget however this ends
            AnswerBudget& budget;
            std::size_t n;
            ~Give() { budget.give(n); }
        } give{budget_, r.held};
        if (!r.response.empty()) {
            if (opts_.latencyMs > 0) {  // the answer's delay, cut short by a stop
                pollfd wake{wake_[0], POLLIN, 0};
                poll(&wake, 1, opts_.latencyMs);
            }
            // Stamped before the answer leaves: the client's next step comes after
            // it, so the stamps of connections served in turn keep their order.
            client.lastActive = now();
            const auto t0 = std::chrono::steady_clock::now();
            bool peerGone = false;
            const bool ok = sendAll(client.fd, r.response, &peerGone);
            const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            std::lock_guard<std::mutex> lk(inst_.mutex());
            if (!ok) {
                // A client that closed its connection dropped what it was owed,
                // as a device clear does (that is how a VISA clears a raw socket);
                // one that stopped reading abandoned its answer: a query error.
                if (!peerGone) inst_.pushError(-410);
                closing = true;
                return;
            }
            if (r.binary) inst_.setTransferTime(secs);
        }
        if (!blank && opts_.dropAfter > 0 && ++messages >= opts_.dropAfter) closing = true;
    };
    auto onOverrun = [&] {
        std::lock_guard<std::mutex> lk(inst_.mutex());
        inst_.pushError(-363);
    };

    while (!closing && !stopping_) {
        pollfd fds[2] = {{client.fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int pr = poll(fds, 2, -1);
        if (pr < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) break;
        const ssize_t n = recv(client.fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        client.lastActive = now();
        client.busy = true;
        framer.feed(buf.data(), static_cast<std::size_t>(n), onMessage, onOverrun);
        client.busy = false;
    }
    shutdown(client.fd, SHUT_RDWR);
    client.done = true;
}

}  // namespace ztsim
