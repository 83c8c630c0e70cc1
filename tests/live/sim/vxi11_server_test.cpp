// The simulator's VXI-11 server in this process, on loopback, driven by
// libtirpc's own client and by hand-made RPC records: its bounds on links,
// memory and input, who may use a link, and that no client locks the others
// out (by idling, by not reading, by holding the lock and going silent or away).
#include "instrument.h"
#include "loopback.h"
#include "session.h"
#include "vxi11_server.h"

#include <gtest/gtest.h>

#include <rpc/rpc.h>

#include "vxi11.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace ztsim;
using Clock = std::chrono::steady_clock;

namespace {

// The second argument lets a test ask for a small receive buffer, so that an unread reply soon
// backs up into the server.
int connectTo(int port, int receiveBuffer = 0) { return connectLoopback(port, receiveBuffer); }

// One connection with libtirpc's client on it.
struct Client {
    // The descriptor stays owned here: clnt_destroy does not close a socket handed to
    // clnttcp_create, so the destructor closes it after the client.
    int fd = -1;
    CLIENT* clnt = nullptr;
    explicit Client(int port, unsigned long program = DEVICE_CORE, unsigned long version = DEVICE_CORE_VERSION) {
        fd = connectTo(port);
        if (fd < 0) return;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<unsigned short>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // With a port already in the address the library asks no portmapper. A failed connect or
        // create leaves clnt null, which the calls below do not check.
        clnt = clnttcp_create(&a, program, version, &fd, 0, 0);
        // This limit replaces the one the rpcgen stubs pass: a call whose reply takes longer than
        // 20 s fails and shows as -1, however long its own io_timeout is.
        timeval tv{20, 0};
        if (clnt) clnt_control(clnt, CLSET_TIMEOUT, reinterpret_cast<char*>(&tv));
    }
    ~Client() {
        if (clnt) clnt_destroy(clnt);
        if (fd >= 0) close(fd);
    }
    // create_link: the error (0) and the link id, or -1 when the call failed.
    Create_LinkResp link(bool lock = false, unsigned long lockTimeout = 0) {
        // A writable array, because the XDR string field is a plain char pointer.
        char device[] = "inst0";
        Create_LinkParms p{1, lock, lockTimeout, device};
        Create_LinkResp r{};
        // A failed call is put into the error field as -1, a value apart from the protocol's own
        // codes, so tests can tell a dropped connection from a refusal.
        if (create_link_1(&p, &r, clnt) != RPC_SUCCESS) r.error = -1;
        return r;
    }
    // The data is taken by value because the argument struct needs a non-const pointer; the copy
    // lives until the call has returned. The lock time-out stays 0.
    long write(long lid, std::string data, unsigned long ioTimeout = 2000, long flags = VXI11_FLAG_END) {
        Device_WriteParms p{};
        p.lid = lid;
        p.io_timeout = ioTimeout;
        p.flags = flags;
        p.data.data_len = static_cast<u_int>(data.size());
        p.data.data_val = data.data();
        Device_WriteResp r{};
        return device_write_1(&p, &r, clnt) == RPC_SUCCESS ? r.error : -1;
    }
    // device_read: the error (-1 when the call failed) and the bytes.
    std::pair<long, std::string> read(long lid, unsigned long ioTimeout = 2000, unsigned long size = 1 << 20) {
        // Both trailing zeros matter: no flags, hence no termination character, so the read ends
        // on the count, the end of the answer or the time-out.
        Device_ReadParms p{lid, size, ioTimeout, 0, 0, 0};
        Device_ReadResp r{};
        if (device_read_1(&p, &r, clnt) != RPC_SUCCESS) return {-1, ""};
        // The bytes are copied before xdr_free releases the buffer the decoder allocated. An empty
        // reply may carry a null pointer, hence the fallback to "".
        std::pair<long, std::string> out{r.error, std::string(r.data.data_val ? r.data.data_val : "", r.data.data_len)};
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), reinterpret_cast<char*>(&r));
        return out;
    }
    // One message and one read of its answer. The read's error is dropped, so a time-out shows up
    // as an empty or short string in the caller's comparison.
    std::string ask(long lid, const std::string& query) {
        if (write(lid, query + "\n") != 0) return "<write failed>";
        return read(lid).second;
    }
    long lock(long lid, bool wait, unsigned long timeoutMs) {
        // The time-out is sent either way, but it counts only with the wait flag; without it a
        // lock held elsewhere is to be refused at once.
        Device_LockParms p{lid, wait ? VXI11_FLAG_WAITLOCK : 0, timeoutMs};
        Device_Error r{};
        return device_lock_1(&p, &r, clnt) == RPC_SUCCESS ? r.error : -1;
    }
    long unlock(long lid) {
        Device_Error r{};
        return device_unlock_1(&lid, &r, clnt) == RPC_SUCCESS ? r.error : -1;
    }
    long destroy(long lid) {
        Device_Error r{};
        return destroy_link_1(&lid, &r, clnt) == RPC_SUCCESS ? r.error : -1;
    }
    // Needs a Client opened on the abort port with DEVICE_ASYNC: the program number comes from the
    // client handle, the stub adds just the procedure.
    long abort(long lid) {
        Device_Error r{};
        return device_abort_1(&lid, &r, clnt) == RPC_SUCCESS ? r.error : -1;
    }
};

