// VXI-11 client: the core channel's calls over a libtirpc CLIENT handle on a
// socket we connect ourselves (so that connecting keeps to the open time-out),
// the port found through the host's portmapper unless the table gives it.
#include "vxi11_client.h"

#include "internal.h"

#include <rpc/rpc.h>
#include <rpc/pmap_prot.h>

#include "vxi11.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace ztvisa {

namespace {

// The server answers a call with I/O time-out T after at most T; the RPC
// itself waits this much longer before it gives up.
constexpr ViUInt32 kRpcMarginMs = 2000;
// Lock waits of ordinary calls: a lock held elsewhere fails at once, as in VISA.
constexpr unsigned long kNoLockWait = 0;
// The largest reply we take in one read (kept below what a 32-bit count holds).
constexpr size_t kMaxRequest = 1u << 30;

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

// Gives the time to wait for a reply: the I/O time-out plus the margin, so the server's own
// time-out answer can arrive first. For example 1500 ms becomes 3500 ms, that is tv_sec 3 and
// tv_usec 500000. The sum is made in 64 bits, so a value near the 32-bit limit does not wrap. The
// result is never zero, which SO_SNDTIMEO would take as no limit at all.
timeval rpcTimeout(ViUInt32 ioTimeoutMs) {
    // VI_TMO_INFINITE: a year is for ever here.
    unsigned long long ms = ioTimeoutMs == VI_TMO_INFINITE ? 365ull * 24 * 3600 * 1000
                                                           : static_cast<unsigned long long>(ioTimeoutMs) + kRpcMarginMs;
    timeval tv;
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return tv;
}

// A CLIENT handle on a connected socket; the handle closes the socket.
CLIENT *clientOn(int fd, unsigned long prog, unsigned long vers) {
    sockaddr_storage peer;
    socklen_t len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0) return nullptr;
    netbuf nb;
    nb.maxlen = sizeof peer;
    nb.len = len;
    nb.buf = &peer;
    // Replies of a full-memory fetch are large: big buffers save system calls.
    CLIENT *c = clnt_vc_create(fd, &nb, prog, vers, 1u << 16, 1u << 20);
    // Ownership of the socket passes to the handle here. When null is returned it has not passed,
    // so both callers close fd themselves in that case.
    if (c) clnt_control(c, CLSET_FD_CLOSE, nullptr);
    return c;
}

// libtirpc expects a blocking socket; send time-outs keep a stuck peer from
// holding a write for ever.
void makeBlocking(int fd, ViUInt32 timeoutMs) {
    int flags = ::fcntl(fd, F_GETFL);
    // Only O_NONBLOCK is cleared; the other status flags are kept.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval tv = rpcTimeout(timeoutMs);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The core channel's port from the portmapper (rpcbind) on the host.
ViStatus portFromPortmapper(const std::string &host, ViUInt32 timeoutMs, uint16_t &port) {
    // Asks over a short-lived TCP connection of its own, which is gone before the core channel is
    // opened. A time-out is reported as such, every other failure as resource not found; port is
    // written only on success.
    int fd = -1;
    ViStatus st = tcpConnect(host, PMAPPORT, timeoutMs, fd);
    if (st != VI_SUCCESS) return st == VI_ERROR_TMO ? VI_ERROR_TMO : VI_ERROR_RSRC_NFOUND;
    makeBlocking(fd, timeoutMs);
    CLIENT *pm = clientOn(fd, PMAPPROG, PMAPVERS);
    if (!pm) {
        ::close(fd);
        return VI_ERROR_RSRC_NFOUND;
    }
    pmap query;
    query.pm_prog = DEVICE_CORE;
    query.pm_vers = DEVICE_CORE_VERSION;
    // The lookup is by program, version and protocol together, so a server registered for UDP only
    // is not found. pm_port plays no part in a GETPORT query.
    query.pm_prot = IPPROTO_TCP;
    query.pm_port = 0;
    u_long answer = 0;
    timeval tv = rpcTimeout(timeoutMs);
    enum clnt_stat rc = clnt_call(pm, PMAPPROC_GETPORT, reinterpret_cast<xdrproc_t>(xdr_pmap),
                                  reinterpret_cast<caddr_t>(&query), reinterpret_cast<xdrproc_t>(xdr_u_long),
                                  reinterpret_cast<caddr_t>(&answer), tv);
    // Also closes the socket, so the returns below have nothing left to release.
    clnt_destroy(pm);
    if (rc == RPC_TIMEDOUT) return VI_ERROR_TMO;
    // The portmapper answers 0 for a program that is not registered. The upper bound guards the
    // narrowing to 16 bits: 65537 would otherwise turn into port 1.
    if (rc != RPC_SUCCESS || answer == 0 || answer > 65535) return VI_ERROR_RSRC_NFOUND;
    port = static_cast<uint16_t>(answer);
    return VI_SUCCESS;
}

}  // namespace

