/*
 * Turns a saved acquisition into CSV, as one string or in blocks to a file, and passes HDF5
 * requests on to their own writer. CCsvRows decides once, in its constructor, how many rows there
 * are and whether one time axis serves all channels; Header and Append both follow that decision,
 * so column names and cells stay in step. WriteWaveformsCsv checks the shape, opens the file, then
 * alternates between writing a block and asking progress, and commits last. Returning before
 * Commit leaves the target untouched, because the file object's destructor drops the temporary.
 */
#include "export/waveform_file.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "export/atomic_file.h"

namespace {

// std::to_chars never looks at the locale; the shortest text that reads back
// to the same double.
void AppendNumber(std::string& out, double v) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  if (ec == std::errc()) out.append(text, end);
}
void AppendNumber(std::string& out, int64_t v) {
  char text[24];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  if (ec == std::errc()) out.append(text, end);
}

std::string Number(double v) {
  std::string s;
  AppendNumber(s, v);
  return s;
}
std::string Number(int64_t v) {
  std::string s;
  AppendNumber(s, v);
  return s;
}

// A value on one comment line: line breaks would start a data row.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Whether two channels share one record and time column.
bool SameAxis(const CSavedChannel& a, const CSavedChannel& b) {
  // Only what shapes the record and time columns counts; channels with different ranges or ports
  // can still share an axis. A channel with settings never matches one without, since only one of
  // them has times to print.
  if (a.records != b.records || a.points != b.points || a.readings.size() != b.readings.size()) return false;
  if (a.settings.has_value() != b.settings.has_value()) return false;
  return !a.settings ||
         (a.settings->preArmPoints == b.settings->preArmPoints && a.settings->timer1 == b.settings->timer1);
}

void AppendHeader(std::string& out, const CSavedAcquisition& acq, bool mixed) {
  auto line = [&out](const std::string& key, const std::string& value) {
    // Values pass through OneLine here, so identity strings and notes from outside cannot break
    // the comment block.
    out += "# " + key + ": " + OneLine(value) + "\r\n";
  };
  line("instrument", acq.identity);
  line("resource", acq.resource);
  if (mixed) line("note", "the channels come from different acquisitions; each channel's lines say which");
  for (const CSavedChannel& c : acq.channels) {
    const std::string ch = "channel " + std::to_string(c.channel) + " ";
    line(ch + "acquisition", c.acquisition > 0 ? Number(c.acquisition) : "unknown");
    line(ch + "source", c.source);
    line(ch + "fetch_time", c.fetchTime);
    line(ch + "records", Number(int64_t{c.records}));
    line(ch + "points", Number(int64_t{c.points}));
    if (!c.settings) {
      line(ch + "settings", "unknown: " + c.unknownNote);
      continue;
    }
    const CAcquisitionSettings& s = *c.settings;
    line(ch + "range_v", Number(s.range));
    line(ch + "port", s.port);
    line(ch + "input", Number(int64_t{s.input}));
    line(ch + "impedance_ohm", Number(int64_t{s.impedance}));
    line(ch + "filter", s.filter ? "on" : "off");
    line(ch + "record_count", Number(int64_t{s.recordCount}));
    line(ch + "points_per_record", Number(int64_t{s.pointsPerRecord}));
    line(ch + "pre_arm_points", Number(int64_t{s.preArmPoints}));
    line(ch + "timer1_s", Number(s.timer1));
    line(ch + "trigger_source", s.triggerSource);
    line(ch + "volts_per_count", Number(s.VoltsPerCount()));
    // The time of the first reading, zero or negative for a pre-arm count of zero or more: 10
    // pre-arm points at 1e-06 s give -1e-05.
    line(ch + "t0_s", Number(s.TimeOf(0)));
    line(ch + "dt_s", Number(s.timer1));
  }
}

// Rows of the CSV, made a block at a time so that a long file can report
// progress and stop between blocks.
class CCsvRows {
 public:
  // The longest channel sets the row count; shorter ones get empty cells. Comparing each channel
  // with the first is enough to find a common axis. The acquisition is kept by reference and must
  // outlive this object.
  explicit CCsvRows(const CSavedAcquisition& acq) : m_acq(acq) {
    for (const CSavedChannel& c : acq.channels) m_rows = std::max(m_rows, c.readings.size());
    m_shared = true;
    for (const CSavedChannel& c : acq.channels)
      if (!SameAxis(c, acq.channels.front())) m_shared = false;
    // Number 0 means unknown, so two channels that both carry 0 are not taken to be from the same
    // acquisition. A single channel is never mixed, whatever its number.
    bool oneAcquisition = true;
    for (const CSavedChannel& c : acq.channels)
      if (c.acquisition != acq.channels.front().acquisition || c.acquisition == 0) oneAcquisition = false;
    m_mixed = acq.channels.size() > 1 && !oneAcquisition;
  }

  size_t Rows() const { return m_rows; }

  void Header(std::string& out) const {
    AppendHeader(out, m_acq, m_mixed);
    out += "index";
    // Must match Append: a shared axis gives index, record, time_s and then two columns per
    // channel, a separate one gives four columns per channel.
    if (m_shared) out += ",record,time_s";
    for (const CSavedChannel& c : m_acq.channels) {
      const std::string ch = "channel " + std::to_string(c.channel) + " ";
      if (!m_shared) out += "," + ch + "record," + ch + "time_s";
      out += "," + ch + "raw," + ch + "volts";
    }
    out += "\r\n";
  }

