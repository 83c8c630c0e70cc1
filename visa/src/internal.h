// Internal pieces of libvisa: descriptors, the resource table, find expressions,
// the I/O trace, socket I/O with time-outs and status texts.
#pragma once

#include "visa.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ztvisa {

// Longest descriptor we accept; viFindRsrc copies names into VI_FIND_BUFLEN buffers.
constexpr size_t kMaxDescriptor = VI_FIND_BUFLEN - 1;

// ---- Resource descriptors ----

// A parsed resource descriptor: "<PREFIX>[board]::<fields>::<CLASS>".
struct Descriptor {
    std::string prefix;               // "GPIB", "VXI", "GPIB-VXI", "TCPIP", ...
    unsigned board = 0;
    std::vector<std::string> fields;  // between the interface and the class
    std::string rclass;               // "INSTR", "SOCKET", ...
    ViUInt16 intf = 0;                // interface type implied by the prefix

    bool isSocket() const { return prefix == "TCPIP" && rclass == "SOCKET"; }
    // Upper-case prefix and class, board always written, class always present.
    std::string canonical() const;
};

// Parses and normalises a descriptor; nullopt when it does not follow the syntax.
std::optional<Descriptor> parseDescriptor(std::string_view text);

// ---- Resource table ----

struct TableEntry {
    Descriptor desc;
    std::string canonical;
    std::string host;
    uint16_t port = 0;
    // A VXI-11 endpoint in place of a raw socket: the device name, and port 0
    // when the host's portmapper gives the port.
    bool vxi11 = false;
    std::string device;
    bool alias = false;  // listed in the table (else made from the descriptor)
    ViUInt16 intf = 0;
    std::optional<ViUInt16> manf, model;
    std::optional<ViInt16> slot, la;
};

// Reads the table file; lines that do not parse are reported on `err` and skipped.
std::vector<TableEntry> loadTable(const char *path, FILE *err);

// Parses one table line (comment already allowed); on failure returns nullopt
// and sets `why`.
std::optional<TableEntry> parseTableLine(std::string_view line, std::string &why);

// A table endpoint "vxi11://host[:port][/device]" (device inst0 by default);
// false with `why` set when it does not parse.
bool parseVxi11Endpoint(std::string_view text, TableEntry &entry, std::string &why);
bool isVxi11Endpoint(std::string_view text);

// Numbers of the table: decimal or 0x-hex, no sign, within [0, max].
std::optional<unsigned long> parseNumber(std::string_view text, unsigned long max);

// ---- Find expressions ----

// A compiled viFindRsrc expression; nullopt when the expression is invalid.
class Expression {
public:
    static std::optional<Expression> compile(std::string_view expr);
    bool matches(const std::string &name) const;
    ~Expression();
    Expression(Expression &&) noexcept;
    Expression &operator=(Expression &&) noexcept;

private:
    Expression();
    struct Impl;
    Impl *impl_;
};

// ---- I/O trace ----

// Re-reads ZTVISA_TRACE: opens, switches or closes the trace file.
void traceConfigure(const char *path);
bool traceEnabled();
void traceIo(ViObject vi, const char *what, const unsigned char *data, size_t n,
             bool withCount, ViStatus status);
void traceNote(ViObject vi, const std::string &text);
// Printable form of bytes: \n, \r, \t, \\, \", \xNN; cut after `limit` bytes.
std::string escapeBytes(const unsigned char *data, size_t n, size_t limit);

// ---- Sockets ----

using Clock = std::chrono::steady_clock;

// An absolute time limit built from a VISA time-out value.
class Deadline {
public:
    explicit Deadline(ViUInt32 timeoutMs);
    // Milliseconds left for poll(): -1 for infinite, 0 when expired.
    int pollMs() const;
private:
    bool infinite_;
    Clock::time_point at_;
};

// Waits until `fd` has one of `events` or the deadline passes: VI_SUCCESS,
// VI_ERROR_TMO, or VI_ERROR_IO when poll() fails.
ViStatus pollFor(int fd, short events, const Deadline &deadline);
// An errno that means the peer or the path to it is gone.
bool isConnectionLost(int err);
// After a recv() (events POLLIN) or send() (POLLOUT) on a non-blocking socket
// that moved nothing, r <= 0 with errno as it left it: VI_SUCCESS when the call
// is to be made again (interrupted, or the socket became ready in time);
// VI_ERROR_TMO at the deadline; VI_ERROR_CONN_LOST for the peer's end (a recv
// of 0) or a lost connection; VI_ERROR_IO for any other failure.
ViStatus retryAfterShortIo(ssize_t r, int fd, short events, const Deadline &deadline);

// Non-blocking TCP connect with a time-out; the socket stays non-blocking.
// VI_ERROR_RSRC_NFOUND when the peer refuses or the host is unknown, VI_ERROR_TMO.
ViStatus tcpConnect(const std::string &host, uint16_t port, ViUInt32 timeoutMs, int &fd);

// ---- Status texts ----

const char *statusName(ViStatus status);   // nullptr when unknown
const char *statusText(ViStatus status);   // nullptr when unknown

}  // namespace ztvisa
