// The VISA operations: resource manager sessions, find lists and instrument
// sessions over TCP sockets.
#include "internal.h"
#include "vxi11_client.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

using namespace ztvisa;

namespace {

// Time-out for reads and writes until the caller sets VI_ATTR_TMO_VALUE.
constexpr ViUInt32 kDefaultTimeoutMs = 2000;
// Floor for the connect time: an open time-out of 0 still gives the connection 2 seconds.
constexpr ViUInt32 kMinConnectTimeoutMs = 2000;

enum class Kind { ResourceManager, FindList, Instrument };

// Base of what a handle can stand for. `kind` is set once by the constructor of the derived type,
// and lookupAs relies on it for its unchecked cast. `id` stays 0 until registerObject assigns it.
struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    ViObject id = 0;
    ViObject rm = 0;  // owning resource manager session (0 for a resource manager)
};

// Holds the table as read when the session was opened, so later changes to the file are seen only
// by sessions opened afterwards.
struct ResourceManager : Object {
    ResourceManager() : Object(Kind::ResourceManager) {}
    std::vector<TableEntry> table;
};

// A snapshot of the matching names. `next` is the index of the name viFindNext hands out next,
// guarded by `mutex`.
struct FindList : Object {
    FindList() : Object(Kind::FindList) {}
    std::mutex mutex;
    std::vector<std::string> names;
    size_t next = 0;
};

// One open connection. Either `vxi11` is set and `fd` is -1, or `fd` is a raw socket and `vxi11`
// is null; calls choose their path by testing `vxi11`.
struct Instrument : Object {
    Instrument() : Object(Kind::Instrument) {}
    ~Instrument() override {
        // Covers an instrument that never reached shutDown, for example when registering it ran
        // out of memory. shutDown sets `fd` to -1, so nothing is closed twice.
        if (fd >= 0) ::close(fd);
    }

    // Fixed at open.
    std::string name;       // canonical descriptor
    std::string rclass;     // "INSTR" or "SOCKET"
    bool alias = false;     // opened through the resource table
    bool messageBased = false;  // an INSTR alias: END travels as a line feed
    TableEntry entry;       // the table's values (alias) or host and port (socket)
    ViUInt16 board = 0;

    // Attributes; atomic so that a get or set never waits for I/O in progress.
    std::atomic<ViUInt32> timeout{kDefaultTimeoutMs};
    std::atomic<ViUInt8> termChar{'\n'};
    std::atomic<bool> termCharEnabled{false};
    std::atomic<bool> sendEnd{true};
    std::atomic<bool> suppressEnd{false};

    // I/O state, guarded by `io`.
    std::mutex io;
    std::unique_ptr<Vxi11Link> vxi11;  // a VXI-11 link in place of the raw socket
    int fd = -1;
    // Once set, sends and discards fail at once. Reads do not test it, so data already received
    // can still be fetched.
    bool lost = false;            // the peer closed or reset the connection
    // The unread part runs from `pendingPos` to the end. Advancing the index avoids moving the
    // bytes after each short read.
    std::vector<unsigned char> pending;  // received beyond the last read's end
    size_t pendingPos = 0;
    // A device clear in progress: input is dropped up to and including this
    // acknowledgement line (empty: none in progress).
    std::string clearAck;
    size_t clearMatched = 0;  // bytes of clearAck seen so far
};

// Guards the map and the counter, not the objects themselves. It is held only briefly and never
// during I/O.
std::mutex gObjectsMutex;
std::map<ViObject, std::shared_ptr<Object>> gObjects;
// Counts upward, so a closed handle is not given out again until the counter wraps. A stale handle
// therefore gives VI_ERROR_INV_OBJECT instead of reaching a newer object.
ViObject gNextId = 1;

// Skips VI_NULL and numbers still in use, which matters after a wrap. The object becomes visible
// to other threads here, so its other fields, `rm` included, must be set before the call.
ViObject registerObject(std::shared_ptr<Object> obj) {
    std::lock_guard<std::mutex> lock(gObjectsMutex);
    while (gNextId == VI_NULL || gObjects.count(gNextId)) ++gNextId;
    obj->id = gNextId++;
    gObjects[obj->id] = obj;
    return obj->id;
}

// Returns a shared reference, so the object stays alive for the running call even if another
// thread closes the handle meanwhile.
std::shared_ptr<Object> lookup(ViObject id) {
    std::lock_guard<std::mutex> lock(gObjectsMutex);
    auto it = gObjects.find(id);
    return it == gObjects.end() ? nullptr : it->second;
}

