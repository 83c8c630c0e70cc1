// VXI-11 server. Each TCP connection is served by a thread of its own that runs
// libtirpc's request handling for that one transport; each link has a worker
// thread that executes its program messages, so a link waiting in *OPC?, a
// read waiting for an answer or a write waiting for a lock never holds up
// another link.
#include "vxi11_server.h"

#include "scpi.h"
#include "server.h"
#include "session.h"
#include "vxi11_records.h"

#include <rpc/pmap_clnt.h>
#include <rpc/rpcb_clnt.h>
#include <rpc/rpc.h>

#include "vxi11.h"


#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

namespace ztsim {

using Clock = std::chrono::steady_clock;

constexpr unsigned long kMaxRecvSize = 1 << 20;  // largest device_write we announce
// Longest RPC record taken: a device_write of maxRecvSize with its call header.
constexpr int kMaxRecord = static_cast<int>(kMaxRecvSize) + 4096;
// What a queued message costs beyond its bytes, so that many short ones count too.
constexpr std::size_t kMessageOverhead = 64;

namespace {

std::int64_t now() { return Clock::now().time_since_epoch().count(); }

// An answer waiting to be read, as the pieces the session made (the blocks of
// readings shared with the instrument's cache, never joined into a copy),
// holding its bytes of the answer budget until it goes. Shared: a reply that
// points into it keeps it alive until the reply is out.
struct Pending {
    Pending(Answer a, std::size_t n, AnswerBudget* budget) : answer(std::move(a)), held(n), budget(budget) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
        if (budget && held) budget->give(held);
    }
    const Answer answer;
    const std::size_t held;
    AnswerBudget* const budget;
};

// A place in an answer: bytes read, and the piece and offset they end at.
struct Place {
    std::size_t pos = 0;
    std::size_t piece = 0;
    std::size_t at = 0;
};

}  // namespace

struct Vxi11Server::Link {
    Link(Instrument& inst, std::size_t inputLimit, AnswerBudget* budget, Connection* owner)
        : session(inst, kMaxAnswer, budget), budget(budget), owner(owner), framer(inputLimit), limit(inputLimit) {}
    long id = 0;
    Session session;
    AnswerBudget* budget;
    Connection* owner;  // the connection that made it; it goes with it

    std::mutex m;  // guards everything below
    std::condition_variable cv;
    MessageFramer framer;
    std::size_t limit;
    std::deque<std::string> inbox;   // complete program messages not yet run
    std::size_t inboxBytes = 0;      // what they hold, a message's bookkeeping included
    std::deque<std::shared_ptr<const Pending>> outbox;  // answers, each ended by END at its last byte
    Place out;                       // what of outbox.front() is already read
    std::uint64_t generation = 0;    // bumped by device_clear: answers of older messages are dropped
    bool closing = false;
    bool aborted = false;            // device_abort for the operation in progress
    bool running = false;            // the worker is running a message
};

struct Vxi11Server::Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> busy{false};            // a call is being served
    std::atomic<std::int64_t> lastActive{0};  // steady-clock ticks of the last call's end
    bool evicted = false;                     // shut down to make room (accept thread only)
    RecordReader records{kMaxRecord};
    std::vector<long> lids;                   // guarded by the server's linksMutex_
    std::shared_ptr<const Pending> lastRead;  // the answer the last device_read reply points into, until it is out
    unsigned long program = 0;                // the program of its channel (0: either, local connections)
};

