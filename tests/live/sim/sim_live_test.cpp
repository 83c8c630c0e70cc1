// The real ztq3071-sim executable on an ephemeral loopback port, spoken to over
// plain TCP sockets as any SCPI client would (line feeds, IEEE 488.2 blocks).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/live_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// The simulator for one test: a start that names no port fails the test.
class SimProcess : public CSimulatorProcess {
public:
    explicit SimProcess(const std::vector<std::string>& options = {}) : CSimulatorProcess(options) {
        // GoogleTest's ASSERT macros cannot be used in a constructor, so the failure is thrown.
        // That ends the test body before a Client tries to connect to a port that was never
        // announced.
        if (!Running()) throw std::runtime_error("unexpected start-up line: " + StartLine());
    }
};

// One blocking TCP connection with its own receive buffer. The line and block readers take their
// bytes through byte(), so text that arrives early waits in buf_ for the next reader. A failed
// connect, send or read throws, which ends the test at that point. Copying is deleted because the
// destructor closes fd_, and two owners would close it twice.
class Client {
public:
    explicit Client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
    }
    ~Client() { close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The kernel may take only part of a large buffer, so the loop goes on from the offset
    // reached. MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
    // would end the whole test program. No terminator is added, so callers can send several lines,
    // or their own line ends, in one go.
    void sendRaw(std::string_view data) {
        std::size_t off = 0;
        while (off < data.size()) {
            const ssize_t n = ::send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            off += static_cast<std::size_t>(n);
        }
    }
    void send(std::string_view msg) { sendRaw(std::string(msg) + "\r\n"); }
    // Reads exactly one line, so the message must produce an answer and no earlier answer may
    // still be unread, or the caller gets that one instead. For a message with no answer use
    // send(), since ask() would wait until the time-out and throw.
    std::string ask(std::string_view msg) {
        send(msg);
        return line();
    }
    // One answer line without its line feed; throws on time-out or close.
    std::string line(int timeoutMs = 5000) {
        // The time-out restarts whenever byte() has to wait for more data. It limits the silence
        // between arrivals, not the time for the whole line.
        std::string r;
        for (;;) {
            const char c = byte(timeoutMs);
            if (c == '\n') return r;
            r += c;
        }
    }
    // A definite-length block and the line feed after it; the block's bytes.
    std::string block(int timeoutMs = 10000) {
        if (byte(timeoutMs) != '#') throw std::runtime_error("no block");
        // The digit after '#' says how many length digits follow. With "#71048576", d is 7 and the
        // loop builds n = 1, 10, 104 and so on up to 1048576. The payload is then read by count,
        // because a byte in it may have the value of a line feed.
        const int d = byte(timeoutMs) - '0';
        std::size_t n = 0;
        for (int i = 0; i < d; ++i) n = n * 10 + static_cast<std::size_t>(byte(timeoutMs) - '0');
        std::string bytes;
        bytes.reserve(n);
        while (bytes.size() < n) bytes += byte(timeoutMs);
        // The line feed must be consumed here, or the next line() would return an empty string.
        if (byte(timeoutMs) != '\n') throw std::runtime_error("no line feed after the block");
        return bytes;
    }
    // True when the peer closes within the time.
    bool closedWithin(int timeoutMs) {
        // Waits in slices of 50 ms so that the deadline is checked even when nothing arrives. Data
        // still on its way is read and thrown away until recv reports the end: 0 for an orderly
        // close, negative for a reset, both counted as closed. Answers discarded here cannot be
        // read afterwards.
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            pollfd pfd{fd_, POLLIN, 0};
            if (poll(&pfd, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;
        }
        return false;
    }
    bool readable(int timeoutMs) {
        pollfd pfd{fd_, POLLIN, 0};
        return poll(&pfd, 1, timeoutMs) > 0;
    }

private:
    char byte(int timeoutMs) {
        // Refills only when everything received has been handed out. The poll bounds the wait, so
        // the recv after it finds either data or a closed connection. Since n is positive past the
        // check, buf_ holds at least one byte at the return.
        if (pos_ == buf_.size()) {
            buf_.clear();
            pos_ = 0;
            pollfd pfd{fd_, POLLIN, 0};
            if (poll(&pfd, 1, timeoutMs) <= 0) throw std::runtime_error("time-out waiting for an answer");
            char tmp[65536];
            const ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
            if (n <= 0) throw std::runtime_error("connection closed");
            buf_.assign(tmp, static_cast<std::size_t>(n));
        }
        return buf_[pos_++];
    }
    int fd_ = -1;
    // Bytes received but not all read yet; pos_ is the index of the next one and never exceeds the
    // size.
    std::string buf_;
    std::size_t pos_ = 0;
};

// Joins byte pairs into signed 16-bit readings, high byte first: FF FE becomes 0xFFFE, which is
// -2. Without the unsigned char casts a low byte of FE could be sign-extended and overwrite the
// high byte. An odd last byte is ignored.
std::vector<std::int16_t> words(const std::string& bytes) {
    std::vector<std::int16_t> r(bytes.size() / 2);
    for (std::size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<std::int16_t>((static_cast<unsigned char>(bytes[2 * i]) << 8) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]));
    return r;
}

