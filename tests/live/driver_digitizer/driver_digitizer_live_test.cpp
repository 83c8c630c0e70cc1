// The driver-backed digitizer on the whole road: CInstrumentSession finds the
// simulated instrument through libvisa, opens it with libztq3071, and the
// digitizer's operations travel to the simulator. A second plain connection
// looks at the instrument from the side.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "instrument/driver_digitizer.h"
#include "instrument/report_status.h"
#include "instrument/session.h"
#include "instrument/the_digitizer.h"
#include "platform/recording_desktop.h"
#include "platform/user_exception.h"
#include "support/live_support.h"

namespace {

using Texts = std::vector<std::string>;

class DriverDigitizerLive : public ::testing::Test {
 protected:
  void TearDown() override {
    delete digitizer;
    digitizer = nullptr;
  }

  // Starts the simulator, lists it as a VXI instrument and opens the session.
  void Start(const std::vector<std::string>& options = {}, const std::string& commandLine = "") {
    std::vector<std::string> withTransport = options;
    if (overVxi11) withTransport.insert(withTransport.end(), {"--vxi11-port", "0"});
    sim = std::make_unique<CSimulatorProcess>(withTransport);
    ASSERT_TRUE(sim->Running()) << "the simulator did not start";
    const std::string endpoint =
        overVxi11 ? "vxi11://127.0.0.1:" + std::to_string(sim->Vxi11Port()) + "/inst0" : sim->Endpoint();
    CResourceTable table({"VXI0::24::INSTR " + endpoint + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
    CInstrumentSession::LibraryNames names;
    names.visa = ZT_VISA_LIBRARY;
    names.driver = ZT_DRIVER_LIBRARY;
    session = std::make_unique<CInstrumentSession>(names);
    CDigitizer* created = nullptr;
    session->OpenInstrument(commandLine, created, nullptr);
    digitizer = dynamic_cast<CDriverDigitizer*>(created);
    ASSERT_NE(digitizer, nullptr) << "no driver session on the simulator";
    side = std::make_unique<CScpiConnection>(sim->Port());
    ASSERT_TRUE(side->Connected());
  }
  bool Raises(const std::function<void()>& op) {
    try {
      op();
    } catch (const CUserException&) {
      return true;
    }
    return false;
  }

  bool overVxi11 = false;  // the session on the simulator's VXI-11 channel instead of its raw socket
  CScopedRecordingDesktop desktop;
  CScopedTheDigitizer restoreTheDigitizer{nullptr};
  // Members are destroyed in reverse order, so the side connection and the session go before the
  // simulator process they talk to.
  std::unique_ptr<CSimulatorProcess> sim;
  std::unique_ptr<CInstrumentSession> session;
  std::unique_ptr<CScpiConnection> side;
  CDriverDigitizer* digitizer = nullptr;
};

// Equal as text, or as numbers when both read as numbers ("5E-01" and "0.5").
bool SameAnswer(const std::string& got, const std::string& expected) {
  if (got == expected) return true;
  char* endGot = nullptr;
  char* endExpected = nullptr;
  double a = std::strtod(got.c_str(), &endGot);
  double b = std::strtod(expected.c_str(), &endExpected);
  // An end pointer on the terminator means the whole text was a number. The empty checks are
  // needed because strtod stops on the terminator of an empty text as well. The tolerance is
  // relative: "5E-01" matches "0.5", while an expected 0 accepts nothing but zero.
  return !got.empty() && !expected.empty() && *endGot == '\0' && *endExpected == '\0' &&
         std::abs(a - b) <= 1e-9 * std::max(std::abs(a), std::abs(b));
}

TEST_F(DriverDigitizerLive, SyncLoadsTheCacheFromTheInstrument) {
  Start();
  for (const char* setting :
       {"SENS:SWE:POIN 100", "TRIG:SOUR BUS", "ARM:COUN 5", "INP2 OFF", "INP3:FILT ON", "OUTP:EXT:FEED \"ROSC\"",
        "VINS:VME:FEED \"CONV:CHAN2\"", "ARM:SOUR2 INT2", "ARM:SLOP1 NEG", "INP1:IMP 75", "OUTP:TTLT4 ON",
        "ROSC:SOUR CLK10", "TRIG:TIM2 2E-6", "SENS:SWE:OFFS:POIN -10", "VINS:LBUS:MODE GEN"})
    side->Send(setting);
  // Asked on the connection that sent the settings, so it is answered after them. Without it a
  // refused setting would look like a fault in Sync().
  ASSERT_EQ(side->Query("SYST:ERR?"), "0,\"No error\"") << "the set-up itself was refused";
  digitizer->Sync();
  EXPECT_EQ(digitizer->TriggerPoints, 100);
  // The instrument holds the offset as -10; the cache keeps the number of pre-arm points as a
  // positive 10.
  EXPECT_EQ(digitizer->PreArmPoints, 10);
  EXPECT_EQ(digitizer->TriggerSource, 0);
  EXPECT_EQ(digitizer->ArmCount, 5);
  // The cache arrays count from 0 and the SCPI suffixes from 1, so INP2 is InputState[1] and INP3
  // is Filter[2]. TTL lines already start at 0, which makes TTLT4 index 4.
  EXPECT_EQ(digitizer->InputState[1], 0);
  EXPECT_EQ(digitizer->Filter[2], 1);
  EXPECT_EQ(digitizer->ExtFeed, 2);
  EXPECT_EQ(digitizer->VmeFeed, 5);
  EXPECT_EQ(digitizer->ArmSource[1], 13);
  EXPECT_EQ(digitizer->ArmSlope[0], 1);
  EXPECT_EQ(digitizer->Impedance[0], 1);
  EXPECT_EQ(digitizer->TtlOutputState[4], 1);
  EXPECT_EQ(digitizer->RefOscSource, 0);
  // CLK10 is the 10 MHz VXI clock, so its period is 1 / 10 MHz = 1e-7 s.
  EXPECT_DOUBLE_EQ(digitizer->ReferencePeriod, 1e-7);
  EXPECT_DOUBLE_EQ(digitizer->TriggerTimer[1], 2e-6);
  // Mode codes belong to their setting: GEN is 2 for the local bus, but SetVmeMode(1) is what
  // gives GEN for VME.
  EXPECT_EQ(digitizer->LbusMode, 2);
  EXPECT_EQ(digitizer->ModelB, 1);
  EXPECT_EQ(digitizer->CurrentChannel, 1);
  EXPECT_TRUE(desktop.boxes.empty());
}

// A second client changes the record layout to one the synced cache would
// overflow the memory with (64 records of the whole memory): Sync reads the
// instrument's layout and every read after it works again.
TEST_F(DriverDigitizerLive, SyncReadsARecordLayoutChangedByAnotherClient) {
  Start();
  digitizer->SetArmCount(64);
  digitizer->SetTriggerPoints(8192);
  digitizer->Sync();
  ASSERT_EQ(digitizer->ArmCount, 64);
  side->Send("ARM:COUN 1;:SENS:SWE:POIN 524288");
  ASSERT_EQ(side->Query("SYST:ERR?"), "0,\"No error\"") << "the layout itself was refused";
  digitizer->Sync();
  EXPECT_EQ(digitizer->ArmCount, 1);
  EXPECT_EQ(digitizer->TriggerPoints, 524288);
  EXPECT_EQ(digitizer->GetTriggerPoints(1), 524288);
  EXPECT_EQ(digitizer->GetArmCount(1), 1);
}

// One setting seen from three sides: the digitizer sets it, the side connection asks the
// instrument for it, and the digitizer reads it back. The side query catches a wrong command that
// the digitizer's own set and get would agree on.
struct SetCase {
  const char* name;
  std::function<void(CDriverDigitizer&)> set;
  std::string query;                                // asked on the side connection
  std::string answer;                               // what the instrument must hold
  std::function<double(CDriverDigitizer&)> readBack;  // the digitizer's own read-back
  double expected;
};

TEST_F(DriverDigitizerLive, EverySetReachesTheInstrumentAndReadsBack) {
  Start();
  // The record is one point long after a reset; 100 points make it longer than the 10 pre-arm
  // points asked for below.
  digitizer->SetTriggerPoints(100);
  // The cases share one session with no reset between them, so their order matters. The range of
  // 5.1175 is set while channel 1 is differential, and the next case expects the return to single
  // ended to bring it down to 1.0235. A new case has to fit the state left by those before it.
  const std::vector<SetCase> cases = {
      {"trigger source TTLT3", [](auto& d) { d.SetTriggerSource(12); }, "TRIG:SOUR?", "TTLT3",
       [](auto& d) { return d.GetTriggerSource(1); }, 12},
      {"trigger source DEXT", [](auto& d) { d.SetTriggerSource(6); }, "TRIG:SOUR?", "DEXT",
       [](auto& d) { return d.GetTriggerSource(1); }, 6},
      {"arm source INT2", [](auto& d) { d.SetArmSource(2, 13); }, "ARM:SOUR2?", "INT2",
       [](auto& d) { return d.GetArmSource(2, 1); }, 13},
      {"arm source TTLT5", [](auto& d) { d.SetArmSource(1, 8); }, "ARM:SOUR1?", "TTLT5",
       [](auto& d) { return d.GetArmSource(1, 1); }, 8},
      {"arm slope", [](auto& d) { d.SetArmSlope(2, 2); }, "ARM:SLOP2?", "EITH",
       [](auto& d) { return d.GetArmSlope(2, 1); }, 2},
      {"arm level", [](auto& d) { d.SetArmLevel(1, 1, 0.5); }, "ARM:LEV1:POS?", "0.5",
       [](auto& d) { return d.GetArmLevel(1, 1, 1); }, 0.5},
      {"arm level negative", [](auto& d) { d.SetArmLevel(2, -1, -0.25); }, "ARM:LEV2:NEG?", "-0.25",
       [](auto& d) { return d.GetArmLevel(2, -1, 1); }, -0.25},
      {"arm count", [](auto& d) { d.SetArmCount(7); }, "ARM:COUN?", "7", [](auto& d) { return d.GetArmCount(1); },
       7},
      {"pre-arm points", [](auto& d) { d.SetPreArmPoints(10); }, "SENS:SWE:OFFS:POIN?", "-10",
       [](auto& d) { return d.GetPreArmPoints(1); }, 10},
      {"no pre-arm points", [](auto& d) { d.SetPreArmPoints(0); }, "SENS:SWE:OFFS:POIN?", "0",
       [](auto& d) { return d.GetPreArmPoints(1); }, 0},
      {"arm delay", [](auto& d) { d.SetArmDelay(1e-5); }, "ARM:DEL?", "1e-05",
       [](auto& d) { return d.GetArmDelay(1); }, 1e-5},
      {"timer 1", [](auto& d) { d.SetTriggerTimer(1, 1e-6); }, "TRIG:TIM1?", "1e-06",
       [](auto& d) { return d.GetTriggerTimer(1, 1); }, 1e-6},
      {"ECL feed", [](auto& d) { d.SetEclFeed(0, 1); }, "OUTP:ECLT0:FEED?", "\"ROSC\"",
       [](auto& d) { return d.GetEclFeed(0, 1); }, 1},
      {"external feed", [](auto& d) { d.SetExtFeed(3); }, "OUTP:EXT:FEED?", "\"SWE:OFFS:POIN\"",
       [](auto& d) { return d.GetExtFeed(1); }, 3},
      {"TTL feed", [](auto& d) { d.SetTtlFeed(1); }, "OUTP:TTLT0:FEED?", "\"READ\"",
       [](auto& d) { return d.GetTtlFeed(1); }, 1},
      {"VME feed", [](auto& d) { d.SetVmeFeed(5); }, "VINS:VME:FEED?", "\"CONV:CHAN2\"",
       [](auto& d) { return d.GetVmeFeed(1); }, 5},
      {"local bus feed", [](auto& d) { d.SetLbusFeed(3); }, "VINS:LBUS:FEED?", "\"CONV:CHAN1\"",
       [](auto& d) { return d.GetLbusFeed(1); }, 3},
      {"local bus mode", [](auto& d) { d.SetLbusMode(1); }, "VINS:LBUS?", "APP",
       [](auto& d) { return d.GetLbusMode(1); }, 1},
      {"VME mode", [](auto& d) { d.SetVmeMode(1); }, "VINS:VME?", "GEN", [](auto& d) { return d.GetVmeMode(1); },
       1},
      {"input state", [](auto& d) { d.SetInputState(4, 0); }, "INP4?", "0",
       [](auto& d) { return d.GetInputState(4, 1); }, 0},
      {"filter", [](auto& d) { d.SetFilter(2, 1); }, "INP2:FILT?", "1", [](auto& d) { return d.GetFilter(2, 1); },
       1},
      {"impedance", [](auto& d) { d.SetImpedance(2, 1); }, "INP2:IMP?", "75",
       [](auto& d) { return d.GetImpedance(2, 1); }, 1},
      {"ECL output", [](auto& d) { d.SetEclOutputState(1, 1); }, "OUTP:ECLT1?", "1",
       [](auto& d) { return d.GetEclOutputState(1, 1); }, 1},
      {"TTL output", [](auto& d) { d.SetTtlOutputState(6, 1); }, "OUTP:TTLT6?", "1",
       [](auto& d) { return d.GetTtlOutputState(6, 1); }, 1},
      {"external output", [](auto& d) { d.SetExtOutputState(1); }, "OUTP:EXT?", "1",
       [](auto& d) { return d.GetExtOutputState(1); }, 1},
      {"battery", [](auto& d) { d.SetBatteryState(1); }, "MEM:BATT?", "1",
       [](auto& d) { return d.GetBatteryState(1); }, 1},
      {"operation complete on initiate", [](auto& d) { d.SetOpcInitiate(0); }, "STAT:OPC:INIT?", "0",
       [](auto& d) { return d.GetOpcInitiate(1); }, 0},
      {"differential", [](auto& d) { d.SetFunction(1); }, "SENS1:FUNC?", "\"VOLT3\"",
       [](auto& d) { return d.GetFunction(1); }, 1},
      {"range of a differential channel", [](auto& d) { d.SetRange(5.1175); }, "SENS1:VOLT:RANG?", "5.1175",
       [](auto& d) { return d.GetRange(1); }, 5.1175},
      {"single ended brings the range down", [](auto& d) { d.SetFunction(0); }, "SENS1:VOLT:RANG?", "1.0235",
       [](auto& d) { return d.GetFunction(1); }, 0},
      {"reference CLK10", [](auto& d) { d.SetRefOscSource(0); }, "ROSC:SOUR?", "CLK10",
       [](auto& d) { return d.GetRefOscSource(1); }, 0},
      {"external frequency", [](auto& d) { d.SetRefOscFrequency(1e6); }, "ROSC:EXT:FREQ?", "1e+06",
       [](auto& d) { return d.GetRefOscFrequency(1); }, 1e6},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused set is reported with the driver status and the instrument's own error, then the
    // remaining cases still run. Reading SYST:ERR? also takes that error off the queue, so it is
    // not blamed on the next case.
    if (Raises([&] { c.set(*digitizer); })) {
      ADD_FAILURE() << "refused with status " << std::hex << digitizer->GetLastStatus() << "; instrument says "
                    << side->Query("SYST:ERR?");
      continue;
    }
    std::string got = side->Query(c.query);
    EXPECT_TRUE(SameAnswer(got, c.answer)) << c.query << " answered " << got;
    // Compared exactly, reals included: the value read back must convert to the same double as the
    // literal.
    EXPECT_EQ(c.readBack(*digitizer), c.expected);
    // Catches a set that left the right value but queued an error on the way.
    EXPECT_EQ(side->Query("SYST:ERR?"), "0,\"No error\"");
  }
  EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(DriverDigitizerLive, InstrumentErrorsReachReportStatusInQueueOrder) {
  Start();
  EXPECT_TRUE(Raises([&] { digitizer->SetTriggerSource(20); }));  // "TRIG:SOUR TTLT11"
  EXPECT_EQ(digitizer->GetLastStatus(), static_cast<int32_t>(0xBFFC0D07u));
  // The first error is still unread here, so the queue now holds two, and their order can be
  // checked.
  EXPECT_TRUE(Raises([&] { digitizer->SetTriggerPoints(-5); }));
  // The busy state must be cleared on the failing path too, not just after a successful call.
  EXPECT_EQ(digitizer->IsBusy(), 0);
  // ReportStatus is handed just a status, so the digitizer whose error queue it reads is put in
  // place for this scope.
  CScopedTheDigitizer reporting(digitizer);
  ReportStatus(digitizer->GetLastStatus());
  // One box per queued error, oldest first: the bad trigger source gives -141, the negative point
  // count -222.
  EXPECT_EQ(desktop.BoxTexts(), (Texts{"Instrument reports error: -141 Invalid character data",
                                       "Instrument reports error: -222 Data out of range"}));
  EXPECT_EQ(desktop.beeps, 2);
  EXPECT_EQ(desktop.timerPeriod, 300);
  // The queue is empty now and the session goes on.
  EXPECT_EQ(digitizer->GetTriggerPoints(1), 1);
}

TEST_F(DriverDigitizerLive, FetchDeliversWhatThePlainConnectionSees) {
  Start();
  digitizer->SetTriggerPoints(1000);
  digitizer->Initiate();
  // One bit per channel: 3 means both channels have readings to fetch, and fetching channel 1
  // below clears bit 0 and leaves 2.
  EXPECT_EQ(digitizer->PendingChannels, 3);
  // Waits for the acquisition to end before the fetch asks for its readings.
  EXPECT_EQ(digitizer->QueryOperationComplete(), 1);
  std::vector<int16_t> readings(1000);
  digitizer->Fetch(1, 1000, readings.data());
  EXPECT_EQ(digitizer->Channel1DataValid, 1);
  EXPECT_EQ(digitizer->PendingChannels, 2);
  EXPECT_GE(digitizer->LastFetchSeconds, 0.0);

  // Asks for the same record in binary form, past the driver, as the reference for the readings.
  side->Send("FORM PACK;:FETC1?");
  char header[6] = {};
  ASSERT_TRUE(side->ReadExactly(header, 6));
  // The header reads as '#', then 4 for the number of length digits, then 2000 bytes, which is
  // 1000 readings of 2 bytes.
  ASSERT_EQ(std::string(header, 6), "#42000");
  // 2000 data bytes and the newline that ends the answer; leaving the newline unread would put the
  // next query on this connection out of step.
  std::vector<char> block(2001);
  ASSERT_TRUE(side->ReadExactly(block.data(), block.size()));
  for (size_t i = 0; i < readings.size(); ++i) {
    // The high byte comes first: 0xFF, 0x38 gives 0xFF38, which is -200. The casts to uint8_t stop
    // a negative char from being sign-extended and spoiling the other byte.
    auto expected = static_cast<int16_t>((static_cast<uint8_t>(block[2 * i]) << 8) | static_cast<uint8_t>(block[2 * i + 1]));
    ASSERT_EQ(readings[i], expected) << "reading " << i;
  }
  EXPECT_EQ(digitizer->GetReadingCount(2), 1000);
  // Clears the cached count, so that the next 1000 cannot be left over from the call above.
  digitizer->ReadingCount = 0;
  EXPECT_EQ(digitizer->GetReadingCount(1), 1000);
  EXPECT_EQ(digitizer->RecordCount, 1);
}

// Fault caught: the record count read as 0 ("No data to recover.") while the
// instrument holds readings, because "FETC1:REC?" was asked in the ASCII
// format that power-on and Reset leave (a comma list has no block header).
TEST_F(DriverDigitizerLive, RecordCountInTheFormatPowerOnAndResetLeave) {
  Start();
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "after Reset" : "fresh instrument");
    if (reset) digitizer->Reset();
    // An acquisition made on the side leaves the format as it was (ASCII).
    side->Send("SENS:SWE:POIN 700;:TRIG:SOUR TIM;:INIT");
    // Answered once the acquisition is over, so the 700 readings are in memory before they are
    // counted.
    ASSERT_EQ(side->Query("*OPC?"), "1");
    // The precondition of this test: in a binary format the count would come out right whether or
    // not the digitizer deals with the format itself.
    ASSERT_EQ(side->Query("FORM?"), "ASC");
    digitizer->ReadingCount = 0;
    // As a binary block, 700 readings carry the header "#41400", and 1400 / 2 = 700.
    EXPECT_EQ(digitizer->GetReadingCount(2), 700);
    EXPECT_EQ(digitizer->RecordCount, 1);
  }
}

TEST_F(DriverDigitizerLive, SelfTestReportAndModelOfTheInstrument) {
  Start({"--fail-self-test", "--model", "A"});
  EXPECT_EQ(digitizer->ModelB, 0);
  std::string report;
  // A failed self-test is a result and not an exception; the verdict and its details come back in
  // the report text.
  EXPECT_FALSE(Raises([&] { digitizer->SelfTest(report); }));
  EXPECT_EQ(report.rfind("Self test failed") != std::string::npos, true) << report;
  EXPECT_NE(report.find(": Test 12: channel 2 A/D offset out of limits"), std::string::npos) << report;
  // A result of 0 stands for a pass, so the report of a failed test must not open with it.
  EXPECT_NE(report.substr(0, 3), "0, ");
}

TEST_F(DriverDigitizerLive, SimulatorKilledMidSessionGivesAReportedFailureNotAHang) {
  // With 200 ms of latency and the kill after 50 ms, the simulator dies while the query below is
  // waiting for its answer.
  Start({"--latency", "200"});
  std::vector<int16_t> readings(1000);
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sim->Kill();
  });
  bool raised = Raises([&] { digitizer->GetTriggerPoints(1); });
  // Joined before the checks, because destroying a thread that is still joinable ends the whole
  // program.
  killer.join();
  EXPECT_TRUE(raised);
  int32_t status = digitizer->GetLastStatus();
  EXPECT_LT(status, 0);
  // A failure in the middle of a call must not leave the digitizer marked busy, as later calls are
  // still made on it.
  EXPECT_EQ(digitizer->IsBusy(), 0);
  // Later calls fail at once, and the report names the failure.
  EXPECT_TRUE(Raises([&] { digitizer->Fetch(1, 1000, readings.data()); }));
  EXPECT_TRUE(Raises([&] { digitizer->Sync(); }));
  CScopedTheDigitizer reporting(digitizer);
  ReportStatus(digitizer->GetLastStatus());
  // A lost connection gives a single box for the status itself, unlike the one box per entry of an
  // error queue.
  ASSERT_EQ(desktop.boxes.size(), 1u);
  // rfind with position 0 is a prefix test; bfff is the upper half of VISA error codes such as
  // 0xBFFF0015, the time-out.
  EXPECT_EQ(desktop.boxes[0].text.rfind("API failure: bfff", 0), 0u) << desktop.boxes[0].text;
}

