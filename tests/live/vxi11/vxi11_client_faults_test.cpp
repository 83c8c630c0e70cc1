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
#include <unistd.h>
#include <vector>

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


// ---- A device_read's reply read from the socket as it arrives ----

// The body of a device_read reply: the RPC header with a verifier of
// `verifier` bytes, then error, reason and the data (its length claimed as
// `claimed` when given).
std::string readReplyBody(uint32_t xid, const std::string &data, const std::string &verifier = "",
                          uint32_t reason = 4, int64_t claimed = -1) {
    std::string body = S::word(xid) + S::word(1) + S::word(0) + S::word(verifier.empty() ? 0 : 1) +
                       S::opaque(verifier) + S::word(0) + S::word(0) + S::word(reason);
    if (claimed < 0) return body + S::opaque(data);
    return body + S::word(uint32_t(claimed)) + data + std::string((4 - data.size() % 4) % 4, '\0');
}

// `body` as a record in fragments cut at the given offsets.
std::string fragmented(const std::string &body, std::vector<size_t> cuts) {
    cuts.push_back(body.size());
    std::string out;
    size_t at = 0;
    for (size_t i = 0; i < cuts.size(); ++i) {
        size_t end = std::max(at, std::min(cuts[i], body.size()));
        bool last = i + 1 == cuts.size();
        out += S::word((last ? 0x80000000u : 0u) | uint32_t(end - at)) + body.substr(at, end - at);
        at = end;
    }
    return out;
}

// Sends `bytes` in pieces cut at the given offsets, a pause between them, so
// that the client finds each cut at the end of what has come.
bool sendInPieces(int fd, const std::string &bytes, std::vector<size_t> cuts) {
    cuts.push_back(bytes.size());
    size_t at = 0;
    for (size_t cut : cuts) {
        cut = std::max(at, std::min(cut, bytes.size()));
        if (cut > at && !S::sendAll(fd, bytes.substr(at, cut - at))) return false;
        at = cut;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return true;
}

uint32_t argWord(const Call &c, size_t at) {
    if (c.args.size() < at + 4) return 0;
    const auto *a = reinterpret_cast<const unsigned char *>(c.args.data() + at);
    return uint32_t(a[0]) << 24 | uint32_t(a[1]) << 16 | uint32_t(a[2]) << 8 | a[3];
}

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char('A' + i % 23);  // no line feed in it
    return s;
}

const std::string kWriteOk = "write-ok";

// A server that answers device_write, answers the first device_read with
// `first` (sent by `sendFirst`) and every later one with "+1\n"; it counts
// device_reads.
S::Handler scripted(std::atomic<int> &reads, std::function<bool(int, const Call &)> sendFirst) {
    return linkThen([&reads, sendFirst](int fd, const Call &c) {
        if (c.proc == S::kDeviceWrite)
            return S::sendAll(fd, S::record(S::reply(c.xid, S::word(0) + S::word(argWord(c, 12)))));
        if (c.proc == S::kDeviceReadStb)
            return S::sendAll(fd, S::record(S::reply(c.xid, S::word(0) + S::word(0x50))));
        if (c.proc == S::kDeviceClear) return S::sendAll(fd, S::record(S::reply(c.xid, S::word(0))));
        if (c.proc != S::kDeviceRead) return true;
        if (++reads == 1) return sendFirst(fd, c);
        return S::sendAll(fd, S::readReply(c.xid, "+1\n"));
    });
}

