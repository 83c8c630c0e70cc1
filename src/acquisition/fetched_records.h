// The last record fetched from each channel, whole (not the display's reduced
// pairs), with the channel's range at the time of the fetch; its CSV text; and
// writing a file so that the name never holds a half-written one. No Qt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/atomic_file.h"

struct CFetchedRecord {
  std::vector<int16_t> readings;
  double range = 0.0;  // volts at full scale (reading 32767)
};

class CFetchedRecords {
 public:
  static constexpr int kChannels = 2;

  // Keeps a copy of a fetched record of channel 1 or 2 in place of the last
  // one. When the copy cannot be had the channel keeps nothing, so a save
  // never writes an older record as the new one.
  void Keep(int channel, int32_t count, const int16_t* readings, double range);
  // The channel's last record; null when it has none.
  const CFetchedRecord* Record(int channel) const;
  bool Empty() const;

 private:
  CFetchedRecord m_records[kChannels];
};

// Volts of a reading on a range: reading x range / 32767.
double ReadingVolts(int16_t reading, double range);

// The records as CSV: a header row, then one row per reading: the index, then
// for each channel that has a record its raw reading and its volts. Numbers in
// the C locale whatever the process's locale; a channel with a shorter record
// leaves its cells empty past its end. Lines end with CR LF (RFC 4180).
std::string WaveformsCsv(const CFetchedRecords& records);
