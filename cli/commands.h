// The tool's subcommands. Each returns the exit code (0 success); an
// instrument or I/O failure is thrown as CFailure, a usage error as CUsageError.
#pragma once

#include <iosfwd>

#include "options.h"

class CInstrument;

int RunScan(const CInvocation& inv);
int RunIdn(const CInvocation& inv);
int RunList(const CInvocation& inv);
int RunGet(const CInvocation& inv);
int RunSet(const CInvocation& inv);
int RunScpi(const CInvocation& inv, std::istream& input);
int RunSetup(const CInvocation& inv);
int RunAcquire(const CInvocation& inv);

// The whole tool: parses the arguments (after the program's name), runs the
// command, says on standard error what failed, and gives the exit code.
int RunCli(int argc, char** argv);
