// Saved acquisitions: the raw readings of each channel with the settings they
// were taken with, written as CSV or HDF5. Files are written under a temporary
// name beside the target and renamed over it only when complete, so a failed
// or cancelled write leaves the old file whole and no partial file behind.
// No Qt: the front panel and the command-line tool both write through here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The settings an acquisition was taken with.
struct CAcquisitionSettings {
  double range = 0.0;           // volts at full scale (reading 32767)
  std::string port;             // "single ended" or "differential"
  int32_t input = 0;            // the input port feeding the channel, 1 to 4
  int32_t impedance = 50;       // ohms
  bool filter = false;          // the filter of that input
  int32_t recordCount = 1;      // records (arm count)
  int32_t pointsPerRecord = 0;  // readings per record (trigger points)
  int32_t preArmPoints = 0;     // readings of each record before its trigger
  double timer1 = 0.0;          // seconds between readings
  std::string triggerSource;    // SCPI mnemonic, e.g. "TIM"

  double VoltsPerCount() const { return range / 32767.0; }
  // Volts of a reading: reading x range / 32767 (what the CSV writes).
  double Volts(int16_t reading) const { return reading * range / 32767.0; }
  // Time of reading j of a record from its trigger: (j - P) x T1.
  double TimeOf(int64_t j) const { return static_cast<double>(j - preArmPoints) * timer1; }
};

// One channel's readings as saved.
struct CSavedChannel {
  int channel = 1;                // 1 or 2
  std::vector<int16_t> readings;  // the records one after another, points readings each
  int32_t records = 1;            // the shape of readings: records x points
  int32_t points = 0;
  // The settings the readings were taken with; empty when they are not known.
  std::optional<CAcquisitionSettings> settings;
  std::string unknownNote;        // why the settings are not known
  std::string source = "fetch";   // "fetch" or "recover"
  int64_t acquisition = 0;        // which acquisition of the session (1, 2, ...); 0 unknown
  std::string fetchTime;          // ISO 8601 with the offset, e.g. 2027-01-02T22:10:05+01:00
};

// One file's contents.
struct CSavedAcquisition {
  std::string identity;  // the instrument
  std::string resource;  // its VISA resource, or how it was reached
  std::vector<CSavedChannel> channels;
};

// Progress of a write, from 0 to 1; the write stops (cancelled) when this
// returns false.
using CWriteProgress = std::function<bool(double done)>;

struct CWriteResult {
  bool written = false;
  bool cancelled = false;
  std::string error;  // why nothing was written (the system's text, or "cancelled")
  explicit operator bool() const { return written; }
};

enum class CWaveformFormat { Csv, Hdf5 };

// The format a file name asks for by its extension (.csv, .h5, .hdf5, any
// case); empty for any other name.
std::optional<CWaveformFormat> WaveformFormatOf(const std::string& path);

// Why the acquisition cannot be written (no channel, a channel other than 1
// or 2, readings that do not fill records x points); empty when it can.
std::string WaveformShapeError(const CSavedAcquisition& acquisition);

// The CSV text: "# key: value" comment lines (instrument, resource, and per
// channel its acquisition, fetch time and settings), one row of column names,
// then one row per reading: index, record, time_s, and per channel its raw
// reading and volts. When the channels differ in layout or time axis, each
// channel has its own record and time_s columns instead. Cells that cannot be
// known (volts and times without settings, readings past a shorter record) are
// empty. Numbers in the C locale, shortest text that reads back exactly;
// lines end with CR LF.
std::string WaveformsCsvText(const CSavedAcquisition& acquisition);

// The acquisition as a CSV file at path.
CWriteResult WriteWaveformsCsv(const std::string& path, const CSavedAcquisition& acquisition,
                               const CWriteProgress& progress = {});

// The acquisition as an HDF5 file at path: per channel a group "channel N"
// with the int16 dataset "readings" shaped records x points and the settings
// as attributes, with volts_per_count, t0_s and dt_s (volts = reading x
// volts_per_count, time of reading j = t0_s + j x dt_s), or settings_unknown
// with the reason; instrument and resource as attributes of the file.
CWriteResult WriteWaveformsHdf5(const std::string& path, const CSavedAcquisition& acquisition,
                                const CWriteProgress& progress = {});

// Several acquisitions in one HDF5 file: group "acquisitionK" holds what
// WriteWaveformsHdf5 writes for acquisition K alone (its "channelN" groups,
// the instrument and resource as the group's attributes); the file's own
// attributes are the first one's instrument and resource, and "acquisitions",
// their count.
CWriteResult WriteWaveformsHdf5Series(const std::string& path, const std::vector<CSavedAcquisition>& acquisitions,
                                      const CWriteProgress& progress = {});

// Either, by format.
CWriteResult WriteWaveformFile(const std::string& path, CWaveformFormat format, const CSavedAcquisition& acquisition,
                               const CWriteProgress& progress = {});

// What a save dialog or a command line offers.
class CWaveformSource {
 public:
  virtual ~CWaveformSource() = default;
  // Whether there is anything to save now.
  virtual bool HasWaveforms() const = 0;
  // What would be saved now.
  virtual CSavedAcquisition Waveforms() const = 0;
};

// The local time as ISO 8601 with its offset from UTC, to the second.
std::string IsoLocalTime(int64_t unixSeconds);
