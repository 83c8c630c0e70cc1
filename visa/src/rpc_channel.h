// ONC RPC calls over a connected TCP socket (record marking), each call kept
// to one deadline: a reply of another transaction is skipped without
// restarting the wait, and no reply is taken larger than the caller allows.
// The messages themselves are encoded and decoded by XDR routines (libtirpc's
// for the RPC header, rpcgen's for the arguments and results).
#pragma once

#include "internal.h"

#include <rpc/rpc.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace ztvisa {

class RpcChannel {
public:
    // Takes the connected socket `fd` (closed with the channel).
    RpcChannel(int fd, uint32_t prog, uint32_t vers, uint32_t firstXid);
    ~RpcChannel();
    RpcChannel(const RpcChannel &) = delete;
    RpcChannel &operator=(const RpcChannel &) = delete;

    // Sends the call and waits for its reply until `deadline`. `replyCap`
    // bounds the reply record; a larger one is read past and refused.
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
    // Wakes a call in another thread; the channel is lost after it.
    void interrupt();
    bool lost() const { return lost_; }

private:
    ViStatus sendRecord(const unsigned char *data, size_t n, const Deadline &deadline, bool &requestSent);
    // Reads on with the record in progress; VI_SUCCESS once one is complete.
    ViStatus readRecord(const Deadline &deadline, size_t cap);
    ViStatus wait(short events, const Deadline &deadline);

    std::atomic<int> fd_;
    uint32_t prog_, vers_, xid_;
    bool lost_ = false;
    // The reply record being read; it survives a call that timed out, so the
    // stream's framing is kept for the next one.
    unsigned char header_[4];
    size_t headerHave_ = 0;
    size_t fragmentLeft_ = 0;
    bool inFragment_ = false;
    bool lastFragment_ = false;
    std::unique_ptr<unsigned char[]> record_;
    size_t recordCap_ = 0;   // bytes allocated
    size_t recordLen_ = 0;   // bytes stored (at most the cap)
    bool oversized_ = false; // bytes beyond the cap were read and dropped
};

}  // namespace ztvisa
