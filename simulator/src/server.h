// TCP server: one thread accepts, one thread serves each connection. Every
// connection talks to the same instrument.
#pragma once

#include "instrument.h"
#include "session.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/uio.h>

namespace ztsim {

// A TCP socket listening on host:port (port 0: any free port), or -1 with the
// reason in `error`; the address and port it is bound to come back. `what`
// names the service in the error ("" for the SCPI socket).
int listenOn(const std::string& host, int port, const std::string& what, int& boundPort,
             std::string& address, std::string& error);

// Sends the buffers in order; false when the peer closed, took no byte for
// timeoutMs, or wakeFd became readable (a stop).
// Sends every byte of `iov`, waiting up to `timeoutMs` at a time for room.
// False when it could not: the peer closed the connection (`*peerGone` set,
// when given), took nothing for the time-out, or the server is stopping.
bool sendBuffers(int fd, std::vector<iovec> iov, int wakeFd, int timeoutMs, bool* peerGone = nullptr);

// Idle connections must not lock new clients out: when every place is taken,
// the connection that has waited longest for its next message is shut down
// (its thread sees the end and finishes). One that is running or answering a
// message is never closed; when all are, false: the new client is turned
// away. The list holds pointers to connections with fd, done, evicted, busy
// and lastActive; only the accepting thread calls this.
template <class Connections>
bool makeRoomAmong(Connections& connections, std::size_t maxClients) {
    std::size_t open = 0;
    decltype(&*connections.front()) idlest = nullptr;
    for (auto& c : connections) {
        if (c->done || c->evicted) continue;
        ++open;
        if (!c->busy && (!idlest || c->lastActive < idlest->lastActive)) idlest = &*c;
    }
    if (open < maxClients) return true;
    if (!idlest) return false;
    idlest->evicted = true;
    shutdown(idlest->fd, SHUT_RDWR);
    return true;
}

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 5025;         // 0 picks a free port
    int latencyMs = 0;       // delay before each answer
    long dropAfter = 0;      // close a connection after this many messages (0: never)
    std::size_t maxClients = 64;        // when all are taken, a new client takes the longest-idle one's place
    std::size_t answerBudget = 256u << 20;  // answers not yet delivered, all connections together
    std::size_t inputLimit = 1 << 20;   // longest program message accepted
    int sendTimeoutMs = 10000;          // a reader that takes nothing for this long is dropped
};

class Server {
public:
    Server(Instrument& inst, ServerOptions opts);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool start(std::string& error);  // binds, listens and starts accepting
    int port() const { return port_; }
    const std::string& address() const { return address_; }
    void stop();  // closes every connection and waits for the threads
    // The answers not yet delivered, shared with the VXI-11 server.
    AnswerBudget& budget() { return budget_; }

private:
    struct Client {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> done{false};
        std::atomic<bool> busy{false};          // running or answering a message
        std::atomic<std::int64_t> lastActive{0};  // steady-clock ticks of the last input or answer
        bool evicted = false;                   // shut down to make room (accept thread only)
    };
    void acceptLoop();
    bool makeRoom();
    void serve(Client& client);
    bool sendAll(int fd, std::string_view data);
    bool sendAll(int fd, const Answer& answer, bool* peerGone = nullptr);
    void reap(bool all);

    Instrument& inst_;
    ServerOptions opts_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::string address_;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    std::list<std::unique_ptr<Client>> clients_;
    AnswerBudget budget_;
};

}  // namespace ztsim