namespace {

Vxi11Server* gServer = nullptr;
thread_local Vxi11Server::Connection* tlsConn = nullptr;
// A connection keeps its reply buffer for the next call, but never a large
// one: with at most maxClients connections the server's memory stays
// bounded. (A device_read's data are never encoded into it.)
constexpr std::size_t kKeptReply = 64u << 10;
template <class Buffer>
void releaseLarge(Buffer& b) {
    if (b.capacity() * sizeof(typename Buffer::value_type) > kKeptReply) Buffer().swap(b);
}

Clock::time_point deadlineAfter(unsigned long ms) {
    // io_timeout may be 0xFFFFFFFF (wait for ever): a day is for ever here.
    constexpr unsigned long kDay = 24ul * 3600 * 1000;
    // 0xFFFFFFFF ms would be about 49.7 days; it is cut to 86,400,000 ms. Shorter timeouts pass
    // unchanged.
    return Clock::now() + std::chrono::milliseconds(std::min(ms, kDay));
}

// Device names this instrument answers to: "inst<n>", and gateway-style
// "<interface><n>,<address>[,<secondary>]" names, which all reach the same instrument.
bool knownDevice(const std::string& name) {
    std::string s;
    for (char c : name) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t i = 0;
    auto letters = [&] {
        std::size_t b = i;
        while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
        return i > b;
    };
    auto digits = [&] {
        std::size_t b = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        return i > b;
    };
    // Names starting with inst are settled here. The number may be missing, so both inst and inst0
    // pass, while instr0 fails at the r.
    if (s.rfind("inst", 0) == 0) {
        i = 4;
        digits();
        return i == s.size();
    }
    if (!letters()) return false;
    digits();
    int numbers = 0;
    while (i < s.size() && s[i] == ',') {
        ++i;
        if (!digits()) return false;
        ++numbers;
    }
    // One or two numbers must follow the interface and nothing else: gpib0,22 and gpib0,22,1 pass,
    // but gpib0 and gpib0,1,2,3 do not.
    return i == s.size() && numbers >= 1 && numbers <= 2;
}

// Tries a non-blocking connection to the local portmapper and gives up after 500 ms, so that start
// does not hang on registration when none answers.
bool portmapperRunning() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(PMAPPORT);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool up = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        up = true;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        // Writability only says that the attempt has finished; SO_ERROR tells whether it
        // succeeded.
        up = poll(&p, 1, 500) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    close(fd);
    return up;
}


}  // namespace

Vxi11Server::Vxi11Server(Instrument& inst, Vxi11Options opts) : inst_(inst), opts_(std::move(opts)) {}

Vxi11Server::~Vxi11Server() { stop(); }

// Runs the program messages of one link in order.
void Vxi11Server::runLink(std::shared_ptr<Link> link) {
    std::unique_lock<std::mutex> lk(link->m);
    for (;;) {
        link->cv.wait(lk, [&] { return link->closing || !link->inbox.empty(); });
        if (link->closing) break;
        std::string msg = std::move(link->inbox.front());
        link->inbox.pop_front();
        link->inboxBytes -= msg.size() + kMessageOverhead;
        link->running = true;
        link->cv.notify_all();  // room for a waiting device_write
        const std::uint64_t gen = link->generation;
        lk.unlock();
        Session::Result r;
        {
            std::unique_lock<std::mutex> il(inst_.mutex());
            r = link->session.process(msg, il);
        }
        auto answer = std::make_shared<const Pending>(std::move(r.response), r.held, link->budget);
        lk.lock();
        // The answer's delay, cut short by a clear or the link's end.
        if (!answer->answer.empty() && opts_.latencyMs > 0)
            link->cv.wait_for(lk, std::chrono::milliseconds(opts_.latencyMs),
                              [&] { return link->closing || link->generation != gen; });
        // Once cleared, the answer is gone.
        if (!answer->answer.empty() && !link->closing && link->generation == gen)
            link->outbox.push_back(std::move(answer));
        link->running = false;
        link->cv.notify_all();
    }
    lk.unlock();
    std::lock_guard<std::mutex> wl(linksMutex_);
    if (--workers_ == 0) workersDone_.notify_all();
}

