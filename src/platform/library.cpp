#include "platform/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Libraries the operator may name in the environment. The VISA library is
// opened with global symbols so that the driver library, which also calls
// VISA, binds to the same VISA the program uses and not to the stand-in beside it.
struct LibraryChoice {
  const char* fileName;
  const char* variable;
  int flags;
};
constexpr LibraryChoice kChoices[] = {
    {"libvisa.so", "ZTQ3071_VISA", RTLD_NOW | RTLD_GLOBAL},
    {"libztq3071.so", "ZTQ3071_DRIVER", RTLD_NOW | RTLD_LOCAL},
};

const LibraryChoice* ChoiceFor(const std::string& fileName) {
  for (const LibraryChoice& c : kChoices) {
    if (fileName == c.fileName) return &c;
  }
  return nullptr;
}

}  // namespace

std::string ProgramDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

namespace {

// dlopen that says on standard error why a library could not be loaded.
HMODULE Open(const std::string& path, int flags) {
  HMODULE h = dlopen(path.c_str(), flags);
  if (!h) std::fprintf(stderr, "ztq3071-sfp: %s\n", dlerror());
  return h;
}

}  // namespace

HMODULE LoadLibrary(const std::string& fileName) {
  // Only a plain file name is searched for; a name with a slash is taken as a path.
  if (fileName.find('/') != std::string::npos) return Open(fileName, RTLD_NOW | RTLD_LOCAL);
  const LibraryChoice* choice = ChoiceFor(fileName);
  int flags = choice ? choice->flags : RTLD_NOW | RTLD_LOCAL;
  // A library the operator named is the one taken: when it cannot be loaded the
  // caller reports it missing, rather than finding the stand-in in its place.
  if (const char* chosen = choice ? std::getenv(choice->variable) : nullptr; chosen && *chosen) {
    HMODULE h = dlopen(chosen, flags);
    if (!h) std::fprintf(stderr, "%s: %s=%s: %s\n", program_invocation_short_name, choice->variable, chosen, dlerror());
    return h;
  }
  std::string dir = ProgramDirectory();
  if (!dir.empty()) {
    // Beside the program, in the build tree's ../lib, and where an installation puts them.
    for (const std::string& candidate :
         {dir + "/" + fileName, dir + "/../lib/" + fileName, dir + "/../" SFP_INSTALL_LIBDIR "/" + fileName}) {
      if (access(candidate.c_str(), F_OK) != 0) continue;
      if (HMODULE h = Open(candidate, flags)) return h;
    }
  }
  return Open(fileName, flags);
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (!module) return nullptr;
  return dlsym(module, name);
}

std::string LibraryEnvironmentHelp(const std::string& whose) {
  return "Environment:\n"
         "  ZTQ3071_VISA=PATH       the VISA library to load, in place of the search for libvisa.so\n"
         "  ZTQ3071_DRIVER=PATH     the driver library to load, in place of the search for libztq3071.so\n"
         "  ZTVISA_RESOURCES=FILE   the stand-in VISA's resource table\n"
         "  ZTVISA_TRACE=FILE       the stand-in VISA logs every write and read to FILE\n"
         "\n"
         "Without the environment variables the libraries are looked for in the " + whose + " own\n"
         "directory, in ../lib and ../lib/ztq3071 beside it, then on the system's library path.\n";
}
