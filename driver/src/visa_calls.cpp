// Run-time binding of the driver's VISA calls. The driver carries no link to
// a VISA library: a program loads the VISA of its choice with global symbols
// before it calls the driver, and the driver takes that library's functions,
// so one process holds one VISA. Used alone (a script, another program), the
// driver loads one itself: $ZTQ3071_VISA when set, else libvisa.so beside the
// driver, else libvisa.so on the system's search path.
#include "visa_calls.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace ztq3071 {
namespace {

constexpr const char* kOwnVisa = "libvisa.so";
constexpr const char* kVisaVariable = "ZTQ3071_VISA";
constexpr const char* kMarker = "viOpenDefaultRM";  // a VISA is the library that has it

// Stubs for calls that have no VISA behind them.
template <ViStatus Status, class... A>
ViStatus fails(A...) {
  return Status;
}

template <ViStatus Status>
constexpr VisaCalls stubs() {
  return {fails<Status, ViPSession>,
          fails<Status, ViSession, ViConstRsrc, ViAccessMode, ViUInt32, ViPSession>,
          fails<Status, ViObject>,
          fails<Status, ViObject, ViAttr, ViAttrState>,
          fails<Status, ViSession, ViConstBuf, ViUInt32, ViPUInt32>,
          fails<Status, ViSession, ViPBuf, ViUInt32, ViPUInt32>,
          fails<Status, ViSession>,
          fails<Status, ViObject, ViAttr, void*>,
          fails<Status, ViSession, ViPUInt16>};
}

constexpr VisaCalls kUnbound = stubs<VI_ERROR_LIBRARY_NFOUND>();
constexpr VisaCalls kUnsupported = stubs<VI_ERROR_NSUP_OPER>();

VisaCalls g_bound = kUnbound;
std::atomic<const VisaCalls*> g_calls{&kUnbound};
std::mutex g_bindMutex;

template <class F>
void take(F& entry, F unsupported, void* handle, const char* name, const std::string& library) {
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol) {
    entry = reinterpret_cast<F>(symbol);
    return;
  }
  entry = unsupported;
  std::fprintf(stderr, "libztq3071: the VISA library %s has no %s\n", library.c_str(), name);
}

void takeAll(void* handle, const std::string& library) {
  take(g_bound.openDefaultRM, kUnsupported.openDefaultRM, handle, "viOpenDefaultRM", library);
  take(g_bound.open, kUnsupported.open, handle, "viOpen", library);
  take(g_bound.close, kUnsupported.close, handle, "viClose", library);
  take(g_bound.setAttribute, kUnsupported.setAttribute, handle, "viSetAttribute", library);
  take(g_bound.write, kUnsupported.write, handle, "viWrite", library);
  take(g_bound.read, kUnsupported.read, handle, "viRead", library);
  take(g_bound.clear, kUnsupported.clear, handle, "viClear", library);
  take(g_bound.getAttribute, kUnsupported.getAttribute, handle, "viGetAttribute", library);
  take(g_bound.readSTB, kUnsupported.readSTB, handle, "viReadSTB", library);
}

// The library already in the process's global scope that defines the marker:
// its handle (taken without loading anything), and its file name.
void* loadedVisa(std::string& library) {
  void* marker = dlsym(RTLD_DEFAULT, kMarker);
  Dl_info info{};
  if (!marker || !dladdr(marker, &info) || !info.dli_fname) return nullptr;
  library = info.dli_fname;
  void* handle = dlopen(library.empty() ? nullptr : library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // The program itself (its name may not reopen): look in the global scope.
  return handle ? handle : RTLD_DEFAULT;
}

std::string driverDirectory() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&bindVisa), &info) || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void* open(const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) std::fprintf(stderr, "libztq3071: %s\n", dlerror());
  return handle;
}

// A VISA loaded by the driver itself; the operator's choice alone when named.
void* ownVisa(std::string& library) {
  if (const char* chosen = std::getenv(kVisaVariable); chosen && *chosen) {
    library = chosen;
    void* handle = open(library);
    if (!handle) std::fprintf(stderr, "libztq3071: %s=%s could not be loaded\n", kVisaVariable, chosen);
    return handle;
  }
  const std::string beside = driverDirectory() + kOwnVisa;
  if (beside != kOwnVisa && access(beside.c_str(), F_OK) == 0) {
    library = beside;
    if (void* handle = open(library)) return handle;
  }
  library = kOwnVisa;
  return open(library);
}

}  // namespace

bool bindVisa() {
  if (g_calls.load(std::memory_order_acquire) != &kUnbound) return true;
  std::lock_guard<std::mutex> lock(g_bindMutex);
  if (g_calls.load(std::memory_order_relaxed) != &kUnbound) return true;
  std::string library;
  void* handle = loadedVisa(library);
  if (!handle) handle = ownVisa(library);
  if (!handle) return false;
  takeAll(handle, library);
  g_calls.store(&g_bound, std::memory_order_release);
  return true;
}

const VisaCalls& visa() { return *g_calls.load(std::memory_order_acquire); }

}  // namespace ztq3071
