// The raw socket's answer budget bounds the memory the answers hold: many
// clients asking for large answers and reading none of them must not grow
// the server past the budget. The server runs in this process, which watches
// its own peak resident size.
#include "instrument.h"
#include "loopback.h"
#include "server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace ztsim;

namespace {

// Peak resident size of this process in bytes (VmHWM).
std::size_t peakResident() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

int connectTo(int port) { return connectLoopback(port, 4096); }  // the answers stay in the server

}  // namespace

TEST(AnswerMemory, NonReadersOfLargeAnswersStayWithinTheBudget) {
    Instrument inst;
    ServerOptions o;
    o.host = "127.0.0.1";
    o.port = 0;
    o.maxClients = 128;
    o.answerBudget = 64u << 20;
    o.sendTimeoutMs = 60000;
    Server server(inst, o);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    const int setup = connectTo(server.port());
    const std::string init = "SENS:SWE:POIN 524288;:INIT;*OPC?\n";
    ASSERT_EQ(send(setup, init.data(), init.size(), MSG_NOSIGNAL), static_cast<ssize_t>(init.size()));
    char c = 0;
    ASSERT_EQ(recv(setup, &c, 1, MSG_WAITALL), 1);
    const std::size_t before = peakResident();

    // Each asks for ten full memories in ASCII (about 30 MiB) and reads nothing.
    std::string ask = "FORM ASC";
    for (int i = 0; i < 10; ++i) ask += i % 2 ? ";:FETC2?" : ";:FETC1?";
    ask += "\n";
    std::vector<int> clients;
    for (int i = 0; i < 100; ++i) {
        const int fd = connectTo(server.port());
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
        clients.push_back(fd);
    }
    // Every message has been run once the budget's bytes stop moving.
    std::size_t left = server.budget().left();
    for (int still = 0; still < 10;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::size_t now = server.budget().left();
        still = now == left ? still + 1 : 0;
        left = now;
    }
    const std::size_t grown = peakResident() - before;
    EXPECT_LE(grown, o.answerBudget) << "answers held " << (grown >> 20) << " MiB against a budget of "
                                     << (o.answerBudget >> 20) << " MiB";
    for (int fd : clients) close(fd);
    close(setup);
    server.stop();
}
