// What Save Waveforms writes: the whole record each Fetch read with the range
// at that time, as CSV in the C locale; and a write that leaves the old file
// whole when it fails.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <sstream>

#include "acquisition/acquisition_fixture.h"
#include "acquisition/decimate.h"
#include "acquisition/fetched_records.h"
#include "support/read_only_folder.h"

namespace {

using NonLive = CAcquisitionTest<CNonLiveDigitizer>;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, which then fails the comparison with the expected text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Rows run to the end of the longer record, and the shorter channel leaves its two cells empty.
// Volts are raw x range / 32767, so 16384 at 1.0235 gives 0.51176 and a raw 32767 gives the range
// itself.
TEST(WaveformsCsv, HeaderThenOneRowPerReading) {
  const int16_t a[] = {0, 32767, -32767, 16384};
  const int16_t b[] = {-1, 2};
  struct Case {
    const char* name;
    int32_t count1, count2;
    const char* text;
  } cases[] = {
      {"both channels, raw and volts from each range", 4, 2,
       "index,channel 1 raw,channel 1 volts,channel 2 raw,channel 2 volts\r\n"
       "0,0,0,-1,-1.5259254737998596e-05\r\n"
       "1,32767,1.0235,2,3.051850947599719e-05\r\n"
       "2,-32767,-1.0235,,\r\n"
       "3,16384,0.5117656178472244,,\r\n"},
      {"only the channel that has a record", 0, 2,
       "index,channel 2 raw,channel 2 volts\r\n"
       "0,-1,-1.5259254737998596e-05\r\n"
       "1,2,3.051850947599719e-05\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFetchedRecords records;
    // A count of 0 keeps no record: in the second case channel 1 gets no columns although a buffer
    // and a range are passed.
    records.Keep(1, c.count1, a, 1.0235);
    records.Keep(2, c.count2, b, 0.5);
    EXPECT_EQ(WaveformsCsv(records), c.text);
  }
}

// A decimal comma would also split the field, turning one volts cell into two.
TEST(WaveformsCsv, NumbersStayInTheCLocale) {
  // A locale with a decimal comma, if the machine has one.
  const char* chosen = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"})
    if (std::setlocale(LC_ALL, name)) {
      chosen = name;
      break;
    }
  CFetchedRecords records;
  const int16_t r[] = {16384};
  records.Keep(1, 1, r, 1.0235);
  EXPECT_EQ(WaveformsCsv(records), "index,channel 1 raw,channel 1 volts\r\n0,16384,0.5117656178472244\r\n") << chosen;
  // The locale belongs to the whole process, so it is put back for the tests that run after this
  // one.
  std::setlocale(LC_ALL, "C");
}

TEST_F(NonLive, EachFetchKeepsItsWholeRecordWithTheRangeOfTheTime) {
  EXPECT_TRUE(acq.FetchedRecords().Empty()) << "nothing before a fetch";
  SetRecord(1, 600001);  // displayed as 2000 min/max pairs
  acq.OnInitiate();
  // Set between the initiate and the fetch, so the expected 0.5117 shows that the range is taken
  // when the record is read. Index 1 is channel 2.
  dig.Range[1] = 0.5117;
  acq.OnFetch2();
  dig.Range[1] = 2.047;  // a later change leaves the record's volts alone
  const CFetchedRecord* r = acq.FetchedRecords().Record(2);
  ASSERT_NE(r, nullptr);
  std::vector<int16_t> raw(600001);
  dig.WriteSquare(600001, raw.data());
  EXPECT_EQ(r->readings, raw) << "the record as fetched, not the reduced pairs";
  EXPECT_EQ(r->range, 0.5117);
  EXPECT_EQ(acq.FetchedRecords().Record(1), nullptr) << "channel 1 was not fetched";

  SetRecord(1, 1);
  acq.OnInitiate();
  acq.OnFetch2();
  ASSERT_NE(acq.FetchedRecords().Record(2), nullptr);
  EXPECT_EQ(acq.FetchedRecords().Record(2)->readings.size(), 1u) << "a single reading is shown twice, kept once";
}

TEST(WriteFileAtomically, ReplacesTheFileOrLeavesItWhole) {
  {
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and not
    // a literal.
    char pattern[] = "/tmp/sfp-write-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/w.csv";
    // The old text is longer than the new, so writing over it without truncation would leave a
    // tail. The temporary stream closes the file at the end of this statement.
    std::ofstream(path) << "an older and much longer file";
    std::string error;
    EXPECT_TRUE(WriteFileAtomically(path, "new", error)) << error;
    EXPECT_EQ(ReadFile(path), "new");
    std::filesystem::remove_all(pattern);
  }
  {
    CReadOnlyFolder folder("w.csv", "the old file");
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(folder.File(), std::string(100000, 'x'), error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_EQ(folder.Contents(), "the old file");
    EXPECT_EQ(folder.Entries(), 1) << "a temporary file left behind";
  }
  std::string error;
  EXPECT_FALSE(WriteFileAtomically("/nonexistent/folder/w.csv", "x", error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}
