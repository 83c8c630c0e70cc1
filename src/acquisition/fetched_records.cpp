#include "acquisition/fetched_records.h"

#include <new>

void CFetchedRecords::Keep(int channel, int32_t count, const int16_t* readings, const CSavedChannel& how) {
  if (channel < 1 || channel > kChannels) return;
  CSavedChannel& r = m_records[channel - 1];
  r.readings = {};
  if (count <= 0 || !readings) return;
  try {
    std::vector<int16_t> copy(readings, readings + count);
    r = how;
    r.channel = channel;
    r.readings = std::move(copy);
  } catch (const std::bad_alloc&) {
    r.readings = {};
    return;
  }
  const CAcquisitionSettings* s = r.settings ? &*r.settings : nullptr;
  if (s && s->recordCount > 0 && s->pointsPerRecord > 0 &&
      int64_t{s->recordCount} * s->pointsPerRecord == count) {
    r.records = s->recordCount;
    r.points = s->pointsPerRecord;
  } else {
    r.records = 1;
    r.points = count;
  }
}

void CFetchedRecords::Drop(int channel) {
  if (channel >= 1 && channel <= kChannels) m_records[channel - 1].readings = {};
}

const CSavedChannel* CFetchedRecords::Record(int channel) const {
  if (channel < 1 || channel > kChannels) return nullptr;
  const CSavedChannel& r = m_records[channel - 1];
  return r.readings.empty() ? nullptr : &r;
}

bool CFetchedRecords::Empty() const { return !Record(1) && !Record(2); }
