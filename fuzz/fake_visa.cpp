// A VISA of one session whose instrument's answers are the bytes the fuzz
// input gives: the driver's real read loop reads them in pieces of a size the
// input chooses, a read stops after a line feed while the termination
// character is on, and a read past the end times out.
#include "fake_visa.h"

#include <algorithm>
#include <cstring>

namespace fakevisa {

Stream stream;

}  // namespace fakevisa

using fakevisa::stream;

extern "C" {

ViStatus viOpenDefaultRM(ViPSession vi) {
  *vi = 1;
  return VI_SUCCESS;
}

ViStatus viOpen(ViSession, ViConstRsrc, ViAccessMode, ViUInt32, ViPSession vi) {
  *vi = 2;
  return VI_SUCCESS;
}

ViStatus viClose(ViObject) { return VI_SUCCESS; }

ViStatus viSetAttribute(ViObject, ViAttr attr, ViAttrState value) {
  if (attr == VI_ATTR_TERMCHAR_EN) stream.termChar = value != VI_FALSE;
  return VI_SUCCESS;
}

ViStatus viWrite(ViSession, ViConstBuf, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (retCnt) *retCnt = cnt;
  return VI_SUCCESS;
}

ViStatus viRead(ViSession, ViPBuf buf, ViUInt32 cnt, ViPUInt32 retCnt) {
  if (retCnt) *retCnt = 0;
  if (stream.pos >= stream.size) return VI_ERROR_TMO;
  size_t n = std::min({static_cast<size_t>(cnt), stream.chunk, stream.size - stream.pos});
  const uint8_t* from = stream.data + stream.pos;
  bool term = false;
  if (stream.termChar)
    if (const void* lf = std::memchr(from, '\n', n)) {
      n = static_cast<size_t>(static_cast<const uint8_t*>(lf) - from) + 1;
      term = true;
    }
  std::memcpy(buf, from, n);
  stream.pos += n;
  if (retCnt) *retCnt = static_cast<ViUInt32>(n);
  if (term) return VI_SUCCESS_TERM_CHAR;
  return n == cnt ? VI_SUCCESS_MAX_CNT : VI_SUCCESS;
}

ViStatus viGetAttribute(ViObject, ViAttr, void*) { return VI_ERROR_NSUP_ATTR; }

// Error detection is off in the target: never called.
ViStatus viReadSTB(ViSession, ViPUInt16) { return VI_ERROR_NSUP_OPER; }

ViStatus viClear(ViSession) {
  stream.pos = stream.size;  // what is still coming is dropped
  return VI_SUCCESS;
}

}  // extern "C"