bool Vxi11Server::start(std::string& error) {
    if (gServer) {
        error = "only one VXI-11 server per process";
        return false;
    }
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::string address, abortAddress;
    listenFd_ = listenOn(opts_.host, opts_.port, " (VXI-11)", port_, address, error);
    if (listenFd_ < 0) return false;
    abortFd_ = listenOn(opts_.host, 0, " (VXI-11)", abortPort_, abortAddress, error);
    if (abortFd_ < 0) return false;

    gServer = this;

    if (opts_.registerPortmapper && portmapperRunning()) {
        // The address listened on, not the wildcard that a portmapper SET
        // would record: a client elsewhere is never sent to this loopback port.
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&ss), &len);
        registeredNetid_ = ss.ss_family == AF_INET6 ? "tcp6" : "tcp";
        if (netconfig* nc = getnetconfigent(registeredNetid_.c_str())) {
            pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);  // a stale registration of an earlier server
            netbuf nb{len, len, &ss};
            registered_ = rpcb_set(DEVICE_CORE, DEVICE_CORE_VERSION, nc, &nb);
            freenetconfigent(nc);
        }
    }
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void Vxi11Server::stop() {
    if (gServer != this) return;
    if (stopping_.exchange(true)) return;
    if (wake_[1] >= 0) {
        const char c = 'x';
        [[maybe_unused]] auto r = write(wake_[1], &c, 1);
    }
    {
        std::lock_guard<std::mutex> lk(inst_.mutex());
        inst_.shutdown();
    }
    lockFreed_.notify_all();
    {
        std::lock_guard<std::mutex> lk(linksMutex_);
        for (auto& [lid, link] : links_) {
            std::lock_guard<std::mutex> ll(link->m);
            link->closing = true;
            link->cv.notify_all();
        }
    }
    if (acceptThread_.joinable()) acceptThread_.join();
    reap(true);
    {
        // Workers end once the message they run returns (the instrument's waits are over).
        std::unique_lock<std::mutex> lk(linksMutex_);
        workersDone_.wait_for(lk, std::chrono::seconds(15), [&] { return workers_ == 0; });
    }
    if (registered_) {
        // Leave a registration alone that a later server has taken over.
        sockaddr_in pm{};
        pm.sin_family = AF_INET;
        pm.sin_port = htons(PMAPPORT);
        pm.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (pmap_getport(&pm, DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP) == port_)
            if (netconfig* nc = getnetconfigent(registeredNetid_.c_str())) {
                rpcb_unset(DEVICE_CORE, DEVICE_CORE_VERSION, nc);
                freenetconfigent(nc);
            }
        registered_ = false;
    }
    for (int* fd : {&listenFd_, &abortFd_, &wake_[0], &wake_[1]})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    gServer = nullptr;
}

void Vxi11Server::reap(bool all) {
    for (auto it = conns_.begin(); it != conns_.end();) {
        Connection& c = **it;
        if (all || c.done) {
            if (all && !c.done) shutdown(c.fd, SHUT_RDWR);
            if (c.thread.joinable()) c.thread.join();
            close(c.fd);
            it = conns_.erase(it);
        } else {
            ++it;
        }
    }
}

void Vxi11Server::acceptLoop() {
    while (!stopping_) {
        pollfd fds[3] = {{listenFd_, POLLIN, 0}, {abortFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 3, 500) < 0 && errno != EINTR) break;
        reap(false);
        if (stopping_ || fds[2].revents) break;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            const int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            if (!makeRoom()) {
                close(fd);
                continue;
            }
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto conn = std::make_unique<Connection>();
            conn->fd = fd;
            conn->program = i == 0 ? DEVICE_CORE : DEVICE_ASYNC;  // each channel serves its own program
            conn->lastActive = now();
            Connection* c = conn.get();
            try {
                c->thread = std::thread([this, c] { serve(*c); });
            } catch (const std::system_error&) {  // no thread to be had: the client is turned away
                close(fd);
                continue;
            }
            conns_.push_back(std::move(conn));
        }
    }
}

// As on the raw socket; a connection closed for room takes its links and lock with it.
bool Vxi11Server::makeRoom() { return makeRoomAmong(conns_, opts_.maxClients); }

