// ONC RPC calls over a connected TCP socket (record marking), each call kept
// to one deadline: a reply of another transaction is skipped without
// restarting the wait, and no reply is taken larger than the caller allows.
// Calls are encoded by XDR (libtirpc's routine for the RPC header, rpcgen's
// for the arguments); the reply header is parsed here, bounded, and the
// results are either decoded by rpcgen's routines (call()) or left in the
// stream for the caller to read as they arrive (send(), beginReply(),
// readBody()), so that bulk data goes from the socket straight to where it
// is wanted.
#pragma once

#include "internal.h"

#include <rpc/rpc.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace ztvisa {

class RpcChannel {
public:
    // Takes the connected socket `fd` (closed with the channel).
    RpcChannel(int fd, uint32_t prog, uint32_t vers, uint32_t firstXid);
    ~RpcChannel();
    RpcChannel(const RpcChannel &) = delete;
    RpcChannel &operator=(const RpcChannel &) = delete;

    // Sends the call and waits for its reply until `deadline`. `replyCap`
    // bounds the results; a larger reply is read past and refused.
    // `result` starts zeroed (or with buffers preset for its variable-length
    // data, which XDR then fills instead of allocating); whatever XDR
    // allocated in it is the caller's to free, also after a failure.
    // `requestSent` tells whether any byte of the request left the library.
    // VI_ERROR_TMO when the reply did not come in time (a reply that comes
    // later is skipped by its transaction id), VI_ERROR_CONN_LOST when the
    // connection is gone, VI_ERROR_IO for a reply that is refused or does
    // not decode.
    ViStatus call(uint32_t proc, xdrproc_t xdrArgs, const void *args, xdrproc_t xdrResult, void *result,
                  const Deadline &deadline, size_t replyCap, bool &requestSent);

    // The same in steps. send() sends the call and gives its transaction id;
    // beginReply() reads records until the one of `xid` (others are skipped
    // whole) and its accepted reply header, leaving the stream at the
    // results; readBody() reads them.
    ViStatus send(uint32_t proc, xdrproc_t xdrArgs, const void *args, const Deadline &deadline, bool &requestSent,
                  uint32_t &xid);
    ViStatus beginReply(uint32_t xid, const Deadline &deadline);
    // Reads up to `n` bytes of the current record into `into`, across
    // fragment marks: a large read goes straight from the socket, a small
    // one through a small buffer that never holds anything past the record.
    // VI_SUCCESS with got < n when the record ended first; VI_ERROR_TMO,
    // VI_ERROR_CONN_LOST or VI_ERROR_IO with `got` what was read.
    ViStatus readBody(unsigned char *into, size_t n, const Deadline &deadline, size_t &got);
    // The bytes the current record holds for certain: the rest of its last
    // fragment; SIZE_MAX while more fragments may follow.
    size_t knownLeft() const;
    // The rest of the current record is not wanted: what of it is in is
    // dropped now, the rest by whichever read comes next.
    void dropRecord();
    // Drops the rest of the current record as it comes, until `deadline`.
    ViStatus skipRecord(const Deadline &deadline);

    // Wakes a call in another thread; the channel is lost after it.
    void interrupt();
    bool lost() const { return lost_; }

private:
    ViStatus sendRecord(const unsigned char *data, size_t n, const Deadline &deadline, bool &requestSent);
    // Up to `k` bytes from the buffer, else from one recv (straight into
    // `into` when k is large, else into the buffer, at most `bound` bytes).
    ViStatus take(unsigned char *into, size_t k, size_t bound, const Deadline &deadline, size_t &got);
    ViStatus readWord(uint32_t &v, const Deadline &deadline, bool &complete);
    void endRecord();

    std::atomic<int> fd_;
    uint32_t prog_, vers_, xid_;
    bool lost_ = false;

    // Where the reader stands in the reply stream. It survives a call that
    // timed out, so the stream's framing is kept for the next one.
    bool open_ = false;      // a record is being read (begun, not ended)
    bool consumed_ = false;  // bytes of the open record were taken
    bool skip_ = false;      // the open record is not wanted: drop it first
    unsigned char mark_[4];
    size_t markHave_ = 0;
    bool inFragment_ = false;
    bool lastFragment_ = false;
    size_t fragmentLeft_ = 0;
    // Input taken but not yet read: only ever bytes of the open record.
    static constexpr size_t kBufferSize = 4096;
    unsigned char buffer_[kBufferSize];
    size_t bufPos_ = 0, bufLen_ = 0;
    std::vector<unsigned char> results_;  // call()'s results, decoded from here
};

}  // namespace ztvisa
