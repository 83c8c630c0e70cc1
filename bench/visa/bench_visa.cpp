// A full-memory binary fetch (524288 readings: a "#71048576" block of 1 MiB and
// its closing line feed) read through libvisa, against the same bytes read with
// recv() on a plain loopback socket in the same run.  The ratio of the two is
// printed at the end.  Beside it the same fetch from the simulated instrument
// through libvisa twice, over its raw socket and over VXI-11, and their ratio.
// Between them the same block ready on a VXI-11 server in this process, read
// through libvisa against the two calls made by hand on a plain socket (what
// the protocol itself costs) and against the raw socket, so that the client's
// share of a VXI-11 fetch shows apart from the simulator's.
// Each in reads of 64 KiB and in one read; all cases interleaved.
#include "interleaved.h"
#include "support/live_support.h"
#include "visa.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs one exchange, a query line answered by a counted binary block, over four paths and compares
// them in pairs: libvisa against a bare socket on an in-process server, and VXI-11 against a raw
// socket on the simulator. Both sources start on first use and live until the program ends. Each
// benchmark takes its read size as argument, reads the header, then the data in pieces of that
// size, and must consume the closing line feed before the next query. The reporter keeps a time
// per full name, argument included, and prints the ratios at the end.
constexpr size_t kReadings = 524288;
// 1048576 has seven digits, which the "#7" header relies on; a length with another digit count
// would break the clients' 9-byte header read.
constexpr size_t kPayload = kReadings * 2;
constexpr size_t kChunk = 65536;

// The full-memory block as the instrument sends it: header, data, line feed.
std::string FullMemoryBlock() {
    std::string block = "#7" + std::to_string(kPayload);
    for (size_t i = 0; i < kPayload; ++i) block += static_cast<char>(i * 31);
    return block + '\n';
}

bool sendBytes(int fd, const char *p, size_t n) {
    while (n > 0) {
        ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// A loopback server with a thread per connection, each running serve(fd)
// with TCP_NODELAY set. A derived server calls start() once it is built and
// stop() in its destructor, before its own members go.
class LoopbackServer {
public:
    virtual ~LoopbackServer() = default;
    unsigned port() const { return port_; }

protected:
    void start() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listen_, 4) != 0)
            throw std::runtime_error("listen");
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { acceptLoop(); });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (std::thread &t : clients_) t.join();
        clients_.clear();
        if (listen_ >= 0) ::close(listen_);
        listen_ = -1;
    }
    virtual void serve(int fd) = 0;

    std::atomic<bool> stop_{false};

private:
    void acceptLoop() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            clients_.emplace_back([this, fd] { serve(fd); });
        }
    }

    int listen_ = -1;
    unsigned port_ = 0;
    std::thread thread_;
    std::vector<std::thread> clients_;
};

// Answers every "FETC1?" line with the block, on any number of connections.
class BlockServer final : public LoopbackServer {
public:
    BlockServer() : block_(FullMemoryBlock()) { start(); }
    ~BlockServer() override { stop(); }

private:
    void serve(int fd) override {
        std::string line;
        char buf[256];
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
            size_t nl;
            while ((nl = line.find('\n')) != std::string::npos) {
                bool fetch = line.compare(0, nl, "FETC1?") == 0;
                line.erase(0, nl + 1);
                if (fetch && !sendBytes(fd, block_.data(), block_.size())) goto done;
            }
        }
    done:
        ::close(fd);
    }

    const std::string block_;
};

BlockServer &server() {
    static BlockServer s;
    return s;
}

// ---- The same block from a VXI-11 server that has it ready ----