// The server on a fresh instrument, with options the test may tighten.
struct Served {
    // The server is built on the instrument and keeps to the budget, so both are declared before
    // it: members are destroyed in reverse order, and the server must go first.
    Instrument inst;
    AnswerBudget budget;
    std::unique_ptr<Vxi11Server> server;
    explicit Served(Vxi11Options o = {}, std::size_t budgetBytes = 256u << 20) : budget(budgetBytes) {
        // Clients here get the port number from port() directly, so the tests need no portmapper
        // on the host and do not alter its registrations.
        o.registerPortmapper = false;
        if (!o.budget) o.budget = &budget;
        server = std::make_unique<Vxi11Server>(inst, o);
        std::string error;
        // An EXPECT, since ASSERT returns from its function and cannot be used in a constructor.
        // After a failed start the test body still runs.
        EXPECT_TRUE(server->start(error)) << error;
    }
    int port() const { return server->port(); }
};

// A call record made by hand (record mark, call header, arguments), for
// clients that behave as no library would.
std::string callRecord(unsigned long proc, xdrproc_t encode, void* args, std::size_t room, std::uint32_t xid = 4711) {
    // `room` is for the encoded arguments; the extra 512 bytes take the header and padding. The
    // first 4 bytes are left free for the record mark, whose length is known only after encoding.
    std::string buf(room + 512, '\0');
    XDR x;
    xdrmem_create(&x, buf.data() + 4, static_cast<u_int>(buf.size() - 4), XDR_ENCODE);
    rpc_msg call{};
    call.rm_xid = xid;
    call.rm_direction = CALL;
    call.rm_call.cb_rpcvers = 2;
    call.rm_call.cb_prog = DEVICE_CORE;
    call.rm_call.cb_vers = DEVICE_CORE_VERSION;
    call.rm_call.cb_proc = proc;
    call.rm_call.cb_cred = _null_auth;
    call.rm_call.cb_verf = _null_auth;
    // The arguments follow the call header in the same stream with nothing between them, as RPC
    // lays out a call.
    const bool ok = xdr_callmsg(&x, &call) && encode(&x, args);
    const u_int n = xdr_getpos(&x);
    xdr_destroy(&x);
    // Arguments that do not fit give an empty string. sendAll reports success for that without
    // sending anything, so a caller with large data should check the record first.
    if (!ok) return {};
    // The top bit marks the last fragment and the lower 31 hold the length, in network order: 60
    // bytes give 0x8000003C.
    const std::uint32_t mark = htonl(0x80000000u | n);
    std::memcpy(buf.data(), &mark, 4);
    buf.resize(4 + n);
    return buf;
}

// send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed peer
// into an error return; otherwise SIGPIPE would end the whole test process.
bool sendAll(int fd, const std::string& s) {
    for (std::size_t off = 0; off < s.size();) {
        const ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

// The peer closes the connection within the time (reading and dropping what comes).
bool closedWithin(int fd, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    // Pending bytes have to be read away, because the end of the stream is seen only after them.
    char buf[65536];
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) == 1) {
            // Both 0 (an orderly close) and -1 count as closed: a peer that closes with unread
            // input usually causes a reset.
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return true;
        }
    }
    return false;
}

