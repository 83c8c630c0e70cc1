// libvisa's VXI-11 client against a scripted server that misbehaves as a
// broken or hostile instrument would: replies that never complete, a reply
// far larger than asked, a reply lost after the request went out, a server
// that stops answering. Each call keeps to its time-out, memory stays
// bounded, and a write that may have reached the instrument is never
// reported as unsent.
#include "rpc_script_server.h"
#include "support/live_support.h"
#include "visa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Call = RpcScriptServer::Call;
using S = RpcScriptServer;

constexpr ViUInt32 kTimeoutMs = 500;
constexpr long kRpcMarginMs = 500;  // what the client waits beyond the I/O time-out
constexpr long kSlackMs = 700;

long msSince(Clock::time_point t0) {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

long rssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The handler of a server that creates the link and hands every other call
// to `other`; destroy_link is answered.
S::Handler linkThen(std::function<bool(int, const Call &)> other) {
    return [other](int fd, const Call &c) {
        if (c.proc == S::kCreateLink) return S::sendAll(fd, S::linkCreated(c.xid));
        if (c.proc == S::kDestroyLink) return S::sendAll(fd, S::record(S::reply(c.xid, S::word(0))));
        return other(fd, c);
    };
}

class Vxi11ClientFaults : public testing::Test {
protected:
    void Start(S::Handler handler) {
        server = std::make_unique<S>(std::move(handler));
        table = std::make_unique<CResourceTable>(
            std::vector<std::string>{"VXI0::1::INSTR vxi11://127.0.0.1:" + std::to_string(server->port())});
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        ASSERT_EQ(viOpen(rm, "VXI0::1::INSTR", VI_NULL, 0, &s), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, kTimeoutMs), VI_SUCCESS);
    }
    void TearDown() override { Stop(); }
    void Stop() {
        if (rm != VI_NULL) viClose(rm);
        rm = s = VI_NULL;
        server.reset();
        table.reset();
    }
    ViStatus Read(std::string &out, size_t max = 256) {
        out.assign(max, '\0');
        ViUInt32 n = 0;
        ViStatus st = viRead(s, reinterpret_cast<ViPBuf>(out.data()), ViUInt32(max), &n);
        out.resize(n);
        return st;
    }
    ViStatus Write(const std::string &text, ViUInt32 &sent) {
        return viWrite(s, reinterpret_cast<ViConstBuf>(text.data()), ViUInt32(text.size()), &sent);
    }

    std::unique_ptr<S> server;
    std::unique_ptr<CResourceTable> table;
    ViSession rm = VI_NULL, s = VI_NULL;
};

// Faults caught: a client that restarts its wait for every record, so that
// replies of other calls or a reply trickling in hold a read far past its
// time-out.
TEST_F(Vxi11ClientFaults, AReplyThatNeverCompletesEndsTheReadWithinItsTimeOut) {
    struct Case {
        const char *name;
        std::function<bool(int, const Call &)> onRead;
    };
    auto untilStopped = [](auto &&step) {
        for (int i = 0; i < 100; ++i)
            if (!step(i)) return false;
        return false;
    };
    const Case cases[] = {
        {"a reply of another call every 200 ms",
         [&](int fd, const Call &c) {
             return untilStopped([&](int) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(200));
                 return S::sendAll(fd, S::readReply(c.xid + 1000, "NOT YOURS\n"));
             });
         }},
        {"its own reply, one byte every 100 ms",
         [&](int fd, const Call &c) {
             std::string bytes = S::readReply(c.xid, "ZELTRANIC,Q3071,0,1.0\n");
             for (char b : bytes) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                 if (!S::sendAll(fd, std::string(1, b))) return false;
             }
             return true;
         }},
        {"no reply at all", [&](int, const Call &) { return true; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Start(linkThen([&](int fd, const Call &call) {
            if (call.proc == S::kDeviceRead) return c.onRead(fd, call);
            if (call.proc == S::kDeviceWrite) return S::sendAll(fd, S::record(S::reply(call.xid, S::word(0) + S::word(5))));
            return true;
        }));
        ViUInt32 sent = 0;
        ASSERT_EQ(Write("*IDN?", sent), VI_SUCCESS);
        std::string answer;
        auto t0 = Clock::now();
        EXPECT_EQ(Read(answer), VI_ERROR_TMO);
        long ms = msSince(t0);
        EXPECT_GE(ms, long(kTimeoutMs));
        EXPECT_LT(ms, long(kTimeoutMs) + kRpcMarginMs + kSlackMs) << "the read outlived its time-out";
        Stop();
    }
}

