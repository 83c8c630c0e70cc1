// VXI-11 server. Each TCP connection is served by a thread of its own that runs
// libtirpc's request handling for that one transport; each link has a worker
// thread that executes its program messages, so a link waiting in *OPC?, a
// read waiting for an answer or a write waiting for a lock never holds up
// another link.
#include "vxi11_server.h"

#include "scpi.h"
#include "server.h"
#include "session.h"

#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>

#include "vxi11.h"

// The dispatchers rpcgen writes into vxi11_svc.c.
extern "C" void device_core_1(struct svc_req*, SVCXPRT*);
extern "C" void device_async_1(struct svc_req*, SVCXPRT*);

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
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace ztsim {

using Clock = std::chrono::steady_clock;

constexpr unsigned long kMaxRecvSize = 1 << 20;  // largest device_write we announce

struct Vxi11Server::Link {
    Link(Instrument& inst, std::size_t inputLimit) : session(inst), framer(inputLimit), limit(inputLimit) {}
    long id = 0;
    Session session;

    std::mutex m;  // guards everything below
    std::condition_variable cv;
    MessageFramer framer;
    std::size_t limit;
    std::deque<std::string> inbox;   // complete program messages not yet run
    std::deque<std::string> outbox;  // answers, each ended by END at its last byte
    std::size_t outPos = 0;          // bytes of outbox.front() already read
    std::uint64_t generation = 0;    // bumped by device_clear: answers of older messages are dropped
    bool closing = false;
    bool aborted = false;            // device_abort for the operation in progress
};

struct Vxi11Server::Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
    std::vector<long> lids;
    std::vector<char> readBuf;  // data of the last device_read reply
};

namespace {

Vxi11Server* gServer = nullptr;
thread_local Vxi11Server::Connection* tlsConn = nullptr;
thread_local bool tlsDestroyed = false;

using XpOps = std::remove_const_t<std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>>;
XpOps gHookedOps;
void (*gOriginalDestroy)(SVCXPRT*) = nullptr;

// libtirpc destroys a transport whose peer went away inside svc_getreq_common;
// the serving thread learns of it here and stops using the descriptor.
void destroyHook(SVCXPRT* xprt) {
    tlsDestroyed = true;
    gOriginalDestroy(xprt);
}

void hookDestroy(SVCXPRT* xprt) {
    static std::once_flag once;
    std::call_once(once, [xprt] {
        gHookedOps = *xprt->xp_ops;
        gOriginalDestroy = gHookedOps.xp_destroy;
        gHookedOps.xp_destroy = destroyHook;
    });
    xprt->xp_ops = &gHookedOps;
}

Clock::time_point deadlineAfter(unsigned long ms) {
    // io_timeout may be 0xFFFFFFFF (wait for ever): a day is for ever here.
    constexpr unsigned long kDay = 24ul * 3600 * 1000;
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
    return i == s.size() && numbers >= 1 && numbers <= 2;
}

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
        const std::uint64_t gen = link->generation;
        lk.unlock();
        Session::Result r;
        {
            std::unique_lock<std::mutex> il(inst_.mutex());
            r = link->session.process(msg, il);
        }
        lk.lock();
        if (r.response.empty()) continue;
        if (opts_.latencyMs > 0)  // the answer's delay, cut short by a clear or the link's end
            link->cv.wait_for(lk, std::chrono::milliseconds(opts_.latencyMs),
                              [&] { return link->closing || link->generation != gen; });
        if (link->closing || link->generation != gen) continue;  // cleared: the answer is gone
        link->outbox.push_back(r.response.str());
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

    // The dispatchers are registered once per process; svc_register wants a
    // transport, which is otherwise unused (connections are accepted here).
    static SVCXPRT* registration = nullptr;
    if (!registration) {
        int pair[2];
        registration = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0 ? svc_fd_create(pair[0], 0, 0)
                                                                                   : nullptr;
        if (!registration || !svc_register(registration, DEVICE_CORE, DEVICE_CORE_VERSION, device_core_1, 0) ||
            !svc_register(registration, DEVICE_ASYNC, DEVICE_ASYNC_VERSION, device_async_1, 0)) {
            error = "cannot register the VXI-11 programs with the RPC library";
            return false;
        }
    }
    gServer = this;