  void Append(std::string& out, size_t from, size_t to) const {
    for (size_t i = from; i < to; ++i) {
      AppendNumber(out, static_cast<int64_t>(i));
      // The shared axis is taken from the first channel; sharing requires equal reading counts, so
      // it covers the rows of the others too.
      if (m_shared && !m_acq.channels.empty()) Axis(out, m_acq.channels.front(), i);
      for (const CSavedChannel& c : m_acq.channels) {
        if (!m_shared) Axis(out, c, i);
        out += ',';
        if (i < c.readings.size()) {
          AppendNumber(out, int64_t{c.readings[i]});
          // This comma is written even when the volts are unknown, and the branch below also
          // writes one, so a channel takes two cells in each row.
          out += ',';
          if (c.settings) AppendNumber(out, c.readings[i] * c.settings->VoltsPerCount());
        } else {
          out += ',';
        }
      }
      out += "\r\n";
    }
  }

 private:
  // The record and time_s cells of reading i of channel c.
  static void Axis(std::string& out, const CSavedChannel& c, size_t i) {
    out += ',';
    // Past the end of the channel both cells stay empty. The test on points also keeps the
    // division below from dividing by zero, as WaveformsCsvText does not check the shape first.
    if (i >= c.readings.size() || c.points <= 0) {
      out += ',';
      return;
    }
    // With 100 points per record, reading 250 is record 2, j 50. Records count from 0, and time
    // starts again with each record.
    const int64_t record = static_cast<int64_t>(i) / c.points, j = static_cast<int64_t>(i) % c.points;
    AppendNumber(out, record);
    out += ',';
    if (c.settings) AppendNumber(out, c.settings->TimeOf(j));
  }

  const CSavedAcquisition& m_acq;
  size_t m_rows = 0;
  bool m_shared = true, m_mixed = false;
};

constexpr size_t kRowsPerBlock = 16384;

CWriteResult Cancelled() { return {false, true, "cancelled"}; }
CWriteResult Failed(const std::string& error) { return {false, false, error}; }

}  // namespace

// Readings that do not fill their stated shape would be read back wrongly.
std::string WaveformShapeError(const CSavedAcquisition& acq) {
  if (acq.channels.empty()) return "there are no readings to save";
  for (const CSavedChannel& c : acq.channels) {
    if (c.channel < 1 || c.channel > 2) return "channel " + std::to_string(c.channel) + " does not exist";
    // Both factors are at least 1 once the first two tests pass, so the casts to unsigned keep
    // their values and the 64-bit product cannot overflow.
    if (c.records < 1 || c.points < 1 ||
        static_cast<uint64_t>(c.records) * static_cast<uint64_t>(c.points) != c.readings.size())
      return "channel " + std::to_string(c.channel) + " holds " + std::to_string(c.readings.size()) +
             " readings, not " + std::to_string(c.records) + " records of " + std::to_string(c.points);
  }
  return {};
}

std::optional<CWaveformFormat> WaveformFormatOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "/runs.csv/data" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (ext == "csv") return CWaveformFormat::Csv;
  if (ext == "h5" || ext == "hdf5") return CWaveformFormat::Hdf5;
  return std::nullopt;
}

std::string WaveformsCsvText(const CSavedAcquisition& acquisition) {
  const CCsvRows rows(acquisition);
  std::string out;
  rows.Header(out);
  rows.Append(out, 0, rows.Rows());
  return out;
}

CWriteResult WriteWaveformsCsv(const std::string& path, const CSavedAcquisition& acquisition,
                               const CWriteProgress& progress) {
  if (std::string error = WaveformShapeError(acquisition); !error.empty()) return Failed(error);
  const CCsvRows rows(acquisition);
  CAtomicFile file;
  if (!file.Open(path)) return Failed(file.Error());
  std::string block;
  rows.Header(block);
  // For 40000 rows the blocks end at 16384, 32768 and 40000. The first block also carries the
  // header, since it is appended to the same string.
  for (size_t from = 0;; from += kRowsPerBlock) {
    const size_t to = std::min(rows.Rows(), from + kRowsPerBlock);
    rows.Append(block, from, to);
    if (!file.Write(block.data(), block.size())) return Failed(file.Error());
    block.clear();
    // Asked after the final block as well, so a false at 1.0 still cancels and the old file stays,
    // because Commit has not run.
    if (progress && !progress(rows.Rows() ? static_cast<double>(to) / static_cast<double>(rows.Rows()) : 1.0))
      return Cancelled();
    if (to >= rows.Rows()) break;
  }
  if (!file.Commit()) return Failed(file.Error());
  return {true, false, {}};
}

CWriteResult WriteWaveformFile(const std::string& path, CWaveformFormat format, const CSavedAcquisition& acquisition,
                               const CWriteProgress& progress) {
  return format == CWaveformFormat::Hdf5 ? WriteWaveformsHdf5(path, acquisition, progress)
                                         : WriteWaveformsCsv(path, acquisition, progress);
}

std::string IsoLocalTime(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  // %z gives +hhmm; ISO 8601's extended form writes +hh:mm.
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string s(text, n);
  // Two characters from the end is between hours and minutes: +0100 becomes +01:00.
  if (s.size() >= 5) s.insert(s.size() - 2, ":");
  return s;
}
