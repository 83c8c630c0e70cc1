// Save Waveforms of two channels of 524288 readings each. The CSV text is
// measured beside the same rows made with snprintf (shortest-round-trip "%.17g"
// is the usual way, locale-bound); the atomic write (temporary file, fsync,
// rename) beside a plain write of the same bytes to the same folder, with fsync.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "export/atomic_file.h"
#include "export/waveform_file.h"

namespace {

constexpr int32_t kReadings = 524288;

const CSavedAcquisition& Records() {
  static const CSavedAcquisition r = [] {
    CSavedAcquisition records;
    std::vector<int16_t> a(kReadings), b(kReadings);
    for (int32_t i = 0; i < kReadings; ++i) {
      a[static_cast<size_t>(i)] = static_cast<int16_t>(25000 * std::sin(i * 0.001));
      b[static_cast<size_t>(i)] = static_cast<int16_t>((i / 500) % 2 ? 17608 : -11205);
    }
    CAcquisitionSettings s;
    s.recordCount = 1;
    s.pointsPerRecord = kReadings;
    s.timer1 = 5e-08;
    for (int ch = 1; ch <= 2; ++ch) {
      CSavedChannel c;
      c.channel = ch;
      c.points = kReadings;
      c.readings = ch == 1 ? a : b;
      c.settings = s;
      c.settings->range = ch == 1 ? 1.0235 : 0.51175;
      records.channels.push_back(c);
    }
    return records;
  }();
  return r;
}

void BM_WaveformsCsv(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    std::string csv = WaveformsCsvText(Records());
    bytes = csv.size();
    benchmark::DoNotOptimize(csv.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Reference_SnprintfCsv(benchmark::State& state) {
  const CSavedChannel& a = Records().channels[0];
  const CSavedChannel& b = Records().channels[1];
  const double va = a.settings->VoltsPerCount(), vb = b.settings->VoltsPerCount();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string csv = "index,record,time_s,channel 1 raw,channel 1 volts,channel 2 raw,channel 2 volts\r\n";
    csv.reserve(kReadings * 72);
    char row[160];
    for (int32_t i = 0; i < kReadings; ++i) {
      const int16_t ra = a.readings[static_cast<size_t>(i)], rb = b.readings[static_cast<size_t>(i)];
      const int n = std::snprintf(row, sizeof row, "%d,0,%.17g,%d,%.17g,%d,%.17g\r\n", i, a.settings->TimeOf(i), ra,
                                  ra * va, rb, rb * vb);
      csv.append(row, static_cast<size_t>(n));
    }
    bytes = csv.size();
    benchmark::DoNotOptimize(csv.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

const std::string& Text() {
  static const std::string t = WaveformsCsvText(Records());
  return t;
}

std::string Folder() {
  static const std::string dir = [] {
    std::string d = (std::filesystem::temp_directory_path() / ("bench-save-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

void BM_WriteFileAtomically(benchmark::State& state) {
  const std::string path = Folder() + "/atomic.csv";
  std::string error;
  for (auto _ : state) {
    if (!WriteFileAtomically(path, Text(), error)) state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

void BM_Reference_PlainWrite(benchmark::State& state) {
  const std::string path = Folder() + "/plain.csv";
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (size_t done = 0; done < Text().size();) {
      const ssize_t n = write(fd, Text().data() + done, Text().size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    fsync(fd);
    close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Text().size()));
}

}  // namespace

BENCHMARK(BM_WaveformsCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_SnprintfCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFileAtomically)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reference_PlainWrite)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder());
  return 0;
}
