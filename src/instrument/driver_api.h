// The instrument driver library's entry points, looked up by name at run time.
// The types come from the driver's own header; nothing here links the driver.
#pragma once

#include <ztq3071.h>

#include <string>

#include "platform/library.h"

// Looks an entry point up in a loaded library (GetProcAddress; tests supply fakes).
using ProcResolver = void* (*)(HMODULE module, const char* name);

// The 33 entry points the driver-backed digitizer calls, in their lookup order.
struct CDriverEntryPoints {
  decltype(&ztq3071_self_test) self_test = nullptr;
  decltype(&ztq3071_readStatusByte_Q) readStatusByte_Q = nullptr;
  decltype(&ztq3071_dcl) dcl = nullptr;
  decltype(&ztq3071_opc_Q) opc_Q = nullptr;
  decltype(&ztq3071_reset) reset = nullptr;
  decltype(&ztq3071_error_query) error_query = nullptr;
  decltype(&ztq3071_close) close = nullptr;
  decltype(&ztq3071_fetc_Q) fetc_Q = nullptr;
  decltype(&ztq3071_fetcCheck_Q) fetcCheck_Q = nullptr;
  decltype(&ztq3071_recover_Q) recover_Q = nullptr;
  decltype(&ztq3071_cmdReal) cmdReal = nullptr;
  decltype(&ztq3071_cmdReal64_Q) cmdReal64_Q = nullptr;
  decltype(&ztq3071_cmdInt) cmdInt = nullptr;
  decltype(&ztq3071_cmdInt32_Q) cmdInt32_Q = nullptr;
  decltype(&ztq3071_initImm) initImm = nullptr;
  decltype(&ztq3071_trigStarImm) trigStarImm = nullptr;
  decltype(&ztq3071_armStarImm) armStarImm = nullptr;
  decltype(&ztq3071_abor) abor = nullptr;
  decltype(&ztq3071_timeOut) timeOut = nullptr;
  decltype(&ztq3071_cmd) cmd = nullptr;
  decltype(&ztq3071_cmdString_Q) cmdString_Q = nullptr;
  decltype(&ztq3071_calZero) calZero = nullptr;
  decltype(&ztq3071_operCond_Q) operCond_Q = nullptr;
  decltype(&ztq3071_memBattStat_Q) memBattStat_Q = nullptr;
  decltype(&ztq3071_memBattStat) memBattStat = nullptr;
  decltype(&ztq3071_quesEvent_Q) quesEvent_Q = nullptr;
  decltype(&ztq3071_quesCond_Q) quesCond_Q = nullptr;
  decltype(&ztq3071_cmdInt16Arr_Q) cmdInt16Arr_Q = nullptr;
  decltype(&ztq3071_disableHighSpeed) disableHighSpeed = nullptr;
  decltype(&ztq3071_HighSpeedStatus) HighSpeedStatus = nullptr;
  decltype(&ztq3071_A24) A24 = nullptr;
  decltype(&ztq3071_2210time) time2210 = nullptr;
  decltype(&ztq3071_maxMin) maxMin = nullptr;
  // Looked up after the 33 and not required: a driver without it never
  // tells that it had to open the session again.
  decltype(&ztq3071_reopened_Q) reopened_Q = nullptr;

  // Looks every entry point up by name; true when all 33 were found.
  bool Bind(HMODULE library, ProcResolver resolve = GetProcAddress);
  // Name of the first entry point that is missing, empty when none is.
  std::string FirstMissing() const;
};

// The further entry points that session opening calls.
struct CDriverSessionEntryPoints {
  decltype(&ztq3071_init) init = nullptr;
  decltype(&ztq3071_disableHighSpeed) disableHighSpeed = nullptr;
  decltype(&ztq3071_timeOut) timeOut = nullptr;
  decltype(&ztq3071_errorQueryDetect) errorQueryDetect = nullptr;

  bool Bind(HMODULE library, ProcResolver resolve = GetProcAddress);
};

// The driver library's file name (in place of the Windows DLL).
inline constexpr const char* kDriverLibraryName = "libztq3071.so";