// Waits (bounded) until the operation condition register equals the value.
bool condBecomes(Client& c, int value, int timeoutMs = 3000) {
    // Compares the whole register, so one extra bit set keeps it waiting. Each round is a full
    // query, and a state shorter than a round trip can be missed; use it for states that last.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (std::stoi(c.ask("STAT:OPER:COND?")) == value) return true;
    }
    return false;
}

}  // namespace

// The program's own query texts and a few commands, with the answers of a freshly
// started instrument.
TEST(SimLive, CommandsAndAnswers) {
    SimProcess sim;
    Client c(sim.Port());
    struct Row {
        const char* send;
        const char* answer;
    } rows[] = {
        {"*IDN?", "ZELTRANIC,Q3071B,0,A.01.00"},
        {"TRIG:SOUR?", "TIM"},
        {"ROSC:SOUR?", "INT"},
        {"ROSC:EXT:FREQ?", "2E+07"},
        {"OUTP:EXT:FEED?", "\"TRIG\""},
        {"OUTP:TTLT0:FEED?", "\"ARM\""},
        {"VINS:VME:FEED?", "\"MEM:BOTH32\""},
        {"VINS:LBUS?", "OFF"},
        {"VINS:LBUS:FEED?", "\"MEM:BOTH\""},
        {"OUTP:ECLT0:FEED?", "\"TRIG\""},
        {"OUTP:ECLT1:FEED?", "\"EXT\""},
        {"ARM:SOUR1?", "IMM"},
        {"ARM:SOUR2?", "HOLD"},
        {"ARM:SLOP2?", "POS"},
        {"ARM:COUN?", "1"},
        {"ARM:DEL?", "0E+00"},
        {"ARM:LEV2:NEG?", "-1.02241848E+00"},
        {"TRIG:TIM1?", "5E-08"},
        {"TRIG:TIM2?", "1E-07"},
        {"SENS2:VOLT:RANG?", "1.0235E+00"},
        {"SENS2:FUNC?", "\"VOLT2\""},
        {"INP4?", "1"},
        {"INP3:FILT?", "0"},
        {"INP2:IMP?", "50"},
        {"MEM:BATT?", "0"},
        {"OUTP:EXT?", "0"},
        {"STAT:OPC:INIT?", "1"},
        {"VINS:VME?", "OFF"},
        {"OUTP:TTLT7?", "0"},
        {"OUTP:ECLT1?", "0"},
        {"SENS:SWE:POIN?", "1"},
        {"SENS:SWE:OFFS:POIN?", "0"},
        {"MEM:BATT:CHAR?", "1"},
        {"DIAG:HSP?", "22"},
        {"DIAG:A24?", "2097152"},
        {"*TST?", "0"},
        // The driver's own formats: %e timers, %.15g reals, %d integers.
        {"TRIG:TIM1 1.000000e-06;TIM1?;TIM2?", "1E-06;5E-08"},
        {"ARM:LEV1:POS 0.5;POS?", "5E-01"},
        {"SENS:SWE:POIN 100;:SENS:SWE:OFFS:POIN -10;:SENS:SWE:OFFS:POIN?", "-10"},
        {"SENS1:VOLT:RANG 1;:SENS1:FUNC \"VOLT3\";:SENS1:FUNC?", "\"VOLT3\""},
        {"TRIG:SOUR TTLT3;SOUR?", "TTLT3"},
        {"DIAG:HSP:DIS 1;:DIAG:HSP?", "4102"},
        {"SYST:ERR?", "0,\"No error\""},
    };
    // The rows run in order on one instrument, so those that change settings must come after those
    // that expect the start-up values. TRIG:TIM2?, for example, is 1E-07 at first and 5E-08 once
    // TIM1 has been set. After ";" a header continues in the same SCPI subtree, while ";:" starts
    // again at the root. The last row shows that no earlier row left an error behind.
    for (const Row& r : rows) EXPECT_EQ(c.ask(r.send), r.answer) << r.send;

    // A change made on one connection is what another connection reads.
    Client other(sim.Port());
    EXPECT_EQ(other.ask("TRIG:SOUR?"), "TTLT3");
}

