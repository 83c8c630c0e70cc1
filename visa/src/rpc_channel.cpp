#include "rpc_channel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace ztvisa {

namespace {

constexpr uint32_t kLastFragment = 0x80000000u;
constexpr size_t kCallHeader = 40;  // xid .. verifier with AUTH_NONE
constexpr size_t kGrowStep = 1u << 20;

// An enum field as the number XDR stored in it, which need not be one of the
// enum's values.
template <class E>
int32_t raw(const E &field) {
    static_assert(sizeof(E) == sizeof(int32_t));
    int32_t v;
    std::memcpy(&v, &field, sizeof v);
    return v;
}


}  // namespace

RpcChannel::RpcChannel(int fd, uint32_t prog, uint32_t vers, uint32_t firstXid)
    : fd_(fd), prog_(prog), vers_(vers), xid_(firstXid) {}

RpcChannel::~RpcChannel() {
    int fd = fd_.exchange(-1);
    if (fd >= 0) ::close(fd);
}

void RpcChannel::interrupt() {
    int fd = fd_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

ViStatus RpcChannel::wait(short events, const Deadline &deadline) { return pollFor(fd_.load(), events, deadline); }

ViStatus RpcChannel::sendRecord(const unsigned char *data, size_t n, const Deadline &deadline, bool &requestSent) {
    size_t sent = 0;
    while (sent < n) {
        ssize_t r = ::send(fd_.load(), data + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            requestSent = true;
            continue;
        }
        int e = errno;
        if (r < 0 && e == EINTR) continue;
        if (r < 0 && (e == EAGAIN || e == EWOULDBLOCK)) {
            ViStatus st = wait(POLLOUT, deadline);
            if (st == VI_SUCCESS) continue;
            // Half a record on the wire: the stream cannot carry another call.
            if (sent > 0) lost_ = true;
            return st;
        }
        lost_ = true;
        return r < 0 && !isConnectionLost(e) ? VI_ERROR_IO : VI_ERROR_CONN_LOST;
    }
    return VI_SUCCESS;
}

ViStatus RpcChannel::readRecord(const Deadline &deadline, size_t cap) {
    unsigned char scratch[4096];
    for (;;) {
        unsigned char *into;
        size_t want;
        if (!inFragment_) {
            into = header_ + headerHave_;
            want = sizeof header_ - headerHave_;
        } else if (fragmentLeft_ == 0) {
            // An empty fragment.
            into = nullptr;
            want = 0;
        } else if (recordLen_ < cap) {
            // The buffer grows with what arrives, never past the cap.
            want = std::min(fragmentLeft_, cap - recordLen_);
            if (recordCap_ < recordLen_ + want) {
                size_t grown = std::max(recordLen_ + std::min(want, kGrowStep), std::min(cap, 2 * recordCap_));
                std::unique_ptr<unsigned char[]> bigger(new unsigned char[grown]);
                if (recordLen_ > 0) std::memcpy(bigger.get(), record_.get(), recordLen_);
                record_ = std::move(bigger);
                recordCap_ = grown;
            }
            want = std::min(want, recordCap_ - recordLen_);
            into = record_.get() + recordLen_;
        } else {
            into = scratch;
            want = std::min(fragmentLeft_, sizeof scratch);
        }
        if (want > 0) {
            ssize_t r = ::recv(fd_.load(), into, want, MSG_DONTWAIT);
            if (r == 0) {
                lost_ = true;
                return VI_ERROR_CONN_LOST;
            }
            if (r < 0) {
                int e = errno;
                if (e == EINTR) continue;
                if (e == EAGAIN || e == EWOULDBLOCK) {
                    ViStatus st = wait(POLLIN, deadline);
                    if (st != VI_SUCCESS) return st;
                    continue;
                }
                lost_ = true;
                return isConnectionLost(e) ? VI_ERROR_CONN_LOST : VI_ERROR_IO;
            }
            size_t got = static_cast<size_t>(r);
            if (!inFragment_) {
                headerHave_ += got;
                if (headerHave_ < sizeof header_) continue;
                uint32_t mark = (uint32_t(header_[0]) << 24) | (uint32_t(header_[1]) << 16) |
                                (uint32_t(header_[2]) << 8) | header_[3];
                headerHave_ = 0;
                inFragment_ = true;
                lastFragment_ = (mark & kLastFragment) != 0;
                fragmentLeft_ = mark & ~kLastFragment;
                if (fragmentLeft_ > 0) continue;
            } else {
                fragmentLeft_ -= got;
                if (into == scratch) oversized_ = true;
                else recordLen_ += got;
                if (fragmentLeft_ > 0) continue;
            }
        }
        // The fragment is complete.
        inFragment_ = false;
        if (lastFragment_) return VI_SUCCESS;
    }
}

ViStatus RpcChannel::call(uint32_t proc, xdrproc_t xdrArgs, const void *args, xdrproc_t xdrResult, void *result,
                          const Deadline &deadline, size_t replyCap, bool &requestSent) {
    requestSent = false;
    if (lost_ || fd_.load() < 0) return VI_ERROR_CONN_LOST;
    // A peer that has closed its side with nothing left to read is gone:
    // report it before anything of this call is sent, so that the caller
    // knows the call never went out.
    struct pollfd p = {fd_.load(), POLLRDHUP, 0};
    int unread = 0;
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) &&
        (::ioctl(fd_.load(), FIONREAD, &unread) != 0 || unread == 0)) {
        lost_ = true;
        return VI_ERROR_CONN_LOST;
    }

    uint32_t xid = ++xid_;
    rpc_msg msg;
    std::memset(&msg, 0, sizeof msg);
    msg.rm_xid = xid;
    msg.rm_direction = CALL;
    msg.rm_call.cb_rpcvers = RPC_MSG_VERSION;
    msg.rm_call.cb_prog = prog_;
    msg.rm_call.cb_vers = vers_;
    msg.rm_call.cb_proc = proc;
    msg.rm_call.cb_cred = _null_auth;
    msg.rm_call.cb_verf = _null_auth;
    size_t body = kCallHeader + xdr_sizeof(xdrArgs, const_cast<void *>(args));
    if (body > 0x7FFFFFFFu) return VI_ERROR_IO;
    std::vector<unsigned char> out(4 + body);
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char *>(out.data() + 4), static_cast<u_int>(body), XDR_ENCODE);
    bool encoded = xdr_callmsg(&x, &msg) && xdrArgs(&x, const_cast<void *>(args));
    size_t used = xdr_getpos(&x);
    xdr_destroy(&x);
    if (!encoded) return VI_ERROR_IO;
    uint32_t mark = kLastFragment | static_cast<uint32_t>(used);
    out[0] = static_cast<unsigned char>(mark >> 24);
    out[1] = static_cast<unsigned char>(mark >> 16);
    out[2] = static_cast<unsigned char>(mark >> 8);
    out[3] = static_cast<unsigned char>(mark);
    ViStatus st = sendRecord(out.data(), 4 + used, deadline, requestSent);
    if (st != VI_SUCCESS) return st;

    for (;;) {
        st = readRecord(deadline, replyCap);
        if (st != VI_SUCCESS) return st;
        size_t len = recordLen_;
        bool oversized = oversized_;
        recordLen_ = 0;
        oversized_ = false;
        if (len < 8) continue;  // too short to be a reply: not ours
        const unsigned char *r = record_.get();
        uint32_t replyXid = (uint32_t(r[0]) << 24) | (uint32_t(r[1]) << 16) | (uint32_t(r[2]) << 8) | r[3];
        if (replyXid != xid) continue;  // a late reply to an earlier call
        if (oversized) return VI_ERROR_IO;

        rpc_msg reply;
        std::memset(&reply, 0, sizeof reply);
        reply.acpted_rply.ar_verf = _null_auth;
        reply.acpted_rply.ar_results.where = static_cast<caddr_t>(result);
        reply.acpted_rply.ar_results.proc = xdrResult;
        xdrmem_create(&x, reinterpret_cast<char *>(record_.get()), static_cast<u_int>(len), XDR_DECODE);
        bool ok = xdr_replymsg(&x, &reply);
        xdr_destroy(&x);
        bool isAccepted = raw(reply.rm_reply.rp_stat) == MSG_ACCEPTED;
        bool accepted = ok && raw(reply.rm_direction) == REPLY && isAccepted &&
                        raw(reply.acpted_rply.ar_stat) == SUCCESS;
        if (isAccepted && reply.acpted_rply.ar_verf.oa_base != _null_auth.oa_base)
            std::free(reply.acpted_rply.ar_verf.oa_base);
        return accepted ? VI_SUCCESS : VI_ERROR_IO;
    }
}

}  // namespace ztvisa