uint32_t getWord(const unsigned char *b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}
void putWord(std::string &s, uint32_t v) {
    const char w[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    s.append(w, 4);
}
void setWord(std::string &s, size_t at, uint32_t v) {
    s[at] = char(v >> 24), s[at + 1] = char(v >> 16), s[at + 2] = char(v >> 8), s[at + 3] = char(v);
}
// A reply record of one fragment: xid, accepted, no verifier, SUCCESS, results.
std::string replyRecord(uint32_t xid, const std::string &results) {
    std::string r;
    putWord(r, 0x80000000u | uint32_t(24 + results.size()));
    for (uint32_t w : {xid, 1u, 0u, 0u, 0u, 0u}) putWord(r, w);
    return r + results;
}

// Answers the core channel's calls: a link, writes taken whole, and a
// device_read after "FETC1?" with the whole block and END, its reply record
// made once and sent with one send(). One thread per connection.
class Vxi11BlockServer final : public LoopbackServer {
public:
    Vxi11BlockServer() {
        const std::string block = FullMemoryBlock();
        std::string results;
        for (uint32_t w : {0u, 4u, uint32_t(block.size())}) putWord(results, w);
        results += block + std::string((4 - block.size() % 4) % 4, '\0');
        blockReply_ = replyRecord(0, results);
        start();
    }
    ~Vxi11BlockServer() override { stop(); }

private:
    bool readFull(int fd, unsigned char *into, size_t n) {
        while (n > 0) {
            pollfd p{fd, POLLIN, 0};
            if (stop_ || ::poll(&p, 1, 50) < 0) return false;
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t r = ::recv(fd, into, n, 0);
            if (r <= 0) return false;
            into += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    void serve(int fd) override {
        std::vector<unsigned char> call;
        std::string reply = blockReply_;
        bool fetch = false;
        for (;;) {
            unsigned char mark[4];
            if (!readFull(fd, mark, 4)) break;
            uint32_t m = getWord(mark);
            size_t len = m & 0x7FFFFFFFu;
            if (!(m & 0x80000000u) || len < 40 || len > (4u << 20)) break;  // the client sends one fragment
            call.resize(len);
            if (!readFull(fd, call.data(), len)) break;
            const uint32_t xid = getWord(call.data()), proc = getWord(call.data() + 20);
            const unsigned char *args = call.data() + 40;
            std::string results;
            bool ok = true;
            switch (proc) {
            case 10:  // create_link: error, lid, abortPort, maxRecvSize
                for (uint32_t w : {0u, 1u, 0u, 1u << 20}) putWord(results, w);
                ok = sendAll(fd, replyRecord(xid, results));
                break;
            case 11: {  // device_write: error, size
                const uint32_t n = len >= 60 ? getWord(args + 16) : 0;
                fetch = n >= 6 && len >= 60 + 6 && std::memcmp(args + 20, "FETC1?", 6) == 0;
                for (uint32_t w : {0u, n}) putWord(results, w);
                ok = sendAll(fd, replyRecord(xid, results));
                break;
            }
            case 12:  // device_read
                if (fetch) {
                    setWord(reply, 4, xid);
                    ok = sendBytes(fd, reply.data(), reply.size());
                } else {
                    for (uint32_t w : {0u, 4u, 0u}) putWord(results, w);
                    ok = sendAll(fd, replyRecord(xid, results));
                }
                fetch = false;
                break;
            default:  // destroy_link and the rest: error 0
                putWord(results, 0);
                ok = sendAll(fd, replyRecord(xid, results));
            }
            if (!ok) break;
        }
        ::close(fd);
    }
    static bool sendAll(int fd, const std::string &bytes) { return sendBytes(fd, bytes.data(), bytes.size()); }

    std::string blockReply_;
};

// Reads exactly seven characters, so the header needs no terminating zero: "1048576" grows as 1,
// 10, 104 up to 1048576. The characters must be digits; they are not checked.
size_t blockLength(const char digits[7]) {
    size_t n = 0;
    for (int i = 0; i < 7; ++i) n = n * 10 + static_cast<size_t>(digits[i] - '0');
    return n;
}

// ---- Through libvisa ----

struct VisaSession {
    explicit VisaSession(const std::string &name) {
        if (viOpenDefaultRM(&rm) != VI_SUCCESS || viOpen(rm, name.c_str(), VI_NULL, VI_NULL, &vi) != VI_SUCCESS)
            vi = VI_NULL;
        else
            viSetAttribute(vi, VI_ATTR_TMO_VALUE, 20000);
    }
    ~VisaSession() {
        if (rm != VI_NULL) viClose(rm);
    }
    ViSession rm = VI_NULL, vi = VI_NULL;
};

// FETC1? and its block in reads of `chunk` bytes (the header first, the line feed last).
bool visaFetch(ViSession vi, size_t chunk, std::vector<ViByte> &data) {
    static const char query[] = "FETC1?\n";
    ViUInt32 n = 0;
    char head[9];
    bool ok = viWrite(vi, reinterpret_cast<ViConstBuf>(query), sizeof query - 1, &n) == VI_SUCCESS &&
              viRead(vi, reinterpret_cast<ViPBuf>(head), 9, &n) == VI_SUCCESS_MAX_CNT && head[0] == '#' &&
              head[1] == '7';
    size_t total = ok ? blockLength(head + 2) + 1 : 0;  // with the closing line feed
    if (total > data.size()) return false;
    for (size_t got = 0; ok && got < total;) {
        size_t want = std::min(chunk, total - got);
        ok = viRead(vi, data.data() + got, static_cast<ViUInt32>(want), &n) >= VI_SUCCESS && n > 0;
        got += n;
    }
    return ok && data[total - 1] == '\n';
}

// ---- Plain loopback socket, same bytes and chunks ----

bool recvAll(int fd, void *buf, size_t n) {
    char *p = static_cast<char *>(buf);
    while (n > 0) {
        // recv returns whatever has arrived, often less than asked, so the loop continues until n
        // bytes are in or the connection fails.
        ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

int connectTo(unsigned port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool plainFetch(int fd, size_t chunk, std::vector<unsigned char> &data) {
    static const char query[] = "FETC1?\n";
    char head[9];
    bool ok = ::send(fd, query, sizeof query - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof query - 1) &&
              recvAll(fd, head, 9) && head[0] == '#' && head[1] == '7';
    size_t total = ok ? blockLength(head + 2) : 0;
    if (total > data.size()) return false;
    for (size_t got = 0; ok && got < total;) {
        size_t want = std::min(chunk, total - got);
        ok = recvAll(fd, data.data() + got, want);
        got += want;
    }
    unsigned char lf = 0;
    return ok && recvAll(fd, &lf, 1) && lf == '\n';
}

// ---- A plain VXI-11 client: the two calls by hand, the data recv()ed straight into the buffer ----

class PlainVxi11 {
public:
    explicit PlainVxi11(int fd) : fd_(fd) {
        std::string args;
        for (uint32_t w : {1u, 0u, 0u, 5u}) putWord(args, w);  // clientId, no lock, device "inst0"
        args += std::string("inst0", 5) + std::string(3, '\0');
        unsigned char results[16];
        linked_ = call(10, args) && replyResults(results, 16) && getWord(results) == 0;
    }
    bool linked() const { return linked_; }

    // device_write "FETC1?\n", then a device_read of the block in reads of `chunk` bytes.
    bool fetch(size_t chunk, std::vector<unsigned char> &data) {
        std::string args;
        for (uint32_t w : {1u, 20000u, 0u, 8u, 7u}) putWord(args, w);  // lid, io_timeout, lock_timeout, END, length
        args += std::string("FETC1?\n", 7) + '\0';
        unsigned char results[8];
        if (!call(11, args) || !replyResults(results, 8) || getWord(results) != 0) return false;
        args.clear();
        for (uint32_t w : {1u, (2u << 20) + 64, 20000u, 0u, 0u, 0u}) putWord(args, w);
        unsigned char head[4 + 24 + 12 + 9];  // mark, header, error, reason, length, "#7" and the count
        if (!call(12, args) || !recvAll(fd_, head, sizeof head) || !(getWord(head) & 0x80000000u) ||
            getWord(head + 28) != 0 || head[40] != '#')
            return false;
        const size_t total = getWord(head + 36) - 9;  // the data and its closing line feed
        if (total > data.size()) return false;
        for (size_t got = 0; got < total;) {
            const size_t want = std::min(chunk, total - got);
            if (!recvAll(fd_, data.data() + got, want)) return false;
            got += want;
        }
        unsigned char pad[3];
        const size_t padding = (4 - (total + 9) % 4) % 4;
        return (padding == 0 || recvAll(fd_, pad, padding)) && data[total - 1] == '\n';
    }

private:
    bool call(uint32_t proc, const std::string &args) {
        std::string c;
        putWord(c, 0x80000000u | uint32_t(40 + args.size()));
        for (uint32_t w : {++xid_, 0u, 2u, 0x0607AFu, 1u, proc, 0u, 0u, 0u, 0u}) putWord(c, w);
        c += args;
        return sendBytes(fd_, c.data(), c.size());
    }
    // A small reply of one fragment: its results, `n` bytes of them.
    bool replyResults(unsigned char *results, size_t n) {
        unsigned char head[28];
        if (!recvAll(fd_, head, sizeof head) || getWord(head) != (0x80000000u | uint32_t(24 + n)) ||
            getWord(head + 4) != xid_)
            return false;
        return recvAll(fd_, results, n);
    }

    int fd_;
    uint32_t xid_ = 0;
    bool linked_ = false;
};

}  // namespace

int main() {
    const int rounds = bench::Rounds(15);
    std::vector<ViByte> data(kPayload + 1);
    std::vector<unsigned char> plainData(kPayload + 1);

    // A ready block from a server in this process.
    BlockServer &blocks = server();
    VisaSession visa("TCPIP0::127.0.0.1::" + std::to_string(blocks.port()) + "::SOCKET");
    const int fd = connectTo(blocks.port());
    if (visa.vi == VI_NULL || fd < 0) {
        std::fprintf(stderr, "bench_visa: no session on the block server\n");
        return 1;
    }
    std::vector<bench::Case> ready;
    for (size_t chunk : {kChunk, kPayload + 1}) {
        const std::string reads = chunk == kChunk ? "reads of 64 KiB" : "one read";
        ready.emplace_back("libvisa, " + reads, [&, chunk] { return visaFetch(visa.vi, chunk, data); });
        ready.emplace_back("plain socket, " + reads, [&, chunk] { return plainFetch(fd, chunk, plainData); });
    }
    bench::Interleave({&ready[0], &ready[1], &ready[2], &ready[3]}, rounds);
    bench::Pair("ready 1 MiB block, reads of 64 KiB", ready[0], ready[1]);
    bench::Pair("ready 1 MiB block, one read", ready[2], ready[3]);

    // The same block ready on a VXI-11 server: libvisa against the two calls
    // made by hand (the protocol's own cost), and against the raw socket.
    static Vxi11BlockServer vxiBlocks;
    CResourceTable readyTable({"VXI0::1::INSTR vxi11://127.0.0.1:" + std::to_string(vxiBlocks.port())});
    VisaSession visaVxi("VXI0::1::INSTR");
    const int vxiFd = connectTo(vxiBlocks.port());
    PlainVxi11 plainVxi(vxiFd);
    if (visaVxi.vi == VI_NULL || vxiFd < 0 || !plainVxi.linked()) {
        std::fprintf(stderr, "bench_visa: no link on the VXI-11 block server\n");
        return 1;
    }
    std::vector<bench::Case> readyVxi;
    for (size_t chunk : {kChunk, kPayload + 1}) {
        const std::string reads = chunk == kChunk ? "reads of 64 KiB" : "one read";
        readyVxi.emplace_back("libvisa VXI-11, " + reads, [&, chunk] { return visaFetch(visaVxi.vi, chunk, data); });
        readyVxi.emplace_back("plain VXI-11 calls, " + reads,
                              [&, chunk] { return plainVxi.fetch(chunk, plainData); });
        readyVxi.emplace_back("plain socket, " + reads, [&, chunk] { return plainFetch(fd, chunk, plainData); });
    }
    std::vector<bench::Case *> all;
    for (bench::Case &c : readyVxi) all.push_back(&c);
    bench::Interleave(all, rounds);
    bench::Pair("ready 1 MiB block over VXI-11, reads of 64 KiB", readyVxi[0], readyVxi[1]);
    bench::Pair("ready 1 MiB block, VXI-11 against raw socket, reads of 64 KiB", readyVxi[0], readyVxi[2]);
    bench::Pair("ready 1 MiB block over VXI-11, one read", readyVxi[3], readyVxi[4]);
    bench::Pair("ready 1 MiB block, VXI-11 against raw socket, one read", readyVxi[3], readyVxi[5]);
    ::close(vxiFd);
    ::close(fd);

    // The simulator: its raw socket and its VXI-11 server, both through libvisa.
    CSimulatorProcess sim({"--vxi11-port", "0"});
    if (!sim.Running() || sim.Vxi11Port() == 0) {
        std::fprintf(stderr, "bench_visa: the simulator did not start\n");
        return 1;
    }
    CResourceTable table({"VXI0::24::INSTR vxi11://127.0.0.1:" + std::to_string(sim.Vxi11Port()) + " intf=2"});
    VisaSession raw("TCPIP0::127.0.0.1::" + std::to_string(sim.Port()) + "::SOCKET");
    VisaSession vxi11("VXI0::24::INSTR");
    static const char setup[] = "FORM PACK;:SENS:SWE:POIN 524288;:INIT;*OPC?\n";
    ViUInt32 n = 0;
    char answer[8] = {};
    if (raw.vi == VI_NULL || vxi11.vi == VI_NULL ||
        viWrite(vxi11.vi, reinterpret_cast<ViConstBuf>(setup), sizeof setup - 1, &n) != VI_SUCCESS ||
        viRead(vxi11.vi, reinterpret_cast<ViPBuf>(answer), sizeof answer, &n) < VI_SUCCESS || answer[0] != '1') {
        std::fprintf(stderr, "bench_visa: no acquisition on the simulator\n");
        return 1;
    }
    std::vector<bench::Case> simulated;
    for (size_t chunk : {kChunk, kPayload + 1}) {
        const std::string reads = chunk == kChunk ? "reads of 64 KiB" : "one read";
        simulated.emplace_back("VXI-11, " + reads, [&, chunk] { return visaFetch(vxi11.vi, chunk, data); });
        simulated.emplace_back("raw socket, " + reads, [&, chunk] { return visaFetch(raw.vi, chunk, data); });
    }
    bench::Interleave({&simulated[0], &simulated[1], &simulated[2], &simulated[3]}, rounds);
    bench::Pair("simulator full memory through libvisa, reads of 64 KiB", simulated[0], simulated[1]);
    bench::Pair("simulator full memory through libvisa, one read", simulated[2], simulated[3]);
    return 0;
}