TEST(SimLive, ErrorQueueOverflowsAsQueueOverflow) {
    SimProcess sim;
    Client c(sim.Port());
    std::string burst;
    for (int i = 0; i < 35; ++i) burst += "BOGUS:HEADER\n";
    c.sendRaw(burst);
    // Of the 35 errors the queue keeps 30. The last place holds the overflow entry, so 29
    // undefined headers come out before -350, and the answer after that is "No error". Reading an
    // entry removes it.
    EXPECT_EQ(c.ask("SYST:ERR:COUN?"), "30");
    EXPECT_EQ(std::stoi(c.ask("*ESR?")) & 0x20, 0x20) << "command error bit";
    for (int i = 0; i < 29; ++i) EXPECT_EQ(c.ask("SYST:ERR?"), "-113,\"Undefined header\"");
    EXPECT_EQ(c.ask("SYST:ERR?"), "-350,\"Queue overflow\"");
    EXPECT_EQ(c.ask("SYST:ERR?"), "0,\"No error\"");
}

TEST(SimLive, StatusBitsOverAnAcquisitionSeenFromAnotherConnection) {
    SimProcess sim;
    Client a(sim.Port()), b(sim.Port());
    // HOLD keeps the acquisition waiting until ARM:IMM, so the waiting state lasts long enough for
    // the other connection to see it.
    a.send("SENS:SWE:POIN 1000;:ARM:SOUR1 HOLD;:INIT");
    EXPECT_TRUE(condBecomes(b, 0x40)) << "waiting for arm";
    EXPECT_EQ(b.ask("*OPC?"), "0") << "an acquisition held for its arm does not end by itself";
    a.send("ARM:IMM");
    EXPECT_TRUE(condBecomes(b, 0)) << "idle after sampling";
    EXPECT_EQ(b.ask("*OPC?"), "1");
    // This reads the event register, which keeps bits that were set along the way, although the
    // condition register is already back to 0. 0x340 is 0x200 + 0x100 + 0x40, answered as "832".
    EXPECT_EQ(b.ask("STAT:OPER?"), std::to_string(0x340)) << "partitioning, waiting for arm, ready for data";

    // *OPC? waits for an acquisition that ends by itself; other connections are
    // served meanwhile.
    a.send("ARM:SOUR1 IMM;:TRIG:TIM1 1e-3;:INIT");
    // 1000 points at 1 ms take about a second, so the query on b falls while this answer is
    // pending, and the answer still arrives within the 5 s of line(). It is sent without reading,
    // because ask() would block here until the acquisition ended.
    a.send("*OPC?");
    EXPECT_EQ(b.ask("*IDN?").substr(0, 15), "ZELTRANIC,Q3071");
    EXPECT_EQ(a.line(), "1");
    EXPECT_EQ(b.ask("STAT:OPER:COND?"), "0");
    EXPECT_EQ(b.ask("SYST:ERR?"), "0,\"No error\"");
}

TEST(SimLive, FullMemoryTransfersAsBlocks) {
    SimProcess sim;
    Client c(sim.Port());
    // The *OPC? answer holds the test until the acquisition is over. Each of the 524288 readings
    // takes two bytes, hence the blocks of 1048576 bytes below.
    EXPECT_EQ(c.ask("MEM:BATT ON;:SENS:SWE:POIN 524288;:INIT;*OPC?"), "1");
    c.send("FORM PACK;:FETC1?");
    const std::string ch1 = c.block();
    ASSERT_EQ(ch1.size(), 1048576u);
    c.send("FORM PACK;:FETC2?");
    const std::string ch2 = c.block();
    ASSERT_EQ(ch2.size(), 1048576u);
    EXPECT_NE(ch1, ch2);

    // The comma list gives the same readings.
    const std::string asc = c.ask("FORM ASC;:FETC1?");
    const std::vector<std::int16_t> w = words(ch1);
    std::size_t i = 0, b = 0;
    bool same = true;
    // Walks the comma list, b at the start of a field and e at its end. For "5,-3" the fields are
    // 0 to 1 and 2 to 4; then b becomes 5, past the size of 4, and the loop ends with i = 2.
    // Counting goes on after a mismatch so that the length can be checked separately, and the test
    // of i comes before w[i] so that a longer list cannot read past the end.
    for (std::size_t e; b <= asc.size(); b = e + 1, ++i) {
        e = asc.find(',', b);
        if (e == std::string::npos) e = asc.size();
        same = same && i < w.size() && std::stoi(asc.substr(b, e - b)) == w[i];
    }
    EXPECT_TRUE(same);
    EXPECT_EQ(i, 524288u);

    // Record header, as the driver asks for it (its text carries its own line feed).
    c.sendRaw("FORM PACK; DIAG:FETC3? 0,3\n\n");
    const std::vector<std::int16_t> h = words(c.block());
    ASSERT_EQ(h.size(), 6u);
    auto u = [&](int k) { return static_cast<unsigned>(static_cast<std::uint16_t>(h[k])); };
    EXPECT_EQ((u(4) & 0x7FF0) * 16 + (u(5) & 0x7FF0) / 16, 524288u);
    // The value is split over two words, with the lower five bits in the second. A result of 1
    // therefore means that the masked part of h[2] is zero and that of h[3] is 0x10.
    EXPECT_EQ((u(2) & 0x7FF0) * 2 + (u(3) & 0x1F0) / 16, 1u);

    // Battery-backed memory outlives *RST and comes back through recovery.
    c.send("*RST;:FORM PACK;:FETC1:REC?");
    EXPECT_EQ(c.block(), ch1);
    c.send("FETC1?");
    // The refused fetch still answers with an empty block. It has to be read here, or its bytes
    // would be taken for the answer to SYST:ERR?.
    EXPECT_EQ(c.block(), "");
    EXPECT_EQ(c.ask("SYST:ERR?"), "-230,\"Data corrupt or stale\"");
    const double t = std::stod(c.ask("DIAG:XTIM?"));
    EXPECT_GT(t, 0.0) << "time of the last binary transfer";
}

