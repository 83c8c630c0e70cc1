// Save Waveforms of two channels. The CSV text is measured beside the same
// rows made with snprintf's "%.17g" (17 significant digits: always enough to
// read the double back, but not the shortest text that does), locale-bound;
// at 1000, 16384, 131072 and 524288 readings per channel, to show the cost is
// linear in the record length. The atomic write (temporary file, fsync,
// rename) of the full-memory text beside a plain write of the same bytes to
// the same folder, with fsync.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "acquisition/fetched_records.h"
#include "interleaved.h"

namespace {

constexpr int32_t kLengths[] = {1000, 16384, 131072, 524288};

CFetchedRecords Records(int32_t n) {
  CFetchedRecords records;
  std::vector<int16_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    a[static_cast<size_t>(i)] = static_cast<int16_t>(25000 * std::sin(i * 0.001));
    b[static_cast<size_t>(i)] = static_cast<int16_t>((i / 500) % 2 ? 17608 : -11205);
  }
  records.Keep(1, n, a.data(), 1.0235);
  records.Keep(2, n, b.data(), 0.51175);
  return records;
}

// The same five columns as WaveformsCsv, each row by one snprintf.
std::string SnprintfCsv(const CFetchedRecords& records) {
  const CFetchedRecord& a = *records.Record(1);
  const CFetchedRecord& b = *records.Record(2);
  const size_t n = a.readings.size();
  std::string csv = "index,channel 1 raw,channel 1 volts,channel 2 raw,channel 2 volts\r\n";
  csv.reserve(n * 56);
  char row[128];
  for (size_t i = 0; i < n; ++i) {
    const int16_t ra = a.readings[i], rb = b.readings[i];
    const int k = std::snprintf(row, sizeof row, "%zu,%d,%.17g,%d,%.17g\r\n", i, ra, ReadingVolts(ra, a.range), rb,
                                ReadingVolts(rb, b.range));
    csv.append(row, static_cast<size_t>(k));
  }
  return csv;
}

bool PlainWrite(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  fsync(fd);
  close(fd);
  return true;
}

}  // namespace

int main() {
  const int rounds = bench::Rounds(11);
  std::printf("CSV text of two channels (WaveformsCsv) against snprintf \"%%.17g\" rows, by record length\n");
  double perReadingFirst = 0;
  for (const int32_t n : kLengths) {
    const CFetchedRecords records = Records(n);
    size_t bytes = 0;
    bench::Case ours{"WaveformsCsv", [&] {
                       std::string csv = WaveformsCsv(records);
                       bytes = csv.size();
                       return !csv.empty();
                     }};
    bench::Case reference{"snprintf %.17g", [&] { return !SnprintfCsv(records).empty(); }};
    bench::Interleave({&ours, &reference}, rounds);
    bench::Pair("CSV text, " + std::to_string(n) + " readings per channel", ours, reference);
    const double perReading = ours.median / n;
    if (perReadingFirst == 0) perReadingFirst = perReading;
    std::printf("  %zu bytes; %.1f ns per row, %.2f of the 1000-reading cost per row\n", bytes, perReading * 1e9,
                perReading / perReadingFirst);
  }

  const std::string dir =
      (std::filesystem::temp_directory_path() / ("bench-save-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  const std::string text = WaveformsCsv(Records(kLengths[3]));
  std::string error;
  bench::Case atomic{"WriteFileAtomically", [&] { return WriteFileAtomically(dir + "/atomic.csv", text, error); }};
  bench::Case plain{"write+fsync", [&] { return PlainWrite(dir + "/plain.csv", text); }};
  bench::Interleave({&atomic, &plain}, rounds, 0.05);
  bench::Pair("file of " + std::to_string(text.size()) + " bytes", atomic, plain);
  std::filesystem::remove_all(dir);
  return 0;
}
