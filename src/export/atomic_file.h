// Writing a file so that its name never holds a half-written one: the bytes go
// to a temporary file beside the target, are flushed to disk and renamed over
// the target when complete. No Qt.
#pragma once

#include <cstddef>
#include <string>

class CAtomicFile {
 public:
  CAtomicFile() = default;
  // Removes the temporary file unless Commit succeeded.
  ~CAtomicFile();
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;

  // Creates the temporary file for path; false with Error() set when it cannot.
  bool Open(const std::string& path);
  bool Write(const char* data, size_t size);
  // Flushes, closes and renames over the target.
  bool Commit();
  // Drops what was written; the target stays as it was.
  void Discard();

  // What failed, with the system's text.
  const std::string& Error() const { return m_error; }

 private:
  bool Fail(const char* what);

  std::string m_path, m_temp, m_error;
  int m_fd = -1;
};

// Writes bytes to path through a CAtomicFile. On failure path is left as it
// was and error says what failed.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error);