// One reply record as it came off the socket, its fragment marks included
// ("" on a time-out or the end of the stream).
std::string recordBytes(int fd, int timeoutMs = 10000) {
    std::string bytes;
    // Appends exactly n bytes or fails. It never asks for more than the fragment still lacks, so a
    // following record stays in the socket. The time-out applies to each wait, not to the whole
    // record.
    auto take = [&](std::size_t n) {
        const std::size_t at = bytes.size();
        bytes.resize(at + n);
        for (std::size_t got = 0; got < n;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) != 1) return false;
            const ssize_t r = recv(fd, bytes.data() + at + got, n - got, 0);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    };
    // A record may come in several fragments, each with its own 4-byte mark; the loop ends after
    // the one whose top bit is set.
    for (bool last = false; !last;) {
        if (!take(4)) return "";
        // The pointer is taken afresh after each take(), since growing the string may move its
        // storage.
        const auto* m = reinterpret_cast<const unsigned char*>(bytes.data() + bytes.size() - 4);
        // The mark is big-endian: the bytes 80 00 00 10 mean the last fragment, 16 bytes long. An
        // empty fragment is accepted too, as take(0) succeeds.
        const std::uint32_t mark =
            std::uint32_t(m[0]) << 24 | std::uint32_t(m[1]) << 16 | std::uint32_t(m[2]) << 8 | m[3];
        last = (mark & 0x80000000u) != 0;
        if (!take(mark & 0x7FFFFFFFu)) return "";
    }
    return bytes;
}

// A reply record as libtirpc and rpcgen's routines encode it: one fragment.
std::string encodedReply(std::uint32_t xid, xdrproc_t results, void* where, std::size_t room) {
    // Same layout as callRecord: 4 bytes for the mark, then the message, with 512 bytes to spare
    // for the reply header and padding.
    std::string buf(room + 512, '\0');
    rpc_msg m{};
    m.rm_xid = xid;
    m.rm_direction = REPLY;
    m.rm_reply.rp_stat = MSG_ACCEPTED;
    m.acpted_rply.ar_verf = _null_auth;
    m.acpted_rply.ar_stat = SUCCESS;
    // xdr_replymsg runs this routine on the results itself when the status is SUCCESS, so header
    // and results come out in one pass.
    m.acpted_rply.ar_results.where = static_cast<caddr_t>(where);
    m.acpted_rply.ar_results.proc = results;
    XDR x;
    xdrmem_create(&x, buf.data() + 4, static_cast<u_int>(buf.size() - 4), XDR_ENCODE);
    const bool ok = xdr_replymsg(&x, &m);
    const u_int n = xdr_getpos(&x);
    xdr_destroy(&x);
    // A text no reply record can equal, so a comparison fails visibly and does not match another
    // failure's "".
    if (!ok) return "<not encoded>";
    const std::uint32_t mark = htonl(0x80000000u | n);
    std::memcpy(buf.data(), &mark, 4);
    buf.resize(4 + n);
    return buf;
}