bool Vxi11Server::peerGone(const Connection& conn) {
    if (conn.fd < 0) return true;  // a local connection never waits
    pollfd p{conn.fd, POLLRDHUP, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

Vxi11Server::Connection* Vxi11Server::openLocal() {
    auto* c = new Connection;
    c->lastActive = now();
    return c;
}

bool Vxi11Server::feedLocal(Connection& conn, const char* data, std::size_t n, std::string& replies) {
    Connection* const previous = tlsConn;
    tlsConn = &conn;
    conn.busy = true;
    ReplyRecord reply;
    const bool ok = conn.records.feed(data, n, [&](const std::string& record) {
        dispatchRecord(record, reply, conn.program);
        reply.appendTo(replies);
        reply.clear();
        conn.lastRead.reset();
    });
    conn.lastActive = now();
    conn.busy = false;
    tlsConn = previous;
    return ok;
}

void Vxi11Server::closeLocal(Connection* conn) {
    std::vector<long> lids;
    {
        std::lock_guard<std::mutex> lk(linksMutex_);
        lids = conn->lids;
    }
    for (long lid : lids) destroyLink(lid);
    delete conn;
}

void Vxi11Server::serve(Connection& conn) {
    tlsConn = &conn;
    RecordReader& records = conn.records;
    std::vector<char> buf(64 * 1024);
    ReplyRecord reply;
    bool closing = false;
    auto onRecord = [&](const std::string& record) {
        if (closing) return;
        dispatchRecord(record, reply, conn.program);
        conn.lastActive = now();  // before the reply leaves, as on the raw socket
        if (!reply.empty() && !sendReply(conn.fd, reply)) closing = true;
        reply.clear();  // its views go before the answer they point into
        releaseLarge(reply.encoded);
        releaseLarge(reply.data);
        conn.lastRead.reset();
    };
    while (!closing && !stopping_) {
        pollfd fds[2] = {{conn.fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents) break;
        const ssize_t n = recv(conn.fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        conn.lastActive = now();
        conn.busy = true;
        // A record larger than the largest device_write ends the connection unread.
        if (!records.feed(buf.data(), static_cast<std::size_t>(n), onRecord)) closing = true;
        conn.busy = false;
    }
    shutdown(conn.fd, SHUT_RDWR);
    // A connection that goes away takes its links, and their lock, with it.
    std::vector<long> lids;
    {
        std::lock_guard<std::mutex> lk(linksMutex_);
        lids = conn.lids;
    }
    for (long lid : lids) destroyLink(lid);
    tlsConn = nullptr;
    conn.done = true;
}

// One sendmsg of the encoded part, the answer's bytes where they lie and the
// padding. The raw socket's rule: a reader that takes nothing for the send
// time-out is dropped.
bool Vxi11Server::sendReply(int fd, const ReplyRecord& reply) {
    static const char kZeros[4] = {};
    std::vector<iovec> iov;
    iov.reserve(reply.data.size() + 2);
    iov.push_back({const_cast<char*>(reply.encoded.data()), reply.encoded.size()});
    for (std::string_view d : reply.data) iov.push_back({const_cast<char*>(d.data()), d.size()});
    if (reply.padding) iov.push_back({const_cast<char*>(kZeros), reply.padding});
    return sendBuffers(fd, std::move(iov), wake_[0], opts_.sendTimeoutMs);
}

std::shared_ptr<Vxi11Server::Link> Vxi11Server::createLink(Connection& conn, long& lid, int& error) {
    error = VXI11_ERR_OUT_OF_RESOURCES;
    auto link = std::make_shared<Link>(inst_, opts_.inputLimit, opts_.budget, &conn);
    std::lock_guard<std::mutex> lk(linksMutex_);
    if (links_.size() >= opts_.maxLinks || conn.lids.size() >= opts_.maxLinksPerConnection) return nullptr;
    try {
        std::thread([this, link] { runLink(link); }).detach();
    } catch (const std::system_error&) {  // no thread to be had: no link
        return nullptr;
    }
    lid = link->id = nextLid_++;
    links_[lid] = link;
    conn.lids.push_back(lid);
    ++workers_;
    error = VXI11_ERR_NONE;
    return link;
}

std::shared_ptr<Vxi11Server::Link> Vxi11Server::findLink(long lid, const Connection* conn) {
    std::lock_guard<std::mutex> lk(linksMutex_);
    auto it = links_.find(lid);
    if (it == links_.end() || (conn && it->second->owner != conn)) return nullptr;
    return it->second;
}

void Vxi11Server::destroyLink(long lid) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> lk(linksMutex_);
        auto it = links_.find(lid);
        if (it == links_.end()) return;
        link = it->second;
        links_.erase(it);
        std::erase(link->owner->lids, lid);
        if (lockOwner_ == lid) {
            lockOwner_ = 0;
            lockFreed_.notify_all();
        }
    }
    std::lock_guard<std::mutex> ll(link->m);
    link->closing = true;
    link->inbox.clear();
    link->outbox.clear();  // the unread answers give their budget back
    link->cv.notify_all();
}

// The lock is free for lid, or held by a link whose connection has been idle
// longer than the lock-idle time (a client gone silent): that lock is freed.
bool Vxi11Server::lockFreeFor(long lid) {
    if (lockOwner_ == 0 || lockOwner_ == lid || stopping_) return true;
    auto it = links_.find(lockOwner_);
    if (it == links_.end()) {
        lockOwner_ = 0;
        return true;
    }
    const Connection& holder = *it->second->owner;
    const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
        Clock::duration(now() - holder.lastActive.load()));
    if (!holder.busy && idle.count() >= opts_.lockIdleMs) {
        lockOwner_ = 0;
        return true;
    }
    return false;
}

namespace {

// Waits on cv until ready() or the deadline, in short slices: the predicate
// also follows the clock (a lock going stale), and the wait ends when the
// calling connection closes.
template <class Ready>
bool waitSliced(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, Clock::time_point deadline,
                Ready ready) {
    constexpr auto kSlice = std::chrono::milliseconds(50);
    for (;;) {
        if (ready()) return true;
        const auto t = Clock::now();
        if (t >= deadline || (tlsConn && Vxi11Server::peerGone(*tlsConn))) return false;
        cv.wait_until(lk, std::min(deadline, t + kSlice));
    }
}

}  // namespace

int Vxi11Server::acquireLock(long lid, bool wait, unsigned long timeoutMs) {
    std::unique_lock<std::mutex> lk(linksMutex_);
    if (!lockFreeFor(lid)) {
        if (!wait || !waitSliced(lockFreed_, lk, deadlineAfter(timeoutMs), [&] { return lockFreeFor(lid); }))
            return VXI11_ERR_LOCKED;
    }
    if (stopping_ || !links_.count(lid)) return VXI11_ERR_LOCKED;
    lockOwner_ = lid;
    return VXI11_ERR_NONE;
}

int Vxi11Server::releaseLock(long lid) {
    std::lock_guard<std::mutex> lk(linksMutex_);
    // Only the owner can release; a free lock gives the same error as one held by another link.
    if (lockOwner_ != lid) return VXI11_ERR_NO_LOCK;
    lockOwner_ = 0;
    lockFreed_.notify_all();
    return VXI11_ERR_NONE;
}

int Vxi11Server::checkLock(long lid, long flags, unsigned long lockTimeoutMs) {
    std::unique_lock<std::mutex> lk(linksMutex_);
    if (lockFreeFor(lid)) return VXI11_ERR_NONE;
    if (!(flags & VXI11_FLAG_WAITLOCK)) return VXI11_ERR_LOCKED;
    return waitSliced(lockFreed_, lk, deadlineAfter(lockTimeoutMs), [&] { return lockFreeFor(lid); })
               ? VXI11_ERR_NONE
               : VXI11_ERR_LOCKED;
}

}  // namespace ztsim

