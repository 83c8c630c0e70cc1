// A full-memory binary fetch (524288 readings: a "#71048576" block of 1 MiB and
// its closing line feed) read through libvisa, against the same bytes read with
// recv() on a plain loopback socket in the same run.  The ratio of the two is
// printed at the end.  Beside it the same fetch from the simulated instrument
// through libvisa twice, over its raw socket and over VXI-11, and their ratio.
#include "support/live_support.h"
#include "visa.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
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

// Answers every "FETC1?" line with the block, on any number of connections.
class BlockServer {
public:
    // The block is complete before the thread starts and is not changed afterwards, so all
    // connection threads may read it without a lock.
    BlockServer() {
        block_ = "#7" + std::to_string(kPayload);
        // The low byte of i * 31 runs through all 256 values, line feeds among them, so a client
        // has to read the data by count and cannot stop at a line feed.
        for (size_t i = 0; i < kPayload; ++i) block_ += static_cast<char>(i * 31);
        block_ += '\n';
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port was left at 0, so the system picks a free one, which getsockname then reads
        // back.
        if (::bind(listen_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listen_, 4) != 0)
            throw std::runtime_error("listen");
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, because the accept loop uses the listening socket.
        thread_ = std::thread([this] { acceptLoop(); });
    }
    ~BlockServer() {
        // The order matters: the accept thread is the only one that adds to clients_, so it must
        // have ended before the list is walked. The threads look at stop_ between polls, at most
        // 50 ms apart when idle.
        stop_ = true;
        thread_.join();
        for (std::thread &t : clients_) t.join();
        ::close(listen_);
    }
    unsigned port() const { return port_; }

private:
    void acceptLoop() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            // The new thread owns the descriptor, and serve closes it on leaving.
            if (fd >= 0) clients_.emplace_back([this, fd] { serve(fd); });
        }
    }
    void serve(int fd) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Holds text across receives, so a query split into "FETC" and "1?\n" is still recognised,
        // and two queries in one packet are both answered.
        std::string line;
        char buf[256];
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // Zero means the client closed the connection, a negative value an error; both end
            // this connection only.
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
            size_t nl;
            while ((nl = line.find('\n')) != std::string::npos) {
                // The whole line must match. Anything else, even with a carriage return before the
                // line feed, gets no answer.
                bool fetch = line.compare(0, nl, "FETC1?") == 0;
                line.erase(0, nl + 1);
                // The jump leaves both loops at once when the client has gone.
                if (fetch && !sendAll(fd)) goto done;
            }
        }
    done:
        ::close(fd);
    }
    bool sendAll(int fd) {
        size_t sent = 0;
        while (sent < block_.size()) {
            // send may take only part of the block. MSG_NOSIGNAL turns a vanished client into an
            // error return, where SIGPIPE would end the whole process.
            ssize_t n = ::send(fd, block_.data() + sent, block_.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    std::string block_;
    int listen_ = -1;
    unsigned port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> clients_;
};

BlockServer &server() {
    static BlockServer s;
    return s;
}

// Reads exactly seven characters, so the header needs no terminating zero: "1048576" grows as 1,
// 10, 104 up to 1048576. The characters must be digits; they are not checked.
size_t blockLength(const char digits[7]) {
    size_t n = 0;
    for (int i = 0; i < 7; ++i) n = n * 10 + static_cast<size_t>(digits[i] - '0');
    return n;
}

// ---- Through libvisa ----

void BM_VisaFetch(benchmark::State &state) {
    // 65536 reads the data in 16 calls, 1048576 in one, which shows the cost per call.
    const size_t chunk = static_cast<size_t>(state.range(0));
    ViSession rm = VI_NULL, vi = VI_NULL;
    std::string name = "TCPIP0::127.0.0.1::" + std::to_string(server().port()) + "::SOCKET";
    if (viOpenDefaultRM(&rm) != VI_SUCCESS || viOpen(rm, name.c_str(), VI_NULL, VI_NULL, &vi) != VI_SUCCESS) {
        state.SkipWithError("cannot open the session");
        return;
    }
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 10000);
    std::vector<ViByte> data(kPayload);
    static const char query[] = "FETC1?\n";
    for (auto _ : state) {
        ViUInt32 n = 0;
        char head[9];
        // VI_SUCCESS_MAX_CNT says the read ended because the requested count was reached, so all 9
        // header bytes are there. The chain stops at the first failure, and the steps below are
        // then passed over through ok.
        bool ok = viWrite(vi, reinterpret_cast<ViConstBuf>(query), sizeof query - 1, &n) == VI_SUCCESS &&
                  viRead(vi, reinterpret_cast<ViPBuf>(head), 9, &n) == VI_SUCCESS_MAX_CNT && head[0] == '#' &&
                  head[1] == '7';
        size_t total = ok ? blockLength(head + 2) : 0;
        for (size_t got = 0; ok && got < total;) {
            // The last piece is cut to what remains, so the line feed is not drawn into the data.
            size_t want = std::min(chunk, total - got);
            ok = viRead(vi, data.data() + got, static_cast<ViUInt32>(want), &n) == VI_SUCCESS_MAX_CNT;
            got += n;
        }
        ViByte lf = 0;
        // Taking the line feed here leaves the stream at the start of the next header.
        ok = ok && viRead(vi, &lf, 1, &n) == VI_SUCCESS_MAX_CNT && lf == '\n';
        if (!ok) {
            state.SkipWithError("fetch failed");
            break;
        }
        benchmark::DoNotOptimize(data.data());
    }
    // The 10 bytes beyond the data are the 9-byte header and the line feed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPayload + 10));
    // Closing the resource manager also closes the sessions opened from it, vi included.
    viClose(rm);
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

void BM_PlainSocketFetch(benchmark::State &state) {
    const size_t chunk = static_cast<size_t>(state.range(0));
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(server().port()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        state.SkipWithError("cannot connect");
        ::close(fd);
        return;
    }
    // Sends the short query at once, without the delay that gathering small packets can add.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<unsigned char> data(kPayload);
    static const char query[] = "FETC1?\n";
    for (auto _ : state) {
        char head[9];
        bool ok = ::send(fd, query, sizeof query - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof query - 1) &&
                  recvAll(fd, head, 9) && head[0] == '#' && head[1] == '7';
        size_t total = ok ? blockLength(head + 2) : 0;
        for (size_t got = 0; ok && got < total;) {
            size_t want = std::min(chunk, total - got);
            ok = recvAll(fd, data.data() + got, want);
            // Adding want is right because recvAll delivers the full count or fails, unlike
            // viRead, which reports its own count.
            got += want;
        }
        unsigned char lf = 0;
        ok = ok && recvAll(fd, &lf, 1) && lf == '\n';
        if (!ok) {
            state.SkipWithError("fetch failed");
            break;
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPayload + 10));
    ::close(fd);
}

// ---- From the simulator: raw socket against VXI-11, both through libvisa ----

struct SimulatorSessions {
    SimulatorSessions() : sim({"--vxi11-port", "0"}) {
        if (!sim.Running() || sim.Vxi11Port() == 0) return;
        // Gives the VXI name its VXI-11 address, so it is made before viOpen uses that name. As a
        // member it lasts as long as the sessions.
        table = std::make_unique<CResourceTable>(std::vector<std::string>{
            "VXI0::24::INSTR vxi11://127.0.0.1:" + std::to_string(sim.Vxi11Port()) + " intf=2"});
        std::string raw = "TCPIP0::127.0.0.1::" + std::to_string(sim.Port()) + "::SOCKET";
        // An early return leaves ready false, and the destructor still closes whatever was opened
        // under rm.
        if (viOpenDefaultRM(&rm) != VI_SUCCESS || viOpen(rm, raw.c_str(), VI_NULL, VI_NULL, &rawSession) != VI_SUCCESS ||
            viOpen(rm, "VXI0::24::INSTR", VI_NULL, VI_NULL, &vxi11Session) != VI_SUCCESS)
            return;
        for (ViSession s : {rawSession, vxi11Session}) viSetAttribute(s, VI_ATTR_TMO_VALUE, 20000);
        // A full memory of readings to fetch again and again.
        static const char setup[] = "FORM PACK;:SENS:SWE:POIN 524288;:INIT;*OPC?\n";
        ViUInt32 n = 0;
        char answer[8];
        // The answer to *OPC? comes when the acquisition is complete, so ready also means the
        // memory is full. The read accepts any success status, since the answer is shorter than
        // the buffer.
        ready = viWrite(vxi11Session, reinterpret_cast<ViConstBuf>(setup), sizeof setup - 1, &n) == VI_SUCCESS &&
                viRead(vxi11Session, reinterpret_cast<ViPBuf>(answer), sizeof answer, &n) >= VI_SUCCESS && answer[0] == '1';
    }
    ~SimulatorSessions() {
        // Runs before the members are destroyed, so the sessions close while the simulator is
        // still running.
        if (rm != VI_NULL) viClose(rm);
    }
    CSimulatorProcess sim;
    std::unique_ptr<CResourceTable> table;
    ViSession rm = VI_NULL, rawSession = VI_NULL, vxi11Session = VI_NULL;
    bool ready = false;
};

SimulatorSessions &simulator() {
    static SimulatorSessions s;
    return s;
}

// FETC1? and its block in reads of `chunk` bytes (the header first, the line feed last).
void fetchFromSimulator(benchmark::State &state, ViSession vi) {
    const size_t chunk = static_cast<size_t>(state.range(0));
    // Unlike BM_VisaFetch, the line feed is read together with the data, hence the extra byte.
    std::vector<ViByte> data(kPayload + 1);
    static const char query[] = "FETC1?\n";
    for (auto _ : state) {
        ViUInt32 n = 0;
        char head[9];
        bool ok = viWrite(vi, reinterpret_cast<ViConstBuf>(query), sizeof query - 1, &n) == VI_SUCCESS &&
                  viRead(vi, reinterpret_cast<ViPBuf>(head), 9, &n) == VI_SUCCESS_MAX_CNT && head[0] == '#';
        // 1048576 from the header becomes 1048577, and a failed header gives 0, so the loop is not
        // entered.
        size_t total = ok ? blockLength(head + 2) + 1 : 0;  // with the closing line feed
        for (size_t got = 0; ok && got < total;) {
            size_t want = std::min(chunk, total - got);
            // A read may succeed with fewer bytes than asked, so any success status is accepted
            // and got advances by the real count. Requiring n > 0 keeps an empty success from
            // looping for ever.
            ok = viRead(vi, data.data() + got, static_cast<ViUInt32>(want), &n) >= VI_SUCCESS && n > 0;
            got += n;
        }
        // The test of ok comes first, so data[total - 1] is not reached when total is 0.
        if (!ok || data[total - 1] != '\n') {
            state.SkipWithError("fetch failed");
            break;
        }
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPayload + 10));
}

void BM_SimRawSocketFetch(benchmark::State &state) {
    if (!simulator().ready) return state.SkipWithError("the simulator did not start");
    fetchFromSimulator(state, simulator().rawSession);
}

void BM_SimVxi11Fetch(benchmark::State &state) {
    if (!simulator().ready) return state.SkipWithError("the simulator did not start");
    fetchFromSimulator(state, simulator().vxi11Session);
}

// With the line feed included, 65536 takes 17 reads, the last of a single byte, and 1048577 takes
// one.
BENCHMARK(BM_SimRawSocketFetch)->Arg(kChunk)->Arg(kPayload + 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SimVxi11Fetch)->Arg(kChunk)->Arg(kPayload + 1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_PlainSocketFetch)->Arg(kChunk)->Arg(kPayload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VisaFetch)->Arg(kChunk)->Arg(kPayload)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the runs as usual and, at the end, libvisa's time over the plain socket's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        // One figure per benchmark: the mean of the repetitions (or the single run).
        for (const Run &r : runs) {
            if (r.error_occurred) continue;
            // The full name keeps the two read sizes apart, as in "BM_VisaFetch/65536/real_time".
            std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Iteration) {
                // The adjusted time is in the unit the benchmark was registered with, milliseconds
                // for all of these, as the printed lines assume.
                sums_[name] += r.GetAdjustedRealTime();
                // A running mean: 2.0 and then 3.0 give 2.5.
                times_[name] = sums_[name] / ++counts_[name];
            } else if (r.aggregate_name == "mean") {
                // When only aggregates are reported, no single runs arrive and this is the sole
                // source of the figure.
                times_[name] = r.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // These must equal the registered arguments kChunk and kPayload as text; after a change to
        // either constant the lookup would find nothing and print no line.
        for (const char *arg : {"65536", "1048576"}) {
            std::string plain = std::string("BM_PlainSocketFetch/") + arg + "/real_time";
            std::string visa = std::string("BM_VisaFetch/") + arg + "/real_time";
            // A pair is printed only if both benchmarks ran, so filtering one out drops the line
            // instead of dividing by zero.
            if (times_.count(plain) && times_.count(visa) && times_[plain] > 0)
                std::printf("full-memory fetch, reads of %s bytes: libvisa %.3f ms, plain socket %.3f ms, ratio %.2f\n",
                            arg, times_[visa], times_[plain], times_[visa] / times_[plain]);
        }
        // The second size is kPayload + 1, as registered for the simulator pair.
        for (const char *arg : {"65536", "1048577"}) {
            std::string raw = std::string("BM_SimRawSocketFetch/") + arg + "/real_time";
            std::string vxi11 = std::string("BM_SimVxi11Fetch/") + arg + "/real_time";
            if (times_.count(raw) && times_.count(vxi11) && times_[raw] > 0)
                std::printf("simulator full-memory fetch, reads of %s bytes: VXI-11 %.3f ms, raw socket %.3f ms, "
                            "ratio %.2f\n",
                            arg, times_[vxi11], times_[raw], times_[vxi11] / times_[raw]);
        }
    }

private:
    std::map<std::string, double> times_, sums_;
    std::map<std::string, int> counts_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Leaves before any server or simulator has been started, since those wait for the first
    // benchmark that needs them.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