TEST(SimLive, FaultSwitches) {
    {
        SimProcess sim({"--model", "A", "--fail-self-test", "--battery-low"});
        Client c(sim.Port());
        // rfind with position 0 can match only at the start of the string, so a result of 0 means
        // that the answer has this prefix.
        EXPECT_EQ(c.ask("*IDN?").rfind("ZELTRANIC,Q3071A,", 0), 0u);
        EXPECT_NE(c.ask("*TST?"), "0");
        const std::string diag = c.ask("DIAG:TEST?");
        EXPECT_FALSE(diag.empty());
        EXPECT_LE(diag.size(), 45u);
        EXPECT_EQ(c.ask("MEM:BATT:CHAR?"), "0");
    }
    {
        SimProcess sim({"--latency", "150"});
        Client c(sim.Port());
        // The clock starts after the connection is made, so only the exchange is timed. There is
        // no upper bound, because a busy machine may take longer.
        const auto t0 = Clock::now();
        EXPECT_EQ(c.ask("*IDN?").substr(0, 15), "ZELTRANIC,Q3071");
        EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(150));
    }
    {
        SimProcess sim({"--drop-after", "3"});
        Client c(sim.Port());
        // *CLS has no answer but counts as the first message, which makes *STB? the third.
        c.send("*CLS");
        EXPECT_EQ(c.ask("*IDN?").substr(0, 15), "ZELTRANIC,Q3071");
        EXPECT_EQ(c.ask("*STB?"), "0") << "the third message is still answered";
        EXPECT_TRUE(c.closedWithin(3000)) << "then the connection is closed";
        Client again(sim.Port());
        EXPECT_EQ(again.ask("*IDN?").substr(0, 15), "ZELTRANIC,Q3071") << "a new connection starts afresh";
    }
}

