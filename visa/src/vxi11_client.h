// The VXI-11 client of libvisa: one core-channel link per INSTR session,
// over ONC RPC (libtirpc) with the stubs rpcgen makes from vxi11.x.
#pragma once

#include "visa.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct __rpc_client;

namespace ztvisa {

struct Vxi11Endpoint {
    std::string host;
    uint16_t port = 0;             // core channel; 0 asks the portmapper on the host
    std::string device = "inst0";  // "inst0", or a gateway's "gpib0,9", passed through as given
};

class Vxi11Link {
public:
    // Connects and creates the link; with `lock` the device lock is taken,
    // waiting up to openTimeout for another link to release it.
    static ViStatus open(const Vxi11Endpoint &endpoint, bool lock, ViUInt32 openTimeout,
                         std::unique_ptr<Vxi11Link> &out);
    ~Vxi11Link();  // destroy_link, then the connection goes
    Vxi11Link(const Vxi11Link &) = delete;
    Vxi11Link &operator=(const Vxi11Link &) = delete;

    // The calls of one session are serialised by the caller.
    // Writes in pieces of the server's maximum; END goes with the last piece when `end`.
    ViStatus write(const unsigned char *data, size_t n, bool end, ViUInt32 timeoutMs, size_t &sent);
    // Reads until END, the termination character (when enabled), the count or the time-out.
    ViStatus read(unsigned char *buf, size_t cnt, bool termEnabled, unsigned char termChar, ViUInt32 timeoutMs,
                  size_t &got);
    ViStatus clear(ViUInt32 timeoutMs);                  // device_clear
    ViStatus readStb(ViUInt32 timeoutMs, ViUInt16 &stb);  // device_readstb
    ViStatus lock(ViUInt32 timeoutMs);                   // device_lock, waiting up to the time-out
    ViStatus unlock();                                   // device_unlock
    // Wakes a call in progress in another thread; the link is lost after it.
    void interrupt();

private:
    Vxi11Link() = default;
    ViStatus call(unsigned long proc, void *xdrArgs, void *args, void *xdrResult, void *result, ViUInt32 ioTimeoutMs);

    struct __rpc_client *clnt_ = nullptr;
    int fd_ = -1;
    long lid_ = 0;
    bool linked_ = false;
    bool lost_ = false;
    unsigned long maxRecv_ = 0;
};

}  // namespace ztvisa
