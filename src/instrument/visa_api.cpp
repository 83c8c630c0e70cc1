/*
 * Resolves VISA functions by name into typed pointers and reports whether the set is complete.
 */
#include "instrument/visa_api.h"

namespace {

template <typename F>
bool Look(F& entry, HMODULE library, ProcResolver resolve, const char* name) {
  entry = reinterpret_cast<F>(resolve(library, name));
  return entry != nullptr;
}

}  // namespace

bool CVisaEntryPoints::Bind(HMODULE library, ProcResolver resolve) {
  bool all = Look(OpenDefaultRM, library, resolve, "viOpenDefaultRM");
  // The lookup stands left of && so it still runs after an earlier miss; each pointer is
  // overwritten, null where unresolved.
  all = Look(FindRsrc, library, resolve, "viFindRsrc") && all;
  all = Look(FindNext, library, resolve, "viFindNext") && all;
  all = Look(Open, library, resolve, "viOpen") && all;
  all = Look(GetAttribute, library, resolve, "viGetAttribute") && all;
  all = Look(Write, library, resolve, "viWrite") && all;
  all = Look(Read, library, resolve, "viRead") && all;
  all = Look(Close, library, resolve, "viClose") && all;
  return all;
}
