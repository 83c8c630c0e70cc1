// ztq3071-sim: the simulated ZT Q3071 digitizer, a SCPI server on TCP.
#include "instrument.h"
#include "server.h"
#include "vxi11_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <pthread.h>
#include <string>

namespace {

// The defaults quoted here are set elsewhere, for instance seed 1 and model B in
// InstrumentOptions, so a changed default has to be changed in this text as well.
const char* kUsage =
    "Usage: ztq3071-sim [options]\n"
    "Simulated ZT Q3071 digitizer: a SCPI server on TCP (line feed terminated).\n"
    "\n"
    "  --port N          TCP port (default 5025; 0 picks a free port)\n"
    "  --host ADDR       address to bind (default 127.0.0.1)\n"
    "  --model A|B       instrument model (default B)\n"
    "  --seed N          waveform seed (default 1)\n"
    "  --signals KIND    physical (volts over time, the default) or relative\n"
    "                    (fractions of full scale spread over the memory)\n"
    "  --latency MS      delay before each answer, in milliseconds\n"
    "  --drop-after N    close a connection after it has sent N messages\n"
    "  --fail-self-test  *TST? fails and DIAG:TEST? names the fault\n"
    "  --battery-low     MEM:BATT:CHAR? answers 0\n"
    "  --vxi11           also serve VXI-11 on a free port, registered with rpcbind\n"
    "                    when one runs\n"
    "  --vxi11-port N    also serve VXI-11 on port N (0: a free one), without rpcbind\n"
    "  --help            this text\n"
    "\n"
    "Once listening it prints one line: ztq3071-sim listening on HOST:PORT\n"
    "(with VXI-11 followed by: , VXI-11 on port N, and (rpcbind) when registered)\n";

// Ends the process with status 2, which keeps a bad command line apart from a server that failed
// to start (status 1).
[[noreturn]] void usageError(const std::string& msg) {
    std::cerr << "ztq3071-sim: " << msg << "\nTry 'ztq3071-sim --help'.\n";
    std::exit(2);
}

// The digits-only test comes first because strtoull by itself accepts leading blanks and signs and
// would turn "-1" into a huge number. With max 65535, "65536" passes that test and is then refused
// as out of range.
unsigned long long parseNumber(const std::string& opt, const std::string& text, unsigned long long max) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        usageError("bad value for " + opt + ": '" + text + "'");
    // strtoull sets errno on overflow but does not clear it on success, so an older value would be
    // mistaken for a failure.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || v > max) usageError("value out of range for " + opt + ": '" + text + "'");
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    ztsim::InstrumentOptions iopts;
    ztsim::ServerOptions sopts;
    std::optional<ztsim::Vxi11Options> vopts;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            // The split is at the first '=', so a value may itself contain one: "--port=5025"
            // becomes "--port" and "5025". "--host=" yields a value that is present but empty,
            // which differs from no value.
            if (auto eq = arg.find('='); eq != std::string::npos) {
                inlineValue = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
            }
        }
        // Without an inline value this consumes the next argument by advancing i, so an option
        // must call it no more than once.
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= argc) usageError("option " + arg + " needs a value");
            return argv[++i];
        };
        auto flag = [&] {
            if (inlineValue) usageError("option " + arg + " takes no value");
        };
        if (arg == "--help" || arg == "-h") {
            flag();
            std::cout << kUsage;
            return 0;
        } else if (arg == "--port") {
            sopts.port = static_cast<int>(parseNumber(arg, value(), 65535));
        } else if (arg == "--host") {
            sopts.host = value();
            if (sopts.host.empty()) usageError("empty value for --host");
        } else if (arg == "--model") {
            const std::string m = value();
            if (m == "A" || m == "a") iopts.modelA = true;
            else if (m == "B" || m == "b") iopts.modelA = false;
            else usageError("bad value for --model: '" + m + "' (A or B)");
        } else if (arg == "--seed") {
            // With the largest 64-bit number as the limit, only an overflow in strtoull is out of
            // range.
            iopts.seed = parseNumber(arg, value(), ~0ull);
        } else if (arg == "--signals") {
            const std::string k = value();
            if (k == "physical") iopts.signals = ztsim::SignalKind::Physical;
            else if (k == "relative") iopts.signals = ztsim::SignalKind::Relative;
            else usageError("bad value for --signals: '" + k + "' (physical or relative)");
        } else if (arg == "--latency") {
            sopts.latencyMs = static_cast<int>(parseNumber(arg, value(), 60000));
        } else if (arg == "--drop-after") {
            sopts.dropAfter = static_cast<long>(parseNumber(arg, value(), 1000000000));
        } else if (arg == "--vxi11") {
            flag();
            // Building the options again would lose a port already set by --vxi11-port, so the two
            // options can be given together in either order.
            if (!vopts) vopts.emplace();
        } else if (arg == "--vxi11-port") {
            const int port = static_cast<int>(parseNumber(arg, value(), 65535));
            if (!vopts) vopts.emplace();
            vopts->port = port;
            vopts->registerPortmapper = false;
        } else if (arg == "--fail-self-test") {
            flag();
            iopts.failSelfTest = true;
        } else if (arg == "--battery-low") {
            flag();
            iopts.batteryLow = true;
        } else {
            usageError("unknown option '" + arg + "'");
        }
    }

    // Signals are taken by sigwait below; every thread inherits the mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // This must precede the start of any thread: one started earlier would keep the old mask and
    // could take the signal with its default action, ending the process before the stop calls.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writing to a connection the peer has closed then returns an error instead of killing the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    // Declared ahead of both servers, which receive it by reference, so that it is destroyed after
    // them.
    ztsim::Instrument instrument(iopts);
    ztsim::Server server(instrument, sopts);
    std::string error;
    if (!server.start(error)) {
        std::cerr << "ztq3071-sim: " << error << "\n";
        return 1;
    }
    std::optional<ztsim::Vxi11Server> vxi11;
    if (vopts) {
        // Copied only after all arguments are parsed, so --host and --latency reach VXI-11
        // wherever they stand on the command line.
        vopts->host = sopts.host;
        vopts->latencyMs = sopts.latencyMs;
        vopts->budget = &server.budget();
        vxi11.emplace(instrument, *vopts);
        if (!vxi11->start(error)) {
            std::cerr << "ztq3071-sim: " << error << "\n";
            return 1;
        }
    }
    const std::string& addr = server.address();
    // Only an IPv6 address contains a colon; it is printed in brackets to set it apart from the
    // port, as in [::1]:5025.
    const bool v6 = addr.find(':') != std::string::npos;
    std::string vxi11Note;
    if (vxi11) {
        vxi11Note = ", VXI-11 on port " + std::to_string(vxi11->port());
        if (vxi11->registered()) vxi11Note += " (rpcbind)";
    }
    std::printf("ztq3071-sim listening on %s%s%s:%d%s\n", v6 ? "[" : "", addr.c_str(), v6 ? "]" : "", server.port(),
                vxi11Note.c_str());
    // Output to a pipe is buffered in full, so without the flush a program waiting for this line
    // would not see it.
    std::fflush(stdout);

    int sig = 0;
    sigwait(&set, &sig);
    // VXI-11 stops first, the reverse of the starting order, because it was given the TCP server's
    // budget.
    if (vxi11) vxi11->stop();
    server.stop();
    return 0;
}
