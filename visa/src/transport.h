// The transports of an instrument session: a raw TCP socket or a VXI-11 link.
// A session holds one and calls it with its I/O lock held; only interrupt()
// may be called from another thread.
#pragma once

#include "internal.h"

#include <memory>
#include <string>

namespace ztvisa {

// The session's attributes that shape one write or read.
struct IoOptions {
    ViUInt32 timeoutMs = 2000;
    bool termEnabled = false;
    unsigned char termChar = '\n';
    bool sendEnd = true;
};

class Transport {
public:
    virtual ~Transport() = default;  // closes the connection (destroy_link first on VXI-11)

    // Sends the buffer; `sent` counts the caller's bytes that may have reached
    // the instrument. With VI_ERROR_CONN_LOST and sent == 0 nothing of this
    // call left the library, so it may be sent again on a new connection.
    virtual ViStatus write(const unsigned char *data, size_t n, const IoOptions &io, size_t &sent) = 0;
    // Reads until END, the termination character (when enabled), the count or
    // the time-out; `got` counts the bytes stored in `buf`.
    virtual ViStatus read(unsigned char *buf, size_t cnt, const IoOptions &io, size_t &got) = 0;
    // Drops buffered input and makes sure that no answer owed before the clear
    // is ever read after it.
    virtual ViStatus clear(const IoOptions &io) = 0;
    virtual ViStatus readStb(const IoOptions &io, ViUInt16 &stb) = 0;
    virtual ViStatus lock(ViAccessMode type, ViUInt32 timeoutMs) = 0;
    virtual ViStatus unlock() = 0;
    // Throws away input received beyond the last read's end (viFlush).
    virtual void discardBuffered() = 0;
    // Wakes a call waiting in another thread; the connection is lost after it.
    virtual void interrupt() = 0;

    // The session the I/O trace names for what the transport notes itself.
    ViObject traceId = 0;
};

// A raw socket to entry.host:entry.port. `messageBased`: an INSTR alias, whose
// END travels as a line feed appended to a write.
ViStatus openSocketTransport(const TableEntry &entry, bool messageBased, ViUInt32 connectTimeoutMs,
                             std::unique_ptr<Transport> &out);
// A VXI-11 link to entry.host (entry.port, or the portmapper's port when 0) and
// entry.device; `exclusive` takes the device lock, waiting up to lockTimeoutMs.
ViStatus openVxi11Transport(const TableEntry &entry, bool exclusive, ViUInt32 connectTimeoutMs,
                            ViUInt32 lockTimeoutMs, std::unique_ptr<Transport> &out);

}  // namespace ztvisa
