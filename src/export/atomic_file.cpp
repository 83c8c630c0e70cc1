/*
 * Open makes a hidden temporary file in the target's own directory, Write appends to it, and
 * Commit syncs, closes and renames it, so the calls must come in that order. An m_fd below zero
 * means no open file and an empty m_temp means nothing to unlink; Discard relies on both, so it
 * can run at any time and more than once.
 */
#include "export/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

CAtomicFile::~CAtomicFile() { Discard(); }

bool CAtomicFile::Fail(const char* what) {
  m_error = std::string(what) + ": " + std::strerror(errno);
  Discard();
  return false;
}

bool CAtomicFile::Open(const std::string& path) {
  Discard();
  m_error.clear();
  m_path = path;
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
  m_fd = mkstemp(temp.data());
  if (m_fd < 0) {
    m_error = "cannot create a file in " + dir + ": " + std::strerror(errno);
    return false;
  }
  m_temp = temp;
  // mkstemp makes the file private; a saved file gets the usual permissions.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once; a mask of 022 gives 0644.
  umask(mask);
  fchmod(m_fd, 0666 & ~mask);
  return true;
}

bool CAtomicFile::Write(const char* data, size_t size) {
  if (m_fd < 0) return false;
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(m_fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("cannot write the file");
    done += static_cast<size_t>(n);
  }
  return true;
}

bool CAtomicFile::Commit() {
  if (m_fd < 0) return false;
  if (fsync(m_fd) != 0) return Fail("cannot write the file");
  const int fd = m_fd;
  // Cleared before close, so that Discard after a failed close does not close the descriptor
  // again.
  m_fd = -1;
  if (close(fd) != 0) return Fail("cannot write the file");
  if (rename(m_temp.c_str(), m_path.c_str()) != 0) return Fail("cannot replace the file");
  m_temp.clear();
  return true;
}

void CAtomicFile::Discard() {
  // close and unlink may change errno, which callers may still need.
  const int saved = errno;
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  if (!m_temp.empty()) unlink(m_temp.c_str());
  m_temp.clear();
  errno = saved;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error) {
  CAtomicFile file;
  const bool ok = file.Open(path) && file.Write(bytes.data(), bytes.size()) && file.Commit();
  if (!ok) error = file.Error();
  return ok;
}