// ---------------------------------------------------------------- the RPC procedures

using ztsim::gServer;
using ztsim::tlsConn;
using Link = ztsim::Vxi11Server::Link;

namespace {

// The link of a call on the core channel, or null with error 4 (invalid link
// identifier) set: a connection reaches only the links it made.
std::shared_ptr<Link> linkFor(long lid, Device_ErrorCode& error) {
    std::shared_ptr<Link> link = gServer && tlsConn ? gServer->findLink(lid, tlsConn) : nullptr;
    error = link ? VXI11_ERR_NONE : VXI11_ERR_INVALID_LINK;
    return link;
}

// The link, checked against the device lock; null with the error set.
std::shared_ptr<Link> lockedLinkFor(long lid, long flags, unsigned long lockTimeout, Device_ErrorCode& error) {
    std::shared_ptr<Link> link = linkFor(lid, error);
    // Runs without the link's m held, so a call waiting here for the lock does not stop the link's
    // worker from queuing answers.
    if (link) error = gServer->checkLock(lid, flags, lockTimeout);
    return error == VXI11_ERR_NONE ? link : nullptr;
}

void queueMessages(Link& link, const char* data, std::size_t n, bool end) {
    auto onMessage = [&](std::string&& msg) {
        link.inboxBytes += msg.size() + ztsim::kMessageOverhead;
        link.inbox.push_back(std::move(msg));
    };
    auto onOverrun = [&] {
        std::lock_guard<std::mutex> il(gServer->instrument().mutex());
        gServer->instrument().pushError(-363);
    };
    link.framer.feed(data, n, onMessage, onOverrun);
    if (end) link.framer.end(onMessage);
    link.cv.notify_all();
}

}  // namespace

