// What Save Waveforms writes: the records the display shows, whole, with the
// settings of the acquisition that took them; the CSV text with its time
// column and settings lines in the C locale; and writes that leave the old
// file whole when they fail or are cancelled.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <regex>
#include <sstream>

#include "acquisition/acquisition_fixture.h"
#include "acquisition/fetched_records.h"
#include "export/atomic_file.h"
#include "export/waveform_file.h"
#include "support/read_only_folder.h"

namespace {

using NonLive = CAcquisitionTest<CNonLiveDigitizer>;
using Scripted = CAcquisitionTest<CTestDigitizer>;

// Binary mode keeps the \r\n line ends and the HDF5 bytes exactly as written. A file that cannot
// be opened gives an empty string rather than a failure, so it is the caller's comparison that
// reports it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Port, input and trigger source are fixed. The arguments are the values the computed columns
// depend on: range scales readings to volts, while preArm and timer1 place them in time.
CAcquisitionSettings Settings(double range, int32_t records, int32_t points, int32_t preArm, double timer1) {
  CAcquisitionSettings s;
  s.range = range;
  s.port = "single ended";
  s.input = 1;
  s.recordCount = records;
  s.pointsPerRecord = points;
  s.preArmPoints = preArm;
  s.timer1 = timer1;
  s.triggerSource = "TIM";
  return s;
}

// The points per record follow from the readings: 6 readings in 2 records give 3 points. The
// division drops a remainder and needs records above zero, so a test that wants a shape that does
// not fit changes records afterwards.
CSavedChannel Channel(int channel, std::vector<int16_t> readings, int32_t records,
                      std::optional<CAcquisitionSettings> settings, int64_t acquisition = 1) {
  CSavedChannel c;
  c.channel = channel;
  c.records = records;
  c.points = static_cast<int32_t>(readings.size()) / records;
  // The size is read for points before this move, which takes the readings out of the argument.
  c.readings = std::move(readings);
  c.settings = std::move(settings);
  // Only a channel without settings carries a note; the CSV header repeats it, as in "settings:
  // unknown: not known".
  if (!c.settings) c.unknownNote = "not known";
  c.acquisition = acquisition;
  c.fetchTime = "2027-01-02T22:00:00+00:00";
  return c;
}

// The data rows of a CSV text (after the comment lines).
std::vector<std::string> DataLines(const std::string& csv) {
  std::vector<std::string> lines;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) {
    // getline cuts at \n only, so the \r of each \r\n ending is still on the line and would spoil
    // the comparison.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Searching backwards from position 0 can match only at the start of the line, so a # further
    // along does not drop a row.
    if (line.rfind("#", 0) != 0) lines.push_back(line);
  }
  return lines;
}

// Temporary folder removed at the end.
struct CTempDir {
  std::string path;
  CTempDir() {
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array. If it fails, path stays empty.
    char pattern[] = "/tmp/sfp-records-XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
  }
  ~CTempDir() { std::filesystem::remove_all(path); }
  // Counts the direct entries of the folder. Tests expect 1 after a write and 0 after a refusal,
  // so a temporary file that was not removed shows up as one too many.
  int Entries() const {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(path)) ++n;
    return n;
  }
};

}  // namespace

