// Save Waveforms of two channels. The CSV text (index, record, time, then raw
// and volts per channel) is measured beside the same rows made with
// snprintf's "%.17g" (17 significant digits: always enough to read the double
// back, but not the shortest text that does), locale-bound; at 1000, 16384,
// 131072 and 524288 readings per channel, to show the cost is linear in the
// record length. The atomic write (temporary file, fsync, rename) of the
// full-memory text beside a plain write of the same bytes to the same folder,
// with fsync.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "export/atomic_file.h"
#include "export/waveform_file.h"
#include "interleaved.h"

namespace {

constexpr int32_t kLengths[] = {1000, 16384, 131072, 524288};

CSavedAcquisition Records(int32_t n) {
  CSavedAcquisition records;
  std::vector<int16_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    a[static_cast<size_t>(i)] = static_cast<int16_t>(25000 * std::sin(i * 0.001));
    b[static_cast<size_t>(i)] = static_cast<int16_t>((i / 500) % 2 ? 17608 : -11205);
  }
  CAcquisitionSettings s;
  s.recordCount = 1;
  s.pointsPerRecord = n;
  s.timer1 = 5e-08;
  for (int ch = 1; ch <= 2; ++ch) {
    CSavedChannel c;
    c.channel = ch;
    c.points = n;
    c.readings = ch == 1 ? a : b;
    c.settings = s;
    c.settings->range = ch == 1 ? 1.0235 : 0.51175;
    records.channels.push_back(c);
  }
  return records;
}

// The same columns as WaveformsCsvText's rows (no header lines), each row by one snprintf.
std::string SnprintfCsv(const CSavedAcquisition& records) {
  const CSavedChannel& a = records.channels[0];
  const CSavedChannel& b = records.channels[1];
  const double va = a.settings->VoltsPerCount(), vb = b.settings->VoltsPerCount();
  const size_t n = a.readings.size();
  std::string csv = "index,record,time_s,channel 1 raw,channel 1 volts,channel 2 raw,channel 2 volts\r\n";
  csv.reserve(n * 72);
  char row[160];
  for (size_t i = 0; i < n; ++i) {
    const int16_t ra = a.readings[i], rb = b.readings[i];
    const int k = std::snprintf(row, sizeof row, "%zu,0,%.17g,%d,%.17g,%d,%.17g\r\n", i,
                                a.settings->TimeOf(static_cast<int64_t>(i)), ra, ra * va, rb, rb * vb);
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
  std::printf("CSV text of two channels (WaveformsCsvText) against snprintf \"%%.17g\" rows, by record length\n");
  double perReadingFirst = 0;
  for (const int32_t n : kLengths) {
    const CSavedAcquisition records = Records(n);
    size_t bytes = 0;
    bench::Case ours{"WaveformsCsvText", [&] {
                       std::string csv = WaveformsCsvText(records);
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
  const std::string text = WaveformsCsvText(Records(kLengths[3]));
  std::string error;
  bench::Case atomic{"WriteFileAtomically", [&] { return WriteFileAtomically(dir + "/atomic.csv", text, error); }};
  bench::Case plain{"write+fsync", [&] { return PlainWrite(dir + "/plain.csv", text); }};
  bench::Interleave({&atomic, &plain}, rounds, 0.05);
  bench::Pair("file of " + std::to_string(text.size()) + " bytes", atomic, plain);
  std::filesystem::remove_all(dir);
  return 0;
}