extern "C" {

bool_t create_link_1_svc(Create_LinkParms* p, Create_LinkResp* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    if (!gServer || !tlsConn) {
        r->error = VXI11_ERR_OUT_OF_RESOURCES;
        return TRUE;
    }
    if (!ztsim::knownDevice(p->device ? p->device : "")) {
        r->error = VXI11_ERR_NOT_ACCESSIBLE;
        return TRUE;
    }
    long lid = 0;
    int error = VXI11_ERR_NONE;
    if (!gServer->createLink(*tlsConn, lid, error)) {
        r->error = error;
        return TRUE;
    }
    if (p->lockDevice) {
        if (int e = gServer->acquireLock(lid, true, p->lock_timeout); e != VXI11_ERR_NONE) {
            gServer->destroyLink(lid);
            r->error = e;
            return TRUE;
        }
    }
    r->lid = lid;
    r->abortPort = static_cast<unsigned short>(gServer->abortPort());
    r->maxRecvSize = ztsim::kMaxRecvSize;
    return TRUE;
}

bool_t device_write_1_svc(Device_WriteParms* p, Device_WriteResp* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    auto link = lockedLinkFor(p->lid, p->flags, p->lock_timeout, r->error);
    if (!link) return TRUE;
    if (p->data.data_len > ztsim::kMaxRecvSize) {  // more than create_link allows
        r->error = VXI11_ERR_PARAMETER;
        return TRUE;
    }
    std::unique_lock<std::mutex> lk(link->m);
    link->aborted = false;
    // A link whose messages pile up takes no more until its worker catches up.
    const bool room = ztsim::waitSliced(link->cv, lk, ztsim::deadlineAfter(p->io_timeout), [&] {
        return link->inboxBytes < gServer->options().inboxLimit || link->closing || link->aborted;
    });
    if (link->aborted) {
        link->aborted = false;
        r->error = VXI11_ERR_ABORT;
        return TRUE;
    }
    if (!room || link->closing) {
        r->error = VXI11_ERR_IO_TIMEOUT;
        return TRUE;
    }
    queueMessages(*link, p->data.data_val, p->data.data_len, (p->flags & VXI11_FLAG_END) != 0);
    r->size = p->data.data_len;
    return TRUE;
}

bool_t device_read_1_svc(Device_ReadParms* p, Device_ReadResp* r, struct svc_req* req) {
    std::memset(r, 0, sizeof *r);
    auto link = lockedLinkFor(p->lid, p->flags, p->lock_timeout, r->error);
    if (!link) return TRUE;
    std::unique_lock<std::mutex> lk(link->m);
    link->aborted = false;
    // A local connection never waits for an answer, but first lets the link
    // run what was written before the read (up to a second), so that its
    // reads find their answers as a client's would.
    if (tlsConn->fd < 0)
        link->cv.wait_for(lk, std::chrono::seconds(1), [&] {
            return (link->inbox.empty() && !link->running) || link->closing || link->aborted;
        });
    const bool ready = ztsim::waitSliced(link->cv, lk, ztsim::deadlineAfter(p->io_timeout), [&] {
        return !link->outbox.empty() || link->closing || link->aborted;
    });
    if (link->aborted) {
        link->aborted = false;
        r->error = VXI11_ERR_ABORT;
        return TRUE;
    }
    if (!ready || link->outbox.empty()) {
        r->error = VXI11_ERR_IO_TIMEOUT;
        return TRUE;
    }
    // The answer's bytes from where the last read ended, piece by piece.
    const std::shared_ptr<const ztsim::Pending> front = link->outbox.front();
    const std::vector<ztsim::Answer::Piece>& pieces = front->answer.pieces();
    ztsim::Place& at = link->out;
    std::size_t n = std::min<std::size_t>(front->answer.size() - at.pos, p->requestSize);
    if (p->flags & VXI11_FLAG_TERMCHRSET) {
        std::size_t seen = 0;
        for (std::size_t i = at.piece, from = at.at; seen < n && i < pieces.size(); ++i, from = 0) {
            const std::string_view b = pieces[i].bytes().substr(from, n - seen);
            if (const void* hit = std::memchr(b.data(), static_cast<unsigned char>(p->termChar), b.size())) {
                n = seen + static_cast<std::size_t>(static_cast<const char*>(hit) - b.data()) + 1;
                r->reason |= VXI11_REASON_CHR;
                break;
            }
            seen += b.size();
        }
    }
    if (at.pos + n == front->answer.size()) r->reason |= VXI11_REASON_END;
    if (n == p->requestSize) r->reason |= VXI11_REASON_REQCNT;
    std::vector<std::string_view> data;
    for (std::size_t left = n; left > 0;) {
        const std::string_view piece = pieces[at.piece].bytes();
        const std::string_view b = piece.substr(at.at, left);
        data.push_back(b);
        left -= b.size();
        at.pos += b.size();
        at.at += b.size();
        if (at.at == piece.size()) {
            ++at.piece;
            at.at = 0;
        }
    }
    // The reply points into the answer, which the connection keeps until the
    // reply is out; a finished answer leaves the link.
    r->data.data_len = static_cast<u_int>(n);
    r->data.data_val = nullptr;
    if (n > 0) {
        tlsConn->lastRead = front;
        ztsim::replyDataInPlace(req, std::move(data));
    }
    if (at.pos == front->answer.size()) {
        link->outbox.pop_front();
        at = {};
    }
    return TRUE;
}

bool_t device_readstb_1_svc(Device_GenericParms* p, Device_ReadStbResp* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    auto link = lockedLinkFor(p->lid, p->flags, p->lock_timeout, r->error);
    if (!link) return TRUE;
    bool messageAvailable;
    {
        // Held only to look at the outbox and released before the instrument's mutex is taken. The
        // flag covers this link's answers alone, although the status byte is the instrument's.
        std::lock_guard<std::mutex> lk(link->m);
        messageAvailable = !link->outbox.empty();
    }
    std::lock_guard<std::mutex> il(gServer->instrument().mutex());
    r->stb = static_cast<u_char>(gServer->instrument().serialPoll(messageAvailable));
    return TRUE;
}

bool_t device_trigger_1_svc(Device_GenericParms* p, Device_Error* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    auto link = lockedLinkFor(p->lid, p->flags, p->lock_timeout, r->error);
    if (!link) return TRUE;
    std::lock_guard<std::mutex> lk(link->m);
    link->inbox.push_back("*TRG");  // the group execute trigger, in order with the messages
    link->inboxBytes += 4 + ztsim::kMessageOverhead;
    link->cv.notify_all();
    return TRUE;
}

bool_t device_clear_1_svc(Device_GenericParms* p, Device_Error* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    auto link = lockedLinkFor(p->lid, p->flags, p->lock_timeout, r->error);
    if (!link) return TRUE;
    std::lock_guard<std::mutex> lk(link->m);
    link->inbox.clear();
    link->inboxBytes = 0;
    link->outbox.clear();
    link->out = {};
    link->framer = ztsim::MessageFramer(link->limit);
    ++link->generation;  // an answer still being made is dropped when it is done
    link->cv.notify_all();
    return TRUE;
}

bool_t device_remote_1_svc(Device_GenericParms* p, Device_Error* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    lockedLinkFor(p->lid, p->flags, p->lock_timeout, r->error);  // no local front panel to lock out
    return TRUE;
}

bool_t device_local_1_svc(Device_GenericParms* p, Device_Error* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    lockedLinkFor(p->lid, p->flags, p->lock_timeout, r->error);
    return TRUE;
}

bool_t device_lock_1_svc(Device_LockParms* p, Device_Error* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    // Skips the lock check, since acquireLock below does its own waiting according to the flags.
    if (!linkFor(p->lid, r->error)) return TRUE;
    r->error = gServer->acquireLock(p->lid, (p->flags & VXI11_FLAG_WAITLOCK) != 0, p->lock_timeout);
    return TRUE;
}

bool_t device_unlock_1_svc(Device_Link* lid, Device_Error* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    if (!linkFor(*lid, r->error)) return TRUE;
    r->error = gServer->releaseLock(*lid);
    return TRUE;
}

bool_t device_enable_srq_1_svc(Device_EnableSrqParms* p, Device_Error* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    if (linkFor(p->lid, r->error)) r->error = VXI11_ERR_NOT_SUPPORTED;  // no interrupt channel
    return TRUE;
}

bool_t device_docmd_1_svc(Device_DocmdParms* p, Device_DocmdResp* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    if (linkFor(p->lid, r->error)) r->error = VXI11_ERR_NOT_SUPPORTED;
    return TRUE;
}

bool_t destroy_link_1_svc(Device_Link* lid, Device_Error* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    if (!linkFor(*lid, r->error)) return TRUE;
    gServer->destroyLink(*lid);
    return TRUE;
}

bool_t create_intr_chan_1_svc(Device_RemoteFunc*, Device_Error* r, struct svc_req*) {
    r->error = VXI11_ERR_NOT_SUPPORTED;
    return TRUE;
}

bool_t destroy_intr_chan_1_svc(void*, Device_Error* r, struct svc_req*) {
    r->error = VXI11_ERR_NO_CHANNEL;
    return TRUE;
}

bool_t device_abort_1_svc(Device_Link* lid, Device_Error* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    // The abort channel is a connection of its own: it names links of any.
    auto link = gServer ? gServer->findLink(*lid, nullptr) : nullptr;
    r->error = link ? VXI11_ERR_NONE : VXI11_ERR_INVALID_LINK;
    if (!link) return TRUE;
    std::lock_guard<std::mutex> lk(link->m);
    link->aborted = true;  // ends a device_read waiting on that link
    link->cv.notify_all();
    return TRUE;
}

// The interrupt channel runs from a device to its client; this server never calls it.
bool_t device_intr_srq_1_svc(Device_SrqParms*, void*, struct svc_req*) { return FALSE; }
int device_intr_1_freeresult(SVCXPRT*, xdrproc_t, caddr_t) { return 1; }

// Results point into buffers that the server keeps; nothing to free.
int device_core_1_freeresult(SVCXPRT*, xdrproc_t, caddr_t) { return 1; }
int device_async_1_freeresult(SVCXPRT*, xdrproc_t, caddr_t) { return 1; }

}  // extern "C"
