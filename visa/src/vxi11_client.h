// The VXI-11 transport of libvisa: one core-channel link per INSTR session,
// its calls made through RpcChannel with the XDR routines rpcgen makes from
// protocols/vxi11/vxi11.x.
#pragma once

#include "transport.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ztvisa {

// Creates the link on a connected socket `fd` (taken over, also on failure).
// `firstXid` numbers the calls; the library picks it at random.
ViStatus openVxi11OnSocket(int fd, const std::string &device, bool exclusive, ViUInt32 lockTimeoutMs,
                           uint32_t firstXid, std::unique_ptr<Transport> &out);

}  // namespace ztvisa