// Fault caught: a reply decoded at whatever size the server claims, so that a
// server can make the client allocate what it likes.
TEST_F(Vxi11ClientFaults, AReplyFarLargerThanAskedIsRefusedWithoutGrowingTheProcess) {
    constexpr uint32_t kClaimed = 512u << 20;
    Start(linkThen([&](int fd, const Call &c) {
        if (c.proc != S::kDeviceRead) return true;
        // A reply that claims and carries 512 MiB of data for a 256-byte read.
        std::string head = S::reply(c.xid, S::word(0) + S::word(4) + S::word(kClaimed));
        if (!S::sendAll(fd, S::word(0x80000000u | uint32_t(head.size() + kClaimed)) + head)) return false;
        std::string zeros(1u << 20, '\0');
        for (uint32_t sent = 0; sent < kClaimed && !server->stopping(); sent += uint32_t(zeros.size()))
            if (!S::sendAll(fd, zeros)) return false;
        return true;
    }));
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, 10000), VI_SUCCESS);
    long before = rssKiB();
    std::string answer;
    ViStatus st = Read(answer);
    long grown = rssKiB() - before;
    EXPECT_LT(st, VI_SUCCESS) << "a reply larger than asked is an error";
    EXPECT_LE(answer.size(), 256u);
    EXPECT_LT(grown, 64 * 1024) << "the reply grew the process by " << grown << " KiB";
}

