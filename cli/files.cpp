#include "files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "export/atomic_file.h"
#include "instrument.h"

namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

void WriteFileWhole(const std::string& path, const std::string& bytes) {
  std::string error;
  if (!WriteFileAtomically(path, bytes, error)) throw CFailure("cannot write " + path + ": " + error);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CFailure("cannot read " + path + ": " + Reason());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw CFailure("cannot read " + path + ": " + Reason());
  return text.str();
}
