// The driver's VISA calls bound at link time, for builds that link the driver's
// sources with a VISA of their own (the fuzz target's scripted one).
#include "visa_calls.h"

namespace ztq3071 {

namespace {
constexpr VisaCalls kLinked = {viOpenDefaultRM, viOpen,  viClose,        viSetAttribute, viWrite,
                               viRead,          viClear, viGetAttribute, viReadSTB};
}  // namespace

bool bindVisa() { return true; }
const VisaCalls& visa() { return kLinked; }

}  // namespace ztq3071
