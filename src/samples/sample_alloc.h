// Sample buffers for fetches, recoveries and decimation. A failed allocation
// is an answer (null), never an exception, and tests can make any request
// fail to walk the out-of-memory paths. No Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

using CSampleBuffer = std::unique_ptr<int16_t[]>;

// count zero-filled samples, or null when memory is short.
CSampleBuffer AllocateSamples(size_t count);

// Tests: the hook sees each request's size in bytes and returns true to make
// it fail. Null removes the hook. Returns the previous hook.
using CAllocationFailure = std::function<bool(size_t bytes)>;
CAllocationFailure SetAllocationFailure(CAllocationFailure fail);

// Installs a failure hook for the lifetime of a scope.
class CScopedAllocationFailure {
 public:
  explicit CScopedAllocationFailure(CAllocationFailure fail) : m_previous(SetAllocationFailure(std::move(fail))) {}
  ~CScopedAllocationFailure() { SetAllocationFailure(std::move(m_previous)); }
  CScopedAllocationFailure(const CScopedAllocationFailure&) = delete;
  CScopedAllocationFailure& operator=(const CScopedAllocationFailure&) = delete;

 private:
  CAllocationFailure m_previous;
};
