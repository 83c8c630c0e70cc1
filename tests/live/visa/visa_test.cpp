// libvisa through its C API against a scripted peer on a loopback port.
#include "script_server.h"
#include "visa.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Files a test makes; the fixture removes them.
std::vector<std::string> &tempPaths() {
    // A function-local static exists from the first call on, so tempPath() and TearDown() share
    // one list whatever the order of initialisation. It is handed out by reference because both
    // callers change it.
    static std::vector<std::string> paths;
    return paths;
}

// The process id keeps parallel runs apart and the counter keeps two calls with the same name
// apart: the first call with "trace.log" in process 4711 gives "ztvisa_4711_1_trace.log". The name
// stays at the end of the path, which the tests rely on when they search messages for
// "resources.txt:6:".
std::string tempPath(const std::string &name) {
    static int counter = 0;
    std::string path =
        testing::TempDir() + "ztvisa_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" + name;
    // The path is registered before any file exists there. TearDown() ignores the result of
    // unlink, so a test may create the file, remove it itself or leave it unmade.
    tempPaths().push_back(path);
    return path;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error, so a missing file shows up in the caller's checks.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Environment of one test: resource table and trace file, cleared afterwards.
class VisaTest : public testing::Test {
protected:
    // The variables belong to the whole process, so without this cleanup the next test would start
    // with this test's table and trace file. It also runs after a failed ASSERT, which leaves the
    // test body early.
    void TearDown() override {
        // The list holds the resource managers made by rm(). Sessions from open() are not in it;
        // they go when their manager closes, a rule that
        // InvalidHandlesAreRefusedAndClosingTheRmClosesItsSessions checks.
        for (ViSession s : toClose_) viClose(s);
        unsetenv("ZTVISA_RESOURCES");
        unsetenv("ZTVISA_TRACE");
        for (const std::string &path : tempPaths()) ::unlink(path.c_str());
        tempPaths().clear();
    }

    // Writes the table and opens a resource manager that reads it.
    ViSession rmWithTable(const std::string &table) {
        std::string path = tempPath("resources.txt");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file. The table is therefore complete on disk before the variable names it and rm()
        // opens the manager, when bad lines are reported.
        std::ofstream(path) << table;
        setenv("ZTVISA_RESOURCES", path.c_str(), 1);
        return rm();
    }

    // Uses EXPECT because ASSERT needs a function that returns void. If the open fails, VI_NULL
    // may land in the list; closing it yields a warning status that TearDown() ignores.
    ViSession rm() {
        ViSession s = VI_NULL;
        EXPECT_EQ(viOpenDefaultRM(&s), VI_SUCCESS);
        toClose_.push_back(s);
        return s;
    }

    // The session is not registered for cleanup: the caller closes it or leaves it to the closing
    // of the manager. A failed open is recorded with the resource name, and the test runs on with
    // whatever handle came back.
    ViSession open(ViSession rmSession, const std::string &name) {
        ViSession s = VI_NULL;
        EXPECT_EQ(viOpen(rmSession, name.c_str(), VI_NULL, VI_NULL, &s), VI_SUCCESS) << name;
        return s;
    }

    // The length is passed explicitly and nothing is appended, so a line feed the peer needs must
    // be in the text or be added by the library. The local count starts at 0 and is copied out on
    // failure too.
    static ViStatus write(ViSession s, const std::string &text, ViUInt32 *count = nullptr) {
        ViUInt32 n = 0;
        ViStatus st = viWrite(s, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &n);
        if (count) *count = n;
        return st;
    }

    // The result replaces the previous content of out and is filled in on an error as well. Tests
    // use this to see which bytes came before a time-out. A max of 1 makes the call deliver single
    // bytes.
    static ViStatus read(ViSession s, std::string &out, ViUInt32 max = 256) {
        std::vector<ViByte> buf(max);
        ViUInt32 n = 0;
        ViStatus st = viRead(s, buf.data(), max, &n);
        EXPECT_LE(n, max);
        out.assign(reinterpret_cast<char *>(buf.data()), n);
        return st;
    }

    // Resource managers opened through rm(), closed in TearDown() in the order they were opened.
    std::vector<ViSession> toClose_;
};

// Commands are compared without their line feed, though the tests send one. A second member of
// true makes the server hang up after the answer. The fall-through at the end is an empty reply,
// which is how "SILENT?" gets a peer that says nothing.
ScriptServer::Reply echoIdn(const std::string &line) {
    if (line == "*IDN?") return {"ZELTRANIC,Q3071,0,1.0\n"};
    if (line == "*STB?") return {"80\n"};
    // Both lines go out in one reply, so a reader that stops at the first line feed is left
    // holding the second answer.
    if (line == "TWO?") return {"A\nB\n"};
    if (line == "PART?") return {"abc"};       // no line feed: the read must time out
    if (line == "BYE?") return {"bye\n", true};
    if (line == "QUIT") return {"", true};
    return {};
}

// ---- Socket resources ----

TEST_F(VisaTest, SocketResourceHasTcpipAttributesAndDefaults) {
    ScriptServer server(echoIdn);
    // The descriptor is written in lower case and without a board number, so the name read back
    // below shows whether the library fills in board 0 and restores the upper case.
    ViSession s = open(rm(), "tcpip::127.0.0.1::" + std::to_string(server.port()) + "::socket");

    ViChar name[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(viGetAttribute(s, VI_ATTR_RSRC_NAME, name), VI_SUCCESS);
    EXPECT_EQ(std::string(name), server.socketDescriptor());  // canonical form

    ViUInt16 intf = 0, port = 0;
    ViUInt32 tmo = 0;
    ViUInt8 term = 0;
    // 7 is neither VI_TRUE nor VI_FALSE, so a call that reports success without storing a value
    // fails the check below.
    ViBoolean termEn = 7;
    EXPECT_EQ(viGetAttribute(s, VI_ATTR_INTF_TYPE, &intf), VI_SUCCESS);
    EXPECT_EQ(intf, VI_INTF_TCPIP);
    EXPECT_EQ(viGetAttribute(s, VI_ATTR_TCPIP_PORT, &port), VI_SUCCESS);
    EXPECT_EQ(port, server.port());
    EXPECT_EQ(viGetAttribute(s, VI_ATTR_TMO_VALUE, &tmo), VI_SUCCESS);
    EXPECT_EQ(tmo, 2000u);
    EXPECT_EQ(viGetAttribute(s, VI_ATTR_TERMCHAR, &term), VI_SUCCESS);
    EXPECT_EQ(term, '\n');
    EXPECT_EQ(viGetAttribute(s, VI_ATTR_TERMCHAR_EN, &termEn), VI_SUCCESS);
    EXPECT_EQ(termEn, VI_FALSE);

    // VXI attributes do not exist on a socket.
    ViInt16 v16 = 0;
    for (ViAttr a : {VI_ATTR_MANF_ID, VI_ATTR_MODEL_CODE, VI_ATTR_SLOT, VI_ATTR_VXI_LA})
        EXPECT_EQ(viGetAttribute(s, a, &v16), VI_ERROR_NSUP_ATTR) << std::hex << a;
}

// The steps share one session, and each must consume what its query produced, or the next read
// gets leftovers. The last step stops at the comma and leaves "Q3071,0,1.0" and its line feed
// unread, so a step added after it has to drain those bytes first.
TEST_F(VisaTest, ReadEndsOnTermCharCountOrTimeoutAndKeepsTheRest) {
    ScriptServer server(echoIdn);
    ViSession s = open(rm(), server.socketDescriptor());
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    // Bounds the "PART?" step, which has to run into the time-out: it costs 300 ms instead of the
    // default 2000 ms.
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, 300), VI_SUCCESS);

    std::string answer;
    ASSERT_EQ(write(s, "*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(read(s, answer), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(answer, "ZELTRANIC,Q3071,0,1.0\n");

    // Two answers in one packet: the second must not be lost.
    ASSERT_EQ(write(s, "TWO?\n"), VI_SUCCESS);
    EXPECT_EQ(read(s, answer), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(answer, "A\n");
    EXPECT_EQ(read(s, answer), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(answer, "B\n");

    // A count smaller than the answer: the rest comes with the next read.
    ASSERT_EQ(write(s, "*IDN?\n"), VI_SUCCESS);
    // 9 is the length of "ZELTRANIC", so the count ends this read although no termination
    // character has been seen. The status must tell the two endings apart.
    EXPECT_EQ(read(s, answer, 9), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(answer, "ZELTRANIC");
    EXPECT_EQ(read(s, answer), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(answer, ",Q3071,0,1.0\n");

    // No termination character: the bytes so far are counted with the time-out.
    ASSERT_EQ(write(s, "PART?\n"), VI_SUCCESS);
    EXPECT_EQ(read(s, answer), VI_ERROR_TMO);
    EXPECT_EQ(answer, "abc");

    // Termination character disabled: a line feed does not end the read.
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR_EN, VI_FALSE), VI_SUCCESS);
    ASSERT_EQ(write(s, "TWO?\n"), VI_SUCCESS);
    // The count equals the length of the whole answer, 4 bytes. A larger one would run into the
    // time-out, because with the termination character off there is nothing else to end the read.
    EXPECT_EQ(read(s, answer, 4), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(answer, "A\nB\n");

    // Another termination character.
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
    ASSERT_EQ(write(s, "*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(read(s, answer), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(answer, "ZELTRANIC,");
}

// Each case has a lower and an upper bound. For 200 ms the lower bound of 150 leaves room for
// coarse timers, and the upper bound of 1900 lies below the default of 2000, so a library that
// ignores the attribute and waits its default fails.
TEST_F(VisaTest, TimeoutReturnsAfterTheTimeoutAndNotBefore) {
    ScriptServer server(echoIdn);
    ViSession s = open(rm(), server.socketDescriptor());
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);

    struct Case {
        ViUInt32 tmo;
        long minMs, maxMs;
    } cases[] = {
        {200, 150, 1900},  // a silent peer: the read waits its time-out, then gives up
        {0, 0, 500},       // immediate: no waiting at all
    };
    for (const Case &c : cases) {
        ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, c.tmo), VI_SUCCESS);
        // The scripted peer has no answer for this command. With a time-out of 0 the write must
        // still succeed; it is the read that gives up at once.
        ASSERT_EQ(write(s, "SILENT?\n"), VI_SUCCESS);
        auto t0 = Clock::now();
        std::string answer;
        EXPECT_EQ(read(s, answer), VI_ERROR_TMO) << c.tmo;
        long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        EXPECT_GE(ms, c.minMs) << c.tmo;
        EXPECT_LT(ms, c.maxMs) << c.tmo;
        EXPECT_EQ(answer, "");
    }
    // The session still works after a time-out.
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
    std::string answer;
    ASSERT_EQ(write(s, "*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(read(s, answer), VI_SUCCESS_TERM_CHAR);
}

TEST_F(VisaTest, PeerClosingGivesConnLostPromptlyAndForGood) {
    struct Case {
        const char *command;
        const char *answer;  // what the last read still delivers
    } cases[] = {
        {"QUIT\n", ""},        // hangs up without answering
        {"BYE?\n", "bye\n"},   // answers, then hangs up: the answer is still read
    };
    for (const Case &c : cases) {
        ScriptServer server(echoIdn);
        ViSession s = open(rm(), server.socketDescriptor());
        // The time-out is well above the 2 s limit checked below, so a read that sits out its
        // time-out on a closed connection takes 5 s and fails the test.
        ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, 5000), VI_SUCCESS);
        ASSERT_EQ(write(s, c.command), VI_SUCCESS);

        auto t0 = Clock::now();
        // The loop reads single bytes. With the termination character off, each byte gives
        // VI_SUCCESS_MAX_CNT, the line feed included, and the first other status ends the loop.
        // For "BYE?" that is four good reads, collecting "bye" and its line feed, and then the
        // lost connection.
        std::string answer, all;
        ViStatus st;
        while ((st = read(s, answer, 1)) == VI_SUCCESS_MAX_CNT) all += answer;
        EXPECT_EQ(st, VI_ERROR_CONN_LOST) << c.command;
        EXPECT_EQ(all, c.answer);
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2)) << "a closed peer must not wait for the time-out";

        // Later reads and writes report the lost connection too, without SIGPIPE.
        for (int i = 0; i < 3; ++i) {
            // The loop above has already seen the end of the connection, so the very first write
            // must fail here. In the next test no read comes first, and a write may succeed for a
            // while.
            EXPECT_EQ(write(s, "*IDN?\n"), VI_ERROR_CONN_LOST);
            EXPECT_EQ(read(s, answer), VI_ERROR_CONN_LOST);
        }
    }
}

TEST_F(VisaTest, WriteToAPeerThatHungUpGivesConnLostButItsLastAnswerIsRead) {
    ScriptServer server(echoIdn);
    ViSession s = open(rm(), server.socketDescriptor());
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(write(s, "BYE?\n"), VI_SUCCESS);  // answers "bye\n", then hangs up
    ViStatus st = VI_SUCCESS;
    // TCP can accept data for a peer that has just closed, so early writes may still succeed. The
    // loop retries every 10 ms, for about 1 s at most, until a write reports the loss.
    for (int i = 0; i < 100 && st == VI_SUCCESS; ++i) {
        usleep(10000);
        st = write(s, "*IDN?\n");
    }
    EXPECT_EQ(st, VI_ERROR_CONN_LOST);
    std::string answer;
    // The failed write must not throw away input that arrived before the hang-up: the answer is
    // delivered first, and the loss is reported by the read after it.
    EXPECT_EQ(read(s, answer), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(answer, "bye\n");
    EXPECT_EQ(read(s, answer), VI_ERROR_CONN_LOST);
}

TEST_F(VisaTest, MebibyteBlockReadInSeveralReads) {
    std::string payload(1 << 20, '\0');
    // Multiplying by 7, an odd number, takes each run of 256 bytes through all 256 values. The
    // first line feed (10) is at index 38, since 38 * 7 = 266 = 256 + 10. Reads that stopped at a
    // termination character would thus break off early.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 7) & 0xFF);  // holds line feeds
    // A definite-length block: '#', one digit giving the number of length digits, then the length.
    // Here 7 digits follow and say 1048576, which is 1 << 20. The closing line feed is not part of
    // that count.
    std::string block = "#71048576" + payload + "\n";
    // The handler refers to block instead of copying it, so block must be declared before the
    // server in order to outlive it.
    ScriptServer server([&](const std::string &line) -> ScriptServer::Reply {
        if (line == "FETC1?") return {block};
        return {};
    });
    ViSession s = open(rm(), server.socketDescriptor());
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, 10000), VI_SUCCESS);
    ASSERT_EQ(write(s, "FETC1?\n"), VI_SUCCESS);

    std::string header, data, tail, chunk;
    EXPECT_EQ(read(s, header, 2), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(header, "#7");
    EXPECT_EQ(read(s, chunk, 7), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(chunk, "1048576");
    while (data.size() < payload.size()) {
        // The last request is cut to what is left: ten reads of 100000 bytes and one of 48576 make
        // 1048576. Asking for a full 100000 at the end would swallow the closing line feed and
        // then wait for bytes that do not come.
        ViUInt32 want = static_cast<ViUInt32>(std::min<size_t>(100000, payload.size() - data.size()));
        ASSERT_EQ(read(s, chunk, want), VI_SUCCESS_MAX_CNT);
        ASSERT_EQ(chunk.size(), want);
        data += chunk;
    }
    // A plain truth check keeps a mismatch from printing two strings of a mebibyte each.
    EXPECT_TRUE(data == payload) << "block corrupted";
    // The termination character is enabled after the payload has been read; earlier, the line
    // feeds inside the data would have ended the reads.
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(read(s, tail), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(tail, "\n");
}

TEST_F(VisaTest, ClearDiscardsUnreadInput) {
    ScriptServer server(echoIdn);
    ViSession s = open(rm(), server.socketDescriptor());
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(write(s, "TWO?\n"), VI_SUCCESS);
    std::string answer;
    ASSERT_EQ(read(s, answer), VI_SUCCESS_TERM_CHAR);  // "A\n" read, "B\n" buffered
    // With this query there are two kinds of stale input: "B" left over from the packet already
    // read from, and an answer that no read has asked for yet. The clear has to remove both.
    ASSERT_EQ(write(s, "*IDN?\n"), VI_SUCCESS);
    // Waits up to 1 s, in steps of 5 ms, for the server to record the query. Clearing before that
    // would prove little, as no answer would be pending.
    for (int i = 0; i < 200 && server.received().find("*IDN?") == std::string::npos; ++i) usleep(5000);
    usleep(50000);  // let the answer arrive so that it is pending
    EXPECT_EQ(viClear(s), VI_SUCCESS);
    ASSERT_EQ(write(s, "*STB?\n"), VI_SUCCESS);
    EXPECT_EQ(read(s, answer), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(answer, "80\n") << "stale input survived viClear";

    EXPECT_EQ(viFlush(s, VI_READ_BUF | VI_WRITE_BUF), VI_SUCCESS);
    // A flush must name at least one buffer; an empty mask is an error and not a silent success.
    EXPECT_EQ(viFlush(s, 0), VI_ERROR_INV_MASK);
}

// Faults caught: a clear that a plain instrument does not understand (every
// read after it then times out), and a late answer read as the next query's.
// The peer is a plain SCPI server that answers one query late and knows
// nothing of this library; behind a table alias and as a SOCKET resource.
TEST_F(VisaTest, AfterATimeOutAClearLeavesNoLateAnswerWithAPlainInstrument) {
    ScriptServer server([](const std::string &line) -> ScriptServer::Reply {
        if (line == "SLOW?") {
            // The delay is twice the 300 ms time-out set below. The read gives up first, and the
            // answer becomes ready about 300 ms later, during or after the clear.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            return {"LATE\n"};
        }
        if (line == "*IDN?") return {"PLAIN,1\n"};
        if (line == "*OPC?") return {"1\n"};
        return {};  // anything else: no answer (a command, or one it does not know)
    });
    ViSession manager = rmWithTable("GPIB0::9::INSTR " + server.endpoint() + "\n");
    for (const std::string &resource : {std::string("GPIB0::9::INSTR"), server.socketDescriptor()}) {
        SCOPED_TRACE(resource);
        ViSession s = open(manager, resource);
        ASSERT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, 300), VI_SUCCESS);
        std::string answer;
        ASSERT_EQ(write(s, "SLOW?\n"), VI_SUCCESS);
        EXPECT_EQ(read(s, answer), VI_ERROR_TMO);
        EXPECT_EQ(viClear(s), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
        // Two queries show a shift by one answer: if "LATE" survived the clear, the first query
        // would read it and the second would read "PLAIN,1".
        for (const char *query : {"*IDN?\n", "*OPC?\n"}) {
            ASSERT_EQ(write(s, query), VI_SUCCESS);
            EXPECT_EQ(read(s, answer), VI_SUCCESS_TERM_CHAR) << query;
            EXPECT_EQ(answer, std::string(query) == "*IDN?\n" ? "PLAIN,1\n" : "1\n") << "after the clear";
        }
        // Nothing the instrument would take as a command error.
        EXPECT_EQ(server.received().find('\x14'), std::string::npos);
        viClose(s);
    }
}

// Fault caught: a clear that drops the connection while the instrument is
// still running a command written before it, so that a query written after
// the clear, on the new connection, overtakes that command. The peer serves
// each connection in a thread of its own and takes 100 ms for a setting, as
// an instrument with several connections may.
TEST_F(VisaTest, ACommandWrittenBeforeAClearRunsBeforeTheQueriesAfterIt) {
    // Atomic because the thread of one connection may store it while the thread of another loads
    // it. The start value 0 is what an overtaking query would read.
    std::atomic<int> setting{0};
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    // The port stays 0 from the initialiser, so the kernel picks a free one at bind. getsockname()
    // then writes it back into addr, from which the descriptor is built below.
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    std::vector<std::thread> served;
    std::thread acceptor([&] {
        // Two connections at most: the first, and one more in case the clear reconnects. If the
        // library keeps its connection, the second poll runs out after 5 s and the thread ends, so
        // the join below may take that long.
        for (int n = 0; n < 2; ++n) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return;  // a library that never reconnects
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            // The descriptor is captured by value because the loop variable is gone when the
            // thread uses it. The vector belongs to the acceptor thread until that thread is
            // joined; the main thread touches it after that.
            served.emplace_back([fd, &setting] {
                std::string line;
                char c;
                // One byte at a time until the client closes or an error occurs. Bytes collect in
                // line up to the line feed, which is dropped, so the comparisons below see the
                // bare command.
                while (::recv(fd, &c, 1, 0) == 1) {
                    if (c != '\n') {
                        line += c;
                        continue;
                    }
                    if (line.rfind("SET ", 0) == 0) {
                        // The sleep comes before the store. A "GET?" on another connection within
                        // these 100 ms therefore still sees 0, which is the failure this test
                        // looks for.
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        setting = std::stoi(line.substr(4));
                    } else if (line == "GET?") {
                        std::string answer = std::to_string(setting.load()) + "\n";
                        ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                    }
                    line.clear();
                }
                ::close(fd);
            });
        }
    });
    ViSession s = open(rm(), "TCPIP0::127.0.0.1::" + std::to_string(ntohs(addr.sin_port)) + "::SOCKET");
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(write(s, "SET 7\n"), VI_SUCCESS);
    EXPECT_EQ(viClear(s), VI_SUCCESS);
    std::string answer;
    ASSERT_EQ(write(s, "GET?\n"), VI_SUCCESS);
    EXPECT_EQ(read(s, answer), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(answer, "7\n") << "the query overtook the setting written before the clear";
    // The order matters: closing the session ends the recv loop of its connection, without which
    // the joins would hang. The acceptor is joined before the loop over served, because it may
    // still add threads to that vector.
    viClose(s);
    acceptor.join();
    for (std::thread &t : served) t.join();
    ::close(listener);
}

TEST_F(VisaTest, ReadStbParsesTheStatusByte) {
    std::string stb = "80\n";
    // The handler holds stb by reference, so assigning a new string before each viReadSTB() call
    // sets the next answer. An empty string sends nothing, which makes the last case end in the
    // 300 ms time-out.
    ScriptServer server([&](const std::string &line) -> ScriptServer::Reply {
        if (line == "*STB?") return {stb};
        return {};
    });
    ViSession s = open(rm(), server.socketDescriptor());
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, 300), VI_SUCCESS);
    struct Case {
        std::string answer;
        ViStatus status;
        ViUInt16 value;
    } cases[] = {
        {"80\n", VI_SUCCESS, 80},
        {"+0\r\n", VI_SUCCESS, 0},
        {"garbage\n", VI_ERROR_IO, 0},   // not a number: an error, not a made-up byte
        {"12x\n", VI_ERROR_IO, 0},
        {"", VI_ERROR_TMO, 0},           // no answer
    };
    for (const Case &c : cases) {
        stb = c.answer;
        ViUInt16 value = 0;
        EXPECT_EQ(viReadSTB(s, &value), c.status) << c.answer;
        if (c.status == VI_SUCCESS) {
            EXPECT_EQ(value, c.value);
        }
    }
    // The session is a plain socket, so the status byte has to come from a query the library sends
    // itself. Six characters cover "*STB?" and its line feed, which shows the first query is
    // complete.
    EXPECT_EQ(server.received().substr(0, 6), "*STB?\n");
}

// ---- The resource table ----

TEST_F(VisaTest, TableSkipsBadLinesWithAMessageAndKeepsTheRest) {
    ScriptServer server(echoIdn);
    std::string ep = server.endpoint();
    std::string table =
        "# descriptor      endpoint   attributes\n"
        "VXI0::24::INSTR " + ep + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24\n"   // 2
        "\n"
        "   \t\n"
        "gpib::9 " + ep + "   # a comment after the entry\n"                              // 5
        "VXI0::25::INSTR\n"                                                               // 6 no endpoint
        "VXI0::26::INSTR " + ep + " slot=abc\n"                                           // 7 bad number
        "VXI0::27::INSTR " + ep + " colour=3\n"                                           // 8 unknown key
        "VXI0::28::INSTR 127.0.0.1:99999\n"                                               // 9 bad port
        "VXI0::29::INSTR 127.0.0.1\n"                                                     // 10 no port
        "BOGUS0::1::INSTR " + ep + "\n"                                                   // 11 bad descriptor
        "VXI0::24::INSTR " + ep + "\n"                                                    // 12 duplicate
        "GPIB-VXI1::72 " + ep + " manf=0x0F17 model=0x0BFF\n"                             // 13
        "VXI0::30::INSTR bad\x01host:5025\n"                                              // 14 control char
        "VXI0::31::INSTR " + ep + " la=0x8000\n"                                          // 15 out of range
        "TCPIP0::host::INSTR " + ep + "\n"                                                // 16 device inst0
        "TCPIP0::HOST::inst0 " + ep + "\n"                                                // 17 as 16 in another case
        "TCPIP0::Host::INSTR " + ep + "\n";                                               // 18 as 16 in another case
    // The capture must surround the opening of the manager, since that is when the table is read
    // and its messages are written.
    testing::internal::CaptureStderr();
    ViSession rmSession = rmWithTable(table);
    std::string err = testing::internal::GetCapturedStderr();

    for (int line : {6, 7, 8, 9, 10, 11, 12, 14, 15, 17, 18})
        EXPECT_NE(err.find("resources.txt:" + std::to_string(line) + ":"), std::string::npos)
            << "no message for line " << line << " in:\n" << err;
    for (int line : {2, 5, 13, 16})
        EXPECT_EQ(err.find("resources.txt:" + std::to_string(line) + ":"), std::string::npos) << err;

    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    ViChar desc[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(viFindRsrc(rmSession, "?*INSTR", &list, &count, desc), VI_SUCCESS);
    // viFindRsrc() already delivers the first match and viFindNext() the ones after it. The vector
    // therefore starts with desc, and its size must equal count.
    std::vector<std::string> found{desc};
    while (viFindNext(list, desc) == VI_SUCCESS) found.push_back(desc);
    EXPECT_EQ(count, found.size());
    EXPECT_EQ(found, (std::vector<std::string>{"VXI0::24::INSTR", "GPIB0::9::INSTR", "GPIB-VXI1::72::INSTR",
                                               "TCPIP0::host::inst0::INSTR"}));
    EXPECT_EQ(viFindNext(list, desc), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(viClose(list), VI_SUCCESS);
}

TEST_F(VisaTest, TableAcceptsOnlyNamesItCanGiveBack) {
    ScriptServer server(echoIdn);
    std::string ep = server.endpoint();
    // 6 characters of "USB0::", 242 of filler and 7 of "::INSTR" make 255, which with the closing
    // null fills a VI_FIND_BUFLEN buffer of 256.
    const std::string fits = "USB0::" + std::string(242, 'A') + "::INSTR";   // 255 characters
    struct Case {
        std::string name;
        bool accepted;  // else refused with its line; the fault it catches beside it
    } cases[] = {
        {fits, true},                                 // the longest name is not refused
        {"usb::" + std::string(248, 'a'), false},     // 253 written, 261 as canonical: too long to list
        {"USB0::a:", false},                          // "USB0::A:::INSTR" reads back as other fields
        {"ASRL0::x::INSTR::instr", true},             // a class-like field is kept
    };
    std::string table;
    // One line per case and no heading, so case i stands on table line i + 1. The message check at
    // the end depends on that.
    for (const Case &c : cases) table += c.name + " " + ep + "\n";
    testing::internal::CaptureStderr();
    ViSession rmSession = rmWithTable(table);
    std::string err = testing::internal::GetCapturedStderr();

    std::vector<std::string> found;
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    ViChar desc[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(viFindRsrc(rmSession, "?*", &list, &count, desc), VI_SUCCESS);
    found.push_back(desc);
    while (viFindNext(list, desc) == VI_SUCCESS) found.push_back(desc);
    viClose(list);
    EXPECT_EQ(found, (std::vector<std::string>{fits, "ASRL0::X::INSTR::INSTR"}));
    // A listed name must also work as input: each one is opened again exactly as it was returned.
    for (const std::string &name : found) {
        SCOPED_TRACE(name);
        ViSession s = VI_NULL;
        EXPECT_EQ(viOpen(rmSession, name.c_str(), VI_NULL, VI_NULL, &s), VI_SUCCESS);
        viClose(s);
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string where = "resources.txt:" + std::to_string(i + 1) + ": resource name";
        // Both sides are truth values, so this checks two things at once: a refused name has a
        // message with its line number, and an accepted name has none.
        EXPECT_EQ(err.find(where) != std::string::npos, !cases[i].accepted) << i << "\n" << err;
    }
}

TEST_F(VisaTest, ATableThatNeverEndsIsCutAndReported) {
    // /dev/zero: endless bytes without a line feed.
    setenv("ZTVISA_RESOURCES", "/dev/zero", 1);
    testing::internal::CaptureStderr();
    ViSession rm1 = rm();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ztvisa: /dev/zero:1: resource table longer than"), std::string::npos) << err;
    ViFindList list;
    ViUInt32 count;
    ViChar desc[VI_FIND_BUFLEN];
    EXPECT_EQ(viFindRsrc(rm1, "?*", &list, &count, desc), VI_ERROR_RSRC_NFOUND);

    // A FIFO whose writer gives one line and then nothing, without closing.
    ScriptServer server(echoIdn);
    const std::string fifo = tempPath("resources.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // On Linux, opening a FIFO for reading and writing does not wait for a peer. As this
    // descriptor also counts as a writer, the library gets no end of file and has to stop by its
    // own deadline.
    const int writer = ::open(fifo.c_str(), O_RDWR);  // holds the FIFO open as a writer
    ASSERT_GE(writer, 0);
    const std::string line = "VXI0::24::INSTR " + server.endpoint() + "\n";
    ASSERT_EQ(::write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    setenv("ZTVISA_RESOURCES", fifo.c_str(), 1);
    testing::internal::CaptureStderr();
    ViSession rm2 = rm();
    err = testing::internal::GetCapturedStderr();
    ::close(writer);
    ::unlink(fifo.c_str());
    EXPECT_NE(err.find("resources.fifo:2: resource table not read to its end within 2 s"), std::string::npos) << err;
    ASSERT_EQ(viFindRsrc(rm2, "?*", &list, &count, desc), VI_SUCCESS);
    EXPECT_STREQ(desc, "VXI0::24::INSTR");
    viClose(list);

    // A FIFO that trickles a comment every 0.2 s: one deadline for the whole
    // table, not one per piece.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int trickler = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(trickler, 0);
    ASSERT_EQ(::write(trickler, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    std::atomic<bool> done{false};
    std::thread writer2([&] {
        // The thread writes for up to 10 s (50 times 200 ms). A deadline renewed with each piece
        // would hold the open that long, far beyond the 3 s allowed below, while one deadline for
        // the table ends it after about 2 s.
        for (int i = 0; i < 50 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (::write(trickler, "# more\n", 7) != 7) break;
        }
    });
    testing::internal::CaptureStderr();
    auto t0 = Clock::now();
    ViSession rm3 = rm();
    auto took = Clock::now() - t0;
    err = testing::internal::GetCapturedStderr();
    // The flag is set before the join, or the join could wait for the rest of the 10 s. The
    // descriptor is closed after the join because the thread still writes to it.
    done = true;
    writer2.join();
    ::close(trickler);
    ::unlink(fifo.c_str());
    EXPECT_LT(took, std::chrono::milliseconds(3000)) << "a trickling table held viOpenDefaultRM";
    EXPECT_NE(err.find("not read to its end within 2 s"), std::string::npos) << err;
    ASSERT_EQ(viFindRsrc(rm3, "?*", &list, &count, desc), VI_SUCCESS);
    viClose(list);
}

TEST_F(VisaTest, TableAliasesCarryTheirAttributes) {
    ScriptServer server(echoIdn);
    std::string ep = server.endpoint();
    // The model is given in decimal here and in hexadecimal in other tables: 3071 is 0x0BFF. Both
    // notations must give the same number.
    ViSession rmSession = rmWithTable("VXI0::24::INSTR " + ep + " intf=2 manf=0x0F17 model=3071 slot=3 la=24\n"
                                      "GPIB0::9::INSTR " + ep + "\n"
                                      "GPIB-VXI0::80::INSTR " + ep + " manf=0xFFF\n");
    struct Case {
        const char *open;         // as a caller may write it
        const char *canonical;
        ViUInt16 intf;
        int manf, model, slot, la;  // -1: not supported
    } cases[] = {
        {"VXI0::24::INSTR", "VXI0::24::INSTR", VI_INTF_VXI, 0x0F17, 3071, 3, 24},
        {"vxi::24", "VXI0::24::INSTR", VI_INTF_VXI, 0x0F17, 3071, 3, 24},     // board 0, ::INSTR optional
        {"Vxi0::024::Instr", "VXI0::24::INSTR", VI_INTF_VXI, 0x0F17, 3071, 3, 24},
        {"gpib0::9::instr", "GPIB0::9::INSTR", VI_INTF_GPIB, -1, -1, -1, -1},  // intf from the prefix
        {"GPIB-VXI::80", "GPIB-VXI0::80::INSTR", VI_INTF_GPIB_VXI, 0xFFF, -1, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.open);
        ViSession s = VI_NULL;
        ASSERT_EQ(viOpen(rmSession, c.open, VI_NULL, VI_NULL, &s), VI_SUCCESS);
        ViChar name[VI_FIND_BUFLEN] = {};
        EXPECT_EQ(viGetAttribute(s, VI_ATTR_RSRC_NAME, name), VI_SUCCESS);
        EXPECT_STREQ(name, c.canonical);
        ViUInt16 intf = 0;
        EXPECT_EQ(viGetAttribute(s, VI_ATTR_INTF_TYPE, &intf), VI_SUCCESS);
        EXPECT_EQ(intf, c.intf);
        auto check16 = [&](ViAttr attr, int want) {
            // The start value is none of the expected numbers, so a call that returns success
            // without storing anything is noticed.
            ViUInt16 v = 0xAAAA;
            ViStatus st = viGetAttribute(s, attr, &v);
            // A negative want stands for an attribute the table line did not give. It must be
            // reported as unsupported and not as some default value.
            if (want < 0) {
                EXPECT_EQ(st, VI_ERROR_NSUP_ATTR) << std::hex << attr;
            } else {
                EXPECT_EQ(st, VI_SUCCESS) << std::hex << attr;
                EXPECT_EQ(v, want) << std::hex << attr;
            }
        };
        check16(VI_ATTR_MANF_ID, c.manf);
        check16(VI_ATTR_MODEL_CODE, c.model);
        check16(VI_ATTR_SLOT, c.slot);
        check16(VI_ATTR_VXI_LA, c.la);
        ViUInt16 port;
        // The alias is reached over TCP, yet to its user it is a VXI or GPIB resource, so the port
        // attribute must not show through.
        EXPECT_EQ(viGetAttribute(s, VI_ATTR_TCPIP_PORT, &port), VI_ERROR_NSUP_ATTR);
        EXPECT_EQ(viSetAttribute(s, VI_ATTR_INTF_TYPE, 1), VI_ERROR_ATTR_READONLY);
        EXPECT_EQ(viClose(s), VI_SUCCESS);
    }
}

TEST_F(VisaTest, AliasBehavesAsAMessageBasedInstrument) {
    ScriptServer server(echoIdn);
    ViSession rmSession = rmWithTable("GPIB0::9::INSTR " + server.endpoint() + "\n");
    ViSession s = open(rmSession, "GPIB0::9::INSTR");

    // The discovery's identity check: "*IDN?" without a line feed, read of 100.
    ViUInt32 n = 0;
    ASSERT_EQ(write(s, "*IDN?", &n), VI_SUCCESS);
    // The line feed that the library adds for the peer is not counted: the caller gets the 5 bytes
    // of its own text.
    EXPECT_EQ(n, 5u);
    std::string answer;
    // No attribute was set before this read, so an alias has to stop at the line feed by default.
    // A SOCKET resource starts with the termination character disabled.
    EXPECT_EQ(read(s, answer, 100), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(answer, "ZELTRANIC,Q3071,0,1.0\n");

    // A message that ends in a line feed gets no second one; without END none is added.
    ASSERT_EQ(write(s, "*STB?\n"), VI_SUCCESS);
    EXPECT_EQ(read(s, answer, 100), VI_SUCCESS_TERM_CHAR);
    // With END off, the two writes below must reach the peer as a single "*IDN?" line. A line feed
    // added after "*IDN" would split it into two commands, and the check of the received text
    // would show it.
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_SEND_END_EN, VI_FALSE), VI_SUCCESS);
    ASSERT_EQ(write(s, "*IDN"), VI_SUCCESS);
    ASSERT_EQ(write(s, "?\n"), VI_SUCCESS);
    EXPECT_EQ(read(s, answer, 100), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(server.received(), "*IDN?\n*STB?\n*IDN?\n");
}

TEST_F(VisaTest, TableWrittenByTheRunScriptPassesTheDiscoveryChecks) {
    ScriptServer server(echoIdn);
    // The source directory comes from the build as a string literal and is joined to the text
    // around it at compile time. The script gets the port and prints the table on its standard
    // output.
    std::string cmd = std::string("bash " ZTVISA_SOURCE_DIR "/tools/resources.sh ") + std::to_string(server.port());
    std::string table;
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    while (fgets(buf, sizeof buf, p)) table += buf;
    // pclose() gives the script's exit status, so a script that fails after printing part of a
    // table is caught here and not by a confusing mismatch later.
    ASSERT_EQ(pclose(p), 0);

    testing::internal::CaptureStderr();
    ViSession rmSession = rmWithTable(table);
    // The library reports bad table lines on standard error, so an empty capture means that no
    // line of the script's table was refused.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // What the front panel does: find every INSTR, open it, ask its interface
    // type and, for VXI, its manufacturer id and model code.
    ViFindList list;
    ViUInt32 count = 0;
    ViChar desc[VI_FIND_BUFLEN];
    ASSERT_EQ(viFindRsrc(rmSession, "?*INSTR", &list, &count, desc), VI_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(desc, "VXI0::24::INSTR");
    ViSession s = open(rmSession, desc);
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
    viClose(s);
    viClose(list);
}

// ---- Expressions ----

TEST_F(VisaTest, FindExpressionsMatchLikeVisa) {
    ScriptServer server(echoIdn);
    std::string ep = server.endpoint();
    ViSession rmSession = rmWithTable("VXI0::24::INSTR " + ep + "\n"
                                      "GPIB0::9::INSTR " + ep + "\n"
                                      "GPIB-VXI0::72::INSTR " + ep + "\n"
                                      "VXI1::3::INSTR " + ep + "\n"
                                      "VXI0::0::MEMACC " + ep + "\n");
    std::string nested40 = "?";  // "((((?)+)+)+ ... )+", 121 characters
    // Each round adds three characters around one more level, so 40 rounds turn "?" into 1 + 40 *
    // 3 = 121 characters. A matcher that tries each way of splitting the name among the groups
    // needs exponential time.
    for (int i = 0; i < 40; ++i) nested40 = "(" + nested40 + ")+";
    // Both strings are named variables because the case table keeps their c_str() pointers, which
    // must stay valid throughout the loop.
    const std::string nested40x = nested40 + "X";
    // In these expressions '?' matches one character, and '*' and '+' repeat the item before them.
    // "VXI0::2+4::INSTR" thus means one or more '2' and then a '4', which fits "VXI0::24::INSTR".
    // The plus sign is not literal text.
    struct Case {
        const char *expr;
        ViStatus status;
        std::vector<std::string> found;  // in table order
    } cases[] = {
        {"?*INSTR", VI_SUCCESS, {"VXI0::24::INSTR", "GPIB0::9::INSTR", "GPIB-VXI0::72::INSTR", "VXI1::3::INSTR"}},
        {"?*instr", VI_SUCCESS, {"VXI0::24::INSTR", "GPIB0::9::INSTR", "GPIB-VXI0::72::INSTR", "VXI1::3::INSTR"}},
        {"?*", VI_SUCCESS, {"VXI0::24::INSTR", "GPIB0::9::INSTR", "GPIB-VXI0::72::INSTR", "VXI1::3::INSTR", "VXI0::0::MEMACC"}},
        {"VXI?*INSTR", VI_SUCCESS, {"VXI0::24::INSTR", "VXI1::3::INSTR"}},  // whole-name match: not GPIB-VXI
        {"GPIB?*INSTR", VI_SUCCESS, {"GPIB0::9::INSTR", "GPIB-VXI0::72::INSTR"}},
        {"GPIB[0-9]*::?*INSTR", VI_SUCCESS, {"GPIB0::9::INSTR"}},
        {"VXI[^0]::?*", VI_SUCCESS, {"VXI1::3::INSTR"}},
        {"(GPIB|VXI1)::?*", VI_SUCCESS, {"VXI1::3::INSTR"}},   // "GPIB" alone lacks the board
        {"(GPIB0|VXI1)::?*", VI_SUCCESS, {"GPIB0::9::INSTR", "VXI1::3::INSTR"}},
        {"VXI0::2+4::INSTR", VI_SUCCESS, {"VXI0::24::INSTR"}},
        {"VXI0::24.INSTR", VI_ERROR_RSRC_NFOUND, {}},   // '.' is literal, not "any"
        {"ASRL?*INSTR", VI_ERROR_RSRC_NFOUND, {}},
        {"((VXI|GPIB)0)::[0-9]+::INSTR", VI_SUCCESS, {"VXI0::24::INSTR", "GPIB0::9::INSTR"}},
        {"(?*)*(?*)*(?*)*X", VI_ERROR_RSRC_NFOUND, {}},   // nested repetition: no blow-up
        {nested40.c_str(), VI_SUCCESS, {"VXI0::24::INSTR", "GPIB0::9::INSTR", "GPIB-VXI0::72::INSTR", "VXI1::3::INSTR", "VXI0::0::MEMACC"}},
        {nested40x.c_str(), VI_ERROR_RSRC_NFOUND, {}},  // 40 nested "+" groups took minutes
        {"vxi0::[\\]0-9]*::?*", VI_SUCCESS, {"VXI0::24::INSTR", "VXI0::0::MEMACC"}},  // quoted ']' in a class
        {"", VI_ERROR_INV_EXPR, {}},
        {"*INSTR", VI_ERROR_INV_EXPR, {}},            // nothing to repeat
        {"?*[INSTR", VI_ERROR_INV_EXPR, {}},
        {"?*[]", VI_ERROR_INV_EXPR, {}},
        {"(VXI?*", VI_ERROR_INV_EXPR, {}},
        {"VXI?*)", VI_ERROR_INV_EXPR, {}},
        {"?*\\", VI_ERROR_INV_EXPR, {}},
        {"[z-a]?*", VI_ERROR_INV_EXPR, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expr);
        // Both outputs start with values that are neither zero nor null, so the failure branch
        // below can tell whether a failed search resets them.
        ViFindList list = 1234;
        ViUInt32 count = 99;
        ViChar desc[VI_FIND_BUFLEN] = {};
        ViStatus st = viFindRsrc(rmSession, c.expr, &list, &count, desc);
        EXPECT_EQ(st, c.status);
        std::vector<std::string> found;
        if (st == VI_SUCCESS) {
            found.push_back(desc);
            while (viFindNext(list, desc) == VI_SUCCESS) found.push_back(desc);
            viClose(list);
        } else {
            EXPECT_EQ(count, 0u);
            EXPECT_EQ(list, static_cast<ViFindList>(VI_NULL));
        }
        EXPECT_EQ(count, found.size());
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(VisaTest, WithoutATableNothingIsFoundButSocketsOpen) {
    ScriptServer server(echoIdn);
    ViSession rmSession = rm();
    ViUInt32 count = 5;
    ViChar desc[VI_FIND_BUFLEN];
    ViFindList list;
    EXPECT_EQ(viFindRsrc(rmSession, "?*INSTR", &list, &count, desc), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(count, 0u);
    ViSession s = VI_NULL;
    // A VXI name says nothing about where to connect, so without a table entry it cannot be
    // opened. The socket descriptor on the next line carries its own host and port.
    EXPECT_EQ(viOpen(rmSession, "VXI0::24::INSTR", VI_NULL, VI_NULL, &s), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(viOpen(rmSession, server.socketDescriptor().c_str(), VI_NULL, VI_NULL, &s), VI_SUCCESS);
    EXPECT_EQ(viClose(s), VI_SUCCESS);

    // A table file that cannot be read is reported and leaves an empty table.
    setenv("ZTVISA_RESOURCES", "/nonexistent/dir/resources.txt", 1);
    testing::internal::CaptureStderr();
    ViSession rm2 = rm();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/nonexistent/dir/resources.txt"), std::string::npos);
    EXPECT_EQ(viFindRsrc(rm2, "?*", &list, &count, desc), VI_ERROR_RSRC_NFOUND);
}

// ---- Opening and handles ----

TEST_F(VisaTest, BadDescriptorsAndUnreachablePeersFailCleanly) {
    // A port nobody listens on: bind one, then close it.
    unsigned deadPort;
    { ScriptServer gone(echoIdn); deadPort = gone.port(); }
    // The entry itself is well formed, so opening it gets past the table and fails at the
    // connection. That case must give the same status as a name missing from the table.
    ViSession rmSession = rmWithTable("VXI0::5::INSTR 127.0.0.1:" + std::to_string(deadPort) + "\n");
    // Several names sit just outside a range: VXI logical addresses end at 255, GPIB primary
    // addresses at 30, and ports run from 1 to 65535.
    struct Case {
        std::string name;
        ViStatus status;
    } cases[] = {
        {"", VI_ERROR_INV_RSRC_NAME},
        {"NOTHING", VI_ERROR_INV_RSRC_NAME},
        {"VXI0::abc::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"VXI0::256::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"GPIB0::31::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::127.0.0.1::99999::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::127.0.0.1::0::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP0::127.0.0.1::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"VXI0::24 ::INSTR", VI_ERROR_INV_RSRC_NAME},
        {std::string(5000, 'V'), VI_ERROR_INV_RSRC_NAME},
        {"VXI0::77::INSTR", VI_ERROR_RSRC_NFOUND},                    // not in the table
        {"VXI0::5::INSTR", VI_ERROR_RSRC_NFOUND},                     // in the table, nobody there
        {"TCPIP0::127.0.0.1::" + std::to_string(deadPort) + "::SOCKET", VI_ERROR_RSRC_NFOUND},
    };
    for (const Case &c : cases) {
        // A start value other than null shows whether a failed open resets the handle.
        ViSession s = 42;
        auto t0 = Clock::now();
        EXPECT_EQ(viOpen(rmSession, c.name.c_str(), VI_NULL, VI_NULL, &s), c.status) << c.name.substr(0, 60);
        EXPECT_EQ(s, static_cast<ViSession>(VI_NULL));
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
    }
    ViSession s;
    EXPECT_EQ(viOpen(rmSession, nullptr, VI_NULL, VI_NULL, &s), VI_ERROR_INV_RSRC_NAME);
    // Nobody listens behind this name, yet the status is about the access mode, so the mode must
    // be checked before a connection is tried.
    EXPECT_EQ(viOpen(rmSession, "VXI0::5::INSTR", 0x100, VI_NULL, &s), VI_ERROR_INV_ACC_MODE);
}

TEST_F(VisaTest, InvalidHandlesAreRefusedAndClosingTheRmClosesItsSessions) {
    ScriptServer server(echoIdn);
    ViSession rmSession = VI_NULL;
    // Opened directly instead of through rm(), because this test closes the manager itself and
    // TearDown() should not close the same handle again.
    ASSERT_EQ(viOpenDefaultRM(&rmSession), VI_SUCCESS);
    ViSession s = open(rmSession, server.socketDescriptor());

    ViByte buf[8];
    ViUInt32 n;
    ViUInt16 stb;
    ViUInt32 tmo;
    ViChar desc[VI_FIND_BUFLEN];
    const ViObject bogus = 0xDEAD;
    EXPECT_EQ(viRead(bogus, buf, sizeof buf, &n), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viWrite(bogus, buf, 1, &n), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viGetAttribute(bogus, VI_ATTR_TMO_VALUE, &tmo), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viSetAttribute(bogus, VI_ATTR_TMO_VALUE, 5), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClear(bogus), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viFlush(bogus, VI_READ_BUF), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viReadSTB(bogus, &stb), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viFindNext(bogus, desc), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(bogus), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(VI_NULL), VI_WARN_NULL_OBJECT);
    // A session is not a resource manager, and a resource manager does no I/O.
    EXPECT_EQ(viOpen(s, server.socketDescriptor().c_str(), VI_NULL, VI_NULL, &n), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viFindRsrc(s, "?*", nullptr, nullptr, desc), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viRead(rmSession, buf, sizeof buf, &n), VI_ERROR_INV_OBJECT);
    // Bad attribute values.
    EXPECT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR, 300), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR_EN, 2), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(viSetAttribute(s, VI_ATTR_RSRC_NAME, 0), VI_ERROR_ATTR_READONLY);
    EXPECT_EQ(viSetAttribute(s, 0x3FFF0FFF, 0), VI_ERROR_NSUP_ATTR);
    EXPECT_EQ(viGetAttribute(s, VI_ATTR_TMO_VALUE, nullptr), VI_ERROR_INV_PARAMETER);

    ASSERT_EQ(viClose(rmSession), VI_SUCCESS);
    // The session was not closed by hand, so these checks show that closing the manager
    // invalidated its handle as well. A second close of either handle is an error.
    EXPECT_EQ(viWrite(s, buf, 1, &n), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(s), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(rmSession), VI_ERROR_INV_OBJECT);
}

TEST_F(VisaTest, StatusDescriptionsAreDistinctAndUnknownOnesSaySo) {
    std::set<std::string> seen;
    for (ViStatus st : {VI_SUCCESS, VI_SUCCESS_TERM_CHAR, VI_SUCCESS_MAX_CNT, VI_ERROR_TMO, VI_ERROR_CONN_LOST,
                        VI_ERROR_RSRC_NFOUND, VI_ERROR_INV_OBJECT, VI_ERROR_INV_RSRC_NAME, VI_ERROR_INV_EXPR,
                        VI_ERROR_NSUP_ATTR, VI_ERROR_ATTR_READONLY, VI_ERROR_ALLOC, VI_ERROR_IO, VI_ERROR_NSUP_OPER,
                        VI_ERROR_RSRC_BUSY, VI_ERROR_INV_PARAMETER}) {
        ViChar desc[VI_FIND_BUFLEN] = {};
        EXPECT_EQ(viStatusDesc(VI_NULL, st, desc), VI_SUCCESS) << std::hex << st;
        EXPECT_GT(std::strlen(desc), 3u);
        // insert() reports false in second when the text is already in the set, so two status
        // codes that share a description fail here.
        EXPECT_TRUE(seen.insert(desc).second) << desc;
    }
    ViChar desc[VI_FIND_BUFLEN] = {};
    // An unknown code gives a warning, yet the buffer is still filled, and the text must contain
    // the code in hexadecimal so that a user can look it up.
    EXPECT_EQ(viStatusDesc(VI_NULL, static_cast<ViStatus>(0xBFFC0D07), desc), VI_WARN_UNKNOWN_STATUS);
    EXPECT_NE(std::string(desc).find("BFFC0D07"), std::string::npos);
}

TEST_F(VisaTest, CloseWakesAReadWaitingInAnotherThread) {
    ScriptServer server(echoIdn);
    ViSession s = open(rm(), server.socketDescriptor());
    // Without a time limit the read can end only through the close. If the close fails to wake it,
    // the join below hangs.
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, VI_TMO_INFINITE), VI_SUCCESS);
    ViStatus readStatus = VI_SUCCESS;
    auto t0 = Clock::now();
    std::thread reader([&] {
        ViByte buf[16];
        ViUInt32 n;
        readStatus = viRead(s, buf, sizeof buf, &n);
    });
    // Gives the thread 100 ms to get into viRead(). A close that came first would meet no waiting
    // read, and the read would then find an invalid handle.
    usleep(100000);
    EXPECT_EQ(viClose(s), VI_SUCCESS);
    reader.join();
    // The variable is plain, not atomic. It may be read here because the join makes the other
    // thread's write visible.
    EXPECT_EQ(readStatus, VI_ERROR_CONN_LOST);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
}

TEST_F(VisaTest, SessionsInSeveralThreadsKeepTheirAnswersApart) {
    // The server echoes each line, so the right answer to a query is the query itself.
    ScriptServer server([](const std::string &line) -> ScriptServer::Reply { return {line + "\n"}; });
    ViSession rmSession = rm();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            ViSession s = VI_NULL;
            if (viOpen(rmSession, server.socketDescriptor().c_str(), VI_NULL, VI_NULL, &s) != VI_SUCCESS) {
                ++wrong;
                return;
            }
            viSetAttribute(s, VI_ATTR_TERMCHAR_EN, VI_TRUE);
            for (int i = 0; i < 50; ++i) {
                // The thread number and the round make each query unique, for example "Q2_17". An
                // answer delivered to the wrong session or one round late therefore cannot match.
                std::string q = "Q" + std::to_string(t) + "_" + std::to_string(i), answer;
                if (write(s, q + "\n") != VI_SUCCESS || read(s, answer) != VI_SUCCESS_TERM_CHAR || answer != q + "\n")
                    ++wrong;
            }
            viClose(s);
        });
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---- The trace ----

TEST_F(VisaTest, TraceLogsEveryWriteAndReadEscaped) {
    // The text is one control byte, 299 times 'x' and a line feed, 301 bytes in all. It is long
    // enough for the trace to cut it and starts with a byte that needs escaping.
    std::string big(300, 'x');
    big[0] = '\x01';
    big += "\n";
    ScriptServer server([&](const std::string &line) -> ScriptServer::Reply {
        if (line == "*IDN?") return {"ZELTRANIC,\"Q3071\"\r\n"};
        if (line == "BIG?") return {big};
        return {};
    });
    std::string tracePath = tempPath("trace.log");
    // Set before rm() because the manager picks the trace file up when it opens, as the second
    // part of this test shows with another path.
    setenv("ZTVISA_TRACE", tracePath.c_str(), 1);
    ViSession s = open(rm(), server.socketDescriptor());
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
    std::string answer;
    ASSERT_EQ(write(s, "*IDN?\n"), VI_SUCCESS);
    ASSERT_EQ(read(s, answer), VI_SUCCESS_TERM_CHAR);
    ASSERT_EQ(write(s, "BIG?\n"), VI_SUCCESS);
    ASSERT_EQ(read(s, answer, 1000), VI_SUCCESS_TERM_CHAR);
    ASSERT_EQ(write(s, "SILENT?\n"), VI_SUCCESS);
    ASSERT_EQ(read(s, answer), VI_ERROR_TMO);
    viClose(s);

    // Every line: "HH:MM:SS.mmm s<session> <what>"; the I/O lines in order.
    std::vector<std::string> io;
    std::istringstream lines(readFile(tracePath));
    // The spaces on both sides belong to the search text, so session 1 does not match a line of
    // session 12. The number is used after the close, which is fine for a plain integer.
    std::string sid = " s" + std::to_string(s) + " ", line;
    while (std::getline(lines, line)) {
        ASSERT_GT(line.size(), 13u) << line;
        // These are the digit positions in "HH:MM:SS.mmm". The separators at 2, 5 and 8 are
        // checked on the next line, and the text from position 12 on starts with the space before
        // the session.
        for (size_t i : {0, 1, 3, 4, 6, 7, 9, 10, 11}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[i]))) << line;
        EXPECT_EQ(line.substr(2, 1) + line.substr(5, 1) + line.substr(8, 1), "::.") << line;
        std::string rest = line.substr(12);
        // Lines of other sessions or with other events are skipped, so adding new kinds of trace
        // lines does not break the comparison below.
        if (rest.compare(0, sid.size(), sid) == 0 &&
            (rest.compare(sid.size(), 5, "write") == 0 || rest.compare(sid.size(), 4, "read") == 0))
            io.push_back(rest.substr(sid.size()));
    }
    std::vector<std::string> expected = {
        R"(write "*IDN?\n")",
        R"(read 19 "ZELTRANIC,\"Q3071\"\r\n")",
        R"(write "BIG?\n")",
        R"(read 301 "\x01)" + std::string(199, 'x') + R"("... (301 bytes in all))",  // cut at 200 bytes
        R"(write "SILENT?\n")",
        R"(read 0 "" -> VI_ERROR_TMO (0xBFFF0015))",
    };
    EXPECT_EQ(io, expected);

    // A trace file that cannot be opened is reported; I/O goes on untraced.
    setenv("ZTVISA_TRACE", "/nonexistent/dir/trace.log", 1);
    testing::internal::CaptureStderr();
    ViSession rm2 = rm();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/nonexistent/dir/trace.log"), std::string::npos);
    ViSession s2 = open(rm2, server.socketDescriptor());
    EXPECT_EQ(write(s2, "*IDN?\n"), VI_SUCCESS);
}

}  // namespace

// What a VISA client such as PyVISA asks before it opens and when it closes.
TEST_F(VisaTest, ParseRsrcNamesWhatOpenWouldReachAndEventCallsAreHarmless) {
    ScriptServer server(echoIdn);
    ViSession manager = rmWithTable("vxi::24 " + server.endpoint() + " intf=2\n");
    struct Case {
        const char *name;
        ViStatus status;
        ViUInt16 intf;
        const char *rclass, *canonical;
    } cases[] = {
        {"vxi0::024", VI_SUCCESS, VI_INTF_VXI, "INSTR", "VXI0::24::INSTR"},
        {"tcpip::10.0.0.1::5025::socket", VI_SUCCESS, VI_INTF_TCPIP, "SOCKET", "TCPIP0::10.0.0.1::5025::SOCKET"},
        {"TCPIP1::10.0.0.1::INSTR", VI_SUCCESS, VI_INTF_TCPIP, "INSTR", "TCPIP1::10.0.0.1::inst0::INSTR"},
        {"GPIB0::9::INSTR", VI_ERROR_RSRC_NFOUND, 0, "", ""},
        {"not a resource", VI_ERROR_INV_RSRC_NAME, 0, "", ""},
    };
    for (const Case &c : cases) {
        ViUInt16 intf = 0, num = 99;
        // The alias buffer starts with text in it, so the check for an empty string shows that the
        // library really writes it.
        ViChar rclass[VI_FIND_BUFLEN] = "", canonical[VI_FIND_BUFLEN] = "", alias[VI_FIND_BUFLEN] = "x";
        EXPECT_EQ(viParseRsrcEx(manager, c.name, &intf, &num, rclass, canonical, alias), c.status) << c.name;
        if (c.status != VI_SUCCESS) continue;
        EXPECT_EQ(intf, c.intf) << c.name;
        // The board number comes from the interface prefix: "TCPIP1" gives 1, and names with board
        // 0 or none give 0. The start value 99 would expose an output left unset.
        EXPECT_EQ(num, std::string(c.canonical).rfind("TCPIP1", 0) == 0 ? 1 : 0) << c.name;
        EXPECT_STREQ(rclass, c.rclass) << c.name;
        EXPECT_STREQ(canonical, c.canonical) << c.name;
        EXPECT_STREQ(alias, "") << c.name;
        EXPECT_EQ(viParseRsrc(manager, c.name, &intf, &num), VI_SUCCESS) << c.name;
    }
    EXPECT_EQ(viParseRsrc(VI_NULL, "vxi::24", VI_NULL, VI_NULL), VI_ERROR_INV_OBJECT);

    ViSession s = open(manager, "VXI0::24::INSTR");
    // No event was enabled on this session, so disabling and discarding must answer with their
    // nothing-to-do success codes and not with errors.
    EXPECT_EQ(viDisableEvent(s, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_EVENT_DIS);
    EXPECT_EQ(viDiscardEvents(s, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_QUEUE_EMPTY);
    EXPECT_EQ(viEnableEvent(s, 0x3FFF200B, VI_QUEUE, 0), VI_ERROR_INV_EVENT) << "no event is supported";
    EXPECT_EQ(viDisableEvent(s, VI_ALL_ENABLED_EVENTS, 0), VI_ERROR_INV_MECH);
    EXPECT_EQ(viDisableEvent(manager + 1000, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_ERROR_INV_OBJECT);
    std::string answer;
    // Sent without a line feed: the session is a table alias, so the library has to end the
    // message itself.
    ASSERT_EQ(write(s, "*IDN?"), VI_SUCCESS);
    EXPECT_EQ(read(s, answer), VI_SUCCESS_TERM_CHAR) << "the session still works";
}