// Time is (position in the record - pre-arm points) x timer 1 and starts again in each record:
// with 1 pre-arm point the first reading is at (0 - 1) x 0.1 = -0.1. Volts are raw x range /
// 32767, so 32767 gives the full 1.0235 and 16384 about 0.5118. Both channels have the same layout
// and acquisition, so one record and one time column serve both.
TEST(WaveformsCsv, TimeAndRecordColumnsFollowEachRecordsTrigger) {
  // Two records of three readings, one before the trigger, timer 1 of 0.1 s.
  CSavedAcquisition acq;
  acq.identity = "ZT Q3071";
  acq.resource = "VXI0::24::INSTR";
  acq.channels.push_back(Channel(1, {0, 32767, -32767, 16384, 1, -1}, 2, Settings(1.0235, 2, 3, 1, 0.1)));
  acq.channels.push_back(Channel(2, {-1, 2, 3, 4, 5, 6}, 2, Settings(0.5, 2, 3, 1, 0.1)));
  EXPECT_EQ(DataLines(WaveformsCsvText(acq)),
            (std::vector<std::string>{
                "index,record,time_s,channel 1 raw,channel 1 volts,channel 2 raw,channel 2 volts",
                "0,0,-0.1,0,0,-1,-1.5259254737998596e-05",
                "1,0,0,32767,1.0235,2,3.051850947599719e-05",
                "2,0,0.1,-32767,-1.0235,3,4.577776421399579e-05",
                "3,1,-0.1,16384,0.5117656178472244,4,6.103701895199438e-05",
                "4,1,0,1,3.123569444868313e-05,5,7.629627368999298e-05",
                "5,1,0.1,-1,-3.123569444868313e-05,6,9.155552842799158e-05",
            }));
  const std::string text = WaveformsCsvText(acq);
  // The \r\n is part of the text searched for, so a value must end there: "0.1" does not match a
  // longer number such as 0.15. The two ranges differ to show that each channel writes its own
  // settings.
  for (const char* line : {"# instrument: ZT Q3071\r\n", "# resource: VXI0::24::INSTR\r\n",
                           "# channel 1 range_v: 1.0235\r\n", "# channel 2 range_v: 0.5\r\n",
                           "# channel 1 pre_arm_points: 1\r\n", "# channel 1 timer1_s: 0.1\r\n",
                           "# channel 1 record_count: 2\r\n", "# channel 1 points_per_record: 3\r\n",
                           "# channel 1 trigger_source: TIM\r\n", "# channel 1 fetch_time: 2027-01-02T22:00:00+00:00\r\n",
                           "# channel 2 acquisition: 1\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find("# note:"), std::string::npos) << "one acquisition is no mix";
}

// Channels of different acquisitions share no time axis, so each gets four columns of its own.
// Channel 1 has 4 readings and channel 2 has 2, so rows 2 and 3 end in four empty cells. Channel 2
// holds two records of one point, so its time is 0 in both, whatever its timer.
TEST(WaveformsCsv, ChannelsOfDifferentAcquisitionsOrUnknownSettingsSayWhat) {
  struct Case {
    const char* name;
    CSavedAcquisition acq;
    std::vector<std::string> rows;  // the column names, then the rows
    std::vector<std::string> lines;  // comment lines that must be there
  } cases[] = {
      {"two acquisitions of different layouts: each channel its own record and time",
       {"id", "res",
        {Channel(1, {10, 20, 30, 40}, 1, Settings(1.0235, 1, 4, 0, 1.0), 1),
         Channel(2, {1, 2}, 2, Settings(1.0235, 2, 1, 0, 2.0), 2)}},
       {"index,channel 1 record,channel 1 time_s,channel 1 raw,channel 1 volts,channel 2 record,channel 2 time_s,"
        "channel 2 raw,channel 2 volts",
        "0,0,0,10,0.0003123569444868313,0,0,1,3.123569444868313e-05",
        "1,0,1,20,0.0006247138889736626,1,0,2,6.247138889736626e-05", "2,0,2,30,0.0009370708334604939,,,,",
        "3,0,3,40,0.0012494277779473253,,,,"},
       {"# note: the channels come from different acquisitions", "# channel 1 acquisition: 1",
        "# channel 2 acquisition: 2"}},
      {"both of unknown acquisitions, come the same way: no volts, no time, the header says so, and no mix",
       {"id", "res", {Channel(1, {5, 6}, 1, std::nullopt, 0), Channel(2, {7, 8}, 1, std::nullopt, 0)}},
       {"index,record,time_s,channel 1 raw,channel 1 volts,channel 2 raw,channel 2 volts", "0,0,,5,,7,",
        "1,0,,6,,8,"},
       {"# channel 2 settings: unknown: not known", "# channel 2 acquisition: unknown"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = WaveformsCsvText(c.acq);
    EXPECT_EQ(DataLines(text), c.rows);
    for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line;
    // One flag serves both checks because the two cases differ in both ways at once: the first has
    // settings and a mix, the second has neither. A case with settings from a single acquisition
    // would need a separate flag for the note.
    const bool known = c.acq.channels[0].settings.has_value();
    EXPECT_EQ(text.find("range_v") != std::string::npos, known);
    EXPECT_EQ(text.find("# note:") != std::string::npos, known) << "a mix only of different acquisitions";
  }
}

TEST(WaveformsCsv, NumbersStayInTheCLocale) {
  // A locale with a decimal comma, if the machine has one.
  const char* chosen = nullptr;
  // The first locale found is used, those with a comma before C.UTF-8, which has a decimal point.
  // With only that one, or none, the checks still hold but never meet a comma.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"})
    if (std::setlocale(LC_ALL, name)) {
      chosen = name;
      break;
    }
  CSavedAcquisition acq;
  acq.channels.push_back(Channel(1, {16384}, 1, Settings(1.0235, 1, 1, 0, 2.5e-07)));
  EXPECT_EQ(DataLines(WaveformsCsvText(acq)).at(1), "0,0,0,16384,0.5117656178472244") << chosen;
  EXPECT_NE(WaveformsCsvText(acq).find("# channel 1 timer1_s: 2.5e-07"), std::string::npos) << chosen;
  // The locale belongs to the whole process, so it has to go back to C before other tests run.
  std::setlocale(LC_ALL, "C");
}

// Upper and lower case count the same, and only the last part of the path matters: dir.h5/name has
// no extension although its folder ends in .h5. An extension of neither format gives no value
// instead of a default.
TEST(WaveformFormat, ChosenByTheNamesExtension) {
  struct Case {
    const char* path;
    std::optional<CWaveformFormat> format;
  } cases[] = {{"a.csv", CWaveformFormat::Csv}, {"/d/A.CSV", CWaveformFormat::Csv}, {"x.h5", CWaveformFormat::Hdf5},
               {"x.HDF5", CWaveformFormat::Hdf5}, {"x.txt", std::nullopt}, {"dir.h5/name", std::nullopt},
               {"noext", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(WaveformFormatOf(c.path), c.format) << c.path;
}

TEST(WaveformFile, AWriteReplacesTheFileOrLeavesItWhole) {
  CSavedAcquisition acq;
  acq.channels.push_back(Channel(1, std::vector<int16_t>(100000, 5), 1, Settings(1.0235, 1, 100000, 0, 1e-6)));
  for (CWaveformFormat format : {CWaveformFormat::Csv, CWaveformFormat::Hdf5}) {
    SCOPED_TRACE(format == CWaveformFormat::Csv ? "CSV" : "HDF5");
    {
      CTempDir dir;
      const std::string path = dir.path + "/w";
      // The unnamed stream is destroyed at the end of this statement, so the old text is flushed
      // and the file closed before the write starts.
      std::ofstream(path) << "an older file";
      const CWriteResult r = WriteWaveformFile(path, format, acq);
      EXPECT_TRUE(r.written) << r.error;
      EXPECT_NE(ReadFile(path), "an older file");
      EXPECT_EQ(dir.Entries(), 1);
    }
    {
      // Cancelled part way: the old file whole, nothing else left.
      CTempDir dir;
      const std::string path = dir.path + "/w";
      std::ofstream(path) << "an older file";
      int calls = 0;
      // The callback returns true to go on: the first call gives 1 < 2, the second 2 < 2, which
      // cancels. The record is long, 100000 readings, and each format must report progress at
      // least twice for the cancel to happen.
      const CWriteResult r = WriteWaveformFile(path, format, acq, [&](double) { return ++calls < 2; });
      EXPECT_FALSE(r.written);
      EXPECT_TRUE(r.cancelled);
      EXPECT_EQ(ReadFile(path), "an older file");
      EXPECT_EQ(dir.Entries(), 1) << "a temporary file left behind";
    }
    {
      CReadOnlyFolder folder("w", "the old file");
      const CWriteResult r = WriteWaveformFile(folder.File(), format, acq);
      EXPECT_FALSE(r.written);
      // A failure and a cancel both leave written false; cancelled tells them apart, and the
      // failure brings the system's reason in error.
      EXPECT_FALSE(r.cancelled);
      EXPECT_NE(r.error.find("Permission denied"), std::string::npos) << r.error;
      EXPECT_EQ(folder.Contents(), "the old file");
      EXPECT_EQ(folder.Entries(), 1);
    }
    const CWriteResult missing = WriteWaveformFile("/nonexistent/folder/w", format, acq);
    EXPECT_NE(missing.error.find("No such file"), std::string::npos) << missing.error;
  }
}

TEST(WaveformFile, ReadingsThatDoNotFillTheirShapeAreRefused) {
  CSavedAcquisition acq;
  // Channel sets points to 3 / 1 = 3 and the next line changes only records, so the shape asks for
  // 2 x 3 = 6 readings while 3 are held.
  CSavedChannel c = Channel(1, {1, 2, 3}, 1, std::nullopt);
  c.records = 2;  // 2 x 1 != 3
  acq.channels.push_back(c);
  CTempDir dir;
  for (CWaveformFormat format : {CWaveformFormat::Csv, CWaveformFormat::Hdf5}) {
    const CWriteResult r = WriteWaveformFile(dir.path + "/w", format, acq);
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.error, "channel 1 holds 3 readings, not 2 records of 3");
  }
  EXPECT_EQ(WaveformShapeError({}), "there are no readings to save");
  // Neither format may create a file before the shape is checked, so the folder is still empty
  // after both refusals.
  EXPECT_EQ(dir.Entries(), 0);
}

// Faults caught: a series written part way when a later acquisition is
// malformed (the file would hold fewer groups than its count says), and an
// empty series written as a file of nothing.
TEST(WaveformFile, ASeriesIsWrittenWholeOrNotAtAll) {
  // Four readings fill 2 records of 2 points. The copy below claims 3 records, which would need 3
  // x 2 = 6 readings.
  CSavedAcquisition good;
  good.channels.push_back(Channel(1, {1, 2, 3, 4}, 2, Settings(1.0235, 2, 2, 0, 1e-6)));
  CSavedAcquisition bad = good;
  bad.channels[0].records = 3;
  CTempDir dir;
  const std::string path = dir.path + "/series.h5";
  // The malformed acquisition comes last, so a writer that checked each one only on reaching it
  // would already have written two.
  CWriteResult r = WriteWaveformsHdf5Series(path, {good, good, bad});
  EXPECT_FALSE(r.written);
  EXPECT_EQ(r.error, "channel 1 holds 4 readings, not 3 records of 2");
  r = WriteWaveformsHdf5Series(path, {});
  EXPECT_FALSE(r.written);
  EXPECT_EQ(r.error, "there are no acquisitions to save");
  EXPECT_EQ(dir.Entries(), 0);
  r = WriteWaveformsHdf5Series(path, {good, good});
  EXPECT_TRUE(r.written) << r.error;
  // compare returns 0 for equal text; only the first 8 bytes are looked at, which ReadFile
  // delivers unchanged.
  EXPECT_EQ(ReadFile(path).compare(0, 8, "\x89HDF\r\n\x1a\n"), 0) << "an HDF5 signature";
  EXPECT_EQ(dir.Entries(), 1);
}

TEST(WriteFileAtomically, ReplacesTheFileOrLeavesItWhole) {
  {
    CTempDir dir;
    const std::string path = dir.path + "/w.png";
    // The old text is longer than the new, so writing over it in place without truncating would
    // leave its tail and fail the comparison.
    std::ofstream(path) << "an older and much longer file";
    std::string error;
    EXPECT_TRUE(WriteFileAtomically(path, "new", error)) << error;
    EXPECT_EQ(ReadFile(path), "new");
  }
  CReadOnlyFolder folder("w.png", "the old file");
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(folder.File(), std::string(100000, 'x'), error));
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  EXPECT_EQ(folder.Contents(), "the old file");
  EXPECT_EQ(folder.Entries(), 1) << "a temporary file left behind";
}

TEST(IsoLocalTime, HasTheOffsetInExtendedForm) {
  // regex_match needs the whole string to fit, so an offset written as Z or +0000 fails. The
  // digits themselves are not compared because they depend on the time zone of the machine.
  EXPECT_TRUE(std::regex_match(IsoLocalTime(1800000000), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
      << IsoLocalTime(1800000000);
}

TEST_F(NonLive, EachFetchKeepsItsWholeRecordWithTheSettingsOfItsInitiate) {
  EXPECT_FALSE(acq.HasWaveforms()) << "nothing before a fetch";
  dig.PreArmPoints = 100;
  SetRecord(1, 600001);  // displayed as 2000 min/max pairs
  // Channel arrays are indexed by channel - 1, so this is the range of channel 2, the one fetched
  // below.
  dig.Range[1] = 0.5117;
  acq.OnInitiate();
  dig.Range[1] = 2.047;  // a change after the start does not scale this acquisition
  acq.OnFetch2();
  ASSERT_TRUE(acq.HasWaveforms());
  const CSavedAcquisition saved = acq.Waveforms();
  ASSERT_EQ(saved.channels.size(), 1u) << "channel 1 was not fetched";
  const CSavedChannel& r = saved.channels[0];
  // The expected record covers all 600001 points, so a save of the 2000 displayed pairs would
  // differ in length as well as in values.
  std::vector<int16_t> raw(600001);
  dig.WriteSquare(600001, raw.data());
  EXPECT_EQ(r.readings, raw) << "the record as fetched, not the reduced pairs";
  ASSERT_TRUE(r.settings.has_value());
  EXPECT_EQ(r.settings->range, 0.5117);
  EXPECT_EQ(r.settings->preArmPoints, 100);
  EXPECT_EQ(r.settings->timer1, dig.TriggerTimer[0]);
  EXPECT_EQ(r.source, "fetch");
  EXPECT_EQ(r.acquisition, 1);
  EXPECT_EQ(saved.identity, "simulated digitizer (not live)");

  SetRecord(1, 1);
  acq.OnInitiate();
  acq.OnFetch2();
  ASSERT_EQ(acq.Waveforms().channels.size(), 1u);
  EXPECT_EQ(acq.Waveforms().channels[0].readings.size(), 1u) << "a single reading is shown twice, kept once";
  // The number counts Initiates, not fetches or channels: the second Initiate of this test gives
  // 2.
  EXPECT_EQ(acq.Waveforms().channels[0].acquisition, 2);
}

// The channels in the file and their lengths.
using Saved = std::vector<std::pair<int, size_t>>;
Saved SavedChannels(const CAcquisition& acq) {
  Saved out;
  for (const CSavedChannel& c : acq.Waveforms().channels) out.push_back({c.channel, c.readings.size()});
  return out;
}

TEST_F(NonLive, OnlyWhatTheDisplayShowsIsSaved) {
  auto channels = [this] { return SavedChannels(acq); };
  // 4000 points, both fetched from one acquisition.
  SetRecord(1, 4000);
  acq.OnInitiate();
  acq.OnFetch1();
  acq.OnFetch2();
  EXPECT_EQ(channels(), (Saved{{1, 4000}, {2, 4000}}));
  EXPECT_EQ(acq.Waveforms().channels[0].acquisition, acq.Waveforms().channels[1].acquisition);

  // Then 1000 points (the display drops both traces), Initiate, Fetch 2 only.
  acq.OnInitiate();
  acq.OnFetch1();
  // Nothing is started or fetched after this change of length; the change alone has to empty the
  // saved set.
  SetRecord(1, 1000);
  EXPECT_EQ(channels(), Saved{}) << "a changed record axis discards both";
  EXPECT_FALSE(acq.HasWaveforms());
  acq.OnInitiate();
  acq.OnFetch2();
  EXPECT_EQ(channels(), (Saved{{2, 1000}})) << "channel 1 of the earlier acquisition is no longer shown";

  struct Case {
    const char* name;
    std::function<void()> discard;
  } cases[] = {
      {"a new Initiate", [this] { acq.OnInitiate(); }},
      {"a setting change", [this] { acq.InvalidateData(); }},
      {"Reset", [this] { dig.Reset(); }},
  };
  // Each case first asserts that channel 2 is there to save, so an empty result afterwards can
  // only come from the discard.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    acq.OnInitiate();
    acq.OnFetch2();
    ASSERT_EQ(channels(), (Saved{{2, 1000}}));
    c.discard();
    // The Reset case touches only dig, so this is the first call acq gets after it, ahead of the
    // check.
    acq.RefreshButtons();
    EXPECT_EQ(channels(), Saved{});
  }
}

TEST_F(NonLive, ChannelsOfDifferentAcquisitionsSayWhichEachCameFrom) {
  // Automatic update keeps channel 2 on the display while channel 1 is fetched
  // from the next acquisition.
  SetRecord(1, 50);
  // Without automatic update the second Initiate would discard channel 2, as the test above shows.
  // Here it stays and, not being fetched again, keeps acquisition 1.
  desk.autoUpdate = true;
  acq.OnInitiate();
  acq.FetchChannel(1);
  acq.FetchChannel(2);
  acq.OnInitiate();
  acq.FetchChannel(1);
  desk.autoUpdate = false;
  const CSavedAcquisition saved = acq.Waveforms();
  ASSERT_EQ(saved.channels.size(), 2u);
  // The saved channels are in channel order, so the newer acquisition comes first here.
  EXPECT_EQ(saved.channels[0].acquisition, 2);
  EXPECT_EQ(saved.channels[1].acquisition, 1);
  const std::string text = WaveformsCsvText(saved);
  for (const char* line : {"# note: the channels come from different acquisitions", "# channel 1 acquisition: 2\r\n",
                           "# channel 2 acquisition: 1\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(Scripted, AFailedFetchLeavesNothingToSave) {
  // The display shows the buffer of the failed fetch: no record of the instrument's.
  SetRecord(1, 10);
  acq.OnInitiate();
  acq.OnFetch2();
  // The successful fetch shows there was a record to lose before the failing one runs.
  ASSERT_EQ(SavedChannels(acq), (Saved{{2, 10}}));
  dig.Fail("Fetch", static_cast<int32_t>(0xBFFF003Eu));
  acq.OnFetch2();
  EXPECT_EQ(SavedChannels(acq), Saved{});
}

TEST_F(Scripted, RecoveredRecordsCarryTheSettingsOfTheAcquisitionThatTookThem) {
  dig.samples = {9, 8, 7};
  dig.PreArmPoints = 2;
  SetRecord(2, 5);
  // Range[0] is 0.25 only while the acquisition is started. It becomes 2.0 before the Recover, so
  // the saved range tells which moment the settings were taken from.
  dig.Range[0] = 0.25;
  acq.OnInitiate();
  acq.OnFetch1();
  acq.OnFetch2();
  // The range changes after the acquisition; then the memory is recovered.
  dig.Range[0] = 2.0;
  acq.InvalidateData();
  acq.OnRecover();
  ASSERT_TRUE(Boxes().empty()) << Boxes()[0];
  CSavedAcquisition saved = acq.Waveforms();
  ASSERT_EQ(saved.channels.size(), 2u) << "recovered records can be saved";
  for (const CSavedChannel& c : saved.channels) {
    EXPECT_EQ(c.source, "recover");
    EXPECT_EQ(c.readings.size(), 10u);
    ASSERT_TRUE(c.settings.has_value()) << c.unknownNote;
    EXPECT_EQ(c.records, 2);
    EXPECT_EQ(c.points, 5);
    EXPECT_EQ(c.settings->preArmPoints, 2);
    EXPECT_EQ(c.acquisition, 1);
  }
  EXPECT_EQ(saved.channels[0].settings->range, 0.25) << "the range at the Initiate, not at the Recover";

  // Each case recovers through a new CAcquisition on the same view, which knows nothing of the
  // Initiate made through acq. Its before step decides what it knows when the Recover comes.
  struct Case {
    const char* name;
    std::function<void(CAcquisition&)> before;
    const char* note;
  } cases[] = {
      {"a program that did not start the acquisition", [](CAcquisition&) {},
       "this program did not start the acquisition these readings come from"},
      {"a count that does not fill the started layout",
       [this](CAcquisition& a) {
         a.OnInitiate();
         dig.Abort();
         dig.PendingChannels = 0;
         // The layout started was 2 records of 5 points, 10 readings; 2 x 7 = 14 does not fill it,
         // so the remembered settings must not be attached.
         dig.TriggerPoints = 7;  // the memory now counts 14 readings, not 10
       },
       "the readings do not fill the records of the acquisition this program last started"},
      {"a zero calibration since", [](CAcquisition& a) {
         // The Initiate is made by this same object, yet the zero calibration after it must make
         // the object forget that start, hence the same note as in the first case.
         a.OnInitiate();
         a.OnZeroCal();
       },
       "this program did not start the acquisition these readings come from"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left 7 points and a reading count in the shared digitizer, so both
    // are put back before the new object is made.
    dig.TriggerPoints = 5;
    dig.ReadingCount = 0;
    CAcquisition other(view);
    c.before(other);
    dig.PendingChannels = 0;
    other.OnRecover();
    saved = other.Waveforms();
    ASSERT_EQ(saved.channels.size(), 2u);
    EXPECT_FALSE(saved.channels[0].settings.has_value());
    EXPECT_EQ(saved.channels[0].unknownNote, c.note);
    // Without known settings the readings cannot be divided into records, so they are kept as one
    // record as long as the readings themselves.
    EXPECT_EQ(saved.channels[0].records, 1);
    EXPECT_EQ(saved.channels[0].points, static_cast<int32_t>(saved.channels[0].readings.size()));
  }
}
