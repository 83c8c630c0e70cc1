// libvisa's VXI-11 client against ztq3071-sim's VXI-11 server, the port given
// in the resource table (no portmapper): END on every message, device clear,
// the status byte, locks between links, time-outs and a lost server.
#include "rpc_script_server.h"
#include "support/live_support.h"
#include "visa.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A plain TCP connection that reads whole RPC records.
class CSocket {
public:
    explicit CSocket(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~CSocket() { ::close(fd_); }
    bool Connected() const { return connected_; }
    int Fd() const { return fd_; }
    // One record's body ("" on time-out or end of stream).
    std::string ReadRecord(int timeoutMs) {
        std::string body;
        for (bool last = false; !last;) {
            unsigned char mark[4];
            if (!ReadFull(reinterpret_cast<char*>(mark), 4, timeoutMs)) return "";
            uint32_t m = uint32_t(mark[0]) << 24 | uint32_t(mark[1]) << 16 | uint32_t(mark[2]) << 8 | mark[3];
            last = (m & 0x80000000u) != 0;
            size_t len = m & 0x7FFFFFFFu;
            if (len > 65536) return "";
            size_t at = body.size();
            body.resize(at + len);
            if (!ReadFull(body.data() + at, len, timeoutMs)) return "";
        }
        return body;
    }

private:
    bool ReadFull(char* into, size_t n, int timeoutMs) {
        for (size_t have = 0; have < n;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return false;
            ssize_t r = ::recv(fd_, into + have, n - have, 0);
            if (r <= 0) return false;
            have += size_t(r);
        }
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
};

class Vxi11Visa : public testing::Test {
protected:
    explicit Vxi11Visa(std::vector<std::string> options = {"--vxi11-port", "0"}) : sim(options) {}

    void SetUp() override {
        ASSERT_TRUE(sim.Running()) << sim.StartLine();
        ASSERT_NE(sim.Vxi11Port(), 0) << sim.StartLine();
        const std::string vxi11 = "vxi11://127.0.0.1:" + std::to_string(sim.Vxi11Port());
        table = std::make_unique<CResourceTable>(std::vector<std::string>{
            "VXI0::24::INSTR " + vxi11 + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24",
            "GPIB0::9::INSTR " + vxi11 + "/gpib0,9",
            "GPIB0::10::INSTR " + vxi11 + "/no-such-device",
            "VXI0::99::INSTR vxi11://127.0.0.1:" + std::to_string(ClosedPort()),
        });
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    }
    void TearDown() override {
        if (rm != VI_NULL) viClose(rm);
    }

    ViSession Open(const std::string& name, ViAccessMode mode = VI_NULL, ViUInt32 timeout = 0) {
        ViSession s = VI_NULL;
        EXPECT_EQ(viOpen(rm, name.c_str(), mode, timeout, &s), VI_SUCCESS) << name;
        return s;
    }
    static ViStatus Write(ViSession s, const std::string& text) {
        ViUInt32 n = 0;
        return viWrite(s, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &n);
    }
    // One viRead of up to `max` bytes; the status in `st`.
    static std::string Read(ViSession s, ViStatus& st, size_t max = 256) {
        std::string buf(max, '\0');
        ViUInt32 n = 0;
        st = viRead(s, reinterpret_cast<ViPBuf>(buf.data()), static_cast<ViUInt32>(max), &n);
        buf.resize(n);
        return buf;
    }
    static std::string Query(ViSession s, const std::string& text) {
        EXPECT_EQ(Write(s, text), VI_SUCCESS) << text;
        ViStatus st;
        std::string answer = Read(s, st);
        EXPECT_EQ(st, VI_SUCCESS) << text << ": the answer ends with END";
        return answer;
    }

    CSimulatorProcess sim;
    std::unique_ptr<CResourceTable> table;
    ViSession rm = VI_NULL;
};

class Vxi11VisaWithLatency : public Vxi11Visa {
protected:
    Vxi11VisaWithLatency() : Vxi11Visa({"--vxi11-port", "0", "--latency", "400"}) {}
};

}  // namespace

// The table's VXI alias: the attributes the program's VXI search reads, and a
// message exchange with END (five bytes written, no line feed added or needed).
TEST_F(Vxi11Visa, VxiAliasAnswersWithEndAndTheTablesAttributes) {
    ViSession s = Open("VXI0::24::INSTR");
    ViUInt16 intf = 0, manf = 0, model = 0;
    ViInt16 slot = 0, la = 0;
    EXPECT_EQ(viGetAttribute(s, VI_ATTR_INTF_TYPE, &intf), VI_SUCCESS);
    EXPECT_EQ(viGetAttribute(s, VI_ATTR_MANF_ID, &manf), VI_SUCCESS);
    EXPECT_EQ(viGetAttribute(s, VI_ATTR_MODEL_CODE, &model), VI_SUCCESS);
    EXPECT_EQ(viGetAttribute(s, VI_ATTR_SLOT, &slot), VI_SUCCESS);
    EXPECT_EQ(viGetAttribute(s, VI_ATTR_VXI_LA, &la), VI_SUCCESS);
    EXPECT_EQ(intf, VI_INTF_VXI);
    EXPECT_EQ(manf, 0x0F17);
    EXPECT_EQ(model, 0x0BFF);
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(la, 24);
    ViBoolean termEnabled = VI_TRUE;
    EXPECT_EQ(viGetAttribute(s, VI_ATTR_TERMCHAR_EN, &termEnabled), VI_SUCCESS);
    EXPECT_EQ(termEnabled, VI_FALSE) << "VXI-11 reads end on END, not on a line feed";

    EXPECT_EQ(Query(s, "*IDN?").rfind("ZELTRANIC,Q3071", 0), 0u);
    viClose(s);
}

// Reads ending on END, on the count and on the termination character; a
// binary block with line feeds in it read in pieces.
TEST_F(Vxi11Visa, ReadsEndOnEndOnTheCountAndOnTheTerminationCharacter) {
    ViSession s = Open("VXI0::24::INSTR");
    ASSERT_EQ(Write(s, "FORM PACK;:SENS:SWE:POIN 524288;:INIT;*OPC?"), VI_SUCCESS);
    ViStatus st;
    ViUInt32 tmo = 20000;
    viSetAttribute(s, VI_ATTR_TMO_VALUE, tmo);
    EXPECT_EQ(Read(s, st), "1\n");
    EXPECT_EQ(st, VI_SUCCESS);

    // "#71048576" + 1048576 bytes + line feed, the line feeds in the block are data.
    ASSERT_EQ(Write(s, "FETC1?"), VI_SUCCESS);
    std::string head = Read(s, st, 9);
    EXPECT_EQ(st, VI_SUCCESS_MAX_CNT);
    ASSERT_EQ(head, "#71048576");
    std::string block = Read(s, st, 1048576 + 100);
    EXPECT_EQ(st, VI_SUCCESS) << "the block's line feed carries END";
    ASSERT_EQ(block.size(), 1048577u);
    EXPECT_EQ(block.back(), '\n');
    EXPECT_NE(block.find('\n'), block.size() - 1) << "the waveform holds 0x0A bytes: a check that they did not end the read";

    // With the termination character on, a read ends at the first line feed.
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
    ASSERT_EQ(Write(s, "SENS:SWE:POIN?;:ARM:COUN?"), VI_SUCCESS);
    EXPECT_EQ(Read(s, st), "524288;1\n");
    EXPECT_EQ(st, VI_SUCCESS) << "no ',' in the answer: END ends the read";
    ASSERT_EQ(Write(s, "FORM ASC;:DIAG:FETC1? 0,3"), VI_SUCCESS);
    std::string first = Read(s, st);
    EXPECT_EQ(st, VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(first.back(), ',');
    viClose(s);
}

// The late-answer fault cannot happen: an answer that comes after its read
// timed out is dropped by device_clear, even while the server is still making it.
TEST_F(Vxi11VisaWithLatency, AClearDropsTheAnswerOfATimedOutQuery) {
    ViSession s = Open("VXI0::24::INSTR");
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, 100), VI_SUCCESS);
    ASSERT_EQ(Write(s, "*IDN?"), VI_SUCCESS);
    ViStatus st;
    EXPECT_EQ(Read(s, st), "");
    EXPECT_EQ(st, VI_ERROR_TMO);
    EXPECT_EQ(viClear(s), VI_SUCCESS);

    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, 5000), VI_SUCCESS);
    EXPECT_EQ(Query(s, "SYST:ERR?"), "0,\"No error\"\n") << "the answer of *IDN? must not come back";
    // Nothing else is waiting either.
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, 600), VI_SUCCESS);
    EXPECT_EQ(Read(s, st), "");
    EXPECT_EQ(st, VI_ERROR_TMO);
    viClose(s);
}