// Faults caught: fragment marks handled only between records or only inside
// the data, so that a reply cut anywhere else is misread or puts the stream
// out of step; a verifier with a body misparsed; a late reply of another call
// taken as this one's. Each reply is read as the driver reads a block, and an
// answer after it shows the stream in step.
TEST_F(Vxi11ClientFaults, AReplyInFragmentsCutAnywhereIsReadWholeAndKeepsTheStreamInStep) {
    const std::string data = pattern(10001) + "\n";  // 10002 bytes: two of padding
    // Offsets in the body with an empty verifier: xid 0, header to 24, error
    // 24, reason 28, data length 32, data 36, padding at 36 + 10002.
    const size_t kData = 36, kPad = kData + data.size();
    struct Case {
        const char *name;
        std::string verifier;
        std::vector<size_t> fragmentCuts;  // offsets in the record's body
        std::vector<size_t> sendCuts;      // offsets on the wire
        bool lateReplyFirst;               // a reply of an earlier call comes first
    };
    const Case cases[] = {
        {"a fragment per header word", "", {4, 8, 12, 16, 20, 24, 28, 32, 36}, {}, false},
        {"cuts inside the xid, the reply status and the data length", "", {2, 9, 34}, {}, false},
        {"cuts inside the verifier's length, its body and its padding", "\x01\x02\x03\x04\x05\x06\x07", {18, 21, 27}, {}, false},
        {"cuts inside the data, one byte fragments among them", "", {kData + 1, kData + 2, kData + 3, kData + 5000}, {}, false},
        {"cuts inside the padding, an empty fragment", "", {kPad - 1, kPad + 1, kPad + 1}, {}, false},
        {"a last fragment of padding only", "", {kPad}, {}, false},
        {"pauses inside record marks", "", {100, 6000}, {2, 3, 110, 6003, 6010}, false},
        {"a verifier with a body, in pieces", "verifier body", {}, {1, 30, 45}, false},
        {"a late reply of another call first, itself in fragments", "", {20}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> reads{0};
        Start(scripted(reads, [&](int fd, const Call &call) {
            std::string bytes;
            if (c.lateReplyFirst) bytes += fragmented(readReplyBody(call.xid - 7, "LATE\n"), {3, 30});
            bytes += fragmented(readReplyBody(call.xid, data, c.verifier), c.fragmentCuts);
            return sendInPieces(fd, bytes, c.sendCuts);
        }));
        ViUInt32 sent = 0;
        ASSERT_EQ(Write("CURV?", sent), VI_SUCCESS);
        std::string whole, piece;
        ViStatus st = VI_SUCCESS;
        for (size_t n : {size_t(1), size_t(1), size_t(7), size_t(65536)}) {
            st = Read(piece, n);
            whole += piece;
            if (st != VI_SUCCESS_MAX_CNT) break;
        }
        EXPECT_EQ(st, VI_SUCCESS) << "the last byte carries END";
        EXPECT_EQ(whole.size(), data.size());
        EXPECT_TRUE(whole == data) << "the data differs";
        EXPECT_EQ(reads.load(), 1);
        ASSERT_EQ(Write("*OPC?", sent), VI_SUCCESS);
        EXPECT_EQ(Read(piece), VI_SUCCESS);
        EXPECT_EQ(piece, "+1\n") << "the stream is out of step";
        Stop();
    }
}

// Faults caught: a reply whose claimed data length exceeds the request or its
// record taken at its word (bytes of the next reply delivered as data, the
// stream out of step, or a wait for data that never comes).
TEST_F(Vxi11ClientFaults, AReplyClaimingMoreDataThanAskedOrThanItsRecordHoldsIsRefused) {
    constexpr size_t kAsked = (2u << 20) + 64;  // what a short read asks for
    struct Case {
        const char *name;
        std::function<std::string(uint32_t xid)> reply;
        size_t maxDelivered;
    };
    const Case cases[] = {
        {"four bytes more than asked, all of them sent",
         [](uint32_t xid) {
             return S::record(readReplyBody(xid, std::string(kAsked + 4, 'x'), "", 4, kAsked + 4));
         },
         0},
        {"100 bytes claimed, a record of one fragment holding 10",
         [](uint32_t xid) { return S::record(readReplyBody(xid, "0123456789", "", 4, 100)); }, 0},
        {"100 bytes claimed, fragments ending after 10",
         [](uint32_t xid) { return fragmented(readReplyBody(xid, "0123456789", "", 4, 100), {40}); },
         12},  // what the record holds, its padding taken for data
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> reads{0};
        Start(scripted(reads, [&](int fd, const Call &call) { return S::sendAll(fd, c.reply(call.xid)); }));
        ViUInt32 sent = 0;
        ASSERT_EQ(Write("CURV?", sent), VI_SUCCESS);
        std::string answer;
        EXPECT_EQ(Read(answer, 1000), VI_ERROR_IO);
        EXPECT_LE(answer.size(), c.maxDelivered);
        ASSERT_EQ(Write("*OPC?", sent), VI_SUCCESS);
        EXPECT_EQ(Read(answer), VI_SUCCESS);
        EXPECT_EQ(answer, "+1\n") << "the stream is out of step";
        Stop();
    }
}

// Faults caught: data cut off by a lost connection or by the time-out thrown
// away (or, after a time-out, skipped as a late reply, so that the next read
// waits for an answer that never comes), and a hang on a reply that stops.
TEST_F(Vxi11ClientFaults, AReplyThatStopsMidDataKeepsWhatCame) {
    const std::string data = pattern(20000) + "\n";
    const std::string bytes = S::readReply(1, data);  // the xid is put in below
    const size_t half = 40 + 12000;                    // mark, header and 12000 bytes of data
    struct Case {
        const char *name;
        bool closeThen;  // the server closes; else it sends the rest after the time-out
    };
    for (const Case &c : {Case{"then the connection closes", true}, Case{"the rest comes after the time-out", false}}) {
        SCOPED_TRACE(c.name);
        std::atomic<int> reads{0};
        Start(scripted(reads, [&](int fd, const Call &call) {
            std::string reply = bytes;
            reply.replace(4, 4, S::word(call.xid));
            if (!S::sendAll(fd, reply.substr(0, half))) return false;
            if (c.closeThen) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(kTimeoutMs + kRpcMarginMs + 300));
            return S::sendAll(fd, reply.substr(half));
        }));
        ViUInt32 sent = 0;
        ASSERT_EQ(Write("CURV?", sent), VI_SUCCESS);
        std::string first, rest;
        auto t0 = Clock::now();
        ViStatus st = Read(first, 65536);
        EXPECT_LT(msSince(t0), long(kTimeoutMs) + kRpcMarginMs + kSlackMs);
        EXPECT_EQ(first, data.substr(0, 12000)) << "what came before is delivered";
        if (c.closeThen) {
            EXPECT_EQ(st, VI_ERROR_CONN_LOST);
            EXPECT_EQ(Read(rest), VI_ERROR_CONN_LOST);
            EXPECT_EQ(Write("*OPC?", sent), VI_ERROR_CONN_LOST);
        } else {
            EXPECT_EQ(st, VI_ERROR_TMO);
            ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
            EXPECT_EQ(Read(rest, 65536), VI_SUCCESS) << "the next read goes on with the reply";
            EXPECT_TRUE(first + rest == data) << "got " << first.size() << " + " << rest.size() << " bytes";
            EXPECT_EQ(reads.load(), 1);
            ASSERT_EQ(Write("*OPC?", sent), VI_SUCCESS);
            EXPECT_EQ(Read(rest), VI_SUCCESS);
            EXPECT_EQ(rest, "+1\n") << "the stream is out of step";
        }
        Stop();
    }
}

