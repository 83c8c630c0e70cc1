#include "vxi11_records.h"

#include <rpc/rpc.h>

#include "vxi11.h"

#include <arpa/inet.h>
#include <cstring>
#include <type_traits>

// The dispatchers rpcgen writes into vxi11_svc.c.
extern "C" void device_core_1(struct svc_req*, SVCXPRT*);
extern "C" void device_async_1(struct svc_req*, SVCXPRT*);

namespace ztsim {

namespace {

// What the transport of one call works on: the record's decoder, positioned
// after the call header, and the reply being written.
struct Call {
    XDR in;
    const char* base;
    std::size_t size;
    ReplyRecord* reply;
    std::uint32_t xid;
    std::vector<std::string_view> inPlace;  // a device_read's data, sent where it lies
    std::size_t inPlaceSize = 0;
    bool hasInPlace = false;
};

Call& callOf(SVCXPRT* x) { return *static_cast<Call*>(x->xp_p1); }

bool_t memRecv(SVCXPRT*, rpc_msg*) { return FALSE; }
xprt_stat memStat(SVCXPRT*) { return XPRT_IDLE; }
// Where, in the arguments of the procedures with a variable-length item (the
// data of device_write and device_docmd, the device name of create_link),
// its length is; -1 for the others.
long lengthAt(xdrproc_t proc) {
    if (proc == reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms)) return 16;
    if (proc == reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms)) return 12;
    if (proc == reinterpret_cast<xdrproc_t>(xdr_Device_DocmdParms)) return 28;
    return -1;
}

// The decoder allocates what a length claims before it reads the bytes: a
// length beyond the record's end is refused first, so a short record can
// never ask for gigabytes.
bool_t memGetargs(SVCXPRT* x, xdrproc_t proc, void* args) {
    Call& c = callOf(x);
    if (const long at = lengthAt(proc); at >= 0) {
        const std::size_t field = xdr_getpos(&c.in) + static_cast<std::size_t>(at);
        if (field + 4 > c.size) return FALSE;
        std::uint32_t n;
        std::memcpy(&n, c.base + field, 4);
        if (ntohl(n) > c.size - field - 4) return FALSE;
    }
    return proc(&c.in, args);
}

bool_t memFreeargs(SVCXPRT*, xdrproc_t proc, void* args) {
    XDR f{};
    f.x_op = XDR_FREE;
    return proc(&f, args);
}

// A device_read result without its data bytes: error, reason and the data's
// length, as xdr_Device_ReadResp starts; the bytes and padding follow apart.
bool_t xdrReadRespHead(XDR* x, Device_ReadResp* r) {
    return xdr_Device_ErrorCode(x, &r->error) && xdr_long(x, &r->reason) && xdr_u_int(x, &r->data.data_len);
}

bool_t memReply(SVCXPRT* x, rpc_msg* msg) {
    Call& c = callOf(x);
    rpc_msg m = *msg;
    m.rm_xid = c.xid;
    ReplyRecord& out = *c.reply;
    out.clear();
    // A device_read's data go out from the answer itself: only what comes
    // before them is encoded here, and the record's length counts them.
    std::size_t tail = 0;
    if (c.hasInPlace && m.rm_direction == REPLY && m.rm_reply.rp_stat == MSG_ACCEPTED &&
        m.acpted_rply.ar_stat == SUCCESS &&
        m.acpted_rply.ar_results.proc == reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp)) {
        const auto* r = reinterpret_cast<const Device_ReadResp*>(m.acpted_rply.ar_results.where);
        if (r->data.data_len != c.inPlaceSize || r->data.data_val) return FALSE;
        m.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(xdrReadRespHead);
        out.padding = (4 - c.inPlaceSize % 4) % 4;
        tail = c.inPlaceSize + out.padding;
    }
    const unsigned long size = xdr_sizeof(reinterpret_cast<xdrproc_t>(xdr_replymsg), &m);
    if (size == 0 || size + tail > 0x7FFFFFFFul) {
        out.clear();
        return FALSE;
    }
    out.encoded.resize(4 + size);
    XDR enc;
    xdrmem_create(&enc, out.encoded.data() + 4, static_cast<u_int>(size), XDR_ENCODE);
    const bool ok = xdr_replymsg(&enc, &m);
    const u_int len = xdr_getpos(&enc);
    xdr_destroy(&enc);
    if (!ok) {
        out.clear();
        return FALSE;
    }
    const std::uint32_t mark = htonl(static_cast<std::uint32_t>(0x80000000u | (len + tail)));
    std::memcpy(out.encoded.data(), &mark, 4);
    out.encoded.resize(4 + len);
    if (tail) out.data = std::move(c.inPlace);
    return TRUE;
}