// A link made by hand on a plain connection, whose replies the test reads as bytes.
struct RawLink {
    int fd = -1;
    // 0 stands for no link: every early return in the constructor leaves it so, and a test must
    // check it before going on.
    long lid = 0;
    // Raised before each call, so after a call it still holds the id that call went out with.
    // expectedRead depends on this to build the matching reply header.
    std::uint32_t xid = 100;
    explicit RawLink(int port) : fd(connectTo(port)) {
        char device[] = "inst0";
        Create_LinkParms p{7, false, 0, device};
        if (fd < 0) return;
        if (!sendAll(fd, callRecord(create_link, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), &p, 64, ++xid)))
            return;
        std::string reply = recordBytes(fd);
        if (reply.size() < 8) return;
        Create_LinkResp r{};
        rpc_msg m{};
        // Destination and decoder must be set before decoding, because xdr_replymsg goes straight
        // on from the header into the results.
        m.acpted_rply.ar_results.where = reinterpret_cast<caddr_t>(&r);
        m.acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp);
        XDR x;
        // Decoding starts after a single mark, so this small reply must come in one fragment. A
        // reply with another status leaves r zeroed, and lid stays 0.
        xdrmem_create(&x, reply.data() + 4, static_cast<u_int>(reply.size() - 4), XDR_DECODE);
        if (xdr_replymsg(&x, &m) && r.error == 0) lid = r.lid;
        xdr_destroy(&x);
    }
    ~RawLink() {
        if (fd >= 0) close(fd);
    }
    // True means that a reply came, not that the write was accepted: its error field is not looked
    // at. Taking the reply off the socket is needed so that the next read gets its own record.
    bool write(std::string data) {
        Device_WriteParms p{};
        p.lid = lid;
        p.io_timeout = 2000;
        p.flags = VXI11_FLAG_END;
        p.data.data_len = static_cast<u_int>(data.size());
        p.data.data_val = data.data();
        return sendAll(fd, callRecord(device_write, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), &p,
                                      data.size(), ++xid)) &&
               !recordBytes(fd).empty();
    }
    // The bytes of a device_read's reply record.
    std::string read(unsigned long size, int termChar, unsigned long ioTimeout = 5000) {
        // A negative termChar means none: the flag is left out and the character sent as 0. Any
        // other value sets both.
        Device_ReadParms p{lid, size, ioTimeout, 0, termChar >= 0 ? VXI11_FLAG_TERMCHRSET : 0,
                           static_cast<char>(termChar >= 0 ? termChar : 0)};
        if (!sendAll(fd, callRecord(device_read, reinterpret_cast<xdrproc_t>(xdr_Device_ReadParms), &p, 64, ++xid)))
            return "<not sent>";
        return recordBytes(fd);
    }
};

// The reply a device_read of `size` bytes (with the termination character,
// when termChar >= 0) gets at `pos` of an answer, the answer read as one string.
std::string expectedRead(std::uint32_t xid, const std::string& answer, std::size_t& pos, unsigned long size,
                         int termChar) {
    // Mirrors the read rules: with 6 bytes left, a request for 6 gives n = 6 with END and REQCNT,
    // a request for 19 gives the same 6 bytes with END alone.
    std::size_t n = std::min<std::size_t>(answer.size() - pos, size);
    Device_ReadResp r{};
    if (termChar >= 0)
        if (const std::size_t hit = answer.find(static_cast<char>(termChar), pos); hit < pos + n) {
            // The termination character belongs to the read: at pos 5 with a hit at 9, n is 5. A
            // hit beyond the requested bytes does not count.
            n = hit - pos + 1;
            r.reason |= VXI11_REASON_CHR;
        }
    if (pos + n == answer.size()) r.reason |= VXI11_REASON_END;
    // The reasons are bits and may come together. A read of size 0 also meets its count, so it
    // carries REQCNT with no data.
    if (n == size) r.reason |= VXI11_REASON_REQCNT;
    r.data.data_len = static_cast<u_int>(n);
    r.data.data_val = const_cast<char*>(answer.data() + pos);
    // Moved on only after data_val has been set from the old position; the caller's next read goes
    // on from here.
    pos += n;
    return encodedReply(xid, reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &r, n);
}

}  // namespace