// Faults caught: another call made while a reply's data is still in the
// socket, so that its reply is looked for inside that data (or the data is
// lost); a clear after which data owed before it is still delivered.
TEST_F(Vxi11ClientFaults, AnotherCallWhileReplyDataIsPendingKeepsOrDropsItAsItShould) {
    const std::string data = pattern(300000) + "\n";  // larger than the socket holds at once
    struct Case {
        const char *name;
        std::function<ViStatus(ViSession)> call;
        bool keeps;  // later reads deliver the rest of the data
    };
    const Case cases[] = {
        {"a write", [](ViSession vi) {
             ViUInt32 n = 0;
             return viWrite(vi, reinterpret_cast<ViConstBuf>("X"), 1, &n);
         }, true},
        {"a status byte read", [](ViSession vi) {
             ViUInt16 stb = 0;
             ViStatus st = viReadSTB(vi, &stb);
             return st == VI_SUCCESS && stb != 0x50 ? VI_ERROR_IO : st;
         }, true},
        {"a clear", [](ViSession vi) { return viClear(vi); }, false},
        {"a flush of the input", [](ViSession vi) { return viFlush(vi, VI_IO_IN_BUF_DISCARD); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> reads{0};
        Start(scripted(reads, [&](int fd, const Call &call) { return S::sendAll(fd, S::readReply(call.xid, data)); }));
        ViUInt32 sent = 0;
        ASSERT_EQ(Write("CURV?", sent), VI_SUCCESS);
        std::string first, rest;
        ASSERT_EQ(Read(first, 10), VI_SUCCESS_MAX_CNT);
        EXPECT_EQ(c.call(s), VI_SUCCESS);
        if (c.keeps) {
            EXPECT_EQ(Read(rest, 400000), VI_SUCCESS);
            EXPECT_TRUE(first + rest == data) << "got " << first.size() << " + " << rest.size() << " bytes";
            EXPECT_EQ(reads.load(), 1);
        }
        ASSERT_EQ(Write("*OPC?", sent), VI_SUCCESS);
        EXPECT_EQ(Read(rest), VI_SUCCESS);
        EXPECT_EQ(rest, "+1\n") << (c.keeps ? "the stream is out of step" : "data owed before the clear came after it");
        Stop();
    }
}

// Fault caught: a server that does not end the reply at the termination
// character (as it should) makes the read run past it, or the bytes after it
// are lost; both in the small buffer's reach and beyond it.
TEST_F(Vxi11ClientFaults, TheTerminationCharacterInsideTheDataEndsTheRead) {
    for (size_t at : {size_t(3), size_t(9000)}) {
        SCOPED_TRACE(at);
        const std::string line1 = pattern(at - 1) + "\n", line2 = pattern(at + 500) + "\n";
        std::atomic<int> reads{0};
        Start(scripted(reads, [&](int fd, const Call &call) {
            return S::sendAll(fd, S::readReply(call.xid, line1 + line2));
        }));
        ASSERT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
        ViUInt32 sent = 0;
        ASSERT_EQ(Write("CURV?", sent), VI_SUCCESS);
        std::string answer;
        EXPECT_EQ(Read(answer, 65536), VI_SUCCESS_TERM_CHAR);
        EXPECT_TRUE(answer == line1) << answer.size() << " bytes";
        EXPECT_EQ(Read(answer, 65536), VI_SUCCESS);
        EXPECT_TRUE(answer == line2) << answer.size() << " bytes";
        EXPECT_EQ(reads.load(), 1);
        Stop();
    }
}

// Fault caught: an RPC the trace does not note (destroy_link at close went
// round it), so that counting a program's calls from the trace misses some.
TEST_F(Vxi11ClientFaults, EveryRpcIsNotedInTheTrace) {
    char dir[] = "/tmp/vxi11traceXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/trace.log";
    ::setenv("ZTVISA_TRACE", path.c_str(), 1);
    std::atomic<int> reads{0};
    Start(scripted(reads, [](int fd, const Call &call) { return S::sendAll(fd, S::readReply(call.xid, "+0\n")); }));
    ViUInt32 sent = 0;
    std::string answer;
    EXPECT_EQ(Write("*ESR?", sent), VI_SUCCESS);
    EXPECT_EQ(Read(answer), VI_SUCCESS);
    ViUInt16 stb = 0;
    EXPECT_EQ(viReadSTB(s, &stb), VI_SUCCESS);
    EXPECT_EQ(viClear(s), VI_SUCCESS);
    Stop();
    ::unsetenv("ZTVISA_TRACE");
    std::ifstream in(path);
    std::vector<std::string> rpcs;
    std::string line;
    while (std::getline(in, line))
        if (size_t at = line.find(" rpc "); at != std::string::npos) rpcs.push_back(line.substr(at + 5));
    in.close();
    std::remove(path.c_str());
    ::rmdir(dir);
    const std::vector<std::string> expected = {"create_link", "device_write", "device_read", "device_readstb",
                                               "device_clear", "destroy_link"};
    EXPECT_EQ(rpcs, expected);
}

}  // namespace