// Goes from port lookup to TCP connection, RPC handle and create_link, in that order. out is set
// only once the server has granted the link, so on failure the caller's pointer is untouched.
ViStatus Vxi11Link::open(const Vxi11Endpoint &endpoint, bool lock, ViUInt32 openTimeout,
                         std::unique_ptr<Vxi11Link> &out) {
    uint16_t port = endpoint.port;
    if (port == 0) {
        ViStatus st = portFromPortmapper(endpoint.host, openTimeout, port);
        if (st != VI_SUCCESS) return st;
    }
    int fd = -1;
    ViStatus st = tcpConnect(endpoint.host, port, openTimeout, fd);
    if (st != VI_SUCCESS) return st;
    makeBlocking(fd, openTimeout);
    // From here on the early returns clean up through the destructor. As linked_ is still false,
    // it frees the handle and socket but sends no destroy_link.
    std::unique_ptr<Vxi11Link> link(new Vxi11Link);
    link->clnt_ = clientOn(fd, DEVICE_CORE, DEVICE_CORE_VERSION);
    if (!link->clnt_) {
        ::close(fd);
        return VI_ERROR_RSRC_NFOUND;
    }
    // Must be set before the first call(), which sets the send time-out on fd_.
    link->fd_ = fd;

    Create_LinkParms parms;
    parms.clientId = static_cast<long>(::getpid());
    parms.lockDevice = lock ? TRUE : FALSE;
    parms.lock_timeout = openTimeout;
    parms.device = const_cast<char *>(endpoint.device.c_str());
    Create_LinkResp resp;
    std::memset(&resp, 0, sizeof resp);
    // Taking the lock may take the whole open time-out.
    st = link->call(create_link, reinterpret_cast<void *>(xdr_Create_LinkParms), &parms,
                    reinterpret_cast<void *>(xdr_Create_LinkResp), &resp, lock ? openTimeout : 0);
    // A connection that breaks before any link exists is reported as a resource not found, since
    // the caller never had a session to lose.
    if (st != VI_SUCCESS) return st == VI_ERROR_CONN_LOST ? VI_ERROR_RSRC_NFOUND : st;
    if (resp.error != VXI11_ERR_NONE) return fromDeviceError(resp.error);
    // lid_ names this link in every later request. linked_ is what makes the destructor give it
    // back to the server.
    link->lid_ = resp.lid;
    link->linked_ = true;
    // A server that announces less than a byte would never take one.
    link->maxRecv_ = resp.maxRecvSize > 0 ? resp.maxRecvSize : 1;
    out = std::move(link);
    return VI_SUCCESS;
}

// Returns the link to the server if one was granted and the connection still works, then frees the
// handle. The order matters, as destroy_link needs the handle. The outcome is ignored, and with an
// I/O time-out of 0 the wait for the reply is limited to the margin.
Vxi11Link::~Vxi11Link() {
    if (clnt_ && linked_ && !lost_) {
        Device_Link lid = lid_;
        Device_Error err;
        std::memset(&err, 0, sizeof err);
        call(destroy_link, reinterpret_cast<void *>(xdr_Device_Link), &lid, reinterpret_cast<void *>(xdr_Device_Error),
             &err, 0);
    }
    if (clnt_) clnt_destroy(clnt_);  // closes the socket
}