// Waits (bounded) until the instrument has no acquisition or calibration running.
void WaitIdle(CScpiConnection& side) {
  // 500 rounds with a 10 ms pause give at least 5 s before the wait is counted as a failure.
  for (int i = 0; i < 500; ++i) {
    // The mask 0x341 picks bits 0, 6, 8 and 9 of the operation condition register; bit 0 is the
    // one set while a calibration runs.
    if ((std::atoi(side.Query("STAT:OPER:COND?").c_str()) & 0x341) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the instrument stayed busy";
}

// Every byte written to the instrument while it lives, from the VISA trace.
class CVisaTrace {
 public:
  // A new file each time: VISA keeps writing to the file it opened while the name stays.
  CVisaTrace()
      : m_path(testing::TempDir() + "ztq3071_trace_" + std::to_string(::getpid()) + "_" +
               std::to_string(++s_count) + ".log") {
    // A file left by an earlier process that had the same id would otherwise mix its commands into
    // this trace.
    std::remove(m_path.c_str());
    ::setenv("ZTVISA_TRACE", m_path.c_str(), 1);
  }
  // Unsets the variable before removing the file, so that later tests are not traced into it.
  ~CVisaTrace() {
    ::unsetenv("ZTVISA_TRACE");
    std::remove(m_path.c_str());
  }
  // Opens the file anew at each call and returns what has been written so far.
  std::string Text() const {
    std::ifstream in(m_path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // Together with the process id, this gives each object in the run a file name of its own.
  static inline int s_count = 0;
  std::string m_path;
};

// Fault caught: a block answer over VXI-11 cut at the first line feed of its
// data (the termination character still on while the header is read), so
// that each fetch costs a second device_read round trip.
TEST_F(DriverDigitizerLive, AFetchOverVxi11TakesItsBlockInOneDeviceRead) {
  overVxi11 = true;
  CVisaTrace trace;  // before the session opens, which reads it
  Start();
  digitizer->SetTriggerPoints(4000);
  digitizer->Initiate();
  EXPECT_EQ(digitizer->QueryOperationComplete(), 1);
  side->Send("FORM PACK;:FETC1?");
  std::vector<char> block(6 + 8000 + 1);
  ASSERT_TRUE(side->ReadExactly(block.data(), block.size()));
  ASSERT_NE(std::find(block.begin() + 6, block.end() - 1, '\n'), block.end() - 1)
      << "the test needs a line feed inside the data";
  std::vector<int16_t> readings(4000);
  digitizer->Fetch(1, 4000, readings.data());
  EXPECT_EQ(digitizer->Channel1DataValid, 1);
  const std::string sent = trace.Text();
  const size_t fetch = sent.find("write \"FORM PACK;:FETC1?");
  ASSERT_NE(fetch, std::string::npos) << sent;
  // The device_reads from the fetch's message up to the next call of another kind.
  std::istringstream lines(sent.substr(fetch));
  size_t reads = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t rpc = line.find(" rpc ");
    if (rpc == std::string::npos) continue;
    if (line.compare(rpc + 5, std::string::npos, "device_read") != 0) break;
    ++reads;
  }
  EXPECT_EQ(reads, 1u) << sent.substr(fetch, 2000);
}

// Zero calibration by record length: the driver's calibration for short
// records of 100 to 32767 points, the instrument's default otherwise; the
// automatic store is off around it, and stays off when the calibration fails.
TEST_F(DriverDigitizerLive, ZeroCalibrateByRecordLengthAndAutoStoreAroundIt) {
  // The record time is points times timer. 1000 x 1e-6 is 1 ms, within both limits. 40000 x 5e-8
  // is just 2 ms, so there the point count alone decides. 2000 x 1e-3 is exactly 2 s, so there the
  // time alone decides, at its limit.
  struct Case {
    const char* name;
    int32_t points;
    double timer1;
    const char* sent;  // the calibration of channel 1 as it reached the instrument
  } cases[] = {
      {"a short record: the driver's calibration", 1000, 1e-6, "CAL1:ZERO 1000,1e-06,ONE"},
      {"one point: the default", 1, 1e-6, "CAL1:ZERO DEF,DEF,ONE"},
      {"more than 32767 points: the default", 40000, 5e-8, "CAL1:ZERO DEF,DEF,ONE"},
      {"a record of 2 s or more: the default", 2000, 1e-3, "CAL1:ZERO DEF,DEF,ONE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Created before Start(), so that the trace is already switched on when the session opens.
    CVisaTrace trace;
    Start();
    digitizer->SetTriggerPoints(c.points);
    digitizer->SetTriggerTimer(1, c.timer1);
    // Set by hand so that the check below can see the calibration clear it.
    digitizer->PendingChannels = 3;
    EXPECT_FALSE(Raises([&] { digitizer->ZeroCalibrate(); })) << std::hex << digitizer->GetLastStatus();
    EXPECT_EQ(digitizer->PendingChannels, 0);
    const std::string sent = trace.Text();
    // c.sent + 4 skips "CAL1", so the same arguments are looked for behind "CAL2": "CAL1:ZERO
    // DEF,DEF,ONE" becomes "CAL2:ZERO DEF,DEF,ONE".
    const size_t off = sent.find("CAL:STOR:AUTO OFF"), one = sent.find(c.sent),
                 two = sent.find(std::string("CAL2") + (c.sent + 4)), on = sent.find("CAL:STOR:AUTO ON");
    ASSERT_NE(one, std::string::npos) << sent;
    ASSERT_NE(two, std::string::npos) << sent;
    // Store off, channel 1, channel 2, store on, in that order. A missing OFF fails as well, since
    // npos is larger than any position found; a missing ON would pass the comparison for the same
    // reason and needs its own test.
    EXPECT_TRUE(off < one && one < two && two < on && on != std::string::npos) << sent;
    // ZeroCalibrate() returns while the instrument is still calibrating, hence the wait at the end
    // of each round.
    EXPECT_EQ(std::atoi(side->Query("STAT:OPER:COND?").c_str()) & 1, 1) << "a calibration must be running";
    EXPECT_EQ(side->Query("CAL:STOR:AUTO?"), "1");
    EXPECT_EQ(side->Query("SYST:ERR?"), "0,\"No error\"");
    WaitIdle(*side);
    // The next Start() overwrites the pointer, so this round's digitizer is deleted here.
    delete digitizer;
    digitizer = nullptr;
  }

  // During an acquisition the instrument refuses the calibration.
  Start();
  digitizer->SetTriggerSource(17);  // HOLD: the acquisition waits for ever
  // Keeps an acquisition pending, which makes the instrument refuse the calibration with a -221
  // error.
  digitizer->Initiate();
  EXPECT_TRUE(Raises([&] { digitizer->ZeroCalibrate(); }));
  EXPECT_EQ(digitizer->GetLastStatus(), kStatusErrorQueue);
  EXPECT_EQ(digitizer->IsBusy(), 0);
  EXPECT_EQ(side->Query("CAL:STOR:AUTO?"), "0") << "a failed calibration leaves the automatic store off";
  EXPECT_EQ(side->Query("SYST:ERR?").rfind("-221,", 0), 0u);
}

// Reset: the instrument and the cache back to their reset values, the battery
// backup and the operation-complete state kept on both sides; the "/r" switch
// resets the instrument as the session opens.
TEST_F(DriverDigitizerLive, ResetBringsInstrumentAndCacheBackAndKeepsTheBattery) {
  Start();
  // Each setting is moved away from its reset value first, so that a reset which skipped one would
  // show.
  digitizer->SetTriggerPoints(500);
  digitizer->SetArmCount(3);
  digitizer->SetTriggerSource(0);
  digitizer->SetInputState(2, 0);
  digitizer->SetBatteryState(1);
  digitizer->SetOpcInitiate(0);
  digitizer->PendingChannels = 3;
  digitizer->Reset();
  EXPECT_EQ(digitizer->IsBusy(), 0);
  EXPECT_EQ(digitizer->TriggerPoints, 1);
  EXPECT_EQ(digitizer->ArmCount, 1);
  EXPECT_EQ(digitizer->TriggerSource, 7);
  EXPECT_EQ(digitizer->InputState[1], 1);
  EXPECT_EQ(digitizer->PendingChannels, 0);
  // Battery backup and operation-complete state were changed above to 1 and 0, and must survive
  // the reset in the cache as well as in the instrument.
  EXPECT_EQ(digitizer->BatteryState, 1);
  EXPECT_EQ(digitizer->OpcInitiate, 0);
  const std::pair<const char*, const char*> held[] = {
      {"SENS:SWE:POIN?", "1"}, {"ARM:COUN?", "1"},  {"TRIG:SOUR?", "TIM"},
      {"INP2?", "1"},          {"MEM:BATT?", "1"}, {"STAT:OPC:INIT?", "0"},
  };
  for (const auto& [query, answer] : held) EXPECT_EQ(side->Query(query), answer) << query;
  // What the cache says is what the instrument says.
  digitizer->Sync();
  EXPECT_EQ(digitizer->TriggerPoints, 1);
  EXPECT_EQ(digitizer->TriggerSource, 7);
  EXPECT_EQ(digitizer->BatteryState, 1);
  EXPECT_TRUE(desktop.boxes.empty());

  // A session opened with "/r" starts on a reset instrument.
  delete digitizer;
  digitizer = nullptr;
  CScpiConnection before(sim->Port());
  // Puts the instrument in a state that differs from reset, so the values of 1 at the end can come
  // only from the reset at opening.
  before.Send("SENS:SWE:POIN 700;:ARM:COUN 2");
  ASSERT_EQ(before.Query("SENS:SWE:POIN?"), "700");
  CResourceTable table({"VXI0::24::INSTR " + sim->Endpoint() + " intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24"});
  CDigitizer* created = nullptr;
  CInstrumentSession::LibraryNames names;
  names.visa = ZT_VISA_LIBRARY;
  names.driver = ZT_DRIVER_LIBRARY;
  session = std::make_unique<CInstrumentSession>(names);
  // The switch is also taken with a dash and in upper case.
  session->OpenInstrument("-R", created, nullptr);
  digitizer = dynamic_cast<CDriverDigitizer*>(created);
  ASSERT_NE(digitizer, nullptr);
  EXPECT_EQ(before.Query("SENS:SWE:POIN?"), "1");
  EXPECT_EQ(before.Query("ARM:COUN?"), "1");
}

// The local-bus test block reaches the instrument whole, and the instrument
// and the cache agree on the local bus and VME settings it implies; an A
// model, without a local bus, refuses it.
TEST_F(DriverDigitizerLive, TestLocalBusTransferSendsTheBlockAndSetsTheLocalBus) {
  Start();
  // Starts from values that all differ from the ones the transfer has to leave, so an update that
  // was left out cannot go unnoticed.
  digitizer->SetLbusMode(0);
  digitizer->SetLbusFeed(0);
  digitizer->SetVmeMode(1);
  digitizer->TestLocalBusTransfer();
  // Feed 2 is "MEM:BOTH", local bus mode 2 is GEN and VME mode 0 is OFF, as the side queries below
  // confirm.
  EXPECT_EQ(digitizer->LbusFeed, 2);
  EXPECT_EQ(digitizer->LbusMode, 2);
  EXPECT_EQ(digitizer->VmeMode, 0);
  // In "#228" the 2 gives the number of length digits and 28 the byte count: 8 characters up to
  // the asterisks, then ten pairs from A0 to K0. The two leading spaces are data and must not be
  // trimmed.
  EXPECT_EQ(side->Query("VINS:TEST:DATA?"), "#228  ~~UU**A0B0C0D0F0G0H0I0J0K0");
  EXPECT_EQ(side->Query("VINS:LBUS?"), "GEN");
  EXPECT_EQ(side->Query("VINS:LBUS:FEED?"), "\"MEM:BOTH\"");
  EXPECT_EQ(side->Query("VINS:VME?"), "OFF");
  EXPECT_EQ(side->Query("SYST:ERR?"), "0,\"No error\"");
  // Sync reads the same values back.
  digitizer->Sync();
  EXPECT_EQ(digitizer->LbusFeed, 2);
  EXPECT_EQ(digitizer->LbusMode, 2);
  EXPECT_EQ(digitizer->VmeMode, 0);

  // The second Start() replaces the simulator and the pointer, so the first digitizer has to go
  // before it.
  delete digitizer;
  digitizer = nullptr;
  Start({"--model", "A"});
  EXPECT_TRUE(Raises([&] { digitizer->TestLocalBusTransfer(); }));
  EXPECT_EQ(digitizer->GetLastStatus(), kStatusErrorQueue);
  EXPECT_EQ(side->Query("SYST:ERR?").rfind("-241,", 0), 0u);
}

// Recover after a reset: with the battery backup on the memory outlives it and
// every reading comes back as fetched before; with it off nothing is left, the
// short recover is raised and the reading count learned is 0.
TEST_F(DriverDigitizerLive, RecoverAfterResetWithTheBatteryOnAndOff) {
  constexpr int32_t kCount = 1000;
  for (int16_t battery : {1, 0}) {
    SCOPED_TRACE(battery ? "battery on" : "battery off");
    Start();
    digitizer->SetBatteryState(battery);
    digitizer->SetTriggerPoints(kCount);
    digitizer->SetTriggerTimer(1, 1e-6);
    digitizer->Initiate();
    WaitIdle(*side);
    // Fetched before the reset, as the reference for what Recover() must bring back.
    std::vector<int16_t> fetched(kCount);
    digitizer->Fetch(1, kCount, fetched.data());
    digitizer->Reset();
    // Cleared so that a 1 seen later was set by Recover() and not by the fetch above.
    digitizer->Channel1DataValid = 0;

    // Filled with a pattern, so that a recover that reports success without writing the buffer
    // fails the comparison.
    std::vector<int16_t> recovered(kCount, 0x5555);
    const bool raised = Raises([&] { digitizer->Recover(1, kCount, recovered.data()); });
    if (battery) {
      EXPECT_FALSE(raised) << std::hex << digitizer->GetLastStatus();
      EXPECT_EQ(recovered, fetched) << "the readings kept by the battery";
      EXPECT_EQ(digitizer->Channel1DataValid, 1);
      EXPECT_EQ(digitizer->ReadingCount, 0) << "a whole recover learns nothing new";
    } else {
      // With nothing in memory, all 1000 readings are missing: the call raises the short-recover
      // status, and the channel must not be marked valid.
      EXPECT_TRUE(raised);
      EXPECT_EQ(digitizer->GetLastStatus(), kStatusShortRecover);
      EXPECT_EQ(digitizer->ReadingCount, 0);
      EXPECT_EQ(digitizer->RecordCount, 1);
      EXPECT_EQ(digitizer->Channel1DataValid, 0);
    }
    EXPECT_EQ(digitizer->IsBusy(), 0);
    // A short recover is the driver's own status, so the instrument's error queue has to stay
    // empty in both rounds.
    EXPECT_EQ(side->Query("SYST:ERR?"), "0,\"No error\"");
    delete digitizer;
    digitizer = nullptr;
  }
}

}  // namespace
