/*
 * Holds one whole record for each channel and turns the held records into CSV text. Keep fills a
 * channel's slot, Record hands out a pointer into that slot or null, and WaveformsCsv builds its
 * columns from the pointers that are not null. An empty readings vector is what marks a channel as
 * having no record; the range beside it then means nothing.
 */
#include "acquisition/fetched_records.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>

void CFetchedRecords::Keep(int channel, int32_t count, const int16_t* readings, double range) {
  if (channel < 1 || channel > kChannels) return;
  CFetchedRecord& r = m_records[channel - 1];
  // Cleared before the test below, so a zero count or a null pointer empties the channel instead
  // of leaving its older record.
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

// On a range of 5.0 a reading of -32767 gives -5.0 volts; -32768 lands just beyond that.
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
  // Only an estimate to save regrowth: two channels of 1000 readings reserve 68000 bytes past the
  // header.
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
        // With the comma already written above this leaves two empty cells, so the row keeps its
        // column count.
        out += ',';
      }
    }
    out += "\r\n";
  }
  return out;
}
