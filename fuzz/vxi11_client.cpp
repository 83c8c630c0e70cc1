// libvisa's VXI-11 client against fuzzed replies: the input is everything the
// server sends on the link's connection, then the connection ends. The client
// creates the link and makes each kind of call in turn. Properties: no read
// stores more than its count or reports more than it stored, no call hangs
// (the stream ends, so every wait ends), nothing crashes or reads out of bounds.
// The calls are numbered from transaction id 1, so seeds can answer them.
#include "check.h"
#include "transport.h"
#include "vxi11_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace ztvisa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;  // stays within the socket's buffer
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return 0;
  int big = 1 << 20;
  ::setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  ::setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = ::send(sv[1], data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(sv[1], SHUT_WR);

  std::unique_ptr<Transport> link;
  if (openVxi11OnSocket(sv[0], "inst0", false, 0, 0, link) == VI_SUCCESS) {
    IoOptions io;
    io.timeoutMs = 0;
    static const unsigned char idn[] = "*IDN?";
    size_t count = 0;
    link->write(idn, 5, io, count);
    FUZZ_CHECK(count <= 5, "write reported %zu of 5 bytes", count);
    // Small reads (through the channel's buffer), a larger one (straight
    // from the socket, at least the buffer's size), then a write while a
    // reply's data may still be pending, a read after it, and one ending on
    // the termination character.
    std::vector<unsigned char> buf(8192 + 16, 0xA5);
    auto readChecked = [&](size_t want) {
      std::fill(buf.begin(), buf.end(), 0xA5);
      size_t got = 0;
      link->read(buf.data(), want, io, got);
      FUZZ_CHECK(got <= want, "read reported %zu of %zu bytes", got, want);
      for (size_t i = want; i < buf.size(); ++i) FUZZ_CHECK(buf[i] == 0xA5, "read stored past its count");
    };
    for (size_t want : {size_t(1), size_t(1), size_t(7), size_t(300), size_t(8192)}) readChecked(want);
    readChecked(2);
    link->write(idn, 5, io, count);
    FUZZ_CHECK(count <= 5, "write reported %zu of 5 bytes", count);
    readChecked(8192);
    io.termEnabled = true;
    readChecked(64);
    ViUInt16 stb = 0;
    link->readStb(io, stb);
    link->clear(io);
    link->lock(VI_EXCLUSIVE_LOCK, 0);
    link->unlock();
    link.reset();  // destroy_link
  }
  ::close(sv[1]);
  return 0;
}