// The one path for all core channel calls. The status tells only whether the RPC went through;
// callers must still check the error field in the result. Each xdr routine has to match the struct
// passed with it, because the void pointers hide any mismatch from the compiler.
ViStatus Vxi11Link::call(unsigned long proc, void *xdrArgs, void *args, void *xdrResult, void *result,
                         ViUInt32 ioTimeoutMs) {
    if (lost_) return VI_ERROR_CONN_LOST;
    timeval tv = rpcTimeout(ioTimeoutMs);
    // A time-out set this way overrides the one passed to clnt_call, so it has to be renewed for
    // each call.
    clnt_control(clnt_, CLSET_TIMEOUT, reinterpret_cast<char *>(&tv));
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    enum clnt_stat rc = clnt_call(clnt_, proc, reinterpret_cast<xdrproc_t>(xdrArgs), static_cast<caddr_t>(args),
                                  reinterpret_cast<xdrproc_t>(xdrResult), static_cast<caddr_t>(result), tv);
    switch (rc) {
    case RPC_SUCCESS: return VI_SUCCESS;
    // A reply that comes after its call gave up is skipped by its transaction id.
    case RPC_TIMEDOUT: return VI_ERROR_TMO;
    case RPC_CANTSEND:
    case RPC_CANTRECV:
        // The stream cannot be used after this, so later calls fail at once without touching the
        // socket. A time-out leaves lost_ alone and the link stays usable.
        lost_ = true;
        return VI_ERROR_CONN_LOST;
    default: return VI_ERROR_IO;
    }
}

// Sends the data in pieces of at most maxRecv_ bytes. With n = 2500 and maxRecv_ = 1024 the pieces
// are 1024, 1024 and 452, and only the last can carry the END flag. The loop tests at the bottom,
// so n = 0 still makes one call, which can deliver a bare END.
ViStatus Vxi11Link::write(const unsigned char *data, size_t n, bool end, ViUInt32 timeoutMs, size_t &sent) {
    sent = 0;
    // One deadline covers all the pieces: if the first takes 3000 of 5000 ms, the next is given
    // the remaining 2000.
    Deadline deadline(timeoutMs);
    do {
        size_t piece = std::min<size_t>(n - sent, maxRecv_);
        bool last = sent + piece == n;
        Device_WriteParms parms;
        parms.lid = lid_;
        int left = deadline.pollMs();
        // A negative rest stands for no limit. rpcTimeout recognises VI_TMO_INFINITE again when
        // the value is handed to call().
        parms.io_timeout = left < 0 ? VI_TMO_INFINITE : static_cast<unsigned long>(left);
        parms.lock_timeout = kNoLockWait;
        parms.flags = last && end ? VXI11_FLAG_END : 0;
        parms.data.data_len = static_cast<u_int>(piece);
        parms.data.data_val = const_cast<char *>(reinterpret_cast<const char *>(data + sent));
        Device_WriteResp resp;
        std::memset(&resp, 0, sizeof resp);
        ViStatus st = call(device_write, reinterpret_cast<void *>(xdr_Device_WriteParms), &parms,
                           reinterpret_cast<void *>(xdr_Device_WriteResp), &resp, static_cast<ViUInt32>(parms.io_timeout));
        if (st != VI_SUCCESS) return st;
        // The server may take less than offered, and the next piece starts where it stopped. The
        // minimum keeps sent from passing n if it claims more. Counting before the error check
        // lets the caller see what was accepted.
        sent += std::min<size_t>(resp.size, piece);
        if (resp.error != VXI11_ERR_NONE) return fromDeviceError(resp.error);
        if (resp.size == 0 && piece > 0) return VI_ERROR_IO;  // a server that takes nothing
    } while (sent < n);
    return VI_SUCCESS;
}

