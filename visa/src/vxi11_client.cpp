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
// Room in a reply record for the RPC header, a verifier and the fixed fields.
constexpr size_t kReplyOverhead = 512;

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
        if (linked_ && !chan_->lost() && !unanswered_) {
            Device_Link lid = lid_;
            Device_Error err;
            std::memset(&err, 0, sizeof err);
            bool sent;
            chan_->call(destroy_link, proc(xdr_Device_Link), &lid, proc(xdr_Device_Error), &err,
                        Deadline(kRpcMarginMs), kReplyOverhead, sent);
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

    // Small reads are served from a read-ahead buffer that each device_read
    // fills with up to kReadAhead bytes. The server ends a device_read at
    // END (and at the termination character when it is enabled), so the
    // buffer never holds anything of a later answer.
    ViStatus read(unsigned char *buf, size_t cnt, const IoOptions &io, size_t &got) override {
        got = 0;
        if (cnt == 0) return VI_SUCCESS_MAX_CNT;
        Deadline deadline(io.timeoutMs);
        for (;;) {
            if (pendingPos_ < pendingLen_) {
                size_t n = std::min(pendingLen_ - pendingPos_, cnt - got);
                const unsigned char *src = buffer_.get() + pendingPos_;
                bool term = false;
                if (io.termEnabled) {
                    if (const void *hit = std::memchr(src, io.termChar, n)) {
                        n = static_cast<size_t>(static_cast<const unsigned char *>(hit) - src) + 1;
                        term = true;
                    }
                }
                std::memcpy(buf + got, src, n);
                got += n;
                pendingPos_ += n;
                if (pendingPos_ == pendingLen_) {
                    long reason = pendingReason_;
                    dropPending();
                    if (reason & VXI11_REASON_END) return VI_SUCCESS;
                    if (term || ((reason & VXI11_REASON_CHR) && io.termEnabled)) return VI_SUCCESS_TERM_CHAR;
                } else if (term) {
                    return VI_SUCCESS_TERM_CHAR;
                }
                if (got == cnt) return VI_SUCCESS_MAX_CNT;
            }
            size_t want = cnt - got;
            const size_t ahead = kReadAhead;
            bool direct = want >= ahead;
            Device_ReadParms parms;
            parms.lid = lid_;
            parms.requestSize = static_cast<u_long>(direct ? std::min(want, kMaxRequest) : ahead);
            parms.io_timeout = timeLeft(deadline);
            parms.lock_timeout = kNoLockWait;
            parms.flags = io.termEnabled ? VXI11_FLAG_TERMCHRSET : 0;
            parms.termChar = static_cast<char>(io.termChar);
            // The data is decoded into our buffer, which holds a whole reply
            // record: XDR never allocates what a reply claims, and never
            // stores more than the record holds.
            size_t cap = parms.requestSize + kReplyOverhead;
            if (bufferCap_ < cap) {
                buffer_.reset(new unsigned char[cap]);
                bufferCap_ = cap;
            }
            Device_ReadResp resp;
            std::memset(&resp, 0, sizeof resp);
            resp.data.data_val = reinterpret_cast<char *>(buffer_.get());
            ViStatus st = callOnce(device_read, "device_read", proc(xdr_Device_ReadParms), &parms, proc(xdr_Device_ReadResp), &resp,
                                   Deadline(rpcLimit(static_cast<ViUInt32>(parms.io_timeout))), cap);
            if (st != VI_SUCCESS) return st;
            // Never more than asked for, whatever the server sends.
            size_t n = std::min<size_t>(resp.data.data_len, parms.requestSize);
            long error = resp.error, reason = resp.reason;
            if (direct) {
                if (n > 0) std::memcpy(buf + got, buffer_.get(), n);
                got += n;
            } else if (n > 0) {
                pendingPos_ = 0;
                pendingLen_ = n;
                pendingReason_ = reason;
            }
            if (error != VXI11_ERR_NONE) {
                // What came with the error is the caller's now, as far as it fits.
                if (!direct && n > 0) {
                    size_t k = std::min(n, cnt - got);
                    std::memcpy(buf + got, buffer_.get(), k);
                    got += k;
                    pendingPos_ = k;
                    if (pendingPos_ == pendingLen_) dropPending();
                }
                return fromDeviceError(error);
            }
            if (!direct && n > 0) continue;  // served from the buffer above
            if (reason & VXI11_REASON_END) return VI_SUCCESS;
            if ((reason & VXI11_REASON_CHR) && io.termEnabled) return VI_SUCCESS_TERM_CHAR;
            if (got == cnt) return VI_SUCCESS_MAX_CNT;
            if (n == 0 && deadline.pollMs() == 0) return VI_ERROR_TMO;
        }
    }

    ViStatus clear(const IoOptions &io) override {
        dropPending();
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
        Device_GenericParms parms;
        parms.lid = lid_;
        parms.flags = 0;
        parms.lock_timeout = kNoLockWait;
        parms.io_timeout = io.timeoutMs;
        Device_ReadStbResp resp;
        std::memset(&resp, 0, sizeof resp);
        ViStatus st = callOnce(device_readstb, "device_readstb", proc(xdr_Device_GenericParms), &parms, proc(xdr_Device_ReadStbResp),
                               &resp, Deadline(rpcLimit(io.timeoutMs)), kReplyOverhead);
        if (st != VI_SUCCESS) return st;
        if (resp.error != VXI11_ERR_NONE) return fromDeviceError(resp.error);
        stb = resp.stb;
        return VI_SUCCESS;
    }

    // VXI-11 has one kind of lock, the device lock.
    ViStatus lock(ViAccessMode type, ViUInt32 timeoutMs) override {
        if (type != VI_EXCLUSIVE_LOCK) return VI_ERROR_NSUP_OPER;
        Device_LockParms parms;
        parms.lid = lid_;
        parms.flags = VXI11_FLAG_WAITLOCK;
        parms.lock_timeout = timeoutMs;
        Device_Error resp;
        std::memset(&resp, 0, sizeof resp);
        ViStatus st = callOnce(device_lock, "device_lock", proc(xdr_Device_LockParms), &parms, proc(xdr_Device_Error), &resp,
                               Deadline(rpcLimit(timeoutMs)), kReplyOverhead);
        return st != VI_SUCCESS ? st : fromDeviceError(resp.error);
    }

    ViStatus unlock() override {
        Device_Link lid = lid_;
        Device_Error resp;
        std::memset(&resp, 0, sizeof resp);
        ViStatus st = callOnce(device_unlock, "device_unlock", proc(xdr_Device_Link), &lid, proc(xdr_Device_Error), &resp,
                               Deadline(rpcLimit(0)), kReplyOverhead);
        return st != VI_SUCCESS ? st : fromDeviceError(resp.error);
    }

    void discardBuffered() override { dropPending(); }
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
        if (st == VI_SUCCESS || st == VI_ERROR_IO) unanswered_ = false;
        else if (st == VI_ERROR_TMO) unanswered_ = true;
        if (traceEnabled()) {
            const char *status = st == VI_SUCCESS ? nullptr : statusName(st);
            traceNote(traceId, std::string("rpc ") + name + (st == VI_SUCCESS ? "" : std::string(" -> ") + (status ? status : "error")));
        }
        return st;
    }

    void dropPending() {
        pendingPos_ = pendingLen_ = 0;
        pendingReason_ = 0;
    }

    std::unique_ptr<RpcChannel> chan_;
    long lid_ = 0;
    bool linked_ = false;
    // The last call got no reply in time.
    bool unanswered_ = false;
    unsigned long maxRecv_ = 1;
    // Replies of device_read are decoded here; bytes [pendingPos_, pendingLen_)
    // were read ahead and not yet delivered.
    std::unique_ptr<unsigned char[]> buffer_;
    size_t bufferCap_ = 0;
    size_t pendingPos_ = 0, pendingLen_ = 0;
    long pendingReason_ = 0;  // the reason of the device_read that filled it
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
