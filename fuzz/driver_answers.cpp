// The driver's answer parsing through its real read loop, on a fake VISA
// session whose answers are the input. Input: one byte choosing the entry
// point, one its size argument, one the longest piece a read gives, then the
// answer bytes. Properties: no entry point writes outside the caller's buffer
// (guard bytes after it), texts end within their room, and counts stay within
// what was asked.
#include "check.h"
#include "fake_visa.h"
#include "ztq3071.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

// A caller's buffer of n bytes with guard bytes after it.
struct Guarded {
  explicit Guarded(size_t n) : size(n), bytes(n + kGuardBytes, kGuard) {}
  template <class T>
  T* as() {
    return reinterpret_cast<T*>(bytes.data());
  }
  void check(const char* what) const {
    for (size_t i = size; i < bytes.size(); ++i)
      FUZZ_CHECK(bytes[i] == kGuard, "%s wrote byte %zu of a %zu-byte buffer", what, i, size);
  }
  bool terminated() const { return std::memchr(bytes.data(), 0, size) != nullptr; }
  size_t size;
  std::vector<uint8_t> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return -1;
  const uint8_t op = data[0], arg = data[1];
  fakevisa::stream = {data + 3, size - 3, 0, data[2] == 0 ? size_t{65536} : size_t{data[2]}, false};

  ZtSession vi = 0;
  if (ztq3071_init("VXI0::24::INSTR", 0, 0, &vi) < 0) return 0;
  ztq3071_errorQueryDetect(vi, 0);  // one answer per call: the input's
  ZtStatus st = 0;
  switch (op % 12) {
    case 0: {  // text answers of any room, 0 included
      const int32_t maxLength = arg;
      Guarded text(static_cast<size_t>(maxLength) + 1);
      st = ztq3071_cmdString_Q(vi, "DIAG:TEST?", maxLength, text.as<char>());
      text.check("cmdString_Q");
      if (st >= 0) FUZZ_CHECK(text.terminated(), "cmdString_Q text without its end");
      break;
    }
    case 1: {
      Guarded v(sizeof(int32_t));
      st = ztq3071_cmdInt32_Q(vi, "SWE:POIN?", v.as<int32_t>());
      v.check("cmdInt32_Q");
      break;
    }
    case 2: {
      Guarded v(sizeof(double));
      st = ztq3071_cmdReal64_Q(vi, "TRIG:TIM1?", v.as<double>());
      v.check("cmdReal64_Q");
      break;
    }
    case 3: {  // IEEE 488.2 blocks of words
      const int32_t maxCount = arg;
      Guarded words(static_cast<size_t>(maxCount) * 2);
      Guarded count(sizeof(int32_t));
      st = ztq3071_cmdInt16Arr_Q(vi, "VINS:TEST:DATA?", maxCount, words.as<int16_t>(), count.as<int32_t>());
      words.check("cmdInt16Arr_Q");
      count.check("cmdInt16Arr_Q count");
      if (st >= 0) FUZZ_CHECK(*count.as<int32_t>() >= 0 && *count.as<int32_t>() <= maxCount, "count %d of %d",
                              *count.as<int32_t>(), maxCount);
      break;
    }
    case 4: {
      const int32_t count = arg * 3 + 1;
      Guarded readings(static_cast<size_t>(count) * 2);
      st = ztq3071_fetc_Q(vi, static_cast<int16_t>(1 + (arg & 1)), count, readings.as<int16_t>());
      readings.check("fetc_Q");
      break;
    }
    case 5: {
      const int32_t count = arg * 3 + 1;
      Guarded readings(static_cast<size_t>(count) * 2);
      int32_t delivered = -1;
      st = ztq3071_recover_Q(vi, static_cast<int16_t>(1 + (arg & 1)), count, readings.as<int16_t>(), &delivered);
      readings.check("recover_Q");
      if (st >= 0 || st == ZTQ3071_SHORT_RECOVER)
        FUZZ_CHECK(delivered >= 0 && delivered <= count, "delivered %d of %d", delivered, count);
      break;
    }
    case 6: {
      Guarded message(256);
      int32_t code = 0;
      st = ztq3071_error_query(vi, &code, message.as<char>());
      message.check("error_query");
      if (st >= 0) FUZZ_CHECK(message.terminated(), "error_query message without its end");
      break;
    }
    case 7: {
      Guarded message(256);
      int16_t result = 0;
      st = ztq3071_self_test(vi, &result, message.as<char>());
      message.check("self_test");
      if (st >= 0) FUZZ_CHECK(message.terminated(), "self_test message without its end");
      break;
    }
    case 8: {
      double v[4] = {};
      st = ztq3071_maxMin(vi, static_cast<int16_t>(1 + (arg & 1)), &v[0], &v[1], &v[2], &v[3]);
      break;
    }
    case 9: {
      int16_t a = 0;
      int32_t b = 0;
      if (arg % 3 == 0) st = ztq3071_opc_Q(vi, &a);
      else if (arg % 3 == 1) st = ztq3071_readStatusByte_Q(vi, &a);
      else st = ztq3071_operCond_Q(vi, &b);
      break;
    }
    case 10: {
      int16_t state = 0;
      int32_t flags = 0;
      double seconds = 0;
      if (arg % 4 == 0) st = ztq3071_memBattStat_Q(vi, &state);
      else if (arg % 4 == 1) st = ztq3071_HighSpeedStatus(vi, &flags);
      else if (arg % 4 == 2) st = ztq3071_A24(vi, &flags);
      else st = ztq3071_2210time(vi, &seconds);
      break;
    }
    case 11: {  // several answers on one session: what one leaves must not upset the next
      int32_t v = 0;
      for (int i = 0; i < 1 + arg % 4; ++i) ztq3071_cmdInt32_Q(vi, "SWE:POIN?", &v);
      Guarded text(17);
      st = ztq3071_cmdString_Q(vi, "DIAG:TEST?", 16, text.as<char>());
      text.check("cmdString_Q after others");
      break;
    }
  }
  (void)st;
  ztq3071_close(vi);
  return 0;
}
