/*
 * Resolves the instrument driver's functions by name from a loaded library, so the program has no
 * link-time dependency on them. One list pairs each required member with its exported name, and
 * both the binding and the search for a gap expand that list, so the two cannot disagree on what
 * is required. Binding comes first: it fills the pointers and tells whether the required set is
 * complete, and the search then reads those same pointers to name the first gap. The few functions
 * needed to open a session are bound separately in the same way.
 */
#include "instrument/driver_api.h"

namespace {

// The cast takes its type from the member passed in, so nothing checks that the name belongs to
// that signature. A failed lookup overwrites the entry with null, also on a second Bind.
template <typename F>
bool Look(F& entry, HMODULE library, ProcResolver resolve, const char* name) {
  entry = reinterpret_cast<F>(resolve(library, name));
  return entry != nullptr;
}

struct Named {
  const char* name;
  const void* entry;
};

}  // namespace

// Row order is the lookup order and decides which gap is reported first. A wrong member fails to
// compile, but a wrong name shows only at run time.
#define ZT_ENTRY_POINTS(X)                                                                         \
  X(self_test, "ztq3071_self_test")                                                                \
  X(readStatusByte_Q, "ztq3071_readStatusByte_Q")                                                  \
  X(dcl, "ztq3071_dcl")                                                                            \
  X(opc_Q, "ztq3071_opc_Q")                                                                        \
  X(reset, "ztq3071_reset")                                                                        \
  X(error_query, "ztq3071_error_query")                                                            \
  X(close, "ztq3071_close")                                                                        \
  X(fetc_Q, "ztq3071_fetc_Q")                                                                      \
  X(fetcCheck_Q, "ztq3071_fetcCheck_Q")                                                            \
  X(recover_Q, "ztq3071_recover_Q")                                                                \
  X(cmdReal, "ztq3071_cmdReal")                                                                    \
  X(cmdReal64_Q, "ztq3071_cmdReal64_Q")                                                            \
  X(cmdInt, "ztq3071_cmdInt")                                                                      \
  X(cmdInt32_Q, "ztq3071_cmdInt32_Q")                                                              \
  X(initImm, "ztq3071_initImm")                                                                    \
  X(trigStarImm, "ztq3071_trigStarImm")                                                            \
  X(armStarImm, "ztq3071_armStarImm")                                                              \
  X(abor, "ztq3071_abor")                                                                          \
  X(timeOut, "ztq3071_timeOut")                                                                    \
  X(cmd, "ztq3071_cmd")                                                                            \
  X(cmdString_Q, "ztq3071_cmdString_Q")                                                            \
  X(calZero, "ztq3071_calZero")                                                                    \
  X(operCond_Q, "ztq3071_operCond_Q")                                                              \
  X(memBattStat_Q, "ztq3071_memBattStat_Q")                                                        \
  X(memBattStat, "ztq3071_memBattStat")                                                            \
  X(quesEvent_Q, "ztq3071_quesEvent_Q")                                                            \
  X(quesCond_Q, "ztq3071_quesCond_Q")                                                              \
  X(cmdInt16Arr_Q, "ztq3071_cmdInt16Arr_Q")                                                        \
  X(disableHighSpeed, "ztq3071_disableHighSpeed")                                                  \
  X(HighSpeedStatus, "ztq3071_HighSpeedStatus")                                                    \
  X(A24, "ztq3071_A24")                                                                            \
  X(time2210, "ztq3071_2210time")                                                                  \
  X(maxMin, "ztq3071_maxMin")

bool CDriverEntryPoints::Bind(HMODULE library, ProcResolver resolve) {
  bool all = true;
// Look stands left of && so that it runs even after an earlier failure. With only dcl absent, the
// third row turns the result false and the other 30 are still looked up.
#define ZT_LOOK(member, name) all = Look(member, library, resolve, name) && all;
  ZT_ENTRY_POINTS(ZT_LOOK)
#undef ZT_LOOK
  Look(reopened_Q, library, resolve, "ztq3071_reopened_Q");
  // reopened_Q stays out of this result; NoteReopened tests it for null before calling it.
  return all;
}

std::string CDriverEntryPoints::FirstMissing() const {
#define ZT_NAMED(member, name) {name, reinterpret_cast<const void*>(member)},
  // Built on each call, because it copies the pointers as they are now. Before Bind they are all
  // null, and the first row's name is returned.
  const Named table[] = {ZT_ENTRY_POINTS(ZT_NAMED)};
#undef ZT_NAMED
  for (const Named& n : table)
    if (!n.entry) return n.name;
  return {};
}

bool CDriverSessionEntryPoints::Bind(HMODULE library, ProcResolver resolve) {
  // Later lookups again stand left of &&, so a failure here does not leave the remaining pointers
  // unset.
  bool all = Look(init, library, resolve, "ztq3071_init");
  all = Look(disableHighSpeed, library, resolve, "ztq3071_disableHighSpeed") && all;
  all = Look(timeOut, library, resolve, "ztq3071_timeOut") && all;
  all = Look(errorQueryDetect, library, resolve, "ztq3071_errorQueryDetect") && all;
  return all;
}