TEST(SimLive, BadInputLeavesTheServerServing) {
    SimProcess sim;
    Client c(sim.Port());
    // An over-long line is dropped up to its line feed.
    c.sendRaw(std::string(2 * 1024 * 1024, 'A') + "\n");
    EXPECT_EQ(c.ask("*IDN?").substr(0, 15), "ZELTRANIC,Q3071");
    EXPECT_EQ(c.ask("SYST:ERR?"), "-363,\"Input buffer overrun\"");
    EXPECT_EQ(c.ask("SYST:ERR?"), "0,\"No error\"");

    // Random bytes, then the other connections still get their answers. The
    // junk's own errors fill the shared error queue: its connection must be
    // through with them (an answer after them) before the queue is cleared, or
    // late ones push out the -410 looked for below. No '#': a block header
    // would swallow the query that shows the junk is through.
    {
        Client junk(sim.Port());
        std::mt19937 rng(3071);
        std::string bytes(64 * 1024, '\0');
        for (char& ch : bytes) {
            ch = static_cast<char>(rng());
            if (ch == '#') ch = '$';
        }
        junk.sendRaw(bytes);
        junk.send("");
        junk.send("*IDN?");
        bool through = false;
        for (int i = 0; i < 1000 && !through; ++i) through = junk.line().rfind("ZELTRANIC,Q3071", 0) == 0;
        EXPECT_TRUE(through);
    }
    EXPECT_EQ(c.ask("*IDN?").substr(0, 15), "ZELTRANIC,Q3071");
    Client fresh(sim.Port());
    EXPECT_EQ(fresh.ask("*IDN?").substr(0, 15), "ZELTRANIC,Q3071");

    // A reader that vanishes mid-answer (as a VISA's clear closes the
    // connection): its answer is dropped without an error, and the command
    // it sent before is still executed. Then one that does not read at all.
    c.ask("SENS:SWE:POIN 524288;:INIT;*OPC?");
    EXPECT_EQ(c.ask("*CLS;*OPC?"), "1");
    {
        Client gone(sim.Port());
        gone.send("ARM:DEL 1E-3;:FORM ASC;:FETC1?;:FETC2?");
    }
    std::string delay;
    for (auto end = Clock::now() + std::chrono::seconds(3); delay != "1E-03" && Clock::now() < end;)
        delay = c.ask("ARM:DEL?");
    EXPECT_EQ(delay, "1E-03") << "the closed connection's command was not executed";
    for (auto end = Clock::now() + std::chrono::seconds(1); Clock::now() < end;)
        ASSERT_EQ(c.ask("SYST:ERR?"), "0,\"No error\"") << "an answer its reader closed is no query error";
    Client slow(sim.Port());
    for (int i = 0; i < 8; ++i) slow.send("FORM ASC;:FETC1?");
    Client d(sim.Port());
    EXPECT_EQ(d.ask("*IDN?").substr(0, 15), "ZELTRANIC,Q3071");
    EXPECT_EQ(c.ask("*IDN?").substr(0, 15), "ZELTRANIC,Q3071");
}

TEST(SimLive, IdleConnectionsMakeRoomForANewClient) {
    SimProcess sim;
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 64; ++i) {  // every place taken, idle[0] idle the longest
        idle.push_back(std::make_unique<Client>(sim.Port()));
        // Waiting for each answer proves that the connection is being served and fixes the order
        // in which the clients fell idle.
        ASSERT_EQ(idle.back()->ask("*OPC?"), "1");
    }
    Client newcomer(sim.Port());
    EXPECT_EQ(newcomer.ask("*IDN?").substr(0, 15), "ZELTRANIC,Q3071") << "64 idle clients locked a new one out";
    EXPECT_TRUE(idle[0]->closedWithin(3000)) << "the longest-idle connection was not the one closed";
    EXPECT_EQ(idle[1]->ask("*OPC?"), "1");  // active again: idle[2] is now the longest idle
    // The newcomer took the place of idle[0], so all 64 are in use again and this client needs
    // another one closed. The checks after it show that recent activity, not order of connection,
    // decides which.
    Client another(sim.Port());
    EXPECT_EQ(another.ask("*OPC?"), "1");
    EXPECT_TRUE(idle[2]->closedWithin(3000));
    EXPECT_EQ(idle[1]->ask("*OPC?"), "1");
    EXPECT_EQ(newcomer.ask("*OPC?"), "1");
}

TEST(SimLive, CommandLine) {
    std::string out;
    EXPECT_EQ(CSimulatorProcess::Run({"--help"}, &out), 0);
    EXPECT_NE(out.find("--drop-after"), std::string::npos);
    // Exit status 2 stands for a bad command line: an unknown option, a port above 65535, a model
    // that is not accepted, and an option without its value. The first element names its type
    // because the list's element type is deduced from it; the plain braces after it convert to
    // that type.
    for (auto args : {std::vector<std::string>{"--bogus"}, {"--port", "70000"}, {"--model", "C"}, {"--latency"}}) {
        out.clear();
        EXPECT_EQ(CSimulatorProcess::Run(args, &out), 2) << args[0];
        EXPECT_FALSE(out.empty());
    }
    SimProcess sim;
    out.clear();
    // The first simulator still holds its port, so the second cannot listen there and ends with
    // status 1, distinct from the 2 for bad arguments.
    EXPECT_EQ(CSimulatorProcess::Run({"--port", std::to_string(sim.Port())}, &out), 1) << "the port is taken";
    EXPECT_NE(out.find("cannot listen"), std::string::npos);
    Client c(sim.Port());
    EXPECT_EQ(sim.Terminate(), 0) << "SIGTERM ends it cleanly, with a client connected";
    // A second simulator is needed because the first has already ended.
    SimProcess other;
    EXPECT_EQ(other.Terminate(SIGINT), 0) << "and so does SIGINT";
}
