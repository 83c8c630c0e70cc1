// The simulator's VXI-11 server: the input is the byte stream of one or two
// client connections (RPC records in fragments, any procedure of the core
// and abort channels with any arguments), run on connections without a
// socket. Properties: every reply is a well-formed RPC reply to a call of
// that connection, in call order; a device_read reply carries no more data
// than asked; and once the connections close and the server stops, every
// byte of the answer budget is back.
#include "check.h"
#include "instrument.h"
#include "session.h"
#include "vxi11_records.h"
#include "vxi11_server.h"

#include <rpc/rpc.h>

#include "vxi11.h"

#include <cctype>
#include <cstdint>
#include <deque>
#include <string>

using namespace ztsim;

namespace {

constexpr std::size_t kBudget = 1u << 20;

// What one connection was asked: per call its xid, procedure and, for
// device_read, the request size.
struct Asked {
    std::uint32_t xid;
    std::uint32_t proc;
    bool core;
    std::uint64_t requestSize;
};

struct Peer {
    explicit Peer(Vxi11Server::Connection* c) : conn(c) {}
    Vxi11Server::Connection* conn;
    RecordReader calls{1u << 30};
    RecordReader replies{1u << 30};
    std::deque<Asked> asked;
};

void noteCall(Peer& p, const std::string& record) {
    std::string copy(record);
    XDR x;
    xdrmem_create(&x, copy.data(), static_cast<u_int>(copy.size()), XDR_DECODE);
    rpc_msg msg{};
    char auth[2 * MAX_AUTH_BYTES];
    msg.rm_call.cb_cred.oa_base = auth;
    msg.rm_call.cb_verf.oa_base = auth + MAX_AUTH_BYTES;
    if (xdr_callmsg(&x, &msg) && msg.rm_direction == CALL) {
        Asked a{static_cast<std::uint32_t>(msg.rm_xid), static_cast<std::uint32_t>(msg.rm_call.cb_proc),
                msg.rm_call.cb_prog == DEVICE_CORE, 0};
        if (a.core && a.proc == device_read) {
            Device_ReadParms rp{};
            if (xdr_Device_ReadParms(&x, &rp)) a.requestSize = rp.requestSize;
        }
        p.asked.push_back(a);
    }
    xdr_destroy(&x);
}

bool_t skipResults(XDR*, void*) { return TRUE; }

void checkReply(Peer& p, const std::string& record) {
    // Replies answer calls in order; calls that get none (a procedure that
    // returns no reply) are passed over.
    std::string copy(record);
    XDR x;
    xdrmem_create(&x, copy.data(), static_cast<u_int>(copy.size()), XDR_DECODE);
    rpc_msg msg{};
    Device_ReadResp read{};
    msg.acpted_rply.ar_verf = _null_auth;
    msg.acpted_rply.ar_results.where = nullptr;
    msg.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(skipResults);
    FUZZ_CHECK(xdr_replymsg(&x, &msg), "a reply that does not decode (%zu bytes)", record.size());
    FUZZ_CHECK(msg.rm_direction == REPLY, "a reply record that is no reply");
    while (!p.asked.empty() && p.asked.front().xid != msg.rm_xid) p.asked.pop_front();
    FUZZ_CHECK(!p.asked.empty(), "a reply (xid %u) to no call of the connection", static_cast<unsigned>(msg.rm_xid));
    const Asked a = p.asked.front();
    p.asked.pop_front();
    xdr_destroy(&x);
    if (a.core && a.proc == device_read && msg.rm_reply.rp_stat == MSG_ACCEPTED &&
        msg.acpted_rply.ar_stat == SUCCESS) {
        xdrmem_create(&x, copy.data(), static_cast<u_int>(copy.size()), XDR_DECODE);
        rpc_msg again{};
        again.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(&read);
        again.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp);
        FUZZ_CHECK(xdr_replymsg(&x, &again), "a device_read reply whose result does not decode");
        FUZZ_CHECK(read.data.data_len <= a.requestSize, "%u bytes read for a request of %llu", read.data.data_len,
                   static_cast<unsigned long long>(a.requestSize));
        xdr_destroy(&x);
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(&read));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The self test sleeps for real; inputs full of it only cost time.
    std::string upper(reinterpret_cast<const char*>(data), size);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper.find("TST") != std::string::npos) return -1;

    // The first byte: how the stream is cut (chunks of 1 to 64 bytes, or
    // whole), and whether its chunks go to two connections by turns.
    const unsigned mode = data[0];
    const std::size_t chunk = (mode & 0x3F) ? (mode & 0x3F) : size;
    const bool two = (mode & 0x40) != 0;
    ++data;
    --size;

    double t = 100.0;
    Instrument inst(InstrumentOptions{}, [&t] { return t += 0.25; });
    AnswerBudget budget(kBudget);
    Vxi11Options o;
    o.registerPortmapper = false;
    o.maxLinks = 8;
    o.maxLinksPerConnection = 4;
    o.inboxLimit = 64u << 10;
    o.budget = &budget;
    Vxi11Server server(inst, o);
    std::string error;
    FUZZ_CHECK(server.start(error), "the server did not start: %s", error.c_str());
    Peer peers[2] = {Peer(server.openLocal()), Peer(server.openLocal())};
    bool open[2] = {true, true};
    std::string replies;
    for (std::size_t at = 0, turn = 0; at < size; at += chunk, ++turn) {
        const std::size_t n = std::min(chunk, size - at);
        Peer& p = peers[two ? turn % 2 : 0];
        const std::size_t i = static_cast<std::size_t>(&p - peers);
        if (!open[i]) continue;
        const char* bytes = reinterpret_cast<const char*>(data + at);
        p.calls.feed(bytes, n, [&](const std::string& r) { noteCall(p, r); });
        replies.clear();
        open[i] = server.feedLocal(*p.conn, bytes, n, replies);
        const bool whole = p.replies.feed(replies.data(), replies.size(), [&](const std::string& r) { checkReply(p, r); });
        FUZZ_CHECK(whole, "a reply record of more than 1 GiB");
    }
    for (Peer& p : peers) server.closeLocal(p.conn);
    server.stop();
    FUZZ_CHECK(budget.left() == kBudget, "%zu bytes of the answer budget not given back", kBudget - budget.left());
    return 0;
}
