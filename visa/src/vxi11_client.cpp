// VXI-11 client: the core channel's calls on a socket we connect ourselves (so
// that connecting keeps to the open time-out), the port found through the
// host's portmapper unless the table gives it.
#include "vxi11_client.h"

#include "rpc_channel.h"

#include <rpc/pmap_prot.h>

#include "vxi11.h"

#include <algorithm>
#include <cstring>
#include <netinet/in.h>
#include <mutex>
#include <random>
#include <unistd.h>
#include <vector>

namespace ztvisa {

namespace {

// The server answers a call with I/O time-out T after at most T; the RPC
// itself waits this much longer before it gives up.
constexpr ViUInt32 kRpcMarginMs = 500;
// How long a clear waits for its reply: a server clears at once, and one that
// does not answer is stopped or stuck, which a whole time-out would not mend.
// Without a reply the clear still takes effect, in order, before any later
// call on the link (a late reply is skipped). Shorter still after a call that
// got no reply.
constexpr ViUInt32 kClearWaitMs = 500;
constexpr ViUInt32 kStuckClearMs = 100;
// The least a create_link is waited for (as long as a connect).
constexpr ViUInt32 kMinCreateLinkMs = 2000;
// Lock waits of ordinary calls: a lock held elsewhere fails at once, as in VISA.
constexpr unsigned long kNoLockWait = 0;
// The largest read we ask for in one call, and what a short read asks for:
// enough for a 1 MiB block with its header and end in one device_read.
// (maxRecvSize bounds device_write only; a device_read's size is ours.)
constexpr size_t kMaxRequest = 1u << 30;
constexpr size_t kReadAhead = (2u << 20) + 64;
// The most we send in one device_write, whatever the server announces.
constexpr size_t kMaxPiece = 1u << 20;
// The most a reply's results may take, other than device_read's data.
constexpr size_t kReplyOverhead = 512;

uint32_t word(const unsigned char *b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

// Turns the error field of a server's reply into a VISA status. It applies only after the RPC
// itself succeeded; transport failures get their status in Vxi11Link::call. Codes not listed here
// end up as VI_ERROR_IO.
ViStatus fromDeviceError(long error) {
    switch (error) {
    case VXI11_ERR_NONE: return VI_SUCCESS;
    case VXI11_ERR_IO_TIMEOUT: return VI_ERROR_TMO;
    case VXI11_ERR_LOCKED: return VI_ERROR_RSRC_LOCKED;
    case VXI11_ERR_NO_LOCK: return VI_ERROR_SESN_NLOCKED;
    case VXI11_ERR_NOT_ACCESSIBLE:
    case VXI11_ERR_INVALID_ADDRESS: return VI_ERROR_RSRC_NFOUND;
    case VXI11_ERR_OUT_OF_RESOURCES: return VI_ERROR_ALLOC;
    case VXI11_ERR_NOT_SUPPORTED: return VI_ERROR_NSUP_OPER;
    case VXI11_ERR_INVALID_LINK: return VI_ERROR_CONN_LOST;  // the server no longer knows the link
    default: return VI_ERROR_IO;
    }
}

// The RPC's own time limit for a call whose server-side time-out is ioTimeoutMs.
ViUInt32 rpcLimit(ViUInt32 ioTimeoutMs) {
    if (ioTimeoutMs == VI_TMO_INFINITE) return VI_TMO_INFINITE;
    return ioTimeoutMs > VI_TMO_INFINITE - 1 - kRpcMarginMs ? VI_TMO_INFINITE - 1 : ioTimeoutMs + kRpcMarginMs;
}

uint32_t randomXid() {
    static std::mutex m;
    static std::mt19937 gen{std::random_device{}()};
    std::lock_guard<std::mutex> lock(m);
    return static_cast<uint32_t>(gen());
}

template <class Fn>
xdrproc_t proc(Fn fn) {
    return reinterpret_cast<xdrproc_t>(fn);
}

class Vxi11Transport final : public Transport {
public:
    explicit Vxi11Transport(std::unique_ptr<RpcChannel> channel) : chan_(std::move(channel)) {}

    ~Vxi11Transport() override {
        // A stuck server drops the link with the connection.
        dropReply();
        if (linked_ && !chan_->lost() && !unanswered_) {
            Device_Link lid = lid_;
            Device_Error err;
            std::memset(&err, 0, sizeof err);
            callOnce(destroy_link, "destroy_link", proc(xdr_Device_Link), &lid, proc(xdr_Device_Error), &err,
                     Deadline(kRpcMarginMs), kReplyOverhead);
        }
    }

    ViStatus createLink(const std::string &device, bool exclusive, ViUInt32 lockTimeoutMs) {
        Create_LinkParms parms;
        parms.clientId = static_cast<long>(::getpid());
        parms.lockDevice = exclusive ? TRUE : FALSE;
        parms.lock_timeout = exclusive ? lockTimeoutMs : 0;
        parms.device = const_cast<char *>(device.c_str());
        Create_LinkResp resp;
        std::memset(&resp, 0, sizeof resp);
        // Taking the lock may take the whole lock time-out; the link itself is
        // given as long as connecting is.
        ViUInt32 wait = std::max(lockTimeoutMs, kMinCreateLinkMs);
        ViStatus st = callOnce(create_link, "create_link", proc(xdr_Create_LinkParms), &parms,
                               proc(xdr_Create_LinkResp), &resp, Deadline(rpcLimit(wait)), kReplyOverhead);
        if (st != VI_SUCCESS) return st == VI_ERROR_CONN_LOST || st == VI_ERROR_IO ? VI_ERROR_RSRC_NFOUND : st;
        if (resp.error != VXI11_ERR_NONE) return fromDeviceError(resp.error);
        lid_ = resp.lid;
        linked_ = true;
        // A server that announces less than a byte would never take one.
        maxRecv_ = resp.maxRecvSize > 0 ? resp.maxRecvSize : 1;
        return VI_SUCCESS;
    }

    ViStatus write(const unsigned char *data, size_t n, const IoOptions &io, size_t &sent) override {
        sent = 0;
        Deadline deadline(io.timeoutMs);
        ViStatus aside = takeReplyAside(deadline);
        if (aside != VI_SUCCESS) return aside;
        do {
            size_t piece = std::min<size_t>({n - sent, maxRecv_, kMaxPiece});
            bool last = sent + piece == n;
            Device_WriteParms parms;
            parms.lid = lid_;
            parms.io_timeout = timeLeft(deadline);
            parms.lock_timeout = kNoLockWait;
            parms.flags = last && io.sendEnd ? VXI11_FLAG_END : 0;
            parms.data.data_len = static_cast<u_int>(piece);
            parms.data.data_val = const_cast<char *>(reinterpret_cast<const char *>(data + sent));
            Device_WriteResp resp;
            std::memset(&resp, 0, sizeof resp);
            bool requestSent = false;
            ViStatus st = callOnce(device_write, "device_write", proc(xdr_Device_WriteParms), &parms, proc(xdr_Device_WriteResp),
                                   &resp, Deadline(rpcLimit(static_cast<ViUInt32>(parms.io_timeout))), kReplyOverhead,
                                   &requestSent);
            if (st != VI_SUCCESS) {
                // The request may have reached the instrument: never report
                // it as not sent, or the caller could send the command twice.
                if (requestSent) sent += piece;
                return st;
            }
            sent += std::min<size_t>(resp.size, piece);
            if (resp.error != VXI11_ERR_NONE) return fromDeviceError(resp.error);
            if (resp.size == 0 && piece > 0) return VI_ERROR_IO;  // a server that takes nothing
        } while (sent < n);
        return VI_SUCCESS;
    }

    // A device_read's reply is read as it arrives: its header at once, its
    // data by the reads that want it, straight into their buffers (small
    // reads through the channel's small buffer). A read of fewer than
    // kReadAhead bytes asks for kReadAhead, so that the next reads of the
    // same answer need no call; the server ends a device_read at END (and at
    // the termination character when it is enabled), so nothing of a later
    // answer is ever taken.
    ViStatus read(unsigned char *buf, size_t cnt, const IoOptions &io, size_t &got) override {
        got = 0;
        if (cnt == 0) return VI_SUCCESS_MAX_CNT;
        Deadline deadline(io.timeoutMs);
        // A reply may take the RPC's margin beyond the read's time-out.
        Deadline replyDeadline(rpcLimit(io.timeoutMs));
        for (;;) {
            if (reply_.active) {
                ViStatus st = VI_SUCCESS;
                bool empty = false;
                if (deliver(buf, cnt, io, replyDeadline, got, st, empty)) return st;
                if (empty && deadline.pollMs() == 0) return VI_ERROR_TMO;
            }
            size_t want = cnt - got;
            ViStatus st = startRead(std::min(std::max(want, kReadAhead), kMaxRequest), io, deadline, replyDeadline);
            if (st != VI_SUCCESS) return st;
        }
    }

    ViStatus clear(const IoOptions &io) override {
        dropReply();
        ViUInt32 timeout = std::min(io.timeoutMs, unanswered_ ? kStuckClearMs : kClearWaitMs);
        Device_GenericParms parms;
        parms.lid = lid_;
        parms.flags = 0;
        parms.lock_timeout = kNoLockWait;
        parms.io_timeout = timeout;
        Device_Error resp;
        std::memset(&resp, 0, sizeof resp);
        ViStatus st = callOnce(device_clear, "device_clear", proc(xdr_Device_GenericParms), &parms, proc(xdr_Device_Error), &resp,
                               Deadline(timeout), kReplyOverhead);
        return st != VI_SUCCESS ? st : fromDeviceError(resp.error);
    }

    ViStatus readStb(const IoOptions &io, ViUInt16 &stb) override {
        ViStatus st = takeReplyAside(Deadline(rpcLimit(io.timeoutMs)));
        if (st != VI_SUCCESS) return st;
        Device_GenericParms parms;
        parms.lid = lid_;
        parms.flags = 0;
        parms.lock_timeout = kNoLockWait;
        parms.io_timeout = io.timeoutMs;
        Device_ReadStbResp resp;
        std::memset(&resp, 0, sizeof resp);
        st = callOnce(device_readstb, "device_readstb", proc(xdr_Device_GenericParms), &parms, proc(xdr_Device_ReadStbResp),
                               &resp, Deadline(rpcLimit(io.timeoutMs)), kReplyOverhead);
        if (st != VI_SUCCESS) return st;
        if (resp.error != VXI11_ERR_NONE) return fromDeviceError(resp.error);
        stb = resp.stb;
        return VI_SUCCESS;
    }

    // VXI-11 has one kind of lock, the device lock.
    ViStatus lock(ViAccessMode type, ViUInt32 timeoutMs) override {
        if (type != VI_EXCLUSIVE_LOCK) return VI_ERROR_NSUP_OPER;
        ViStatus st = takeReplyAside(Deadline(rpcLimit(timeoutMs)));
        if (st != VI_SUCCESS) return st;
        Device_LockParms parms;
        parms.lid = lid_;
        parms.flags = VXI11_FLAG_WAITLOCK;
        parms.lock_timeout = timeoutMs;
        Device_Error resp;
        std::memset(&resp, 0, sizeof resp);
        st = callOnce(device_lock, "device_lock", proc(xdr_Device_LockParms), &parms, proc(xdr_Device_Error), &resp,
                               Deadline(rpcLimit(timeoutMs)), kReplyOverhead);
        return st != VI_SUCCESS ? st : fromDeviceError(resp.error);
    }

    ViStatus unlock() override {
        ViStatus st = takeReplyAside(Deadline(rpcLimit(0)));
        if (st != VI_SUCCESS) return st;
        Device_Link lid = lid_;
        Device_Error resp;
        std::memset(&resp, 0, sizeof resp);
        st = callOnce(device_unlock, "device_unlock", proc(xdr_Device_Link), &lid, proc(xdr_Device_Error), &resp,
                               Deadline(rpcLimit(0)), kReplyOverhead);
        return st != VI_SUCCESS ? st : fromDeviceError(resp.error);
    }

    void discardBuffered() override { dropReply(); }
    void interrupt() override { chan_->interrupt(); }

private:
    static u_long timeLeft(const Deadline &deadline) {
        int left = deadline.pollMs();
        return left < 0 ? VI_TMO_INFINITE : static_cast<u_long>(left);
    }

    // One call; notes whether the server is answering at all.
    ViStatus callOnce(unsigned long procNum, const char *name, xdrproc_t xdrArgs, void *args, xdrproc_t xdrResult, void *result,
                      const Deadline &deadline, size_t replyCap, bool *requestSent = nullptr) {
        bool sent = false;
        ViStatus st = chan_->call(static_cast<uint32_t>(procNum), xdrArgs, args, xdrResult, result, deadline,
                                  replyCap, sent);
        if (requestSent) *requestSent = sent;
        return noted(name, st);
    }

    // Every RPC goes through here once, so that the trace counts them.
    ViStatus noted(const char *name, ViStatus st) {
        if (st == VI_SUCCESS || st == VI_ERROR_IO) unanswered_ = false;
        else if (st == VI_ERROR_TMO) unanswered_ = true;
        if (traceEnabled()) {
            const char *status = st == VI_SUCCESS ? nullptr : statusName(st);
            traceNote(traceId, std::string("rpc ") + name + (st == VI_SUCCESS ? "" : std::string(" -> ") + (status ? status : "error")));
        }
        return st;
    }

    // Sends a device_read for up to `requestSize` bytes and reads its reply's
    // header; its data is then the current reply's.
    ViStatus startRead(size_t requestSize, const IoOptions &io, const Deadline &deadline, const Deadline &replyDeadline) {
        Device_ReadParms parms;
        parms.lid = lid_;
        parms.requestSize = static_cast<u_long>(requestSize);
        parms.io_timeout = timeLeft(deadline);
        parms.lock_timeout = kNoLockWait;
        parms.flags = io.termEnabled ? VXI11_FLAG_TERMCHRSET : 0;
        parms.termChar = static_cast<char>(io.termChar);
        uint32_t xid = 0;
        bool sent = false;
        ViStatus st = chan_->send(device_read, proc(xdr_Device_ReadParms), &parms, replyDeadline, sent, xid);
        if (st == VI_SUCCESS) st = chan_->beginReply(xid, replyDeadline);
        // Device_ReadResp: error, reason, then the data's length and the data.
        unsigned char head[12];
        size_t got = 0;
        if (st == VI_SUCCESS) {
            st = chan_->readBody(head, sizeof head, replyDeadline, got);
            if (st != VI_SUCCESS) chan_->dropRecord();
            else if (got < sizeof head) st = VI_ERROR_IO;  // the record ended
        }
        size_t length = 0;
        if (st == VI_SUCCESS) {
            length = word(head + 8);
            // Never more than asked for, nor more than the record holds: the
            // record is dropped whole, so the stream stays in step.
            size_t padded = length + (4 - length % 4) % 4;
            if (length > requestSize || padded > chan_->knownLeft()) {
                chan_->dropRecord();
                chan_->skipRecord(replyDeadline);
                st = VI_ERROR_IO;
            }
        }
        noted("device_read", st);
        if (st != VI_SUCCESS) return st;
        reply_ = Reply{};
        reply_.active = true;
        reply_.error = static_cast<int32_t>(word(head));
        reply_.reason = static_cast<int32_t>(word(head + 4));
        reply_.inSocket = length;
        reply_.hadData = length > 0;
        if (length == 0) chan_->dropRecord();
        return VI_SUCCESS;
    }

    // Hands the current reply's data to a read: first what was taken aside,
    // then from the socket. True when the read ends here with `st`; false
    // when the reply ended without END (`empty`: it carried no data) and the
    // read goes on with another device_read.
    bool deliver(unsigned char *buf, size_t cnt, const IoOptions &io, const Deadline &deadline, size_t &got,
                 ViStatus &st, bool &empty) {
        bool term = false;
        while (got < cnt && !term) {
            if (heldPos_ < held_.size()) {
                size_t n = std::min(held_.size() - heldPos_, cnt - got);
                const unsigned char *src = held_.data() + heldPos_;
                if (io.termEnabled) {
                    if (const void *hit = std::memchr(src, io.termChar, n)) {
                        n = static_cast<size_t>(static_cast<const unsigned char *>(hit) - src) + 1;
                        term = true;
                    }
                }
                std::memcpy(buf + got, src, n);
                got += n;
                heldPos_ += n;
                if (heldPos_ == held_.size()) dropHeld();
                continue;
            }
            if (reply_.inSocket == 0) break;
            const size_t want = std::min(cnt - got, reply_.inSocket);
            size_t k = 0;
            ViStatus r = chan_->readBody(buf + got, want, deadline, k);
            reply_.inSocket -= k;
            bool ended = r == VI_SUCCESS && k < want;  // the record ended inside the data
            if (io.termEnabled && k > 0) {
                if (const void *hit = std::memchr(buf + got, io.termChar, k)) {
                    // What came after it is the next read's.
                    size_t end = static_cast<size_t>(static_cast<const unsigned char *>(hit) - (buf + got)) + 1;
                    held_.assign(buf + got + end, buf + got + k);
                    heldPos_ = 0;
                    k = end;
                    term = true;
                }
            }
            got += k;
            if (r != VI_SUCCESS) {
                // A reply cut off by the time-out stays the current one: the
                // next read goes on with it.
                if (r == VI_ERROR_TMO) unanswered_ = true;
                st = r;
                return true;
            }
            if (ended) {
                dropReply();
                st = VI_ERROR_IO;
                return true;
            }
            if (reply_.inSocket == 0) chan_->dropRecord();  // its padding
        }
        long error = reply_.error;
        reply_.error = VXI11_ERR_NONE;
        if (heldPos_ < held_.size() || reply_.inSocket > 0) {
            // What came with an error is the caller's now, as far as it fits.
            st = error != VXI11_ERR_NONE ? fromDeviceError(error) : term ? VI_SUCCESS_TERM_CHAR : VI_SUCCESS_MAX_CNT;
            return true;
        }
        // The reply's last byte is delivered.
        const Reply done = reply_;
        reply_ = Reply{};
        empty = !done.hadData;
        if (error != VXI11_ERR_NONE) st = fromDeviceError(error);
        else if (done.malformed) st = VI_ERROR_IO;
        else if (done.reason & VXI11_REASON_END) st = VI_SUCCESS;
        else if (term || ((done.reason & VXI11_REASON_CHR) && io.termEnabled)) st = VI_SUCCESS_TERM_CHAR;
        else if (got == cnt) st = VI_SUCCESS_MAX_CNT;
        else return false;
        return true;
    }

    // Another call is about to be made: the rest of the current reply is
    // taken off the socket first, so that later reads still deliver it.
    ViStatus takeReplyAside(const Deadline &deadline) {
        while (reply_.active && reply_.inSocket > 0) {
            const size_t at = held_.size();
            const size_t k = std::min<size_t>(reply_.inSocket, 1u << 16);
            held_.resize(at + k);
            size_t got = 0;
            ViStatus st = chan_->readBody(held_.data() + at, k, deadline, got);
            held_.resize(at + got);
            reply_.inSocket -= got;
            if (st != VI_SUCCESS) {
                if (st == VI_ERROR_TMO) unanswered_ = true;
                return st;
            }
            if (got < k) {
                // The record ended inside the data.
                reply_.inSocket = 0;
                reply_.malformed = true;
            } else if (reply_.inSocket == 0) {
                chan_->dropRecord();  // its padding
            }
        }
        return VI_SUCCESS;
    }

    // Drops the current reply, also what of it is still to come.
    void dropReply() {
        if (reply_.active && reply_.inSocket > 0) chan_->dropRecord();
        reply_ = Reply{};
        dropHeld();
    }
    void dropHeld() {
        held_.clear();
        heldPos_ = 0;
    }

    std::unique_ptr<RpcChannel> chan_;
    long lid_ = 0;
    bool linked_ = false;
    // The last call got no reply in time.
    bool unanswered_ = false;
    unsigned long maxRecv_ = 1;
    // The device_read reply whose data is being read: `inSocket` bytes of it
    // are still in the stream, after what was taken aside into held_.
    struct Reply {
        bool active = false;
        bool hadData = false;
        bool malformed = false;  // its record ended inside the data
        long error = VXI11_ERR_NONE;
        long reason = 0;
        size_t inSocket = 0;
    };
    Reply reply_;
    std::vector<unsigned char> held_;
    size_t heldPos_ = 0;
};

// The core channel's port from the portmapper (rpcbind) on the host.
ViStatus portFromPortmapper(const std::string &host, ViUInt32 timeoutMs, uint16_t &port) {
    Deadline deadline(timeoutMs);
    int fd = -1;
    ViStatus st = tcpConnect(host, PMAPPORT, timeoutMs, fd);
    if (st != VI_SUCCESS) return st == VI_ERROR_TMO ? VI_ERROR_TMO : VI_ERROR_RSRC_NFOUND;
    RpcChannel pm(fd, PMAPPROG, PMAPVERS, randomXid());
    pmap query;
    query.pm_prog = DEVICE_CORE;
    query.pm_vers = DEVICE_CORE_VERSION;
    query.pm_prot = IPPROTO_TCP;
    query.pm_port = 0;
    u_long answer = 0;
    bool sent;
    st = pm.call(PMAPPROC_GETPORT, proc(xdr_pmap), &query, proc(xdr_u_long), &answer, deadline, kReplyOverhead, sent);
    if (st == VI_ERROR_TMO) return VI_ERROR_TMO;
    if (st != VI_SUCCESS || answer == 0 || answer > 65535) return VI_ERROR_RSRC_NFOUND;
    port = static_cast<uint16_t>(answer);
    return VI_SUCCESS;
}

}  // namespace

ViStatus openVxi11OnSocket(int fd, const std::string &device, bool exclusive, ViUInt32 lockTimeoutMs,
                           uint32_t firstXid, std::unique_ptr<Transport> &out) {
    auto link = std::make_unique<Vxi11Transport>(std::make_unique<RpcChannel>(fd, DEVICE_CORE, DEVICE_CORE_VERSION,
                                                                              firstXid));
    ViStatus st = link->createLink(device, exclusive, lockTimeoutMs);
    if (st != VI_SUCCESS) return st;
    out = std::move(link);
    return VI_SUCCESS;
}

ViStatus openVxi11Transport(const TableEntry &entry, bool exclusive, ViUInt32 connectTimeoutMs,
                            ViUInt32 lockTimeoutMs, std::unique_ptr<Transport> &out) {
    uint16_t port = entry.port;
    if (port == 0) {
        ViStatus st = portFromPortmapper(entry.host, connectTimeoutMs, port);
        if (st != VI_SUCCESS) return st;
    }
    int fd = -1;
    ViStatus st = tcpConnect(entry.host, port, connectTimeoutMs, fd);
    if (st != VI_SUCCESS) return st;
    return openVxi11OnSocket(fd, entry.device, exclusive, lockTimeoutMs, randomXid(), out);
}

}  // namespace ztvisa
