// The VISA functions that session opening calls, looked up by name in the
// VISA library loaded at run time (in place of the Windows VISA DLL). Only
// what the program calls is required: a library without viFlush serves.
#pragma once

#include <visa.h>

#include "instrument/driver_api.h"

struct CVisaEntryPoints {
  decltype(&viOpenDefaultRM) OpenDefaultRM = nullptr;
  decltype(&viFindRsrc) FindRsrc = nullptr;
  decltype(&viFindNext) FindNext = nullptr;
  decltype(&viOpen) Open = nullptr;
  decltype(&viGetAttribute) GetAttribute = nullptr;
  decltype(&viWrite) Write = nullptr;
  decltype(&viRead) Read = nullptr;
  decltype(&viClose) Close = nullptr;

  // The first function Bind did not find (null when none is missing).
  const char* FirstMissing = nullptr;

  // True when every function was found.
  bool Bind(HMODULE library, ProcResolver resolve = GetProcAddress);
};

inline constexpr const char* kVisaLibraryName = "libvisa.so";
