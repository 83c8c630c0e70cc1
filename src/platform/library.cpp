#include "platform/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

std::string ProgramDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string exe(path, static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

HMODULE LoadLibrary(const std::string& fileName) {
  // Only a plain file name is searched for; a name with a slash is taken as a path.
  if (fileName.find('/') != std::string::npos) return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  std::string dir = ProgramDirectory();
  if (!dir.empty()) {
    for (const std::string& candidate : {dir + "/" + fileName, dir + "/../lib/" + fileName}) {
      if (access(candidate.c_str(), F_OK) != 0) continue;
      if (HMODULE h = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
  }
  return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (!module) return nullptr;
  return dlsym(module, name);
}