// Fault caught: a write reported as "nothing sent" although its request
// reached the server (a caller then sends the command again on a new
// connection), or one reported as sent when nothing of it left.
TEST_F(Vxi11ClientFaults, AWriteWhoseReplyIsLostIsNeverReportedAsUnsent) {
    struct Case {
        const char *name;
        bool closeAfterLink;  // the server hangs up before the write
        ViUInt32 expectSent;
    };
    const Case cases[] = {
        {"the request reached the server, its reply was lost", false, 5},
        {"the server was gone before the request", true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> writes{0};
        Start([&](int fd, const Call &call) {
            if (call.proc == S::kCreateLink) return S::sendAll(fd, S::linkCreated(call.xid)) && !c.closeAfterLink;
            if (call.proc == S::kDeviceWrite) ++writes;
            return false;  // hang up without a reply
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ViUInt32 sent = 99;
        EXPECT_EQ(Write("INIT?", sent), VI_ERROR_CONN_LOST);
        EXPECT_EQ(sent, c.expectSent);
        EXPECT_EQ(writes.load(), c.closeAfterLink ? 0 : 1);
        Stop();
    }
}

// Faults caught: a clear of a link whose last call got no reply waiting a
// whole time-out again (a stopped instrument then freezes the program for
// several time-outs in a row), and a late reply read as a later call's.
TEST_F(Vxi11ClientFaults, AfterAnUnansweredCallClearsAreQuickAndLateRepliesAreSkipped) {
    std::mutex m;
    std::vector<uint32_t> unanswered;  // reads left without a reply
    Start(linkThen([&](int fd, const Call &c) {
        std::lock_guard<std::mutex> lock(m);
        if (c.proc == S::kDeviceWrite) return S::sendAll(fd, S::record(S::reply(c.xid, S::word(0) + S::word(5))));
        if (c.proc == S::kDeviceRead) {
            if (unanswered.empty()) {
                unanswered.push_back(c.xid);
                return true;
            }
            // The stale answer comes first, then the call's own.
            return S::sendAll(fd, S::readReply(unanswered[0], "STALE\n")) &&
                   S::sendAll(fd, S::readReply(c.xid, "FRESH\n"));
        }
        return true;  // device_clear: no reply (the instrument is stuck)
    }));
    ViUInt32 sent = 0;
    ASSERT_EQ(Write("*IDN?", sent), VI_SUCCESS);
    std::string answer;
    ASSERT_EQ(Read(answer), VI_ERROR_TMO);
    for (int i = 0; i < 2; ++i) {
        auto t0 = Clock::now();
        viClear(s);
        EXPECT_LT(msSince(t0), long(kTimeoutMs) + 300) << "clear " << i + 1 << " waited a whole time-out";
    }
    ASSERT_EQ(Write("*IDN?", sent), VI_SUCCESS);
    EXPECT_EQ(Read(answer), VI_SUCCESS);
    EXPECT_EQ(answer, "FRESH\n");
}

// Fault caught: one device_read per viRead, so that reading an answer byte by
// byte costs a round trip per byte; and a read-ahead that takes bytes of the
// next answer.
TEST_F(Vxi11ClientFaults, SmallReadsAreServedFromOneDeviceRead) {
    std::atomic<int> reads{0};
    std::atomic<int> answers{0};
    Start(linkThen([&](int fd, const Call &c) {
        if (c.proc == S::kDeviceWrite) return S::sendAll(fd, S::record(S::reply(c.xid, S::word(0) + S::word(5))));
        if (c.proc == S::kDeviceRead) {
            ++reads;
            // Each answer ends with END; the next one is only made when asked.
            return S::sendAll(fd, S::readReply(c.xid, ++answers == 1 ? "#15HELLO\n" : "+1\n"));
        }
        return true;
    }));
    ViUInt32 sent = 0;
    ASSERT_EQ(Write("DATA?", sent), VI_SUCCESS);
    std::string whole, piece;
    ViStatus st;
    do {
        st = Read(piece, 1);
        whole += piece;
    } while (st == VI_SUCCESS_MAX_CNT && whole.size() < 20);
    EXPECT_EQ(st, VI_SUCCESS) << "the last byte carries END";
    EXPECT_EQ(whole, "#15HELLO\n");
    EXPECT_EQ(reads.load(), 1);
    ASSERT_EQ(Write("*OPC?", sent), VI_SUCCESS);
    EXPECT_EQ(Read(piece), VI_SUCCESS);
    EXPECT_EQ(piece, "+1\n");
    EXPECT_EQ(reads.load(), 2);
}

// Fault caught: a read-ahead capped at the server's maxRecvSize (1 MiB), so that
// a full-memory block (1 MiB of data with its header and end) costs a second
// device_read for its last bytes. The server sends no more than it is asked.
TEST_F(Vxi11ClientFaults, AFullMemoryBlockComesInOneDeviceRead) {
    const std::string data(1u << 20, '\x5a');
    const std::string answer = "#7" + std::to_string(data.size()) + data + "\n";
    std::atomic<int> reads{0};
    size_t at = 0;
    Start(linkThen([&](int fd, const Call &c) {
        if (c.proc == S::kDeviceWrite) return S::sendAll(fd, S::record(S::reply(c.xid, S::word(0) + S::word(9))));
        if (c.proc == S::kDeviceRead) {
            ++reads;
            if (c.args.size() < 8) return false;
            const auto *a = reinterpret_cast<const unsigned char *>(c.args.data());
            const size_t asked = (size_t(a[4]) << 24) | (size_t(a[5]) << 16) | (size_t(a[6]) << 8) | a[7];
            const size_t n = std::min(asked, answer.size() - at);
            const std::string piece = answer.substr(at, n);
            at += n;
            return S::sendAll(fd, S::readReply(c.xid, piece, at == answer.size() ? 4 : 1));
        }
        return true;
    }));
    ViUInt32 sent = 0;
    ASSERT_EQ(Write("CURV?", sent), VI_SUCCESS);
    // As the driver reads a block: its header, the digits, the data, the end.
    std::string whole, piece;
    ViStatus st = VI_SUCCESS;
    for (size_t n : {size_t(2), size_t(7), data.size(), size_t(1)}) {
        st = Read(piece, n);
        whole += piece;
    }
    EXPECT_EQ(st, VI_SUCCESS) << "the last byte carries END";
    EXPECT_EQ(whole, answer);
    EXPECT_EQ(reads.load(), 1);
}

}  // namespace
