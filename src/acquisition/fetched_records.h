// The record of each channel that the display shows, whole (not the display's
// reduced pairs), with how it was taken: the settings of its acquisition,
// whether it was fetched or recovered, which acquisition and when. What Save
// Waveforms writes. No Qt.
#pragma once

#include <cstdint>

#include "export/waveform_file.h"

class CFetchedRecords {
 public:
  static constexpr int kChannels = 2;

  // Keeps a copy of count readings as channel 1 or 2's record in place of the
  // last one, described by how (everything but the readings and their shape:
  // records x points from its settings when they hold count readings, else
  // one record of count). When the copy cannot be had the channel keeps
  // nothing, so a save never writes an older record as the new one.
  void Keep(int channel, int32_t count, const int16_t* readings, const CSavedChannel& how);
  // The channel keeps nothing.
  void Drop(int channel);
  // The channel's record; null when it has none.
  const CSavedChannel* Record(int channel) const;
  bool Empty() const;

 private:
  CSavedChannel m_records[kChannels];
};