void memDestroy(SVCXPRT*) {}
bool_t memControl(SVCXPRT*, const u_int, void*) { return FALSE; }

using Ops = std::remove_const_t<std::remove_pointer_t<decltype(SVCXPRT::xp_ops)>>;
using Ops2 = std::remove_const_t<std::remove_pointer_t<decltype(SVCXPRT::xp_ops2)>>;
const Ops kOps{memRecv, memStat, memGetargs, memReply, memFreeargs, memDestroy};
const Ops2 kOps2{memControl};

}  // namespace

void ReplyRecord::appendTo(std::string& out) const {
    out += encoded;
    for (std::string_view d : data) out += d;
    out.append(padding, '\0');
}

void replyDataInPlace(svc_req* req, std::vector<std::string_view> data) {
    Call& c = callOf(req->rq_xprt);
    c.inPlaceSize = 0;
    for (std::string_view d : data) c.inPlaceSize += d.size();
    c.inPlace = std::move(data);
    c.hasInPlace = true;
}

void dispatchRecord(const std::string& record, ReplyRecord& reply, unsigned long program) {
    reply.clear();
    // The record starts on an allocation, so the decoder's inline reads of
    // 4-byte units are aligned; decoding never writes to it.
    Call call{};
    call.base = record.data();
    call.size = record.size();
    xdrmem_create(&call.in, const_cast<char*>(record.data()), static_cast<u_int>(record.size()), XDR_DECODE);
    rpc_msg msg{};
    char auth[2 * MAX_AUTH_BYTES];
    msg.rm_call.cb_cred.oa_base = auth;
    msg.rm_call.cb_verf.oa_base = auth + MAX_AUTH_BYTES;
    if (!xdr_callmsg(&call.in, &msg) || msg.rm_direction != CALL) {
        xdr_destroy(&call.in);
        return;  // no call: nothing to answer
    }
    call.reply = &reply;
    call.xid = msg.rm_xid;
    SVCXPRT x{};
    x.xp_fd = -1;
    x.xp_ops = &kOps;
    x.xp_ops2 = &kOps2;
    x.xp_verf = _null_auth;
    x.xp_p1 = &call;
    svc_req req{};
    req.rq_prog = static_cast<u_int32_t>(msg.rm_call.cb_prog);
    req.rq_vers = static_cast<u_int32_t>(msg.rm_call.cb_vers);
    req.rq_proc = static_cast<u_int32_t>(msg.rm_call.cb_proc);
    req.rq_cred = msg.rm_call.cb_cred;
    req.rq_xprt = &x;
    if (msg.rm_call.cb_rpcvers != RPC_MSG_VERSION) {
        rpc_msg denied{};
        denied.rm_direction = REPLY;
        denied.rm_reply.rp_stat = MSG_DENIED;
        denied.rjcted_rply.rj_stat = RPC_MISMATCH;
        denied.rjcted_rply.rj_vers.low = RPC_MSG_VERSION;
        denied.rjcted_rply.rj_vers.high = RPC_MSG_VERSION;
        memReply(&x, &denied);
    } else if ((req.rq_prog == DEVICE_CORE || req.rq_prog == DEVICE_ASYNC) && (!program || req.rq_prog == program)) {
        const bool core = req.rq_prog == DEVICE_CORE;
        if (req.rq_vers != (core ? DEVICE_CORE_VERSION : DEVICE_ASYNC_VERSION))
            svcerr_progvers(&x, core ? DEVICE_CORE_VERSION : DEVICE_ASYNC_VERSION,
                            core ? DEVICE_CORE_VERSION : DEVICE_ASYNC_VERSION);
        else if (core)
            device_core_1(&req, &x);
        else
            device_async_1(&req, &x);
    } else {
        svcerr_noprog(&x);
    }
    xdr_destroy(&call.in);
}

}  // namespace ztsim
