#include "rpc_channel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ztvisa {

namespace {

constexpr uint32_t kLastFragment = 0x80000000u;
constexpr size_t kCallHeader = 40;  // xid .. verifier with AUTH_NONE
// The reply header's fixed words and its verifier, whose body ONC RPC bounds.
constexpr uint32_t kReply = 1;
constexpr uint32_t kAccepted = 0;
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kMaxAuthBody = 400;

uint32_t word(const unsigned char *b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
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


ViStatus RpcChannel::sendRecord(const unsigned char *data, size_t n, const Deadline &deadline, bool &requestSent) {
    size_t sent = 0;
    while (sent < n) {
        ssize_t r = ::send(fd_.load(), data + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            requestSent = true;
            continue;
        }
        ViStatus st = retryAfterShortIo(r, fd_.load(), POLLOUT, deadline);
        if (st == VI_SUCCESS) continue;
        // Half a record on the wire (or none at the time-out): the stream
        // cannot carry another call.
        if (st != VI_ERROR_TMO || sent > 0) lost_ = true;
        return st;
    }
    return VI_SUCCESS;
}

ViStatus RpcChannel::take(unsigned char *into, size_t k, size_t bound, const Deadline &deadline, size_t &got) {
    got = 0;
    if (bufPos_ < bufLen_) {
        got = std::min(k, bufLen_ - bufPos_);
        std::memcpy(into, buffer_ + bufPos_, got);
        bufPos_ += got;
        if (bufPos_ == bufLen_) bufPos_ = bufLen_ = 0;
        return VI_SUCCESS;
    }
    const bool direct = k >= kBufferSize;
    unsigned char *dst = direct ? into : buffer_;
    const size_t want = direct ? k : std::min(bound, kBufferSize);
    for (;;) {
        int fd = fd_.load();
        if (fd < 0) {
            lost_ = true;
            return VI_ERROR_CONN_LOST;
        }
        ssize_t r = ::recv(fd, dst, want, MSG_DONTWAIT);
        if (r > 0) {
            size_t n = static_cast<size_t>(r);
            if (direct) {
                got = n;
            } else {
                got = std::min(k, n);
                std::memcpy(into, buffer_, got);
                bufPos_ = got;
                bufLen_ = n;
                if (bufPos_ == bufLen_) bufPos_ = bufLen_ = 0;
            }
            return VI_SUCCESS;
        }
        ViStatus st = retryAfterShortIo(r, fd, POLLIN, deadline);
        if (st == VI_SUCCESS) continue;
        if (st != VI_ERROR_TMO) lost_ = true;
        return st;
    }
}

void RpcChannel::endRecord() {
    open_ = consumed_ = skip_ = false;
    inFragment_ = lastFragment_ = false;
    fragmentLeft_ = 0;
    markHave_ = 0;
}

ViStatus RpcChannel::readBody(unsigned char *into, size_t n, const Deadline &deadline, size_t &got) {
    got = 0;
    while (got < n && open_) {
        size_t k = 0;
        if (!inFragment_) {
            ViStatus st = take(mark_ + markHave_, sizeof mark_ - markHave_, sizeof mark_ - markHave_, deadline, k);
            markHave_ += k;
            if (k > 0) consumed_ = true;
            if (st != VI_SUCCESS) return st;
            if (markHave_ < sizeof mark_) continue;
            uint32_t mark = word(mark_);
            markHave_ = 0;
            inFragment_ = true;
            lastFragment_ = (mark & kLastFragment) != 0;
            fragmentLeft_ = mark & ~kLastFragment;
        } else if (fragmentLeft_ > 0) {
            // The buffer may take the next fragment's mark with this one's rest,
            // never anything beyond the record.
            size_t bound = fragmentLeft_ + (lastFragment_ ? 0 : sizeof mark_);
            ViStatus st = take(into + got, std::min(n - got, fragmentLeft_), bound, deadline, k);
            got += k;
            fragmentLeft_ -= k;
            if (st != VI_SUCCESS) return st;
        }
        if (inFragment_ && fragmentLeft_ == 0) {
            inFragment_ = false;
            if (lastFragment_) endRecord();
        }
    }
    return VI_SUCCESS;
}

size_t RpcChannel::knownLeft() const {
    if (open_ && inFragment_ && lastFragment_) return fragmentLeft_;
    return std::numeric_limits<size_t>::max();
}

void RpcChannel::dropRecord() {
    if (!open_) return;
    if (!consumed_) {
        // Nothing of it came: there is nothing to drop (a reply that comes
        // later is skipped by its transaction id).
        endRecord();
        return;
    }
    skip_ = true;
    skipRecord(Deadline(0));
}

ViStatus RpcChannel::skipRecord(const Deadline &deadline) {
    unsigned char scratch[16384];
    while (open_) {
        size_t got = 0;
        ViStatus st = readBody(scratch, sizeof scratch, deadline, got);
        if (st != VI_SUCCESS) return st;
    }
    return VI_SUCCESS;
}

ViStatus RpcChannel::readWord(uint32_t &v, const Deadline &deadline, bool &complete) {
    unsigned char b[4];
    size_t got = 0;
    ViStatus st = readBody(b, sizeof b, deadline, got);
    complete = got == sizeof b;
    if (complete) v = word(b);
    return st;
}

ViStatus RpcChannel::send(uint32_t proc, xdrproc_t xdrArgs, const void *args, const Deadline &deadline,
                          bool &requestSent, uint32_t &xid) {
    requestSent = false;
    if (lost_ || fd_.load() < 0) return VI_ERROR_CONN_LOST;
    // What is in of a record nobody wants goes first, so that a peer that
    // closed after it is seen to be gone.
    if (skip_) skipRecord(Deadline(0));
    // A peer that has closed its side with nothing left to read is gone:
    // report it before anything of this call is sent, so that the caller
    // knows the call never went out.
    struct pollfd p = {fd_.load(), POLLRDHUP, 0};
    int unread = 0;
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) &&
        (::ioctl(fd_.load(), FIONREAD, &unread) != 0 || unread == 0) && bufPos_ == bufLen_) {
        lost_ = true;
        return VI_ERROR_CONN_LOST;
    }