// Collects replies until the server gives an end reason, the buffer is full, or an error or
// time-out occurs. With cnt = 100 and a first reply of 60 bytes without a reason, the second call
// asks for 40. got is valid on errors too and counts the bytes already stored.
ViStatus Vxi11Link::read(unsigned char *buf, size_t cnt, bool termEnabled, unsigned char termChar, ViUInt32 timeoutMs,
                         size_t &got) {
    got = 0;
    if (cnt == 0) return VI_SUCCESS_MAX_CNT;
    Deadline deadline(timeoutMs);
    for (;;) {
        Device_ReadParms parms;
        parms.lid = lid_;
        parms.requestSize = static_cast<unsigned long>(std::min(cnt - got, kMaxRequest));
        int left = deadline.pollMs();
        parms.io_timeout = left < 0 ? VI_TMO_INFINITE : static_cast<unsigned long>(left);
        parms.lock_timeout = kNoLockWait;
        parms.flags = termEnabled ? VXI11_FLAG_TERMCHRSET : 0;
        parms.termChar = static_cast<char>(termChar);
        Device_ReadResp resp;
        // The null data pointer makes the XDR decoder allocate the buffer itself; xdr_free below
        // releases it.
        std::memset(&resp, 0, sizeof resp);
        ViStatus st = call(device_read, reinterpret_cast<void *>(xdr_Device_ReadParms), &parms,
                           reinterpret_cast<void *>(xdr_Device_ReadResp), &resp, static_cast<ViUInt32>(parms.io_timeout));
        if (st != VI_SUCCESS) return st;
        // Never more than asked for, whatever the server sends.
        size_t n = std::min<size_t>(resp.data.data_len, parms.requestSize);
        // Has to come before xdr_free, which releases the memory copied from.
        if (n > 0) std::memcpy(buf + got, resp.data.data_val, n);
        got += n;
        long error = resp.error, reason = resp.reason;
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char *>(&resp));
        if (error != VXI11_ERR_NONE) return fromDeviceError(error);
        // END is tested first, so a message that ends exactly at cnt bytes gives VI_SUCCESS and
        // not VI_SUCCESS_MAX_CNT.
        if (reason & VXI11_REASON_END) return VI_SUCCESS;
        if ((reason & VXI11_REASON_CHR) && termEnabled) return VI_SUCCESS_TERM_CHAR;
        if (got == cnt) return VI_SUCCESS_MAX_CNT;
        // An empty reply without a reason is asked for again as long as time remains; this check
        // ends the loop once the deadline has passed.
        if (n == 0 && deadline.pollMs() == 0) return VI_ERROR_TMO;
    }
}

ViStatus Vxi11Link::clear(ViUInt32 timeoutMs) {
    Device_GenericParms parms;
    parms.lid = lid_;
    parms.flags = 0;
    parms.lock_timeout = kNoLockWait;
    parms.io_timeout = timeoutMs;
    Device_Error resp;
    std::memset(&resp, 0, sizeof resp);
    ViStatus st = call(device_clear, reinterpret_cast<void *>(xdr_Device_GenericParms), &parms,
                       reinterpret_cast<void *>(xdr_Device_Error), &resp, timeoutMs);
    return st != VI_SUCCESS ? st : fromDeviceError(resp.error);
}

// stb is written only on success.
ViStatus Vxi11Link::readStb(ViUInt32 timeoutMs, ViUInt16 &stb) {
    Device_GenericParms parms;
    parms.lid = lid_;
    parms.flags = 0;
    parms.lock_timeout = kNoLockWait;
    parms.io_timeout = timeoutMs;
    Device_ReadStbResp resp;
    std::memset(&resp, 0, sizeof resp);
    ViStatus st = call(device_readstb, reinterpret_cast<void *>(xdr_Device_GenericParms), &parms,
                       reinterpret_cast<void *>(xdr_Device_ReadStbResp), &resp, timeoutMs);
    if (st != VI_SUCCESS) return st;
    if (resp.error != VXI11_ERR_NONE) return fromDeviceError(resp.error);
    stb = resp.stb;
    return VI_SUCCESS;
}

ViStatus Vxi11Link::lock(ViUInt32 timeoutMs) {
    Device_LockParms parms;
    parms.lid = lid_;
    // With this flag the server waits for a lock held elsewhere, up to lock_timeout. The same time
    // goes to call(), so the RPC outlasts that wait by the margin.
    parms.flags = VXI11_FLAG_WAITLOCK;
    parms.lock_timeout = timeoutMs;
    Device_Error resp;
    std::memset(&resp, 0, sizeof resp);
    ViStatus st = call(device_lock, reinterpret_cast<void *>(xdr_Device_LockParms), &parms,
                       reinterpret_cast<void *>(xdr_Device_Error), &resp, timeoutMs);
    return st != VI_SUCCESS ? st : fromDeviceError(resp.error);
}

ViStatus Vxi11Link::unlock() {
    Device_Link lid = lid_;
    Device_Error resp;
    std::memset(&resp, 0, sizeof resp);
    ViStatus st = call(device_unlock, reinterpret_cast<void *>(xdr_Device_Link), &lid,
                       reinterpret_cast<void *>(xdr_Device_Error), &resp, 0);
    return st != VI_SUCCESS ? st : fromDeviceError(resp.error);
}

// Shuts the connection down without closing it, so a call waiting on the socket fails and call()
// marks the link lost. The descriptor stays reserved until the destructor closes it, so its number
// cannot be reused under a running call.
void Vxi11Link::interrupt() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace ztvisa
