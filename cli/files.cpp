/*
 * Reads and writes whole files for the tool and turns a failure into a CFailure with the path and
 * the reason.
 */
#include "files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "export/atomic_file.h"
#include "instrument.h"

namespace {

// Call it right after the failing call, since later library calls may change errno.
std::string Reason() { return std::strerror(errno); }

}  // namespace

void WriteFileWhole(const std::string& path, const std::string& bytes) {
  std::string error;
  if (!WriteFileAtomically(path, bytes, error)) throw CFailure("cannot write " + path + ": " + error);
}

std::string ReadWholeFile(const std::string& path) {
  // A set-up file is a few kilobytes; a device or a huge file is no set-up.
  constexpr std::uintmax_t kLargest = 16u << 20;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Checked before opening, because opening a pipe can block. A missing path passes both checks
  // and is reported by the failed open below.
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    throw CFailure("cannot read " + path + ": not a regular file");
  if (!ec && std::filesystem::exists(status) && std::filesystem::file_size(path, ec) > kLargest)
    throw CFailure("cannot read " + path + ": larger than 16 MiB, no set-up file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CFailure("cannot read " + path + ": " + Reason());
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw CFailure("cannot read " + path + ": " + Reason());
  return text.str();
}