// viReadSTB is device_readstb: the error-queue bit, and MAV while an answer waits.
TEST_F(Vxi11Visa, ReadStbGivesTheStatusByteWithMessageAvailable) {
    ViSession s = Open("VXI0::24::INSTR");
    ASSERT_EQ(Write(s, "NO:SUCH:COMMAND"), VI_SUCCESS);
    EXPECT_EQ(Query(s, "*OPC?"), "1\n");
    ViUInt16 stb = 0;
    ASSERT_EQ(viReadSTB(s, &stb), VI_SUCCESS);
    EXPECT_EQ(stb & 0x04, 0x04) << "an error is queued";
    EXPECT_EQ(stb & 0x10, 0) << "no answer waits";

    ASSERT_EQ(Write(s, "*IDN?"), VI_SUCCESS);
    for (auto until = Clock::now() + std::chrono::seconds(5); (stb & 0x10) == 0 && Clock::now() < until;) {
        ASSERT_EQ(viReadSTB(s, &stb), VI_SUCCESS);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(stb & 0x10, 0x10) << "MAV once the answer is there";
    viClose(s);
}

// Locks between links: viLock, viOpen with an exclusive lock, and a close
// that gives the lock back.
TEST_F(Vxi11Visa, ALockHeldByOneSessionKeepsOthersOutUntilReleased) {
    ViSession a = Open("VXI0::24::INSTR");
    ViSession b = Open("GPIB0::9::INSTR");
    ASSERT_EQ(viLock(a, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    // Every call of another session fails at once, well within its time-out.
    struct LockedCall {
        const char* name;
        std::function<ViStatus()> call;
    } calls[] = {
        {"viWrite", [&] { return Write(b, "*IDN?"); }},
        {"viRead", [&] { ViStatus st; Read(b, st); return st; }},
        {"viReadSTB", [&] { ViUInt16 stb; return viReadSTB(b, &stb); }},
        {"viClear", [&] { return viClear(b); }},
    };
    for (const LockedCall& c : calls) {
        auto start = Clock::now();
        EXPECT_EQ(c.call(), VI_ERROR_RSRC_LOCKED) << c.name;
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(300)) << c.name << " waited for the lock";
    }
    auto t0 = Clock::now();
    EXPECT_EQ(viLock(b, VI_EXCLUSIVE_LOCK, 300, VI_NULL, VI_NULL), VI_ERROR_RSRC_LOCKED);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(250)) << "the lock time-out is waited for";
    EXPECT_EQ(viUnlock(b), VI_ERROR_SESN_NLOCKED);
    EXPECT_EQ(Query(a, "*IDN?").rfind("ZELTRANIC", 0), 0u) << "the holder keeps working";

    ViSession c = VI_NULL;
    EXPECT_EQ(viOpen(rm, "VXI0::24::INSTR", VI_EXCLUSIVE_LOCK, 200, &c), VI_ERROR_RSRC_LOCKED);

    EXPECT_EQ(viUnlock(a), VI_SUCCESS);
    EXPECT_EQ(Query(b, "*IDN?").rfind("ZELTRANIC", 0), 0u);

    // Opened with the lock; closing the session releases it.
    c = Open("VXI0::24::INSTR", VI_EXCLUSIVE_LOCK, 1000);
    EXPECT_EQ(Write(a, "*IDN?"), VI_ERROR_RSRC_LOCKED);
    viClose(c);
    EXPECT_EQ(Query(a, "*IDN?").rfind("ZELTRANIC", 0), 0u);
    viClose(a);
    viClose(b);
}

// Resources that cannot be opened, and a server that goes away.
TEST_F(Vxi11Visa, UnknownDevicesClosedPortsAndALostServerGiveErrorsNotHangs) {
    struct Case {
        const char* resource;
        ViStatus status;
        const char* fault;
    } cases[] = {
        {"GPIB0::10::INSTR", VI_ERROR_RSRC_NFOUND, "a device name the server does not know"},
        {"VXI0::99::INSTR", VI_ERROR_RSRC_NFOUND, "nothing listens on the port"},
    };
    for (const Case& c : cases) {
        ViSession s = VI_NULL;
        EXPECT_EQ(viOpen(rm, c.resource, VI_NULL, 0, &s), c.status) << c.fault;
    }

    ViSession gateway = Open("GPIB0::9::INSTR");
    char device[VI_FIND_BUFLEN] = {};
    EXPECT_EQ(viGetAttribute(gateway, VI_ATTR_TCPIP_DEVICE_NAME, device), VI_SUCCESS);
    EXPECT_STREQ(device, "gpib0,9") << "a gateway's device name is passed through as written";
    viClose(gateway);

    ViSession s = Open("VXI0::24::INSTR");
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, 1000), VI_SUCCESS);
    // The read waits for an answer that is never asked for; the server goes meanwhile.
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sim.Kill();
    });
    ViStatus st;
    auto t0 = Clock::now();
    Read(s, st);
    killer.join();
    EXPECT_EQ(st, VI_ERROR_CONN_LOST);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3)) << "a lost server ends the read at once";
    EXPECT_EQ(Write(s, "*IDN?"), VI_ERROR_CONN_LOST);
    EXPECT_EQ(viClose(s), VI_SUCCESS);
}