// Null both for an unknown handle and for one of another kind, so passing a find list to viRead
// gives VI_ERROR_INV_OBJECT.
template <class T>
std::shared_ptr<T> lookupAs(ViObject id, Kind kind) {
    std::shared_ptr<Object> obj = lookup(id);
    if (!obj || obj->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(obj);
}

// Stops the socket so that a read or write in another thread returns, then
// waits for it and closes the descriptor.
void shutDown(Instrument &inst) {
    if (inst.vxi11) {
        // destroy_link when the link is idle; a call waiting in another thread
        // is woken first (the server then drops the link with the connection).
        std::unique_lock<std::mutex> lock(inst.io, std::try_to_lock);
        // A busy lock means a call is in progress on the link. It has to be interrupted before
        // waiting, or the close could last as long as that call's time-out.
        if (!lock.owns_lock()) {
            inst.vxi11->interrupt();
            lock.lock();
        }
        inst.vxi11.reset();
        // A call that was waiting for `io` now finds no link and `fd` at -1, takes the raw-socket
        // path and gets VI_ERROR_CONN_LOST.
        inst.lost = true;
        return;
    }
    {
        // shutdown() is safe on a descriptor that another thread polls.
        int fd = inst.fd;
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
    // The close waits until the other thread has left its I/O. Closing earlier would free the
    // descriptor number, and a new file or socket could receive it while that thread still uses
    // it.
    std::lock_guard<std::mutex> lock(inst.io);
    if (inst.fd >= 0) ::close(inst.fd);
    inst.fd = -1;
    inst.lost = true;
}

bool isIgnorableErrno(int e) { return e == EINTR; }
// Errors that mean the connection itself is gone. They set `lost`, while other errors are reported
// as VI_ERROR_IO and leave the session usable.
bool isLostErrno(int e) {
    return e == ECONNRESET || e == EPIPE || e == ENOTCONN || e == ETIMEDOUT || e == ECONNABORTED ||
           e == EHOSTUNREACH || e == ENETUNREACH;
}

// ---- Socket I/O, called with inst.io held ----

// Sends all bytes or stops at the time-out; `sent` counts what went out.
ViStatus sendAll(Instrument &inst, const unsigned char *data, size_t n, size_t &sent) {
    sent = 0;
    if (inst.fd < 0 || inst.lost) return VI_ERROR_CONN_LOST;
    // A peer that has closed its side is gone: report it rather than write into
    // a connection that can only answer with a reset.
    struct pollfd p = {inst.fd, POLLRDHUP, 0};
    // A zero wait only samples the state, so a healthy connection is not delayed.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        inst.lost = true;
        return VI_ERROR_CONN_LOST;
    }
    // One deadline covers the whole message, however many pieces it takes.
    Deadline deadline(inst.timeout.load());
    while (sent < n) {
        // MSG_NOSIGNAL turns a broken connection into EPIPE instead of a SIGPIPE that would end
        // the process.
        ssize_t r = ::send(inst.fd, data + sent, n - sent, MSG_NOSIGNAL);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            continue;
        }
        int e = errno;
        if (r < 0 && isIgnorableErrno(e)) continue;
        // The socket is non-blocking, so a full send buffer shows up here. Sending is tried before
        // any wait, which lets a zero time-out still send what fits.
        if (r < 0 && (e == EAGAIN || e == EWOULDBLOCK)) {
            struct pollfd w = {inst.fd, POLLOUT, 0};
            int k = ::poll(&w, 1, deadline.pollMs());
            if (k < 0 && errno == EINTR) continue;
            if (k < 0) return VI_ERROR_IO;
            // Part of the message may be out by now; `sent` tells the caller how much.
            if (k == 0) return VI_ERROR_TMO;
            continue;
        }
        if (r < 0 && isLostErrno(e)) {
            inst.lost = true;
            return VI_ERROR_CONN_LOST;
        }
        return VI_ERROR_IO;
    }
    return VI_SUCCESS;
}

// Waits until `fd` is readable or the deadline passes.
ViStatus waitReadable(int fd, const Deadline &deadline) {
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int k = ::poll(&p, 1, deadline.pollMs());
        if (k < 0 && errno == EINTR) continue;
        if (k < 0) return VI_ERROR_IO;
        return k == 0 ? VI_ERROR_TMO : VI_SUCCESS;
    }
}

// Drops input up to and including the acknowledgement of the device clear in
// progress; what follows it stays buffered. The acknowledgement's first byte
// occurs in it only once, so a failed match restarts at that byte.
ViStatus awaitClearAck(Instrument &inst, const Deadline &deadline) {
    const std::string &ack = inst.clearAck;
    // Returns how many bytes were used up to the end of the acknowledgement, or n + 1 when it is
    // not complete. Plain n would be ambiguous, since the acknowledgement may end on the last
    // byte.
    auto scan = [&](const unsigned char *data, size_t n) -> size_t {
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = data[i];
            // The progress lives in the instrument, so an acknowledgement split over two chunks,
            // or over two reads with a time-out between them, is still recognised.
            if (c == static_cast<unsigned char>(ack[inst.clearMatched])) ++inst.clearMatched;
            else inst.clearMatched = c == static_cast<unsigned char>(ack[0]) ? 1 : 0;
            if (inst.clearMatched == ack.size()) return i + 1;
        }
        return n + 1;  // not found
    };
    size_t avail = inst.pending.size() - inst.pendingPos;
    size_t used = scan(inst.pending.data() + inst.pendingPos, avail);
    if (used <= avail) {
        inst.pendingPos += used;
        inst.clearAck.clear();
        return VI_SUCCESS;
    }
    // The buffered bytes came before the acknowledgement, so they are dropped. From here the
    // buffer is empty with `pendingPos` at 0, as the assignment below needs.
    inst.pending.clear();
    inst.pendingPos = 0;
    if (inst.fd < 0) return VI_ERROR_CONN_LOST;
    unsigned char chunk[16384];
    for (;;) {
        ssize_t r = ::recv(inst.fd, chunk, sizeof chunk, 0);
        if (r > 0) {
            size_t n = static_cast<size_t>(r);
            used = scan(chunk, n);
            if (used <= n) {
                // Bytes after the acknowledgement are answers to newer messages and go to the next
                // read.
                inst.pending.assign(chunk + used, chunk + n);
                inst.clearAck.clear();
                return VI_SUCCESS;
            }
            continue;
        }
        if (r == 0) {
            inst.lost = true;
            return VI_ERROR_CONN_LOST;
        }
        int e = errno;
        if (isIgnorableErrno(e)) continue;
        if (e == EAGAIN || e == EWOULDBLOCK) {
            ViStatus st = waitReadable(inst.fd, deadline);
            // On a time-out `clearAck` stays set, so the next read goes on looking where this one
            // stopped.
            if (st < 0) return st;
            continue;
        }
        if (isLostErrno(e)) {
            inst.lost = true;
            return VI_ERROR_CONN_LOST;
        }
        return VI_ERROR_IO;
    }
}