    if (opts_.registerPortmapper && portmapperRunning()) {
        pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
        registered_ = pmap_set(DEVICE_CORE, DEVICE_CORE_VERSION, IPPROTO_TCP, static_cast<unsigned short>(port_));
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
            pmap_unset(DEVICE_CORE, DEVICE_CORE_VERSION);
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
            if (conns_.size() >= opts_.maxClients) {
                close(fd);
                continue;
            }
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto conn = std::make_unique<Connection>();
            conn->fd = fd;
            Connection* c = conn.get();
            conns_.push_back(std::move(conn));
            c->thread = std::thread([this, c] { serve(*c); });
        }
    }
}

void Vxi11Server::serve(Connection& conn) {
    tlsConn = &conn;
    tlsDestroyed = false;
    // Large send buffers: a full-memory reply goes out in few system calls.
    SVCXPRT* xprt = svc_fd_create(conn.fd, 1u << 20, 1u << 16);
    if (xprt) {
        hookDestroy(xprt);
        while (!stopping_ && !tlsDestroyed) {
            pollfd fds[2] = {{conn.fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[1].revents) break;
            svc_getreq_common(conn.fd);  // one call (or more, buffered); may destroy the transport
        }
        if (!tlsDestroyed) SVC_DESTROY(xprt);  // closes the descriptor
    } else {
        close(conn.fd);
    }
    // A connection that goes away takes its links, and their lock, with it.
    for (long lid : conn.lids) destroyLink(lid);
    tlsConn = nullptr;
    conn.done = true;
}

std::shared_ptr<Vxi11Server::Link> Vxi11Server::createLink(Connection& conn, long& lid) {
    auto link = std::make_shared<Link>(inst_, opts_.inputLimit);
    {
        std::lock_guard<std::mutex> lk(linksMutex_);
        lid = link->id = nextLid_++;
        links_[lid] = link;
        ++workers_;
    }
    conn.lids.push_back(lid);
    std::thread([this, link] { runLink(link); }).detach();
    return link;
}

std::shared_ptr<Vxi11Server::Link> Vxi11Server::findLink(long lid) {
    std::lock_guard<std::mutex> lk(linksMutex_);
    auto it = links_.find(lid);
    return it == links_.end() ? nullptr : it->second;
}

void Vxi11Server::destroyLink(long lid) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> lk(linksMutex_);
        auto it = links_.find(lid);
        if (it == links_.end()) return;
        link = it->second;
        links_.erase(it);
        if (lockOwner_ == lid) {
            lockOwner_ = 0;
            lockFreed_.notify_all();
        }
    }
    std::lock_guard<std::mutex> ll(link->m);
    link->closing = true;
    link->cv.notify_all();
}

int Vxi11Server::acquireLock(long lid, bool wait, unsigned long timeoutMs) {
    std::unique_lock<std::mutex> lk(linksMutex_);
    auto freeForUs = [&] { return lockOwner_ == 0 || lockOwner_ == lid || stopping_; };
    if (!freeForUs()) {
        if (!wait || !lockFreed_.wait_until(lk, deadlineAfter(timeoutMs), freeForUs)) return VXI11_ERR_LOCKED;
    }
    if (stopping_) return VXI11_ERR_LOCKED;
    lockOwner_ = lid;
    return VXI11_ERR_NONE;
}

int Vxi11Server::releaseLock(long lid) {
    std::lock_guard<std::mutex> lk(linksMutex_);
    if (lockOwner_ != lid) return VXI11_ERR_NO_LOCK;
    lockOwner_ = 0;
    lockFreed_.notify_all();
    return VXI11_ERR_NONE;
}

int Vxi11Server::checkLock(long lid, long flags, unsigned long lockTimeoutMs) {
    std::unique_lock<std::mutex> lk(linksMutex_);
    auto ours = [&] { return lockOwner_ == 0 || lockOwner_ == lid || stopping_; };
    if (ours()) return VXI11_ERR_NONE;
    if (!(flags & VXI11_FLAG_WAITLOCK)) return VXI11_ERR_LOCKED;
    return lockFreed_.wait_until(lk, deadlineAfter(lockTimeoutMs), ours) ? VXI11_ERR_NONE : VXI11_ERR_LOCKED;
}

}  // namespace ztsim