// Fault caught: XDR code that loads 32-bit words straight from the server's
// receive buffer, which is misaligned after a record whose length is not a
// multiple of 4 (the sanitized server dies on the next create_link).
TEST_F(Vxi11Visa, ACreateLinkAfterARecordOfOddLengthIsServed) {
    using S = RpcScriptServer;
    auto call = [](uint32_t xid, uint32_t proc, const std::string& args) {
        return S::record(S::word(xid) + S::word(0) + S::word(2) + S::word(0x0607AF) + S::word(1) + S::word(proc) +
                         S::word(0) + S::word(0) + S::word(0) + S::word(0) + args);
    };
    // A call of no procedure with one byte too many, then a valid create_link,
    // in one piece so that both land in the server's buffer together.
    std::string bytes = call(1, 99, std::string(1, '\x55')) +
                        call(2, S::kCreateLink, S::word(7) + S::word(0) + S::word(0) + S::opaque("inst0"));
    CSocket sock(sim.Vxi11Port());
    ASSERT_TRUE(sock.Connected());
    ASSERT_TRUE(S::sendAll(sock.Fd(), bytes));
    // Replies come in order; the second is the link's.
    std::string reply;
    for (int i = 0; i < 2; ++i) reply = sock.ReadRecord(3000);
    ASSERT_GE(reply.size(), 40u) << "no reply to create_link";
    auto word = [&](size_t at) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(reply.data()) + at;
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    };
    EXPECT_EQ(word(0), 2u);
    EXPECT_EQ(word(20), 0u) << "accepted";
    EXPECT_EQ(word(24), 0u) << "create_link's error";
    ViSession s = Open("VXI0::24::INSTR");
    EXPECT_EQ(Query(s, "*IDN?").rfind("ZELTRANIC", 0), 0u) << "the server still serves";
    viClose(s);
}