// Reads into buf until the termination character (when enabled), the count or
// the time-out.  Bytes received beyond the termination character are kept for
// the next read.
ViStatus readSome(Instrument &inst, unsigned char *buf, size_t cnt, size_t &got, bool termEnabled,
                  unsigned char termChar) {
    got = 0;
    // A request for nothing succeeds without touching the socket or a clear in progress.
    if (cnt == 0) return VI_SUCCESS_MAX_CNT;
    // Shared by the wait for a clear's acknowledgement and the wait for data, so together they
    // stay within one time-out.
    Deadline deadline(inst.timeout.load());
    if (!inst.clearAck.empty()) {
        ViStatus st = awaitClearAck(inst, deadline);
        if (st < 0) return st;
    }

    // Bytes left by an earlier read come first, or the stream would be delivered out of order.
    size_t avail = inst.pending.size() - inst.pendingPos;
    if (avail > 0) {
        size_t n = avail < cnt ? avail : cnt;
        const unsigned char *src = inst.pending.data() + inst.pendingPos;
        bool term = false;
        if (termEnabled) {
            const void *hit = std::memchr(src, termChar, n);
            // Only the part that fits into `buf` is searched. With "12\n34" buffered and a count
            // of 2 this read returns "12" for the count, and the next one returns "\n" for the
            // termination character.
            if (hit) {
                n = static_cast<size_t>(static_cast<const unsigned char *>(hit) - src) + 1;
                term = true;
            }
        }
        std::memcpy(buf, src, n);
        inst.pendingPos += n;
        if (inst.pendingPos == inst.pending.size()) {
            inst.pending.clear();
            inst.pendingPos = 0;
        }
        got = n;
        // Tested before the count, so a termination character in the last wanted byte is reported
        // as such.
        if (term) return VI_SUCCESS_TERM_CHAR;
        // Otherwise the buffer has been used up and is empty. The loop below relies on that when
        // it stores new surplus bytes.
        if (got == cnt) return VI_SUCCESS_MAX_CNT;
    }

    // Even after the peer went away, what it sent before is still delivered.
    if (inst.fd < 0) return VI_ERROR_CONN_LOST;
    while (got < cnt) {
        // Never asks for more than still fits, so surplus bytes can arise only behind a
        // termination character.
        ssize_t r = ::recv(inst.fd, buf + got, cnt - got, 0);
        if (r > 0) {
            size_t fresh = static_cast<size_t>(r);
            if (termEnabled) {
                // Only the fresh bytes are searched; the earlier ones held no termination
                // character.
                const void *hit = std::memchr(buf + got, termChar, fresh);
                if (hit) {
                    size_t end = static_cast<size_t>(static_cast<const unsigned char *>(hit) - buf) + 1;
                    // With "1.5\n2.5" received into an empty `buf`, `end` is 4: the caller gets
                    // "1.5\n" and "2.5" is kept.
                    inst.pending.assign(buf + end, buf + got + fresh);
                    inst.pendingPos = 0;
                    got = end;
                    return VI_SUCCESS_TERM_CHAR;
                }
            }
            got += fresh;
            continue;
        }
        if (r == 0) {
            // `got` keeps what arrived before the close, so the caller receives those bytes
            // together with the error.
            inst.lost = true;
            return VI_ERROR_CONN_LOST;
        }
        int e = errno;
        if (isIgnorableErrno(e)) continue;
        if (e == EAGAIN || e == EWOULDBLOCK) {
            struct pollfd p = {inst.fd, POLLIN, 0};
            int k = ::poll(&p, 1, deadline.pollMs());
            if (k < 0 && errno == EINTR) continue;
            if (k < 0) return VI_ERROR_IO;
            // A partial answer stays in `buf` with its length in `got`. It is not put back, so the
            // next read continues after it.
            if (k == 0) return VI_ERROR_TMO;
            continue;
        }
        if (isLostErrno(e)) {
            inst.lost = true;
            return VI_ERROR_CONN_LOST;
        }
        return VI_ERROR_IO;
    }
    return VI_SUCCESS_MAX_CNT;
}

