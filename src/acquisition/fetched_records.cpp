/*
 * Holds the latest record of each channel, renders the records as CSV and writes bytes to disk
 * under a name in one step. Keep replaces or empties a channel, Record reports an empty one as
 * null, and WaveformsCsv builds its columns from what Record returns, so a channel without data
 * gets none. WriteFileAtomically knows nothing of records and takes finished text.
 */
#include "acquisition/fetched_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

void CFetchedRecords::Keep(int channel, int32_t count, const int16_t* readings, double range) {
  if (channel < 1 || channel > kChannels) return;
  CFetchedRecord& r = m_records[channel - 1];
  // Cleared before the checks, so a zero count or null pointer also leaves the channel empty.
  r.readings.clear();
  r.range = range;
  if (count <= 0 || !readings) return;
  try {
    r.readings.assign(readings, readings + count);
  } catch (const std::bad_alloc&) {
    r.readings = {};
  }
}

const CFetchedRecord* CFetchedRecords::Record(int channel) const {
  if (channel < 1 || channel > kChannels) return nullptr;
  const CFetchedRecord& r = m_records[channel - 1];
  return r.readings.empty() ? nullptr : &r;
}

bool CFetchedRecords::Empty() const { return !Record(1) && !Record(2); }

// Full scale is 32767, so -32768 lands just beyond the range: about -5.00015 on a range of 5.
double ReadingVolts(int16_t reading, double range) { return reading * range / 32767.0; }

namespace {

// std::to_chars never looks at the locale; the shortest text that reads back
// to the same double.
void AppendNumber(std::string& out, double v) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  if (ec == std::errc()) out.append(text, end);
}
void AppendNumber(std::string& out, long v) {
  char text[24];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  if (ec == std::errc()) out.append(text, end);
}

}  // namespace

std::string WaveformsCsv(const CFetchedRecords& records) {
  std::vector<std::pair<int, const CFetchedRecord*>> channels;
  size_t rows = 0;
  for (int ch = 1; ch <= CFetchedRecords::kChannels; ++ch) {
    if (const CFetchedRecord* r = records.Record(ch)) {
      channels.push_back({ch, r});
      rows = std::max(rows, r->readings.size());
    }
  }
  std::string out = "index";
  for (auto [ch, r] : channels) {
    out += ",channel " + std::to_string(ch) + " raw,channel " + std::to_string(ch) + " volts";
  }
  out += "\r\n";
  out.reserve(out.size() + rows * (8 + channels.size() * 30));
  for (size_t i = 0; i < rows; ++i) {
    AppendNumber(out, static_cast<long>(i));
    for (auto [ch, r] : channels) {
      out += ',';
      if (i < r->readings.size()) {
        AppendNumber(out, static_cast<long>(r->readings[i]));
        out += ',';
        AppendNumber(out, ReadingVolts(r->readings[i], r->range));
      } else {
        // With the comma above, this keeps two cells per channel, so later columns stay aligned.
        out += ',';
      }
    }
    out += "\r\n";
  }
  return out;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string& error) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // Same directory as the target, because rename cannot cross file systems: "/data/a.csv" gives
  // "/data/.a.csv.XXXXXX".
  std::string temp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
  auto fail = [&](const char* what, int fd) {
    // errno is read first, since close and unlink may change it.
    error = std::string(what) + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    return false;
  };
  // mkstemp writes the real name into temp, which unlink and rename use later.
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot create a file in " + dir + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes the file private; a saved file gets the usual permissions.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so the old one goes straight back; 022 gives mode
  // 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot write the file", fd);
    // write may take only part of the bytes, so the loop goes on from there.
    done += static_cast<size_t>(n);
  }
  // On disk before the rename, or a crash could leave the name on missing data.
  if (fsync(fd) != 0) return fail("cannot write the file", fd);
  if (close(fd) != 0) return fail("cannot write the file", -1);
  if (rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace the file", -1);
  return true;
}
