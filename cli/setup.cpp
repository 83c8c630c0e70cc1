#include "commands.h"
#include "instrument.h"
int RunSetup(const CInvocation&) { throw CFailure("setup: not yet"); }
