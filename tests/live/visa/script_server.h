// A scripted TCP peer on 127.0.0.1 and an ephemeral port: every line it receives
// goes to a handler whose reply says what to send back and whether to hang up.
// An empty reply keeps silent (the client's read times out).
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Runs one background thread that polls the listening socket and the clients, gathers incoming
// bytes into lines and passes each complete line, without its line feed, to the handler. The reply
// goes out before the next line is handled, and a close request drops that connection. Test code
// may ask for the received bytes meanwhile, so mutex_ guards clients_ and received_, while the
// stop flag and the connection count are atomics. The handler runs on the server's thread with no
// lock held, so whatever it captures by reference must outlive the server.
class ScriptServer {
public:
    struct Reply {
        std::string bytes;
        bool close = false;
    };
    using Handler = std::function<Reply(const std::string &line)>;

    explicit ScriptServer(Handler handler) : handler_(std::move(handler)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        if (::bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listen_, 8) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, when the socket already listens, because run() polls it at once.
        thread_ = std::thread([this] { run(); });
    }

    ~ScriptServer() {
        stop_ = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Shutting down before the join wakes the thread if it is stuck sending to a client
            // that no longer reads. The descriptors are closed after the join, when the thread can
            // no longer be using them.
            for (Client &c : clients_) ::shutdown(c.fd, SHUT_RDWR);
        }
        thread_.join();
        for (Client &c : clients_) ::close(c.fd);
        ::close(listen_);
    }

    unsigned port() const { return port_; }
    std::string socketDescriptor() const { return "TCPIP0::127.0.0.1::" + std::to_string(port_) + "::SOCKET"; }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

    // Every byte received so far, on all connections.
    std::string received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }
    int connections() const { return accepted_.load(); }

private:
    struct Client {
        int fd;
        std::string line;
    };

    void run() {
        while (!stop_) {
            std::vector<pollfd> fds;
            fds.push_back({listen_, POLLIN, 0});
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (Client &c : clients_) fds.push_back({c.fd, POLLIN, 0});
            }
            // The 20 ms limit bounds how long a stop goes unnoticed when nothing arrives; a
            // time-out just rechecks stop_.
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    clients_.push_back({fd, {}});
                    ++accepted_;
                }
            }
            // A client accepted just above is not in fds yet and gets its turn in the next round.
            // Testing for any event, not only POLLIN, lets a hang-up reach serve() too.
            for (size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents) serve(fds[i].fd);
        }
    }

    void serve(int fd) {
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        // Zero means the peer closed its side, a negative value is a real error; an unfinished
        // line goes with the connection.
        if (n <= 0) {
            drop(fd);
            return;
        }
        std::string lines;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(buf, static_cast<size_t>(n));
            for (Client &c : clients_)
                if (c.fd == fd) {
                    c.line.append(buf, static_cast<size_t>(n));
                    // Takes the kept fragment plus the new bytes and leaves c.line empty, so that
                    // the handler can run without the lock.
                    lines.swap(c.line);
                }
        }
        size_t start = 0, nl;
        while ((nl = lines.find('\n', start)) != std::string::npos) {
            Reply r = handler_(lines.substr(start, nl - start));
            start = nl + 1;
            sendAll(fd, r.bytes);
            // Further lines that came in the same packet get no answer.
            if (r.close) {
                drop(fd);
                return;
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Keeps the unfinished tail: of "*IDN?\n*ST" the handler has seen "*IDN?", and "*ST" waits
        // for its line feed.
        for (Client &c : clients_)
            if (c.fd == fd) c.line = lines.substr(start) + c.line;
    }

    static void sendAll(int fd, const std::string &bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
            // would end the test process.
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    void drop(int fd) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = clients_.begin(); it != clients_.end(); ++it)
            if (it->fd == fd) {
                ::close(fd);
                clients_.erase(it);
                return;
            }
    }

    Handler handler_;
    int listen_ = -1;
    unsigned port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<Client> clients_;
    std::string received_;
    std::thread thread_;
};