// A device_read reply is sent from the answer's pieces (the shared blocks of
// readings, the texts between them) without being encoded as a whole: its
// bytes must be those of libtirpc's and rpcgen's encoding of the same reply,
// wherever a read starts and ends among the pieces.
TEST(Vxi11Server, DeviceReadRepliesAreTheBytesOfTheirXdrEncoding) {
    constexpr unsigned long kRest = 0xFFFFFFFEul;    // exactly what is left of the answer
    constexpr unsigned long kLarger = 0xFFFFFFFFul;  // 13 bytes more than that
    struct Read {
        unsigned long size;
        int termChar;  // -1: none
    };
    struct Case {
        const char* what;
        const char* message;
        // One block makes 3 pieces: header, shared block, newline. Two make 5, as the text between
        // the blocks (";" and the second header) is one piece. A changed split would leave the
        // reads below starting and ending at other places than intended, hence the check.
        std::size_t pieces;  // of the answer, as the session makes it
        std::vector<Read> reads;
    };
    // FETC? answers share the block text (its header and what follows are
    // pieces of their own); *IDN? is one piece.
    const Case cases[] = {
        {"one piece: 1 byte, none, an odd count, exactly the rest", "*IDN?", 1,
         {{1, -1}, {0, -1}, {7, -1}, {kRest, -1}}},
        {"a full-memory block in one read", "FETC1?", 3, {{kLarger, -1}}},
        {"as the driver reads a block: its header, then 64 KiB at a time", "FETC2?", 3,
         {{9, -1}, {65536, -1}, {65536, -1}, {1048576 - 2 * 65536 + 1, -1}}},
        {"two blocks: reads that end at a piece's end, inside a piece, across pieces", "FETC1?;FETC2?", 5,
         {{9, -1}, {1, -1}, {1048574, -1}, {3, -1}, {11, -1}, {65535, -1}, {kRest, -1}}},
        {"the termination character in a later piece, then inside one", "FORM ASC;:FETC1?;*IDN?;:FORM PACK", 2,
         {{5, -1}, {kLarger, ';'}, {kLarger, ','}, {kLarger, '\n'}}},
    };
    Served s;
    RawLink link(s.port());
    ASSERT_NE(link.lid, 0);
    // Sets up the memory that the FETC? cases read: 524288 points, packed into 1048576 bytes
    // behind a 9-byte header. The *OPC? answer tells when the acquisition is done.
    ASSERT_TRUE(link.write("FORM PACK;:SENS:SWE:POIN 524288;:INIT;*OPC?\n"));
    // Gives an offset and the sizes in place of the strings, which may be over a megabyte long.
    // When one string is the start of the other, the offset is the shorter one's length.
    auto same = [](const std::string& got, const std::string& want) -> std::string {
        if (got == want) return "";
        const auto at = std::mismatch(got.begin(), got.begin() + static_cast<long>(std::min(got.size(), want.size())),
                                      want.begin());
        return "first difference at byte " + std::to_string(at.first - got.begin()) + ", sizes " +
               std::to_string(got.size()) + " and " + std::to_string(want.size());
    };
    {
        // Takes "1\n" off the link before the cases start, or their first read would get it. The
        // longer time-out leaves time for the acquisition.
        const std::string got = link.read(100, -1, 20000);
        std::size_t pos = 0;
        EXPECT_EQ(got, expectedRead(link.xid, "1\n", pos, 100, -1)) << "the acquisition's *OPC?";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string answer;
        {
            // A second session on the same instrument gives the expected answer without the
            // server. The block ends before link.write, because the link's worker needs the same
            // mutex to run the message.
            Session side(s.inst);
            std::unique_lock<std::mutex> lk(s.inst.mutex());
            const Session::Result r = side.process(c.message, lk);
            ASSERT_EQ(r.response.pieces().size(), c.pieces) << "the fixture does not make the pieces it means to";
            answer = r.response.str();
        }
        ASSERT_TRUE(link.write(std::string(c.message) + "\n"));
        std::size_t pos = 0;
        // In the two-block case, for example, reads of 9, 1 and 1048574 stop one byte short of the
        // first block's end. The read of 3 then takes that byte, ";" and "#", so it crosses two
        // piece boundaries, and the read of 11 takes the header's other 8 bytes and 3 of the
        // second block.
        for (const Read& rd : c.reads) {
            const std::size_t left = answer.size() - pos;
            // kLarger asks for 13 bytes more than are left, so the read must end with END and
            // without REQCNT; kRest meets both at once.
            const unsigned long size = rd.size == kRest ? left : rd.size == kLarger ? left + 13 : rd.size;
            const std::string got = link.read(size, rd.termChar);
            const std::size_t from = pos;
            // Must come after link.read, which sets link.xid to this call's id. It also moves pos,
            // which is why the start is saved in `from` for the message.
            const std::string want = expectedRead(link.xid, answer, pos, size, rd.termChar);
            EXPECT_EQ(same(got, want), "") << "a read of " << size << " at " << from << " of " << answer.size();
        }
        // An unread rest would be taken by the next case's first read and spoil its comparison.
        EXPECT_EQ(pos, answer.size()) << "the case leaves part of its answer unread";
    }
    // No answer: the time-out's reply, encoded as every other procedure's.
    const std::string got = link.read(100, -1, 100);
    Device_ReadResp none{};
    none.error = VXI11_ERR_IO_TIMEOUT;
    EXPECT_EQ(got, encodedReply(link.xid, reinterpret_cast<xdrproc_t>(xdr_Device_ReadResp), &none, 0));
}

