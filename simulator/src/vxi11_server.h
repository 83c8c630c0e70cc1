// VXI-11 server: the core channel (links, device_write/read with END, device
// clear, the status byte, locks) and the abort channel, beside the raw socket,
// on the same instrument. ONC RPC from libtirpc; the stubs come from rpcgen.
#pragma once

#include "instrument.h"
#include "session.h"
#include "vxi11_records.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ztsim {

struct Vxi11Options {
    std::string host = "127.0.0.1";
    int port = 0;            // core channel port; 0 picks a free one
    int latencyMs = 0;       // delay before each answer becomes readable
    bool registerPortmapper = true;  // tell rpcbind, when one runs
    std::size_t maxClients = 64;       // connections, core and abort channel together; the longest-idle gives way
    std::size_t maxLinks = 256;        // links of all connections together
    std::size_t maxLinksPerConnection = 16;
    std::size_t inputLimit = 1 << 20;  // longest program message accepted
    std::size_t inboxLimit = 4u << 20; // bytes of program messages a link holds before device_write waits
    AnswerBudget* budget = nullptr;    // answers not yet read, shared with the raw socket (none: unbounded)
    int lockIdleMs = 30000;            // a lock whose holder's connection stays idle this long gives way to a waiter
    int sendTimeoutMs = 10000;         // a reader that takes nothing of a reply for this long is dropped
};

class Vxi11Server {
public:
    Vxi11Server(Instrument& inst, Vxi11Options opts);
    ~Vxi11Server();
    Vxi11Server(const Vxi11Server&) = delete;
    Vxi11Server& operator=(const Vxi11Server&) = delete;

    bool start(std::string& error);
    void stop();
    int port() const { return port_; }
    int abortPort() const { return abortPort_; }
    bool registered() const { return registered_; }

    struct Link;
    struct Connection;

    // The RPC procedures, called by the rpcgen dispatcher through the
    // connection its thread serves.
    Instrument& instrument() { return inst_; }
    const Vxi11Options& options() const { return opts_; }
    // A new link of the connection, or null (with the VXI-11 error) when no
    // more can be made.
    std::shared_ptr<Link> createLink(Connection& conn, long& lid, int& error);
    // The link with that id; with conn, only when it belongs to that connection.
    std::shared_ptr<Link> findLink(long lid, const Connection* conn);
    void destroyLink(long lid);
    // The device lock shared by all links: 0 when free. Waits end early when
    // the caller's connection closes.
    int acquireLock(long lid, bool wait, unsigned long timeoutMs);  // VXI-11 error code
    int releaseLock(long lid);
    // Error 11 unless the lock is free or held by lid (waits with waitlock).
    int checkLock(long lid, long flags, unsigned long lockTimeoutMs);
    // The connection of the calling thread's peer has closed.
    static bool peerGone(const Connection& conn);

    // A connection without a socket, whose calls run in the calling thread
    // (for fuzzing): its waits end at once, as if its peer had gone, but a
    // device_read first lets its link run the messages written before it.
    Connection* openLocal();
    // Runs the complete records among the bytes and appends their replies;
    // false once a record passes the bound.
    bool feedLocal(Connection& conn, const char* data, std::size_t n, std::string& replies);
    void closeLocal(Connection* conn);  // ends its links and frees it

private:
    void acceptLoop();
    bool makeRoom();
    void serve(Connection& conn);
    bool sendReply(int fd, const ReplyRecord& reply);
    bool lockFreeFor(long lid);  // with linksMutex_ held; takes a stale lock away
    void reap(bool all);
    void runLink(std::shared_ptr<Link> link);

    Instrument& inst_;
    Vxi11Options opts_;
    int listenFd_ = -1, abortFd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0, abortPort_ = 0;
    bool registered_ = false;
    std::string registeredNetid_;  // "tcp" or "tcp6": the registration's transport
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::list<std::unique_ptr<Connection>> conns_;

    std::mutex linksMutex_;
    std::condition_variable lockFreed_;
    std::map<long, std::shared_ptr<Link>> links_;
    long nextLid_ = 1;
    long lockOwner_ = 0;
    int workers_ = 0;  // link workers still running, guarded by linksMutex_
    std::condition_variable workersDone_;
};

}  // namespace ztsim
