// The VISA functions the driver calls, bound at run time to whichever VISA
// library the process uses, whatever its file name.
#ifndef ZTQ3071_VISA_CALLS_H
#define ZTQ3071_VISA_CALLS_H

#include <visa.h>

#ifndef VI_ERROR_LIBRARY_NFOUND
// VISA's status for a code library that could not be located or loaded.
#define VI_ERROR_LIBRARY_NFOUND ((ViStatus)0xBFFF009E)
#endif
#ifndef VI_ATTR_IO_PROT
// The session's I/O protocol; VI_PROT_4882_STRS: viReadSTB sends "*STB?" in
// the message stream (a raw socket or a serial line) instead of a serial poll.
#define VI_ATTR_IO_PROT 0x3FFF001CUL
#endif
#ifndef VI_PROT_4882_STRS
#define VI_PROT_4882_STRS 4
#endif

namespace ztq3071 {

struct VisaCalls {
  decltype(&viOpenDefaultRM) openDefaultRM;
  decltype(&viOpen) open;
  decltype(&viClose) close;
  decltype(&viSetAttribute) setAttribute;
  decltype(&viWrite) write;
  decltype(&viRead) read;
  decltype(&viClear) clear;
  decltype(&viGetAttribute) getAttribute;
  decltype(&viReadSTB) readSTB;
};

// Binds the calls once; true when a VISA library was found. Until then, and
// for a function the library lacks, the calls return an error status
// (VI_ERROR_LIBRARY_NFOUND, VI_ERROR_NSUP_OPER) and the reason is printed on
// standard error. Safe to call from several threads.
bool bindVisa();
// The bound calls (error stubs until bindVisa succeeded).
const VisaCalls& visa();

}  // namespace ztq3071

#endif
