#include "commands.h"
#include "instrument.h"
int RunAcquire(const CInvocation&) { throw CFailure("acquire: not yet"); }
