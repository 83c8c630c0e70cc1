/*
 * Resolves the VISA functions by name into a table of typed pointers, noting the first name that
 * fails.
 */
#include "instrument/visa_api.h"

namespace {

template <typename F>
bool Look(F& entry, HMODULE library, ProcResolver resolve, const char* name, const char*& missing) {
  entry = reinterpret_cast<F>(resolve(library, name));
  // Only the first failure is kept; later ones leave the name alone.
  if (!entry && !missing) missing = name;
  return entry != nullptr;
}

}  // namespace

bool CVisaEntryPoints::Bind(HMODULE library, ProcResolver resolve) {
  // Cleared first, since Look would otherwise keep a name from an earlier Bind.
  FirstMissing = nullptr;
  bool all = Look(OpenDefaultRM, library, resolve, "viOpenDefaultRM", FirstMissing);
  // Look stands left of && so that it runs even after a failure, and every pointer is overwritten.
  all = Look(FindRsrc, library, resolve, "viFindRsrc", FirstMissing) && all;
  all = Look(FindNext, library, resolve, "viFindNext", FirstMissing) && all;
  all = Look(Open, library, resolve, "viOpen", FirstMissing) && all;
  all = Look(GetAttribute, library, resolve, "viGetAttribute", FirstMissing) && all;
  all = Look(Write, library, resolve, "viWrite", FirstMissing) && all;
  all = Look(Read, library, resolve, "viRead", FirstMissing) && all;
  all = Look(Close, library, resolve, "viClose", FirstMissing) && all;
  return all;
}
