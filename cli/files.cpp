#include "files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "instrument.h"

namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

void WriteFileWhole(const std::string& path, const std::string& bytes) {
  // Created beside the target so the rename stays on one file system.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw CFailure("cannot write " + path + ": " + Reason());
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = n < 0 ? Reason() : "nothing written";
      ::close(fd);
      ::unlink(temporary.c_str());
      throw CFailure("cannot write " + path + ": " + why);
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp makes the file private; a written file gets the usual mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string why = Reason();
    ::unlink(temporary.c_str());
    throw CFailure("cannot write " + path + ": " + why);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string why = Reason();
    ::unlink(temporary.c_str());
    throw CFailure("cannot write " + path + ": " + why);
  }
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CFailure("cannot read " + path + ": " + Reason());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw CFailure("cannot read " + path + ": " + Reason());
  return text.str();
}