// ---------------------------------------------------------------- the RPC procedures

using ztsim::gServer;
using ztsim::tlsConn;
using Link = ztsim::Vxi11Server::Link;

namespace {

// The link of a call, or null with error 4 (invalid link identifier) set.
std::shared_ptr<Link> linkFor(long lid, Device_ErrorCode& error) {
    std::shared_ptr<Link> link = gServer ? gServer->findLink(lid) : nullptr;
    error = link ? VXI11_ERR_NONE : VXI11_ERR_INVALID_LINK;
    return link;
}

// The link, checked against the device lock; null with the error set.
std::shared_ptr<Link> lockedLinkFor(long lid, long flags, unsigned long lockTimeout, Device_ErrorCode& error) {
    std::shared_ptr<Link> link = linkFor(lid, error);
    if (link) error = gServer->checkLock(lid, flags, lockTimeout);
    return error == VXI11_ERR_NONE ? link : nullptr;
}

void queueMessages(Link& link, const char* data, std::size_t n, bool end) {
    auto onMessage = [&](std::string&& msg) { link.inbox.push_back(std::move(msg)); };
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
    gServer->createLink(*tlsConn, lid);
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
    std::lock_guard<std::mutex> lk(link->m);
    link->aborted = false;
    queueMessages(*link, p->data.data_val, p->data.data_len, (p->flags & VXI11_FLAG_END) != 0);
    r->size = p->data.data_len;
    return TRUE;
}

bool_t device_read_1_svc(Device_ReadParms* p, Device_ReadResp* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    auto link = lockedLinkFor(p->lid, p->flags, p->lock_timeout, r->error);
    if (!link) return TRUE;
    std::unique_lock<std::mutex> lk(link->m);
    link->aborted = false;
    const bool ready = link->cv.wait_until(lk, ztsim::deadlineAfter(p->io_timeout), [&] {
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
    const std::string& answer = link->outbox.front();
    std::size_t n = std::min<std::size_t>(answer.size() - link->outPos, p->requestSize);
    if (p->flags & VXI11_FLAG_TERMCHRSET) {
        const void* hit = std::memchr(answer.data() + link->outPos, static_cast<unsigned char>(p->termChar), n);
        if (hit) {
            n = static_cast<std::size_t>(static_cast<const char*>(hit) - (answer.data() + link->outPos)) + 1;
            r->reason |= VXI11_REASON_CHR;
        }
    }
    if (link->outPos + n == answer.size()) r->reason |= VXI11_REASON_END;
    if (n == p->requestSize) r->reason |= VXI11_REASON_REQCNT;
    tlsConn->readBuf.assign(answer.data() + link->outPos, answer.data() + link->outPos + n);
    r->data.data_val = tlsConn->readBuf.data();
    r->data.data_len = static_cast<u_int>(n);
    link->outPos += n;
    if (link->outPos == answer.size()) {
        link->outbox.pop_front();
        link->outPos = 0;
    }
    return TRUE;
}

bool_t device_readstb_1_svc(Device_GenericParms* p, Device_ReadStbResp* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    auto link = lockedLinkFor(p->lid, p->flags, p->lock_timeout, r->error);
    if (!link) return TRUE;
    bool messageAvailable;
    {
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
    link->cv.notify_all();
    return TRUE;
}

bool_t device_clear_1_svc(Device_GenericParms* p, Device_Error* r, struct svc_req*) {
    std::memset(r, 0, sizeof *r);
    auto link = lockedLinkFor(p->lid, p->flags, p->lock_timeout, r->error);
    if (!link) return TRUE;
    std::lock_guard<std::mutex> lk(link->m);
    link->inbox.clear();
    link->outbox.clear();
    link->outPos = 0;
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
    if (tlsConn) std::erase(tlsConn->lids, *lid);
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
    auto link = linkFor(*lid, r->error);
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