TEST(Vxi11Server, LinksAreBoundedPerConnectionAndInAllAndTheServerGoesOn) {
    Vxi11Options o;
    // The limits are chosen so that each is met alone: a reaches 3 of its own with room left in
    // all, then b's 2 bring the total to 5 while c has none.
    o.maxLinksPerConnection = 3;
    o.maxLinks = 5;
    Served s(o);
    Client a(s.port()), b(s.port()), c(s.port());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(a.link().error, 0);
    EXPECT_EQ(a.link().error, VXI11_ERR_OUT_OF_RESOURCES) << "a fourth link on one connection";
    ASSERT_EQ(b.link().error, 0);
    const Create_LinkResp last = b.link();
    ASSERT_EQ(last.error, 0);
    EXPECT_EQ(c.link().error, VXI11_ERR_OUT_OF_RESOURCES) << "a sixth link in all";
    EXPECT_EQ(b.destroy(last.lid), 0);
    const Create_LinkResp again = c.link();
    ASSERT_EQ(again.error, 0) << "a destroyed link's place is not given back";
    EXPECT_EQ(c.ask(again.lid, "*IDN?").substr(0, 10), "ZELTRANIC,") << "the server stopped serving";
}

TEST(Vxi11Server, ACoreConnectionReachesOnlyItsOwnLinksTheAbortChannelAny) {
    Served s;
    Client a(s.port()), b(s.port());
    // The link also takes the lock, so that b's unlock has something it could wrongly release.
    const Create_LinkResp mine = a.link(true);
    ASSERT_EQ(mine.error, 0);
    // The answer is left pending on purpose: b's read has something to steal, and a's later read
    // shows that it is still there.
    ASSERT_EQ(a.write(mine.lid, "*IDN?\n"), 0);
    EXPECT_EQ(b.write(mine.lid, "*RST\n"), VXI11_ERR_INVALID_LINK);
    EXPECT_EQ(b.read(mine.lid, 100).first, VXI11_ERR_INVALID_LINK) << "another connection read the answer";
    EXPECT_EQ(b.unlock(mine.lid), VXI11_ERR_INVALID_LINK) << "another connection released the lock";
    EXPECT_EQ(b.destroy(mine.lid), VXI11_ERR_INVALID_LINK) << "another connection destroyed the link";
    EXPECT_EQ(a.read(mine.lid).second.substr(0, 10), "ZELTRANIC,");
    Client abortChannel(s.server->abortPort(), DEVICE_ASYNC, DEVICE_ASYNC_VERSION);
    Client coreOnAbortPort(s.server->abortPort());
    EXPECT_EQ(coreOnAbortPort.link().error, -1) << "the abort channel served the core program";
    // Nothing is pending by now, so this read waits. The pause after it gives the call time to
    // reach the server, since an abort sent earlier would find no read to end.
    auto waiting = std::async(std::launch::async, [&] { return a.read(mine.lid, 10000).first; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(abortChannel.abort(mine.lid), 0) << "the abort channel names the core channel's links";
    EXPECT_EQ(waiting.get(), VXI11_ERR_ABORT);
}

TEST(Vxi11Server, AnswersShareTheBudgetAndWritesKeepToMaxRecvSize) {
    Served s({}, 4096);
    Client a(s.port());
    const Create_LinkResp l = a.link();
    ASSERT_EQ(l.error, 0);
    EXPECT_EQ(l.maxRecvSize, 1u << 20);
    std::string many;
    // The message itself is only 2400 bytes, far below maxRecvSize, so the budget for answers is
    // the limit that is met.
    for (int i = 0; i < 400; ++i) many += "*IDN?;";  // about 10 KiB of answers, never read
    ASSERT_EQ(a.write(l.lid, many + "\n"), 0);
    const std::string held = a.read(l.lid).second;
    EXPECT_GT(held.size(), 3000u);
    EXPECT_LE(held.size(), 4096u) << "an answer passed the budget";
    // The bytes go back once the reply is out, just after the client has it.
    for (int i = 0; i < 100 && s.budget.left() != 4096u; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s.budget.left(), 4096u) << "answers read give their bytes back";
    EXPECT_EQ(a.ask(l.lid, "SYST:ERR?"), "-225,\"Out of memory\"\n");

    // One byte over the 1 MiB the link was told. This is refused with an error and the link stays
    // usable, unlike the 8 MiB record below, which costs the connection.
    EXPECT_EQ(a.write(l.lid, std::string((1 << 20) + 1, ' ')), VXI11_ERR_PARAMETER) << "more than maxRecvSize";
    EXPECT_EQ(a.ask(l.lid, "*IDN?").substr(0, 10), "ZELTRANIC,");

    // A record far above maxRecvSize ends its connection unread; the others go on.
    const int raw = connectTo(s.port());
    std::string big(8u << 20, 'x');
    Device_WriteParms p{};
    p.lid = l.lid;
    p.flags = VXI11_FLAG_END;
    p.data.data_len = static_cast<u_int>(big.size());
    p.data.data_val = big.data();
    const std::string record = callRecord(device_write, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), &p, big.size());
    // Without this an empty record would send nothing, and the check below would fail for the
    // wrong reason.
    ASSERT_FALSE(record.empty());
    // The result is ignored, as the server may close before it has taken the whole record and the
    // send then fails.
    sendAll(raw, record);
    EXPECT_TRUE(closedWithin(raw, 5000)) << "an 8 MiB record was taken";
    close(raw);
    EXPECT_EQ(a.ask(l.lid, "*IDN?").substr(0, 10), "ZELTRANIC,");
}

TEST(Vxi11Server, ALinkWhoseMessagesPileUpTakesNoMore) {
    Vxi11Options o;
    o.inboxLimit = 1024;
    Served s(o);
    Client a(s.port());
    const Create_LinkResp l = a.link();
    ASSERT_EQ(l.error, 0);
    std::string unused;
    {
        // Writes are still answered while the mutex is held, because device_write only queues its
        // message; running it is the worker's task.
        std::lock_guard<std::mutex> busy(s.inst.mutex());  // the link's worker cannot run a message
        ASSERT_EQ(a.write(l.lid, "*IDN?\n"), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // taken by the worker, which now waits
        std::string lines;
        // A batch is 20 messages of 5 bytes. Two batches hold 200 bytes of text against a limit of
        // 1024, so the refusal expected below relies on a queued message weighing more than its
        // text.
        for (int i = 0; i < 20; ++i) lines += "*CLS\n";
        ASSERT_EQ(a.write(l.lid, lines, 200), 0) << "room for the first messages";
        EXPECT_EQ(a.write(l.lid, lines, 200), VXI11_ERR_IO_TIMEOUT) << "the inbox grew past its bound";
    }
    // The mutex is free again, so the worker goes through its queue. The answer to the first
    // message must have survived the refused write.
    EXPECT_EQ(a.read(l.lid).second.substr(0, 10), "ZELTRANIC,");
    EXPECT_EQ(a.write(l.lid, "*CLS\n", 2000), 0) << "the inbox drained, but writes still wait";
}

TEST(Vxi11Server, IdleConnectionsMakeRoomForANewClient) {
    Vxi11Options o;
    o.maxClients = 4;
    Served s(o);
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 4; ++i) {
        // Core and abort connections alternate, as both count towards the 4 clients. The pause
        // after each gives them clearly different idle times, with idle[0] the oldest.
        idle.push_back(std::make_unique<Client>(i % 2 ? s.server->abortPort() : s.port()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Client fresh(s.port());
    const Create_LinkResp l = fresh.link();
    ASSERT_EQ(l.error, 0) << "idle connections locked a new client out";
    EXPECT_EQ(fresh.ask(l.lid, "*IDN?").substr(0, 10), "ZELTRANIC,");
    // idle[0] was opened on the core port, so its failing call means a closed connection and not a
    // program the port does not serve.
    EXPECT_EQ(idle[0]->link().error, -1) << "the longest-idle connection should have given way";
}

TEST(Vxi11Server, ALockGoesAtOnceWithItsConnectionEvenInALongRead) {
    Served s;
    auto holder = std::make_unique<Client>(s.port());
    const Create_LinkResp held = holder->link(true);
    ASSERT_EQ(held.error, 0);
    auto reading = std::async(std::launch::async, [&] { return holder->read(held.lid, 600000).first; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // shutdown ends the connection but keeps the descriptor valid for the thread still reading on
    // it; close would free the number for reuse by the next connection.
    shutdown(holder->fd, SHUT_RDWR);  // the holder goes away while its read waits
    Client other(s.port());
    const Create_LinkResp l = other.link();
    ASSERT_EQ(l.error, 0);
    const auto t0 = Clock::now();
    // The lock may wait 3 s, but must come within 2 s: far less than the holder's 600 s read,
    // whose time-out therefore cannot be what frees it.
    EXPECT_EQ(other.lock(l.lid, true, 3000), 0) << "the closed connection's lock was kept";
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(2000));
    // Waits for the reading thread before holder is destroyed under it. The read's result does not
    // matter here.
    reading.get();
}

TEST(Vxi11Server, ALockOfAClientGoneSilentIsFreedForAWaiter) {
    Vxi11Options o;
    o.lockIdleMs = 300;
    Served s(o);
    Client silent(s.port()), other(s.port());
    const Create_LinkResp held = silent.link(true);
    ASSERT_EQ(held.error, 0);
    const Create_LinkResp l = other.link();
    ASSERT_EQ(l.error, 0);
    // Must run within 300 ms of the lock being taken, while the holder still counts as active.
    EXPECT_EQ(other.lock(l.lid, false, 0), VXI11_ERR_LOCKED) << "a fresh lock was taken away";
    // The wait of 3 s leaves ample room for the 300 ms idle limit to pass. After it the lock is
    // other's, so the silent client's write is refused in turn.
    EXPECT_EQ(other.lock(l.lid, true, 3000), 0) << "the silent client kept the lock";
    EXPECT_EQ(silent.write(held.lid, "*RST\n", 2000, VXI11_FLAG_END), VXI11_ERR_LOCKED);
}

TEST(Vxi11Server, AClientThatStopsReadingItsReplyIsDropped) {
    Vxi11Options o;
    o.sendTimeoutMs = 500;
    Served s(o);
    Client a(s.port());
    const Create_LinkResp l = a.link();
    ASSERT_EQ(l.error, 0);
    ASSERT_EQ(a.write(l.lid, "FORM ASC;:SENS:SWE:POIN 524288;:INIT;*OPC?\n", 5000), 0);
    ASSERT_EQ(a.read(l.lid, 10000).second, "1\n");
    // Another connection asks for the whole memory of both channels (more than
    // the socket buffers hold) and reads none of the reply.
    const int raw = connectTo(s.port(), 4096);
    // The raw connection's own link, made and asked by hand, then left unread.
    char device[] = "inst0";
    Create_LinkParms cp{2, false, 0, device};
    ASSERT_TRUE(sendAll(raw, callRecord(create_link, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), &cp, 64)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char reply[256];
    ASSERT_GT(recv(raw, reply, sizeof reply, 0), 0);
    // The link's id is not decoded from the reply but taken to be the one after a's, then
    // confirmed with the server. If ids stop being consecutive, the next assertion fails.
    const long rawLid = s.server->findLink(l.lid + 1, nullptr) ? l.lid + 1 : 0;
    ASSERT_NE(rawLid, 0);
    std::string fetch = "FETC1?;FETC2?\n";
    Device_WriteParms wp{};
    wp.lid = rawLid;
    wp.flags = VXI11_FLAG_END;
    wp.data.data_len = static_cast<u_int>(fetch.size());
    wp.data.data_val = fetch.data();
    ASSERT_TRUE(sendAll(raw, callRecord(device_write, reinterpret_cast<xdrproc_t>(xdr_Device_WriteParms), &wp, 64)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The write's small reply is taken off first, so that what then stays unread is the read's
    // reply alone.
    ASSERT_GT(recv(raw, reply, sizeof reply, 0), 0);
    Device_ReadParms rp{rawLid, 16u << 20, 5000, 0, 0, 0};
    ASSERT_TRUE(sendAll(raw, callRecord(device_read, reinterpret_cast<xdrproc_t>(xdr_Device_ReadParms), &rp, 64)));
    const auto t0 = Clock::now();
    // This side keeps its socket open, so the link can go only through the server dropping the
    // connection. The 15 s bound is generous next to the 500 ms send time-out.
    while (s.server->findLink(rawLid, nullptr) && Clock::now() - t0 < std::chrono::seconds(15))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(s.server->findLink(rawLid, nullptr), nullptr) << "a client that reads nothing is kept";
    close(raw);
    EXPECT_EQ(a.ask(l.lid, "*IDN?").substr(0, 10), "ZELTRANIC,");
}