    xid = ++xid_;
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
    return sendRecord(out.data(), 4 + used, deadline, requestSent);
}

ViStatus RpcChannel::beginReply(uint32_t xid, const Deadline &deadline) {
    // A refused reply is dropped whole (as far as it comes in time), so the
    // next call finds its own.
    auto refuse = [&] {
        dropRecord();
        skipRecord(deadline);
        return VI_ERROR_IO;
    };
    for (;;) {
        // What is left of a record begun before (dropped, or of a call that
        // timed out) is not this call's reply.
        if (open_ && consumed_) {
            skip_ = true;
            ViStatus st = skipRecord(deadline);
            if (st != VI_SUCCESS) return st;
        }
        open_ = true;
        consumed_ = false;
        bool complete = false;
        uint32_t v = 0;
        ViStatus st = readWord(v, deadline, complete);
        if (st != VI_SUCCESS) {
            dropRecord();
            return st;
        }
        if (!complete) continue;  // too short to be a reply: not ours
        if (v != xid) {
            // A late reply to an earlier call.
            dropRecord();
            continue;
        }
        uint32_t type = 0, stat = 0, flavor = 0, length = 0, accept = 0;
        for (uint32_t *field : {&type, &stat, &flavor, &length}) {
            st = readWord(*field, deadline, complete);
            if (st != VI_SUCCESS) {
                dropRecord();
                return st;
            }
            if (!complete) return VI_ERROR_IO;  // the record ended
        }
        // A denied reply (MSG_DENIED) carries no results.
        if (type != kReply || stat != kAccepted || length > kMaxAuthBody) return refuse();
        // The verifier's body, of any flavor, with its padding.
        unsigned char verifier[kMaxAuthBody + 3];
        size_t padded = (length + 3) & ~size_t(3), got = 0;
        st = readBody(verifier, padded, deadline, got);
        if (st != VI_SUCCESS) {
            dropRecord();
            return st;
        }
        if (got < padded) return VI_ERROR_IO;
        st = readWord(accept, deadline, complete);
        if (st != VI_SUCCESS) {
            dropRecord();
            return st;
        }
        if (!complete) return VI_ERROR_IO;
        if (accept != kSuccess) return refuse();
        return VI_SUCCESS;
    }
}

ViStatus RpcChannel::call(uint32_t proc, xdrproc_t xdrArgs, const void *args, xdrproc_t xdrResult, void *result,
                          const Deadline &deadline, size_t replyCap, bool &requestSent) {
    uint32_t xid = 0;
    ViStatus st = send(proc, xdrArgs, args, deadline, requestSent, xid);
    if (st != VI_SUCCESS) return st;
    st = beginReply(xid, deadline);
    if (st != VI_SUCCESS) return st;
    // One byte more than the cap tells a reply that is too large.
    results_.resize(replyCap + 1);
    size_t len = 0;
    while (open_ && len < results_.size()) {
        size_t got = 0;
        st = readBody(results_.data() + len, results_.size() - len, deadline, got);
        len += got;
        if (st != VI_SUCCESS) {
            dropRecord();
            return st;
        }
    }
    if (len > replyCap) {
        dropRecord();
        skipRecord(deadline);
        return VI_ERROR_IO;
    }
    XDR x;
    xdrmem_create(&x, reinterpret_cast<char *>(results_.data()), static_cast<u_int>(len), XDR_DECODE);
    bool ok = xdrResult(&x, result);
    xdr_destroy(&x);
    return ok ? VI_SUCCESS : VI_ERROR_IO;
}

}  // namespace ztvisa
