// Run-time loading of the VISA and driver libraries (dlopen/dlsym). No Qt.
#pragma once

#include <string>

using HMODULE = void*;

// Loads a shared library by file name. For the VISA library (libvisa.so) and
// the driver library (libztq3071.so) a path in ZTQ3071_VISA or ZTQ3071_DRIVER
// is taken first and alone; otherwise, and for any other name, the library is
// looked for in the program's own directory, then in ../lib beside it, then in
// the installation's library folder beside it (../lib/ztq3071), then on the
// system's search path. A name with a slash is taken as a path. Null on failure.
HMODULE LoadLibrary(const std::string& fileName);
// The "Environment:" part of a program's --help: the variables the loading
// above (and the stand-in VISA) reads, and where the libraries are looked for
// without them; `whose` is "program's" or "tool's".
std::string LibraryEnvironmentHelp(const std::string& whose);
// Looks an entry point up by name; null when the library lacks it.
void* GetProcAddress(HMODULE module, const char* name);
// Directory of the running program (empty when it cannot be read).
std::string ProgramDirectory();