// Throws away buffered input and whatever the socket holds right now.
ViStatus discardInput(Instrument &inst) {
    inst.pending.clear();
    inst.pendingPos = 0;
    if (inst.fd < 0 || inst.lost) return VI_ERROR_CONN_LOST;
    unsigned char scratch[16384];
    for (;;) {
        ssize_t r = ::recv(inst.fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (r > 0) continue;
        if (r == 0) {
            inst.lost = true;
            return VI_ERROR_CONN_LOST;
        }
        if (errno == EINTR) continue;
        // The socket is empty for now, which is the normal end.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return VI_SUCCESS;
        if (isLostErrno(errno)) {
            inst.lost = true;
            return VI_ERROR_CONN_LOST;
        }
        return VI_ERROR_IO;
    }
}

// The device clear of a message-based alias. A raw socket has no bus
// command for it, so it travels in band: the line "\x14DCL <16 hex digits>"
// (0x14 is the bus's DCL byte). The instrument drops its pending input and
// output, and sends the same line back once every answer owed before it has
// gone out. Reads drop everything up to that acknowledgement, so no answer to
// a message written before the clear is ever read, however late it comes.
// The call does not wait for the acknowledgement.
ViStatus startDeviceClear(Instrument &inst) {
    // The generator is shared by the instruments, while `io` guards just one of them, so it needs
    // a lock of its own.
    static std::mutex tokenMutex;
    static std::mt19937_64 tokens{std::random_device{}()};
    uint64_t token;
    {
        std::lock_guard<std::mutex> lock(tokenMutex);
        token = tokens();
    }
    char line[32];
    // The literal is split because "\x14DC" would be read as one longer hex escape. The line is 22
    // characters: the control byte, "DCL ", 16 digits and the line feed.
    std::snprintf(line, sizeof line, "\x14" "DCL %016llx\n", static_cast<unsigned long long>(token));
    size_t sent = 0;
    ViStatus st = sendAll(inst, reinterpret_cast<const unsigned char *>(line), std::strlen(line), sent);
    if (st < 0) return st;
    // Recorded only after the whole line went out, since reads would otherwise wait for an answer
    // nobody was asked for. A second clear replaces the first token, and the older acknowledgement
    // is then dropped like other input.
    inst.clearAck = line;
    inst.clearMatched = 0;
    return VI_SUCCESS;
}

// ---- Attributes ----

ViStatus putString(void *out, const std::string &s) {
    char *dst = static_cast<char *>(out);
    size_t n = s.size() < VI_FIND_BUFLEN - 1 ? s.size() : VI_FIND_BUFLEN - 1;
    std::memcpy(dst, s.data(), n);
    dst[n] = '\0';
    return VI_SUCCESS;
}

// The explicit type at each call fixes how many bytes are written, so it must match the variable
// the caller passes for that attribute. memcpy works for an unaligned address too.
template <class T>
ViStatus put(void *out, T value) {
    std::memcpy(out, &value, sizeof value);
    return VI_SUCCESS;
}

// Answers from fields fixed at open and from the atomics, so it needs no `io` lock and returns at
// once during a long read.
ViStatus getInstrumentAttribute(Instrument &inst, ViAttr attr, void *out) {
    const TableEntry &e = inst.entry;
    bool socket = inst.rclass == "SOCKET";
    switch (attr) {
    case VI_ATTR_RSRC_NAME: return putString(out, inst.name);
    case VI_ATTR_RSRC_CLASS: return putString(out, inst.rclass);
    case VI_ATTR_INTF_TYPE: return put<ViUInt16>(out, e.intf);
    case VI_ATTR_INTF_NUM: return put<ViUInt16>(out, inst.board);
    case VI_ATTR_TMO_VALUE: return put<ViUInt32>(out, inst.timeout.load());
    case VI_ATTR_TERMCHAR: return put<ViUInt8>(out, inst.termChar.load());
    case VI_ATTR_TERMCHAR_EN: return put<ViBoolean>(out, inst.termCharEnabled.load() ? VI_TRUE : VI_FALSE);
    case VI_ATTR_SEND_END_EN: return put<ViBoolean>(out, inst.sendEnd.load() ? VI_TRUE : VI_FALSE);
    case VI_ATTR_SUPPRESS_END_EN: return put<ViBoolean>(out, inst.suppressEnd.load() ? VI_TRUE : VI_FALSE);
    case VI_ATTR_MANF_ID:
        // These four values come from the table and are optional; without one the attribute counts
        // as not supported rather than zero.
        if (!e.manf) return VI_ERROR_NSUP_ATTR;
        return put<ViUInt16>(out, *e.manf);
    case VI_ATTR_MODEL_CODE:
        if (!e.model) return VI_ERROR_NSUP_ATTR;
        return put<ViUInt16>(out, *e.model);
    case VI_ATTR_SLOT:
        if (!e.slot) return VI_ERROR_NSUP_ATTR;
        return put<ViInt16>(out, *e.slot);
    case VI_ATTR_VXI_LA:
        if (!e.la) return VI_ERROR_NSUP_ATTR;
        return put<ViInt16>(out, *e.la);
    case VI_ATTR_TCPIP_ADDR:
        // An INSTR alias on a raw socket does not show its endpoint; sockets and VXI-11 links do.
        if (!socket && !e.vxi11) return VI_ERROR_NSUP_ATTR;
        return putString(out, e.host);
    case VI_ATTR_TCPIP_DEVICE_NAME:
        if (!e.vxi11) return VI_ERROR_NSUP_ATTR;
        return putString(out, e.device);
    case VI_ATTR_TCPIP_PORT:
        if (!socket) return VI_ERROR_NSUP_ATTR;
        return put<ViUInt16>(out, e.port);
    default: return VI_ERROR_NSUP_ATTR;
    }
}

// A new value applies to calls that start afterwards; one already in progress keeps what it loaded
// at its start.
ViStatus setInstrumentAttribute(Instrument &inst, ViAttr attr, ViAttrState value) {
    auto boolean = [&](std::atomic<bool> &target) -> ViStatus {
        // Other non-zero values are refused rather than taken as true.
        if (value != VI_TRUE && value != VI_FALSE) return VI_ERROR_NSUP_ATTR_STATE;
        target = value == VI_TRUE;
        return VI_SUCCESS;
    };
    switch (attr) {
    case VI_ATTR_TMO_VALUE:
        // Checked before the cast, which would otherwise turn 0x100000001 into a time-out of 1 ms.
        if (value > 0xFFFFFFFFull) return VI_ERROR_NSUP_ATTR_STATE;
        inst.timeout = static_cast<ViUInt32>(value);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR:
        if (value > 0xFF) return VI_ERROR_NSUP_ATTR_STATE;
        inst.termChar = static_cast<ViUInt8>(value);
        return VI_SUCCESS;
    case VI_ATTR_TERMCHAR_EN: return boolean(inst.termCharEnabled);
    case VI_ATTR_SEND_END_EN: return boolean(inst.sendEnd);
    case VI_ATTR_SUPPRESS_END_EN: return boolean(inst.suppressEnd);
    case VI_ATTR_RSRC_NAME:
    case VI_ATTR_RSRC_CLASS:
    case VI_ATTR_INTF_TYPE:
    case VI_ATTR_INTF_NUM:
    case VI_ATTR_TCPIP_ADDR:
    case VI_ATTR_TCPIP_PORT:
    case VI_ATTR_TCPIP_DEVICE_NAME:
        return VI_ERROR_ATTR_READONLY;
    case VI_ATTR_MANF_ID:
    case VI_ATTR_MODEL_CODE:
    case VI_ATTR_SLOT:
    case VI_ATTR_VXI_LA: {
        // Two bytes are enough because the four attributes that lead here are all 16 bits wide.
        // The value itself is not used, only whether it exists.
        ViUInt16 current;  // read-only where the resource has it at all
        return getInstrumentAttribute(inst, attr, &current) == VI_SUCCESS ? VI_ERROR_ATTR_READONLY
                                                                           : VI_ERROR_NSUP_ATTR;
    }
    default: return VI_ERROR_NSUP_ATTR;
    }
}

bool iequal(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string nameOf(ViStatus st) {
    const char *name = statusName(st);
    return name ? name : "error";
}

// Lets callers pass a null buffer when they do not want the name.
void copyName(ViChar *dst, const std::string &name) {
    if (dst) putString(dst, name);
}

}  // namespace

extern "C" {

// Opens a session with its own copy of the table. A missing or unreadable table is no error: the
// session then has no aliases, but TCPIP names can still be opened.
ViStatus viOpenDefaultRM(ViPSession vi) {
    if (!vi) return VI_ERROR_INV_PARAMETER;
    *vi = VI_NULL;
    // Done before loading the table and registering, so the note below already reaches the trace
    // file. Each call reads the variable again and can switch tracing on, off or to another file.
    traceConfigure(std::getenv("ZTVISA_TRACE"));
    try {
        auto rm = std::make_shared<ResourceManager>();
        rm->table = loadTable(std::getenv("ZTVISA_RESOURCES"), stderr);
        *vi = registerObject(rm);
        traceNote(*vi, "open default resource manager, " + std::to_string(rm->table.size()) + " table resources");
        return VI_SUCCESS;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}

// Collects the matching table names in table order. Instruments that are not in the table are not
// found, even if viOpen could reach them by name.
ViStatus viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList findList, ViPUInt32 retCount,
                    ViChar instrDesc[]) {
    if (findList) *findList = VI_NULL;
    if (retCount) *retCount = 0;
    auto rm = lookupAs<ResourceManager>(sesn, Kind::ResourceManager);
    if (!rm) return VI_ERROR_INV_OBJECT;
    if (!expr) return VI_ERROR_INV_EXPR;
    try {
        // strnlen looks at no more than kMaxDescriptor + 1 characters, so a very long expression
        // is not scanned to its end.
        std::optional<Expression> e = Expression::compile(std::string_view(expr, strnlen(expr, kMaxDescriptor + 1)));
        if (!e) return VI_ERROR_INV_EXPR;
        auto list = std::make_shared<FindList>();
        for (const TableEntry &entry : rm->table)
            if (e->matches(entry.canonical)) list->names.push_back(entry.canonical);
        if (list->names.empty()) return VI_ERROR_RSRC_NFOUND;
        copyName(instrDesc, list->names[0]);
        // The first name has just been delivered. With three matches the count is 3, and
        // viFindNext gives the second and the third before it reports VI_ERROR_RSRC_NFOUND.
        list->next = 1;
        if (retCount) *retCount = static_cast<ViUInt32>(list->names.size());
        // Without a place for the handle the list is not registered and is freed on return.
        if (findList) {
            // Set before registering, so that closing the session also removes this list.
            list->rm = rm->id;
            *findList = registerObject(list);
        }
        return VI_SUCCESS;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}

ViStatus viFindNext(ViFindList findList, ViChar instrDesc[]) {
    auto list = lookupAs<FindList>(findList, Kind::FindList);
    if (!list) return VI_ERROR_INV_OBJECT;
    // Makes the test and the step one action, so two threads on the same list get different names.
    // The step is taken even when `instrDesc` is null.
    std::lock_guard<std::mutex> lock(list->mutex);
    if (list->next >= list->names.size()) return VI_ERROR_RSRC_NFOUND;
    copyName(instrDesc, list->names[list->next++]);
    return VI_SUCCESS;
}

// Resolves the name in a fixed order: the table first, then direct VXI-11, then a direct socket.
// The instrument is filled in and connected before it is registered, so other threads never see a
// half-open session.
ViStatus viOpen(ViSession sesn, ViConstRsrc name, ViAccessMode mode, ViUInt32 openTimeout, ViPSession vi) {
    if (vi) *vi = VI_NULL;
    auto rm = lookupAs<ResourceManager>(sesn, Kind::ResourceManager);
    if (!rm) return VI_ERROR_INV_OBJECT;
    if (!vi) return VI_ERROR_INV_PARAMETER;
    if (!name) return VI_ERROR_INV_RSRC_NAME;
    // Refuses unknown bits, and both lock bits together.
    if ((mode & ~static_cast<ViAccessMode>(VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK | VI_LOAD_CONFIG)) != 0 ||
        ((mode & VI_EXCLUSIVE_LOCK) && (mode & VI_SHARED_LOCK)))
        return VI_ERROR_INV_ACC_MODE;
    size_t len = strnlen(name, kMaxDescriptor + 1);
    if (len > kMaxDescriptor) return VI_ERROR_INV_RSRC_NAME;
    try {
        std::optional<Descriptor> d = parseDescriptor(std::string_view(name, len));
        if (!d) return VI_ERROR_INV_RSRC_NAME;
        std::string canonical = d->canonical();

        auto inst = std::make_shared<Instrument>();
        const TableEntry *entry = nullptr;
        // Compared without regard to case, as loadTable does when it drops duplicates, so at most
        // one entry matches.
        for (const TableEntry &t : rm->table)
            if (iequal(t.canonical, canonical)) entry = &t;
        // A table entry wins over the direct meaning of the same name, so the table can redirect a
        // TCPIP name to another endpoint.
        if (entry) {
            inst->alias = true;
            // Copied, so the instrument does not depend on the session's table.
            inst->entry = *entry;
            inst->name = entry->canonical;
            inst->rclass = entry->desc.rclass;
            inst->board = static_cast<ViUInt16>(entry->desc.board);
            // INSTR aliases are message-based instruments: a read ends on the line
            // feed by default and viWrite sends END as a line feed.
            inst->messageBased = entry->desc.rclass == "INSTR";
            inst->termCharEnabled = inst->messageBased;
        } else if (d->prefix == "TCPIP" && d->rclass == "INSTR") {
            // VXI-11 on the host, the port from its portmapper.
            inst->entry.desc = *d;
            inst->entry.canonical = canonical;
            inst->entry.host = d->fields[0];
            inst->entry.vxi11 = true;
            inst->entry.device = d->fields[1];
            inst->entry.intf = VI_INTF_TCPIP;
            inst->name = canonical;
            inst->rclass = d->rclass;
            inst->board = static_cast<ViUInt16>(d->board);
        } else if (d->isSocket()) {
            inst->entry.desc = *d;
            inst->entry.canonical = canonical;
            inst->entry.host = d->fields[0];
            // The port text must be a valid number by now: stoul throws on other text, and the
            // handler below takes only bad_alloc.
            inst->entry.port = static_cast<uint16_t>(std::stoul(d->fields[1]));
            inst->entry.intf = VI_INTF_TCPIP;
            inst->name = canonical;
            inst->rclass = d->rclass;
            inst->board = static_cast<ViUInt16>(d->board);
        } else {
            // The name parses, but it is neither in the table nor of a kind that can be reached
            // directly.
            return VI_ERROR_RSRC_NFOUND;
        }

        // An open time-out of 500 becomes 2000, while 5000 stays as it is.
        ViUInt32 connectTimeout = openTimeout > kMinConnectTimeoutMs ? openTimeout : kMinConnectTimeoutMs;
        int fd = -1;
        ViStatus st;
        // Also reached by table entries with a VXI-11 endpoint, for which the alias branch may
        // have set the two flags cleared here.
        if (inst->entry.vxi11) {
            // END marks the end of every message: no line feed added, reads end on END.
            inst->messageBased = false;
            inst->termCharEnabled = false;
            Vxi11Endpoint endpoint{inst->entry.host, inst->entry.port, inst->entry.device};
            bool lock = (mode & VI_EXCLUSIVE_LOCK) != 0;
            // With a lock requested the caller's time-out is passed on unchanged, without the
            // 2-second floor.
            st = Vxi11Link::open(endpoint, lock, lock ? openTimeout : connectTimeout, inst->vxi11);
        } else {
            st = tcpConnect(inst->entry.host, inst->entry.port, connectTimeout, fd);
        }
        if (st != VI_SUCCESS) {
            // Logged under the resource manager's handle, because the instrument has none yet;
            // `*vi` stays VI_NULL.
            traceNote(sesn, "open \"" + canonical + "\" failed: " + inst->entry.host + ":" +
                                std::to_string(inst->entry.port) + " " + nameOf(st));
            return st;
        }
        // From here the instrument owns the socket, and its destructor closes it if registering
        // fails. For a VXI-11 link the value is still -1.
        inst->fd = fd;
        inst->rm = rm->id;
        *vi = registerObject(inst);
        traceNote(*vi, "open \"" + inst->name + "\" at " + (inst->entry.vxi11 ? "vxi11://" : "") + inst->entry.host +
                           ":" + std::to_string(inst->entry.port) + (inst->entry.vxi11 ? "/" + inst->entry.device : ""));
        return VI_SUCCESS;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}

// Works in two steps: handles are removed under the map lock, then connections are shut down
// without it. shutDown can wait for I/O, and holding the map lock meanwhile would stall calls on
// other sessions.
ViStatus viClose(ViObject vi) {
    if (vi == VI_NULL) return VI_WARN_NULL_OBJECT;
    std::vector<std::shared_ptr<Object>> closing;
    {
        std::lock_guard<std::mutex> lock(gObjectsMutex);
        auto it = gObjects.find(vi);
        if (it == gObjects.end()) return VI_ERROR_INV_OBJECT;
        closing.push_back(it->second);
        // Removed first, so a second close or a new call on this handle fails while the shutdown
        // is still running.
        gObjects.erase(it);
        if (closing.front()->kind == Kind::ResourceManager) {
            // Closing a resource manager closes the instruments and find lists opened through it,
            // recognised by their `rm` field. Erasing returns the next position, so the walk
            // continues correctly.
            for (auto child = gObjects.begin(); child != gObjects.end();) {
                if (child->second->rm == vi) {
                    closing.push_back(child->second);
                    child = gObjects.erase(child);
                } else {
                    ++child;
                }
            }
        }
    }
    // Find lists have no connection and are simply released. A call still running in another
    // thread holds its own reference, so the memory lasts until that call returns.
    for (auto &obj : closing) {
        if (obj->kind == Kind::Instrument) {
            shutDown(static_cast<Instrument &>(*obj));
            traceNote(obj->id, "close");
        }
    }
    return VI_SUCCESS;
}

// The size written depends on the attribute, and for strings it can be up to VI_FIND_BUFLEN
// characters with the zero byte. Find lists have no attributes here.
ViStatus viGetAttribute(ViObject vi, ViAttr attrName, void *attrValue) {
    std::shared_ptr<Object> obj = lookup(vi);
    if (!obj) return VI_ERROR_INV_OBJECT;
    if (!attrValue) return VI_ERROR_INV_PARAMETER;
    if (obj->kind == Kind::Instrument) return getInstrumentAttribute(static_cast<Instrument &>(*obj), attrName, attrValue);
    if (obj->kind == Kind::ResourceManager && attrName == VI_ATTR_RSRC_NAME) return putString(attrValue, "");
    return VI_ERROR_NSUP_ATTR;
}

ViStatus viSetAttribute(ViObject vi, ViAttr attrName, ViAttrState attrValue) {
    std::shared_ptr<Object> obj = lookup(vi);
    if (!obj) return VI_ERROR_INV_OBJECT;
    if (obj->kind == Kind::Instrument)
        return setInstrumentAttribute(static_cast<Instrument &>(*obj), attrName, attrValue);
    return attrName == VI_ATTR_RSRC_NAME ? VI_ERROR_ATTR_READONLY : VI_ERROR_NSUP_ATTR;
}

// Accepts VI_NULL as the object, so a status can be described before any session exists.
ViStatus viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
    const char *text = statusText(status);
    ViStatus result = VI_SUCCESS;
    // Declared at this level because `text` may point into it until the copy below.
    char unknown[64];
    if (!text) {
        std::snprintf(unknown, sizeof unknown, "Unknown status value 0x%08X.", static_cast<unsigned>(status));
        text = unknown;
        result = VI_WARN_UNKNOWN_STATUS;
    }
    if (!desc) return VI_ERROR_INV_PARAMETER;
    putString(desc, text);
    // Tested after the copy, so the caller gets the text even with an invalid handle.
    if (vi != VI_NULL && !lookup(vi)) return VI_ERROR_INV_OBJECT;
    return result;
}

ViStatus viWrite(ViSession vi, ViConstBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    auto inst = lookupAs<Instrument>(vi, Kind::Instrument);
    if (!inst) return VI_ERROR_INV_OBJECT;
    if (!buf && cnt > 0) return VI_ERROR_INV_PARAMETER;
    try {
        // On an INSTR alias END travels as a line feed at the end of the message.
        std::vector<unsigned char> withEnd;
        const unsigned char *data = buf;
        size_t n = cnt;
        // "*IDN?" with a count of 5 goes out as 6 bytes, while "*IDN?\n" is sent as it is. The
        // count test comes before the look at the last byte, which an empty message does not have.
        if (inst->messageBased && inst->sendEnd.load() && cnt > 0 && buf[cnt - 1] != '\n') {
            withEnd.assign(buf, buf + cnt);
            withEnd.push_back('\n');
            data = withEnd.data();
            n = withEnd.size();
        }
        // Held for the whole message, so two threads writing to one session cannot mix their
        // bytes. `vxi11` is tested under it because a close may have removed the link.
        std::lock_guard<std::mutex> lock(inst->io);
        size_t sent = 0;
        ViStatus st = inst->vxi11 ? inst->vxi11->write(data, n, inst->sendEnd.load(), inst->timeout.load(), sent)
                                  : sendAll(*inst, data, n, sent);
        // Logged while `io` is held, so the trace shows this session's operations in the order
        // they happened.
        traceIo(vi, "write", data, sent, false, st);
        // The added line feed is not the caller's: 6 bytes sent for a count of 5 are reported as
        // 5.
        if (retCnt) *retCnt = static_cast<ViUInt32>(sent < cnt ? sent : cnt);
        return st;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}

// Errors can come with data: after a time-out `retCnt` tells how many bytes in `buf` are valid.
ViStatus viRead(ViSession vi, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
    if (retCnt) *retCnt = 0;
    auto inst = lookupAs<Instrument>(vi, Kind::Instrument);
    if (!inst) return VI_ERROR_INV_OBJECT;
    if (!buf && cnt > 0) return VI_ERROR_INV_PARAMETER;
    try {
        // A read can hold this lock for its whole time-out, and other I/O calls on the session
        // wait for it. Attribute calls do not take it.
        std::lock_guard<std::mutex> lock(inst->io);
        size_t got = 0;
        ViStatus st = inst->vxi11 ? inst->vxi11->read(buf, cnt, inst->termCharEnabled.load(), inst->termChar.load(),
                                                      inst->timeout.load(), got)
                                  : readSome(*inst, buf, cnt, got, inst->termCharEnabled.load(), inst->termChar.load());
        traceIo(vi, "read", buf, got, true, st);
        if (retCnt) *retCnt = static_cast<ViUInt32>(got);
        return st;
    } catch (const std::bad_alloc &) {
        return VI_ERROR_ALLOC;
    }
}

ViStatus viClear(ViSession vi) {
    auto inst = lookupAs<Instrument>(vi, Kind::Instrument);
    if (!inst) return VI_ERROR_INV_OBJECT;
    std::lock_guard<std::mutex> lock(inst->io);
    ViStatus st;
    if (inst->vxi11) {
        st = inst->vxi11->clear(inst->timeout.load());
    } else {
        // For a plain SOCKET session dropping the input is the whole clear. A message-based alias
        // then sends the clear line, after old input is gone, so less has to be skipped on the way
        // to the acknowledgement.
        st = discardInput(*inst);
        if (st == VI_SUCCESS && inst->messageBased) st = startDeviceClear(*inst);
    }
    traceNote(vi, st == VI_SUCCESS ? std::string("clear") : "clear -> " + nameOf(st));
    return st;
}

ViStatus viFlush(ViSession vi, ViUInt16 mask) {
    auto inst = lookupAs<Instrument>(vi, Kind::Instrument);
    if (!inst) return VI_ERROR_INV_OBJECT;
    constexpr ViUInt16 known = VI_READ_BUF | VI_WRITE_BUF | VI_READ_BUF_DISCARD | VI_WRITE_BUF_DISCARD |
                               VI_IO_IN_BUF | VI_IO_OUT_BUF | VI_IO_IN_BUF_DISCARD | VI_IO_OUT_BUF_DISCARD;
    // An empty mask asks for nothing and is refused like an unknown bit.
    if (mask == 0 || (mask & ~known) != 0) return VI_ERROR_INV_MASK;
    // Flushing and discarding the same buffer contradict each other.
    if ((mask & VI_READ_BUF) && (mask & VI_READ_BUF_DISCARD)) return VI_ERROR_INV_MASK;
    if ((mask & VI_WRITE_BUF) && (mask & VI_WRITE_BUF_DISCARD)) return VI_ERROR_INV_MASK;
    // Writes go out at once, so there is never output to flush; the input
    // buffer holds bytes received beyond the last read's end.
    if (mask & (VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD)) {
        std::lock_guard<std::mutex> lock(inst->io);
        // Only bytes already taken from the socket are dropped; what the system still holds is
        // left for the next read.
        inst->pending.clear();
        inst->pendingPos = 0;
    }
    return VI_SUCCESS;
}

// VXI-11 has its own request for the status byte. On a raw socket it is asked for with a *STB?
// query, whose answer is parsed here.
ViStatus viReadSTB(ViSession vi, ViPUInt16 status) {
    auto inst = lookupAs<Instrument>(vi, Kind::Instrument);
    if (!inst) return VI_ERROR_INV_OBJECT;
    if (!status) return VI_ERROR_INV_PARAMETER;
    static const unsigned char query[] = "*STB?\n";
    // Held over query and answer, so a viRead in another thread cannot take the answer.
    std::lock_guard<std::mutex> lock(inst->io);
    if (inst->vxi11) {
        ViStatus st = inst->vxi11->readStb(inst->timeout.load(), *status);
        traceNote(vi, st == VI_SUCCESS ? "read status byte " + std::to_string(*status) : "read status byte -> " + nameOf(st));
        return st;
    }
    size_t sent = 0;
    // The size less one leaves out the literal's closing zero byte.
    ViStatus st = sendAll(*inst, query, sizeof query - 1, sent);
    traceIo(vi, "write", query, sent, false, st);
    if (st < 0) return st;

    unsigned char answer[64];
    size_t got = 0;
    // Always ends on a line feed, whatever termination settings the session has. Query and answer
    // each get the full time-out.
    st = readSome(*inst, answer, sizeof answer, got, true, '\n');
    traceIo(vi, "read", answer, got, true, st);
    if (st < 0) return st;
    // The remaining success is a full buffer: 64 bytes without a line feed.
    if (st != VI_SUCCESS_TERM_CHAR) {
        // An over-long answer: drop the rest of the line with the answer.
        discardInput(*inst);
        return VI_ERROR_IO;
    }
    size_t i = 0;
    while (i < got && (answer[i] == ' ' || answer[i] == '+')) ++i;
    unsigned value = 0;
    // At most six digits are taken, so `value` stays below 1000000 and cannot overflow. " +16\r\n"
    // gives 16; a seventh digit stays unread and fails the test on `i` below.
    size_t digits = 0;
    for (; i < got && answer[i] >= '0' && answer[i] <= '9' && digits < 6; ++i, ++digits)
        value = value * 10 + (answer[i] - '0');
    while (i < got && (answer[i] == ' ' || answer[i] == '\r' || answer[i] == '\n')) ++i;
    // Refuses an answer without digits, one with other text after the number, and one beyond 16
    // bits such as 70000. `*status` is left alone in these cases.
    if (digits == 0 || i != got || value > 0xFFFF) return VI_ERROR_IO;
    *status = static_cast<ViUInt16>(value);
    return VI_SUCCESS;
}

ViStatus viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstKeyId requestedKey, ViChar accessKey[]) {
    auto inst = lookupAs<Instrument>(vi, Kind::Instrument);
    if (!inst) return VI_ERROR_INV_OBJECT;
    // Exactly one of the two values is accepted here, not a combination of bits as in viOpen.
    if (lockType != VI_EXCLUSIVE_LOCK && lockType != VI_SHARED_LOCK) return VI_ERROR_INV_ACC_MODE;
    (void)requestedKey;
    // VXI-11 has one kind of lock, the device lock; raw sockets have none.
    if (!inst->vxi11 || lockType != VI_EXCLUSIVE_LOCK) return VI_ERROR_NSUP_OPER;
    // Kept while waiting for the device lock, so other I/O on this session waits for up to that
    // time as well.
    std::lock_guard<std::mutex> lock(inst->io);
    ViStatus st = inst->vxi11->lock(timeout);
    traceNote(vi, st == VI_SUCCESS ? std::string("lock") : "lock -> " + nameOf(st));
    // An exclusive lock has no key to share, so the caller gets an empty one.
    if (st == VI_SUCCESS && accessKey) accessKey[0] = '\0';
    return st;
}

ViStatus viUnlock(ViSession vi) {
    auto inst = lookupAs<Instrument>(vi, Kind::Instrument);
    if (!inst) return VI_ERROR_INV_OBJECT;
    // A raw socket can never have been locked, since viLock refuses it, so this answer is right
    // without asking the instrument.
    if (!inst->vxi11) return VI_ERROR_SESN_NLOCKED;
    std::lock_guard<std::mutex> lock(inst->io);
    ViStatus st = inst->vxi11->unlock();
    traceNote(vi, st == VI_SUCCESS ? std::string("unlock") : "unlock -> " + nameOf(st));
    return st;
}

}  // extern "C"
