// CDriverDigitizer against the recording fake of the driver's entry points:
// what each operation sends and through which entry point, what it stores, the
// calling convention (automatic update, busy flag, status word, raise), and
// the multi-call operations in their order.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_driver.h"
#include "instrument/driver_digitizer.h"
#include "instrument/the_digitizer.h"
#include "platform/recording_desktop.h"
#include "platform/user_exception.h"

namespace {

using Calls = std::vector<std::string>;

// The literal lies above INT32_MAX, so the cast makes it the negative int32_t that a driver status
// is compared with. Tests look for this exact value in GetLastStatus().
constexpr int32_t kIoError = static_cast<int32_t>(0xBFFF003Eu);

// Fixture that gives each test a freshly built digitizer on a fresh fake. The fake is global state
// reached through Fake(), so a test may replace it halfway and the existing digitizer then talks
// to the new one. Entry points, though, are resolved during construction, so a change to which
// names exist takes effect only after Make().
class DriverDigitizer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole object is replaced because failures, seeded answers and hooks set by an earlier
    // test would otherwise carry over into this one.
    Fake() = CFakeDriver{};
    // The answers have to be in place before Make(), since the constructor already queries the
    // identity and the OPC setting. The Q3071B in this text is what makes ModelB 1.
    Fake().texts["*IDN?"] = "ZELTRANIC,Q3071B,0,1.0";
    Fake().ints["STAT:OPC:INIT?"] = 1;
    // Counts as an instrument after power-on holds them (0 is no count it can hold).
    Fake().ints["SENS:SWE:POIN?"] = 1;
    Fake().ints["ARM:COUN?"] = 1;
    Make();
  }
  // Builds the digitizer and then forgets the traffic of doing so, so that a test's expected call
  // list begins with its own first operation. Answers seeded before the call stay: the Sync tests
  // still read the counts seeded in SetUp.
  void Make() {
    // If a digitizer already exists, the new one is built first and the old one is destroyed by
    // the assignment, which sends its close. Clear() therefore has to come after this line, or
    // that close would show up in the test's calls.
    digitizer = std::make_unique<CDriverDigitizer>(42u, reinterpret_cast<HMODULE>(1), &info, FakeResolve);
    Fake().Clear();
  }
  // Runs an operation, true when it raised the instrument-failure exception.
  bool Raises(const std::function<void()>& op) {
    // Only CUserException counts as raised. Any other exception passes through and fails the test.
    // Callers that ignore the result do so where a raise is possible but is not what they check.
    try {
      op();
    } catch (const CUserException&) {
      return true;
    }
    return false;
  }

  // The digitizer is declared last so that it is destroyed first. It holds a pointer to info, and
  // its destructor still makes a driver call, so the desktop and the session record must outlive
  // it.
  CScopedRecordingDesktop desktop;
  CFakeSessionInfo info;
  std::unique_ptr<CDriverDigitizer> digitizer;
};

TEST_F(DriverDigitizer, ConstructionLooksUpTheEntryPointsAndReadsThreeSettings) {
  // Starts from an empty fake because the fixture's own digitizer has already looked up names and
  // sent its start-up calls. The lists compared below must come from d alone.
  Fake() = CFakeDriver{};
  Fake().texts["*IDN?"] = "ZELTRANIC,Q3071B,0,1.0";
  Fake().battery = 1;
  // Differs from the 1 seeded in SetUp, so the 0 expected in d.OpcInitiate has to come from this
  // construction's query.
  Fake().ints["STAT:OPC:INIT?"] = 0;
  CDriverDigitizer d(42u, reinterpret_cast<HMODULE>(1), &info, FakeResolve);
  // The comparison below is on the whole vector, so order counts as well as content. An entry
  // point added to, removed from or moved within the digitizer's table needs the same change here.
  const Calls names = {
      "ztq3071_self_test",   "ztq3071_readStatusByte_Q", "ztq3071_dcl",           "ztq3071_opc_Q",
      "ztq3071_reset",       "ztq3071_error_query",      "ztq3071_close",         "ztq3071_fetc_Q",
      "ztq3071_fetcCheck_Q", "ztq3071_recover_Q",        "ztq3071_cmdReal",       "ztq3071_cmdReal64_Q",
      "ztq3071_cmdInt",      "ztq3071_cmdInt32_Q",       "ztq3071_initImm",       "ztq3071_trigStarImm",
      "ztq3071_armStarImm",  "ztq3071_abor",             "ztq3071_timeOut",       "ztq3071_cmd",
      "ztq3071_cmdString_Q", "ztq3071_calZero",          "ztq3071_operCond_Q",    "ztq3071_memBattStat_Q",
      "ztq3071_memBattStat", "ztq3071_quesEvent_Q",      "ztq3071_quesCond_Q",    "ztq3071_cmdInt16Arr_Q",
      "ztq3071_disableHighSpeed", "ztq3071_HighSpeedStatus", "ztq3071_A24",       "ztq3071_2210time",
      "ztq3071_maxMin",      "ztq3071_reopened_Q"};
  EXPECT_EQ(Fake().lookups, names);
  // Each recorded call is the entry name, a colon and the arguments. The number after a text query
  // belongs to the expected call too, so changing the size passed for the identity query fails
  // this test.
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_dcl: ", "ztq3071_memBattStat_Q: ", "ztq3071_cmdString_Q: *IDN?: 159",
                                 "ztq3071_cmdInt32_Q: STAT:OPC:INIT?"}));
  EXPECT_EQ(d.Session, 42u);
  EXPECT_EQ(d.SessionOpen, 1);
  EXPECT_EQ(d.BatteryState, 1);
  // Derived from the identity text: the answer contains Q3071B, so the flag is 1.
  EXPECT_EQ(d.ModelB, 1);
  EXPECT_EQ(d.OpcInitiate, 0);
  EXPECT_EQ(d.IsBusy(), 0);
  EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(DriverDigitizer, ConstructionFailureIsReportedOnThisDigitizerAndConstructionCompletes) {
  // The battery query leaves errors queued: the report clears the device and
  // shows the queue although the application holds no digitizer yet.
  Fake().failures["ztq3071_memBattStat_Q"] = static_cast<int32_t>(0xBFFC0D07u);
  // Two queued errors rather than one, so the test proves that the report empties the queue and
  // shows the entries in the order they were queued.
  Fake().errors = {{-113, "Undefined header"}, {-222, "Data out of range"}};
  // With the application-wide digitizer set to null for this scope, the boxes can only appear if
  // the report uses the digitizer being constructed. A report routed through TheDigitizer() would
  // have nothing to ask.
  CScopedTheDigitizer none(nullptr);
  CDriverDigitizer d(42u, reinterpret_cast<HMODULE>(1), &info, FakeResolve);
  EXPECT_EQ(desktop.BoxTexts(), (Calls{"Instrument reports error: -113 Undefined header",
                                       "Instrument reports error: -222 Data out of range"}));
  // The failure happened inside the constructor, and the object is still usable afterwards because
  // the busy flag was released on that path as well.
  EXPECT_EQ(d.IsBusy(), 0);
  EXPECT_EQ(d.ModelB, 0);  // the start-up reads stopped at the failure
  // Construction does not install the new object as the application's digitizer. That remains the
  // caller's step.
  EXPECT_EQ(TheDigitizer(), nullptr);
}

// The driver tells when it had to open the session again: the digitizer says
// so once, after a call reached the instrument, until a Sync has read it all.
TEST_F(DriverDigitizer, AnInstrumentThatCameBackIsToldOnceAfterItAnswered) {
  // The step lambdas copy this raw pointer, so it is valid only until Make() further down replaces
  // the digitizer. After that the test goes through the member again.
  CDriverDigitizer* d = digitizer.get();
  // One call in a running sequence, not an independent case. Whether a reopening is still to be
  // told carries over from row to row, so rows cannot be reordered or removed on their own.
  struct Step {
    const char* what;
    bool reopened;            // the driver reopens during the call
    const char* failing;      // entry that fails, or null
    int32_t status;           // with this status
    std::function<void()> call;
    bool cameBack;            // what InstrumentCameBack says after it
  } steps[] = {
      {"no reopening", false, nullptr, 0, [d] { d->GetArmCount(1); }, false},
      {"reopened, the call timed out", true, "ztq3071_cmdInt32_Q", kStatusTimeout, [d] { d->GetArmCount(1); }, false},
      {"the next call answers", false, nullptr, 0, [d] { d->GetArmCount(1); }, true},
      {"told once", false, nullptr, 0, [d] { d->GetArmCount(1); }, false},
      {"reopened, the instrument reports an error", true, "ztq3071_initImm", kStatusErrorQueue, [d] { d->Initiate(); },
       true},
      {"reopened, then Sync reads everything", true, nullptr, 0, [d] { d->Initiate(); d->Sync(); }, false},
      {"reopened, the lost connection again", true, "ztq3071_initImm", kIoError, [d] { d->Initiate(); }, false},
      {"a lock another client holds is no answer either", false, "ztq3071_initImm", kStatusLocked,
       [d] { d->Initiate(); }, false},
      {"the next call answers", false, nullptr, 0, [d] { d->Initiate(); }, true},
  };
  // The second row reopens the session but times out, so nothing is told yet. The third answers
  // and tells it, and the fourth finds it already told. Near the end, a reopening with an I/O
  // error and then a locked instrument both stay silent, and the last row finally tells the
  // reopening of two rows earlier.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Failures are emptied for each row, otherwise the failing entry of an earlier row would also
    // fail the rows that are meant to answer.
    Fake().failures.clear();
    if (s.failing) Fake().failures[s.failing] = s.status;
    // Written for every row so that a 1 from the row before does not count as another reopening.
    Fake().reopened = s.reopened ? 1 : 0;
    // The result is ignored because the table mixes failing and succeeding calls. What matters is
    // the state they leave behind.
    Raises(s.call);
    // Asking also uses up the message, so it is asked exactly once per row. A second question here
    // would change what the following rows see.
    EXPECT_EQ(d->InstrumentCameBack(), s.cameBack);
  }
  // A driver without the entry point never tells.
  Fake() = CFakeDriver{};
  // Has to precede Make(), because the names are looked up in the constructor.
  Fake().missing = {"ztq3071_reopened_Q"};
  Make();
  // The fake would report a reopening if it were asked, so a false answer below shows that the
  // absent entry point was not consulted.
  Fake().reopened = 1;
  digitizer->Initiate();
  EXPECT_FALSE(digitizer->InstrumentCameBack());
  // This entry point is optional: its absence leaves the status of the real call at 0. Contrast an
  // operation's own missing entry point, which ends in kStatusNoEntryPoint.
  EXPECT_EQ(digitizer->GetLastStatus(), 0);
}

TEST_F(DriverDigitizer, DestructorClosesTheSession) {
  // Destroys the digitizer now, while the fake can still be inspected. The exact list shows that
  // closing sends no device clear or reset first.
  digitizer.reset();
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_close: "}));
}

TEST_F(DriverDigitizer, MissingEntryPointFailsTheCallInsteadOfCrashing) {
  // The fixture's digitizer already holds a resolved ztq3071_cmd, so the name is withheld and a
  // new digitizer is built to make the lookup fail.
  Fake().missing = {"ztq3071_cmd"};
  Make();
  EXPECT_TRUE(Raises([&] { digitizer->SetExtOutputState(1); }));
  EXPECT_EQ(digitizer->GetLastStatus(), kStatusNoEntryPoint);
  // The refusal for a missing entry point has to release the busy flag like any other failure, or
  // each later operation would be turned away as busy.
  EXPECT_EQ(digitizer->IsBusy(), 0);
  EXPECT_EQ(digitizer->EntryPoints().FirstMissing(), "ztq3071_cmd");
}

// ---------------------------------------------------------------------------
// What each Set sends, and that it stores the value and clears the pending
// channels. Catches a wrong text, entry point, argument or cache entry.

struct SetCase {
  const char* name;
  std::function<void(CDriverDigitizer&)> op;
  // The complete expected traffic, compared as a whole, so an extra read-back or a missing one
  // fails the case as well as a wrong text.
  Calls sent;
  // Looks at the public cache fields directly instead of calling the matching Get, so that a fault
  // in a Get cannot hide one in a Set.
  std::function<bool(const CDriverDigitizer&)> stored;
};

// All rows run on one digitizer, so cache values carry over from row to row. Several rows are
// there for a rule: timers, inputs and arm levels are numbered from 1 but stored from index 0,
// while ECL and TTL lines use their number as the index.
TEST_F(DriverDigitizer, SetsSendTheirTextThroughTheirEntryPointAndStoreTheValue) {
  // Sent and stored values may differ. Impedance 5 is merely non-zero: it sends 75 and is stored
  // as 1. Pre-arm points 10 go out as -10 but are stored as 10. Slope 7 sends EITH and is kept as
  // 7. TTL trigger lines start at source 9, so 12 gives TTLT3 and 20 gives TTLT11. TTL arm lines
  // start at 3, so 10 gives TTLT7.
  const std::vector<SetCase> cases = {
      {"timer 2", [](auto& d) { d.SetTriggerTimer(2, 1e-6); }, {"ztq3071_cmd: TRIG:TIM2 1.000000e-06"},
       [](auto& d) { return d.TriggerTimer[1] == 1e-6 && d.TriggerTimer[0] == 5e-8; }},
      {"timer 1", [](auto& d) { d.SetTriggerTimer(1, 2.5e-7); }, {"ztq3071_cmd: TRIG:TIM1 2.500000e-07"},
       [](auto& d) { return d.TriggerTimer[0] == 2.5e-7; }},
      {"ECL on", [](auto& d) { d.SetEclOutputState(1, 1); }, {"ztq3071_cmd: OUTP:ECLT1 ON"},
       [](auto& d) { return d.EclOutputState[1] == 1; }},
      {"ECL off", [](auto& d) { d.SetEclOutputState(0, 0); }, {"ztq3071_cmd: OUTP:ECLT0 OFF"},
       [](auto& d) { return d.EclOutputState[0] == 0; }},
      {"ext on", [](auto& d) { d.SetExtOutputState(1); }, {"ztq3071_cmd: OUTP:EXT ON"},
       [](auto& d) { return d.ExtOutputState == 1; }},
      {"VME gen", [](auto& d) { d.SetVmeMode(1); }, {"ztq3071_cmd: VINS:VME GEN"},
       [](auto& d) { return d.VmeMode == 1; }},
      {"VME off", [](auto& d) { d.SetVmeMode(0); }, {"ztq3071_cmd: VINS:VME OFF"},
       [](auto& d) { return d.VmeMode == 0; }},
      {"TTL 5 on", [](auto& d) { d.SetTtlOutputState(5, 1); }, {"ztq3071_cmd: OUTP:TTLT5 ON"},
       [](auto& d) { return d.TtlOutputState[5] == 1; }},
      {"input 3 off", [](auto& d) { d.SetInputState(3, 0); }, {"ztq3071_cmd: INP3 OFF"},
       [](auto& d) { return d.InputState[2] == 0; }},
      {"filter 4 on", [](auto& d) { d.SetFilter(4, 1); }, {"ztq3071_cmd: INP4:FILT ON"},
       [](auto& d) { return d.Filter[3] == 1; }},
      {"impedance 75", [](auto& d) { d.SetImpedance(2, 5); }, {"ztq3071_cmd: INP2:IMP 75"},
       [](auto& d) { return d.Impedance[1] == 1; }},
      {"impedance 50", [](auto& d) { d.SetImpedance(1, 0); }, {"ztq3071_cmd: INP1:IMP 50"},
       [](auto& d) { return d.Impedance[0] == 0; }},
      {"battery", [](auto& d) { d.SetBatteryState(1); }, {"ztq3071_memBattStat: 1"},
       [](auto& d) { return d.BatteryState == 1; }},
      {"trigger points", [](auto& d) { d.SetTriggerPoints(1000); }, {"ztq3071_cmdInt: SENS:SWE:POIN 1000"},
       [](auto& d) { return d.TriggerPoints == 1000; }},
      {"pre-arm points", [](auto& d) { d.SetPreArmPoints(10); }, {"ztq3071_cmdInt: SENS:SWE:OFFS:POIN -10"},
       [](auto& d) { return d.PreArmPoints == 10; }},
      {"arm count", [](auto& d) { d.SetArmCount(64); }, {"ztq3071_cmdInt: ARM:COUN 64"},
       [](auto& d) { return d.ArmCount == 64; }},
      {"arm delay", [](auto& d) { d.SetArmDelay(0.001); }, {"ztq3071_cmd: ARM:DEL 1.000000e-03"},
       [](auto& d) { return d.ArmDelay == 0.001; }},
      {"arm level 1 pos", [](auto& d) { d.SetArmLevel(1, 1, 0.5); }, {"ztq3071_cmdReal: ARM:LEV1:POS  0.5"},
       [](auto& d) { return d.ArmLevelPositive[0] == 0.5; }},
      {"arm level 2 neg", [](auto& d) { d.SetArmLevel(2, 0, -0.25); },
       {"ztq3071_cmdReal: ARM:LEV2:NEG  -0.25"}, [](auto& d) { return d.ArmLevelNegative[1] == -0.25; }},
      {"trigger BUS", [](auto& d) { d.SetTriggerSource(0); }, {"ztq3071_cmd: TRIG:SOUR BUS"},
       [](auto& d) { return d.TriggerSource == 0; }},
      {"trigger DTIM", [](auto& d) { d.SetTriggerSource(8); }, {"ztq3071_cmd: TRIG:SOUR DTIM"},
       [](auto& d) { return d.TriggerSource == 8; }},
      {"trigger TTLT3", [](auto& d) { d.SetTriggerSource(12); }, {"ztq3071_cmd: TRIG:SOUR TTLT3"},
       [](auto& d) { return d.TriggerSource == 12; }},
      {"trigger VME", [](auto& d) { d.SetTriggerSource(18); }, {"ztq3071_cmd: TRIG:SOUR VME"},
       [](auto& d) { return d.TriggerSource == 18; }},
      {"trigger outside", [](auto& d) { d.SetTriggerSource(20); }, {"ztq3071_cmd: TRIG:SOUR TTLT11"},
       [](auto& d) { return d.TriggerSource == 20; }},
      {"ref CLK10", [](auto& d) { d.SetRefOscSource(0); },
       {"ztq3071_cmd: ROSC:SOUR CLK10", "ztq3071_cmdReal64_Q: ARM:DEL?", "ztq3071_cmdReal64_Q: TRIG:TIM1?",
        "ztq3071_cmdReal64_Q: TRIG:TIM2?"},
       [](auto& d) { return d.RefOscSource == 0 && d.ReferencePeriod == 1e-7; }},
      {"slope NEG", [](auto& d) { d.SetArmSlope(2, 1); }, {"ztq3071_cmd: ARM:SLOP2 NEG"},
       [](auto& d) { return d.ArmSlope[1] == 1; }},
      {"slope other", [](auto& d) { d.SetArmSlope(1, 7); }, {"ztq3071_cmd: ARM:SLOP1 EITH"},
       [](auto& d) { return d.ArmSlope[0] == 7; }},
      {"arm IMM", [](auto& d) { d.SetArmSource(1, 15); }, {"ztq3071_cmd: ARM:SOUR1 IMM"},
       [](auto& d) { return d.ArmSource[0] == 15; }},
      {"arm TTLT7", [](auto& d) { d.SetArmSource(2, 10); }, {"ztq3071_cmd: ARM:SOUR2 TTLT7"},
       [](auto& d) { return d.ArmSource[1] == 10; }},
      {"arm INT2", [](auto& d) { d.SetArmSource(2, 13); }, {"ztq3071_cmd: ARM:SOUR2 INT2"},
       [](auto& d) { return d.ArmSource[1] == 13; }},
      {"ECL feed", [](auto& d) { d.SetEclFeed(1, 1); }, {"ztq3071_cmd: OUTP:ECLT1:FEED \"ROSC\""},
       [](auto& d) { return d.EclFeed[1] == 1; }},
      {"ext feed", [](auto& d) { d.SetExtFeed(3); }, {"ztq3071_cmd: OUTP:EXT:FEED \"SWE:OFFS:POIN\""},
       [](auto& d) { return d.ExtFeed == 3; }},
      {"TTL feed", [](auto& d) { d.SetTtlFeed(1); }, {"ztq3071_cmd: OUTP:TTLT0:FEED \"READ\""},
       [](auto& d) { return d.TtlFeed == 1; }},
      {"VME feed 7", [](auto& d) { d.SetVmeFeed(7); }, {"ztq3071_cmd: VINS:VME:FEED \"CONV:BOTH32\""},
       [](auto& d) { return d.VmeFeed == 7; }},
      {"VME feed 1", [](auto& d) { d.SetVmeFeed(1); }, {"ztq3071_cmd: VINS:VME:FEED \"MEM:CHAN2\""},
       [](auto& d) { return d.VmeFeed == 1; }},
      {"lbus feed 3", [](auto& d) { d.SetLbusFeed(3); }, {"ztq3071_cmd: VINS:LBUS:FEED \"CONV:CHAN1\""},
       [](auto& d) { return d.LbusFeed == 3; }},
      {"lbus mode", [](auto& d) { d.SetLbusMode(4); }, {"ztq3071_cmd: VINS:LBUS:MODE PIP"},
       [](auto& d) { return d.LbusMode == 4; }},
  };
  for (const SetCase& c : cases) {
    Fake().Clear();
    // Both channels are marked pending, one bit each, so that the clearing done by the Set can be
    // seen.
    digitizer->PendingChannels = 3;
    // Switched on again for each row because the row before has turned it off. Without this the
    // check below would pass without the Set doing anything.
    desktop.autoUpdate = true;
    c.op(*digitizer);
    EXPECT_EQ(Fake().calls, c.sent) << c.name;
    EXPECT_TRUE(c.stored(*digitizer)) << c.name;
    EXPECT_EQ(digitizer->PendingChannels, 0) << c.name;
    EXPECT_FALSE(desktop.autoUpdate) << c.name << ": automatic update left on";
    EXPECT_EQ(digitizer->IsBusy(), 0) << c.name;
  }
}

// The forms a new row may take that no setting of the instrument uses yet:
// an integer held to its limits, and a double through cmdReal.
class CFormsDigitizer : public CDriverDigitizer {
 public:
  using CDriverDigitizer::CDriverDigitizer;
  using CDriverDigitizer::ReadSetting;
  using CDriverDigitizer::WriteSetting;
};

TEST_F(DriverDigitizer, NumberFormsSendReadAndHoldTheirAnswers) {
  // The accessors below must convert to plain function pointers, which a capturing lambda cannot
  // do. Static variables can be used without a capture. They survive a repeated run of the test,
  // which is harmless because each is written before it is checked.
  static int32_t count = 0;
  static double level = 0.0;
  // Ignores the cache and the arguments it is given and points at the static variable, so the two
  // invented settings need no field in the real cache.
  auto countEntry = [](CDigitizerCache&, CSettingArgs) -> void* { return &count; };
  auto levelEntry = [](CDigitizerCache&, CSettingArgs) -> void* { return &level; };
  // The limits the integer form must respect: 1 and 100 are the last accepted values. The unary
  // plus where it is used turns the lambda into a function pointer.
  auto held = [](int64_t v) { return v >= 1 && v <= 100; };
  // The initialisers are positional, so a change in the order of CSetting's fields has to be
  // repeated here and in levelSetting. CForm::Int is what selects ztq3071_cmdInt, and
  // CPending::Clears is what brings PendingChannels to 0 further down.
  const CSetting countSetting = {"TestCount", CShape::Plain, CValueType::Int32, CForm::Int, "TEST:COUN", nullptr,
                                 nullptr, +held, nullptr, CPending::Clears, CSyncPlace::Always, CSlotNone::kSynced, 1,
                                 countEntry, nullptr};
  // Has no limit function, unlike countSetting, so its answers are taken as they come. CForm::Real
  // selects ztq3071_cmdReal, which receives the number itself instead of formatted text.
  const CSetting levelSetting = {"TestLevel", CShape::Plain, CValueType::Double, CForm::Real, "TEST:LEV", nullptr,
                                 nullptr, nullptr, nullptr, CPending::Clears, CSyncPlace::Always, CSlotNone::kSynced, 1,
                                 levelEntry, nullptr};
  CFormsDigitizer d(42u, reinterpret_cast<HMODULE>(1), &info, FakeResolve);
  // Drops the start-up calls of d, which would otherwise stand in front of the two writes compared
  // below.
  Fake().Clear();
  d.PendingChannels = 3;
  d.WriteSetting(countSetting, {}, 42);
  d.WriteSetting(levelSetting, {}, 0.25);
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_cmdInt: TEST:COUN 42", "ztq3071_cmdReal: TEST:LEV 0.25"}));
  EXPECT_EQ(count, 42);
  EXPECT_EQ(level, 0.25);
  EXPECT_EQ(d.PendingChannels, 0);

  // The query is the setting's command text with a question mark appended, so one text in the
  // table serves both directions.
  Fake().ints["TEST:COUN?"] = 7;
  Fake().reals["TEST:LEV?"] = -0.5;
  // The last argument is the query flag. With 1 the instrument is asked and the answer is both
  // returned and stored.
  EXPECT_EQ(d.ReadSetting(countSetting, {}, 1), 7);
  EXPECT_EQ(d.ReadSetting(levelSetting, {}, 1), -0.5);
  // One above the upper limit of 100. The earlier good read left 7 in the variable, which is how
  // the test can tell a refused answer from a stored one.
  Fake().ints["TEST:COUN?"] = 101;
  EXPECT_TRUE(Raises([&] { d.ReadSetting(countSetting, {}, 1); }));
  EXPECT_EQ(d.GetLastStatus(), kStatusBadAnswer);
  EXPECT_EQ(count, 7) << "an answer beyond the limits leaves the cache";
}

TEST_F(DriverDigitizer, SetOpcInitiateLeavesPendingChannelsAlone) {
  // Must be non-zero beforehand, as this is the setting that does not touch the pending channels,
  // unlike the Sets in the table above.
  digitizer->PendingChannels = 3;
  digitizer->SetOpcInitiate(0);
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_cmd: STAT:OPC:INIT OFF"}));
  EXPECT_EQ(digitizer->OpcInitiate, 0);
  EXPECT_EQ(digitizer->PendingChannels, 3);
}

TEST_F(DriverDigitizer, FailedSetRaisesKeepsTheCacheAndHasClearedPending) {
  // A key holding only the entry name fails every call through that entry, whatever its arguments.
  Fake().failures["ztq3071_cmdInt"] = kIoError;
  digitizer->PendingChannels = 3;
  EXPECT_TRUE(Raises([&] { digitizer->SetArmCount(50); }));
  EXPECT_EQ(digitizer->ArmCount, 1);
  // The pending channels are cleared before the command is sent, so a failure does not bring them
  // back. The arm count is stored after success, so it keeps its start value 1.
  EXPECT_EQ(digitizer->PendingChannels, 0);
  EXPECT_EQ(digitizer->GetLastStatus(), kIoError);
  EXPECT_EQ(digitizer->IsBusy(), 0);
}

TEST_F(DriverDigitizer, SelectingALineAsSourceTurnsItsOutputOffBeforeSending) {
  // Written straight into the cache, so no commands are needed to prepare the outputs that the
  // three selections below must turn off.
  digitizer->EclOutputState[0] = digitizer->EclOutputState[1] = 1;
  digitizer->TtlOutputState[3] = 1;
  digitizer->SetTriggerSource(1);
  EXPECT_EQ(digitizer->EclOutputState[0], 0);
  digitizer->SetArmSource(1, 6);  // TTLT3
  EXPECT_EQ(digitizer->TtlOutputState[3], 0);
  digitizer->SetRefOscSource(2);  // ECLT1
  EXPECT_EQ(digitizer->EclOutputState[1], 0);
}

// ---------------------------------------------------------------------------
// Gets: with the query flag 0 nothing is sent; with it set the query goes out
// and the answer lands in the cache.

struct GetCase {
  const char* name;
  // Seeds the fake with the one answer this row needs. A query with any other text would miss it.
  std::function<void(CFakeDriver&)> answer;
  // Receives the query flag as an argument so the loop can run the same Get without asking, with
  // asking, and without asking again.
  std::function<double(CDriverDigitizer&, int16_t)> get;
  Calls sent;
  // A double so that integer and real settings share one table. The integers used here are
  // represented exactly, so comparing with equality is sound.
  double expected;
};

// The rows also pin how answers are translated. Quotes around a text are dropped, even doubled
// ones as in the ECL feed row. An offset of -20 becomes 20 pre-arm points. Impedance 75 becomes 1,
// and 55 becomes 0.
TEST_F(DriverDigitizer, GetsAskOnlyWithTheQueryFlagAndStoreTheAnswer) {
  // The order of two rows matters because they share one digitizer. Pre-arm points must be at
  // least 7 fewer than the cached trigger points, so the points row has to store 500 before the
  // pre-arm row can accept 20. With the start value of 1 point that answer would be refused.
  const std::vector<GetCase> cases = {
      {"timer 2", [](auto& f) { f.reals["TRIG:TIM2?"] = 2e-6; },
       [](auto& d, int16_t q) { return d.GetTriggerTimer(2, q); }, {"ztq3071_cmdReal64_Q: TRIG:TIM2?"}, 2e-6},
      {"ECL state", [](auto& f) { f.ints["OUTP:ECLT1?"] = 1; },
       [](auto& d, int16_t q) { return d.GetEclOutputState(1, q); }, {"ztq3071_cmdInt32_Q: OUTP:ECLT1?"}, 1},
      {"ext state", [](auto& f) { f.ints["OUTP:EXT?"] = 1; },
       [](auto& d, int16_t q) { return d.GetExtOutputState(q); }, {"ztq3071_cmdInt32_Q: OUTP:EXT?"}, 1},
      {"VME mode", [](auto& f) { f.texts["VINS:VME?"] = "GEN"; },
       [](auto& d, int16_t q) { return d.GetVmeMode(q); }, {"ztq3071_cmdString_Q: VINS:VME?: 31"}, 1},
      {"TTL state", [](auto& f) { f.ints["OUTP:TTLT6?"] = 1; },
       [](auto& d, int16_t q) { return d.GetTtlOutputState(6, q); }, {"ztq3071_cmdInt32_Q: OUTP:TTLT6?"}, 1},
      {"input", [](auto& f) { f.ints["INP2?"] = 0; },
       [](auto& d, int16_t q) { return d.GetInputState(2, q); }, {"ztq3071_cmdInt32_Q: INP2?"}, 0},
      {"filter", [](auto& f) { f.ints["INP1:FILT?"] = 1; },
       [](auto& d, int16_t q) { return d.GetFilter(1, q); }, {"ztq3071_cmdInt32_Q: INP1:FILT?"}, 1},
      {"impedance 75", [](auto& f) { f.ints["INP2:IMP?"] = 75; },
       [](auto& d, int16_t q) { return d.GetImpedance(2, q); }, {"ztq3071_cmdInt32_Q: INP2:IMP?"}, 1},
      {"impedance 55", [](auto& f) { f.ints["INP1:IMP?"] = 55; },
       [](auto& d, int16_t q) { return d.GetImpedance(1, q); }, {"ztq3071_cmdInt32_Q: INP1:IMP?"}, 0},
      {"battery", [](auto& f) { f.battery = 1; }, [](auto& d, int16_t q) { return d.GetBatteryState(q); },
       {"ztq3071_memBattStat_Q: "}, 1},
      {"points", [](auto& f) { f.ints["SENS:SWE:POIN?"] = 500; },
       [](auto& d, int16_t q) { return d.GetTriggerPoints(q); }, {"ztq3071_cmdInt32_Q: SENS:SWE:POIN?"}, 500},
      {"pre-arm", [](auto& f) { f.ints["SENS:SWE:OFFS:POIN?"] = -20; },
       [](auto& d, int16_t q) { return d.GetPreArmPoints(q); }, {"ztq3071_cmdInt32_Q: SENS:SWE:OFFS:POIN?"},
       20},
      {"trigger source", [](auto& f) { f.texts["TRIG:SOUR?"] = "\"TTLT3\""; },
       [](auto& d, int16_t q) { return d.GetTriggerSource(q); }, {"ztq3071_cmdString_Q: TRIG:SOUR?: 31"}, 12},
      {"ref frequency", [](auto& f) { f.reals["ROSC:EXT:FREQ?"] = 1e6; },
       [](auto& d, int16_t q) { return d.GetRefOscFrequency(q); }, {"ztq3071_cmdReal64_Q: ROSC:EXT:FREQ?"}, 1e6},
      {"arm slope 2", [](auto& f) { f.texts["ARM:SLOP2?"] = "EITH"; },
       [](auto& d, int16_t q) { return d.GetArmSlope(2, q); }, {"ztq3071_cmdString_Q: ARM:SLOP2?: 31"}, 2},
      {"arm source 2", [](auto& f) { f.texts["ARM:SOUR2?"] = "INT2"; },
       [](auto& d, int16_t q) { return d.GetArmSource(2, q); }, {"ztq3071_cmdString_Q: ARM:SOUR2?: 31"}, 13},
      {"ECL feed 0", [](auto& f) { f.texts["OUTP:ECLT0:FEED?"] = "\"\"EXT\"\""; },
       [](auto& d, int16_t q) { return d.GetEclFeed(0, q); }, {"ztq3071_cmdString_Q: OUTP:ECLT0:FEED?: 31"}, 0},
      {"ext feed", [](auto& f) { f.texts["OUTP:EXT:FEED?"] = "\"RFTR\""; },
       [](auto& d, int16_t q) { return d.GetExtFeed(q); }, {"ztq3071_cmdString_Q: OUTP:EXT:FEED?: 31"}, 1},
      {"TTL feed", [](auto& f) { f.texts["OUTP:TTLT0:FEED?"] = "\"READ\""; },
       [](auto& d, int16_t q) { return d.GetTtlFeed(q); }, {"ztq3071_cmdString_Q: OUTP:TTLT0:FEED?: 31"}, 1},
      {"VME feed", [](auto& f) { f.texts["VINS:VME:FEED?"] = "\"CONV:BOTH32\""; },
       [](auto& d, int16_t q) { return d.GetVmeFeed(q); }, {"ztq3071_cmdString_Q: VINS:VME:FEED?: 31"}, 7},
      {"lbus feed", [](auto& f) { f.texts["VINS:LBUS:FEED?"] = "\"CONV:CHAN2\""; },
       [](auto& d, int16_t q) { return d.GetLbusFeed(q); }, {"ztq3071_cmdString_Q: VINS:LBUS:FEED?: 31"}, 4},
      {"lbus mode", [](auto& f) { f.texts["VINS:LBUS?"] = "INS"; },
       [](auto& d, int16_t q) { return d.GetLbusMode(q); }, {"ztq3071_cmdString_Q: VINS:LBUS?: 31"}, 3},
      {"arm delay", [](auto& f) { f.reals["ARM:DEL?"] = 0.5; },
       [](auto& d, int16_t q) { return d.GetArmDelay(q); }, {"ztq3071_cmdReal64_Q: ARM:DEL?"}, 0.5},
      {"arm level 2 pos", [](auto& f) { f.reals["ARM:LEV2:POS?"] = 0.75; },
       [](auto& d, int16_t q) { return d.GetArmLevel(2, 1, q); }, {"ztq3071_cmdReal64_Q: ARM:LEV2:POS?"}, 0.75},
      {"arm level 1 neg", [](auto& f) { f.reals["ARM:LEV1:NEG?"] = -0.75; },
       [](auto& d, int16_t q) { return d.GetArmLevel(1, 0, q); }, {"ztq3071_cmdReal64_Q: ARM:LEV1:NEG?"}, -0.75},
      {"opc init", [](auto& f) { f.ints["STAT:OPC:INIT?"] = 0; },
       [](auto& d, int16_t q) { return d.GetOpcInitiate(q); }, {"ztq3071_cmdInt32_Q: STAT:OPC:INIT?"}, 0},
  };
  for (const GetCase& c : cases) {
    // A fresh fake per row empties the call list and removes the answers of earlier rows, so a Get
    // that sends the wrong query cannot pick up a leftover.
    Fake() = CFakeDriver{};
    c.answer(Fake());
    // Needed for both checks on automatic update: flag 0 must leave it on, and flag 1 must turn it
    // off.
    desktop.autoUpdate = true;
    // The first read happens before any query, so its value is whatever the cache held. Only the
    // absence of side effects is checked here.
    double cached = c.get(*digitizer, 0);
    EXPECT_TRUE(Fake().calls.empty()) << c.name << ": query flag 0 sent something";
    EXPECT_TRUE(desktop.autoUpdate) << c.name << ": query flag 0 stopped automatic update";
    EXPECT_EQ(c.get(*digitizer, 1), c.expected) << c.name;
    EXPECT_EQ(Fake().calls, c.sent) << c.name;
    // Read again without asking: a Get that returned the answer but forgot to store it would fail
    // here.
    EXPECT_EQ(c.get(*digitizer, 0), c.expected) << c.name << ": answer not cached";
    EXPECT_FALSE(desktop.autoUpdate) << c.name;
    (void)cached;
  }
}

// Text that cannot be translated is not an error: the Gets return what was cached and nothing is
// raised. A number outside its limits is treated differently and raises kStatusBadAnswer.
TEST_F(DriverDigitizer, AnAnswerThatFitsNoRuleLeavesTheCacheUnchanged) {
  Fake().texts["TRIG:SOUR?"] = "IMM";
  Fake().texts["ARM:SOUR1?"] = "TTLT";
  Fake().texts["VINS:VME:FEED?"] = "\"MEM:";
  Fake().texts["SENS1:FUNC?"] = "VOLT3";
  digitizer->Function[0] = 1;
  // The expected 7, and the 15 and 3 below, are the values a newly built digitizer holds for these
  // settings before they are read.
  EXPECT_EQ(digitizer->GetTriggerSource(1), 7);
  EXPECT_EQ(digitizer->GetArmSource(1, 1), 15);
  EXPECT_EQ(digitizer->GetVmeFeed(1), 3);
  EXPECT_EQ(digitizer->GetFunction(1), 1);
}

TEST_F(DriverDigitizer, FailedGetRaisesAndKeepsTheCache) {
  Fake().failures["ztq3071_cmdString_Q"] = kStatusTimeout;
  // A valid answer is seeded as well. BUS would translate to 0, so the cached 7 shows that the
  // text of a failed call is not used.
  Fake().texts["TRIG:SOUR?"] = "BUS";
  EXPECT_TRUE(Raises([&] { digitizer->GetTriggerSource(1); }));
  EXPECT_EQ(digitizer->TriggerSource, 7);
  EXPECT_EQ(digitizer->GetLastStatus(), kStatusTimeout);
  EXPECT_EQ(digitizer->IsBusy(), 0);
}

TEST_F(DriverDigitizer, GetArmCountCopiesTheAnswerToTheRecordCount) {
  Fake().ints["ARM:COUN?"] = 40;
  EXPECT_EQ(digitizer->GetArmCount(1), 40);
  EXPECT_EQ(digitizer->RecordCount, 40);
  // With readings counted and a record count differing from the arm count, a call with flag 0
  // returns the 3 of RecordCount and not the 40 still held in ArmCount.
  digitizer->ReadingCount = 100;
  digitizer->RecordCount = 3;  // as learned by a short recover
  EXPECT_EQ(digitizer->GetArmCount(0), 3);
}

// ---------------------------------------------------------------------------
// The busy flag

TEST_F(DriverDigitizer, AnOperationCalledWhileBusyIsRefusedWithoutTraffic) {
  int32_t inner = 0;
  bool raised = false;
  int32_t busyInside = 0;
  // The hook runs inside the driver call, which is the moment when a window message could start a
  // second operation on the same digitizer.
  Fake().during = [&] {
    busyInside = digitizer->IsBusy();
    raised = Raises([&] { digitizer->SetTriggerPoints(99); });
    // Taken inside the hook because it belongs to the refused operation. Read after SetArmCount
    // has returned, it would describe the outer call.
    inner = digitizer->GetLastStatus();
  };
  digitizer->SetArmCount(5);
  EXPECT_EQ(busyInside, 1);
  EXPECT_TRUE(raised);
  EXPECT_EQ(inner, kStatusBusy);
  // The refusal comes before anything is changed, so neither the cache nor the call list shows a
  // trace of the inner Set.
  EXPECT_EQ(digitizer->TriggerPoints, 1);
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_cmdInt: ARM:COUN 5"}));
  EXPECT_EQ(digitizer->ArmCount, 5);  // the running operation completed
  EXPECT_EQ(digitizer->IsBusy(), 0);
}

TEST_F(DriverDigitizer, AbortWhileBusyIsSentAndLeavesTheFlagClear) {
  // Starts at -1, a value the flag does not take, so the final check also fails if the hook did
  // not run.
  int32_t busyAfterAbort = -1;
  Fake().during = [&] {
    // Abort is the exception to the busy refusal, since it has to reach the instrument while
    // another operation is still waiting. It also releases the flag that Initiate had set.
    digitizer->Abort();
    busyAfterAbort = digitizer->IsBusy();
  };
  digitizer->Initiate();
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_initImm: ", "ztq3071_abor: "}));
  EXPECT_EQ(busyAfterAbort, 0);
}

TEST_F(DriverDigitizer, NoOperationLeavesTheFlagSetAfterAFailure) {
  // Entries such as ztq3071_dcl are left working on purpose or not listed, so operations that
  // begin with a device clear get past it and fail at a later step, after the flag has been taken.
  Fake().failures = {{"ztq3071_cmd", kIoError},         {"ztq3071_cmdInt", kIoError},
                     {"ztq3071_cmdReal", kIoError},     {"ztq3071_cmdString_Q", kIoError},
                     {"ztq3071_cmdInt32_Q", kIoError},  {"ztq3071_cmdReal64_Q", kIoError},
                     {"ztq3071_timeOut", kIoError},     {"ztq3071_fetc_Q", kIoError},
                     {"ztq3071_initImm", kIoError},     {"ztq3071_abor", kIoError},
                     {"ztq3071_reset", kIoError},       {"ztq3071_self_test", kIoError},
                     {"ztq3071_error_query", kIoError}, {"ztq3071_recover_Q", kIoError}};
  int16_t buffer[4] = {};
  std::string text;
  int32_t code = 0;
  // The SetFunction entry prepares its own state in a comma expression: a range of 5.1175 forces
  // the extra range step first, so the failure occurs inside a nested step and not in the final
  // command.
  const std::vector<std::pair<const char*, std::function<void()>>> ops = {
      {"Sync", [&] { digitizer->Sync(); }},
      {"SetRange", [&] { digitizer->SetRange(5.0); }},
      {"SetFunction", [&] { digitizer->Function[0] = 0, digitizer->Range[0] = 5.1175, digitizer->SetFunction(0); }},
      {"SetRefOscSource", [&] { digitizer->SetRefOscSource(1); }},
      {"SelfTest", [&] { digitizer->SelfTest(text); }},
      {"Reset", [&] { digitizer->Reset(); }},
      {"Fetch", [&] { digitizer->Fetch(1, 4, buffer); }},
      {"Recover", [&] { digitizer->Recover(1, 4, buffer); }},
      {"Initiate", [&] { digitizer->Initiate(); }},
      {"Abort", [&] { digitizer->Abort(); }},
      {"ZeroCalibrate", [&] { digitizer->ZeroCalibrate(); }},
      {"QueryError", [&] { digitizer->QueryError(code, text); }},
      {"IsModelB", [&] { digitizer->IsModelB(1); }},
      {"GetReadingCount", [&] { digitizer->GetReadingCount(2); }},
  };
  for (const auto& [name, op] : ops) {
    // The result is dropped because some of these, such as QueryError and IsModelB, report a
    // failure without raising.
    Raises(op);
    // The operations share one digitizer, so a flag left set would also refuse the ones after it.
    // The first name printed is the operation to look at.
    EXPECT_EQ(digitizer->IsBusy(), 0) << name;
  }
}

// ---------------------------------------------------------------------------
// Range and function

TEST_F(DriverDigitizer, SetRangeOnADifferentialChannelGoesThrough5VoltsAndRestoresTheFunction) {
  // Function 1 is differential. Only in that state does SetRange take the detour: range 5 first,
  // then the wanted range 1, then the function command again.
  digitizer->Function[0] = 1;
  digitizer->SetRange(1.0);
  // The two arm levels are asked again at the end because they are cached values that a new range
  // can change. They are read for the channel whose range was set.
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_cmdReal: SENS1:VOLT:RANG 5", "ztq3071_cmdReal: SENS1:VOLT:RANG 1",
                                 "ztq3071_cmd: SENS1:FUNC \"VOLT3\"", "ztq3071_cmdReal64_Q: ARM:LEV1:POS?",
                                 "ztq3071_cmdReal64_Q: ARM:LEV1:NEG?"}));
  EXPECT_EQ(digitizer->Range[0], 1.0);
}

// The counterpart of the differential case: with the function at 0 there is no intermediate range
// and no function command, just the range and the two level reads.
TEST_F(DriverDigitizer, SetRangeOnSingleEndedChannel2SendsOnlyTheRange) {
  digitizer->CurrentChannel = 2;
  Fake().reals["ARM:LEV2:POS?"] = 0.9;
  digitizer->SetRange(2.047);
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_cmdReal: SENS2:VOLT:RANG 2.047", "ztq3071_cmdReal64_Q: ARM:LEV2:POS?",
                                 "ztq3071_cmdReal64_Q: ARM:LEV2:NEG?"}));
  EXPECT_EQ(digitizer->Range[1], 2.047);
  // The seeded 0.9 reaching index 1 shows that the level read after the range is stored for
  // channel 2.
  EXPECT_EQ(digitizer->ArmLevelPositive[1], 0.9);
}

TEST_F(DriverDigitizer, SingleEndedOnAWideRangeFirstBringsTheRangeDown) {
  digitizer->CurrentChannel = 2;
  // The widest prepared state: differential on 5.1175. Single-ended operation needs a smaller
  // range, so SetFunction must lower it before it changes the function.
  digitizer->Range[1] = 5.1175;
  digitizer->Function[1] = 1;
  digitizer->SetFunction(0);
  // The order is the point of this test. The range command with its level reads comes first and
  // the function command last, so the instrument is not asked for single-ended input while still
  // on the wide range.
  EXPECT_EQ(Fake().calls,
            (Calls{"ztq3071_cmdReal: SENS2:VOLT:RANG 1.0235", "ztq3071_cmdReal64_Q: ARM:LEV2:POS?",
                   "ztq3071_cmdReal64_Q: ARM:LEV2:NEG?", "ztq3071_cmd: SENS2:FUNC \"VOLT2\""}));
  EXPECT_EQ(digitizer->Range[1], 1.0235);
  EXPECT_EQ(digitizer->Function[1], 0);
}

TEST_F(DriverDigitizer, AFailedRangeStepRaisesAndKeepsTheFunction) {
  digitizer->Range[0] = 5.1175;
  digitizer->Function[0] = 1;
  Fake().failures["ztq3071_cmdReal"] = kIoError;
  EXPECT_TRUE(Raises([&] { digitizer->SetFunction(0); }));
  EXPECT_EQ(digitizer->Function[0], 1);
  EXPECT_EQ(digitizer->GetLastStatus(), kIoError);
  // Of() lists the calls made through one entry. The function is sent by ztq3071_cmd, so an empty
  // list means that the failed range step ended the operation before it.
  EXPECT_TRUE(Fake().Of("ztq3071_cmd").empty());
}

TEST_F(DriverDigitizer, GetRangeAndFunctionActOnTheCurrentChannel) {
  // Range and function have no channel argument: the current channel selects both the number in
  // the query and the cache index, here SENS2 and index 1.
  digitizer->CurrentChannel = 2;
  Fake().reals["SENS2:VOLT:RANG?"] = 10.235;
  Fake().texts["SENS2:FUNC?"] = "\"VOLT4\"";
  EXPECT_EQ(digitizer->GetRange(1), 10.235);
  EXPECT_EQ(digitizer->GetFunction(1), 1);
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_cmdReal64_Q: SENS2:VOLT:RANG?", "ztq3071_cmdString_Q: SENS2:FUNC?: 63"}));
  // Still the start value, so the read for channel 2 did not spill into the entry of channel 1.
  EXPECT_EQ(digitizer->Range[0], 1.0235);
}

// ---------------------------------------------------------------------------
// Reference oscillator

TEST_F(DriverDigitizer, ReferenceSourceAndFrequencySetTheReferencePeriod) {
  // Source 0 gives 1e-7 whatever the cached frequency, and source 4 gives 5e-8. Source 3 takes the
  // reciprocal: 1 / 1e6 is 1e-6. The last row does not follow the plain reciprocal: 1 / 5000 would
  // be 2e-4, but 1e-4 is expected.
  struct Row {
    int16_t source;
    double frequency;
    double period;
  } rows[] = {{0, 2e7, 1e-7}, {4, 2e7, 5e-8}, {3, 1e6, 1e-6}, {1, 5000.0, 1e-4}};
  for (const Row& r : rows) {
    // Has to be written before the source is set, as SetRefOscSource works out the period from the
    // cached frequency at that moment.
    digitizer->RefOscFrequency = r.frequency;
    digitizer->SetRefOscSource(r.source);
    EXPECT_DOUBLE_EQ(digitizer->ReferencePeriod, r.period) << r.source;
  }
  // Relies on the last row having left source 1 selected. The period then becomes 1 / 2e6, which
  // is 5e-7.
  digitizer->SetRefOscFrequency(2e6);  // external source: the period follows
  EXPECT_DOUBLE_EQ(digitizer->ReferencePeriod, 5e-7);
  digitizer->SetRefOscSource(4);
  // The frequency is stored, but 1 / 1e6 must not become the period, because source 4 is not
  // clocked by it.
  digitizer->SetRefOscFrequency(1e6);  // internal source: it does not
  EXPECT_DOUBLE_EQ(digitizer->ReferencePeriod, 5e-8);
  EXPECT_EQ(digitizer->RefOscFrequency, 1e6);
}

TEST_F(DriverDigitizer, FailedReferenceCommandReadsBackAndRaisesWithItsOwnStatus) {
  // A key with the arguments included fails just this one command, so the queries that follow it
  // can still succeed.
  Fake().failures["ztq3071_cmd: ROSC:SOUR EXT2"] = kIoError;
  Fake().texts["ROSC:SOUR?"] = "INT";
  Fake().reals["TRIG:TIM1?"] = 1e-7;
  digitizer->RefOscSource = 0;
  // After the refused command the digitizer asks for the delay, both timers and finally the
  // source, so the cache matches what the instrument really uses. Those reads succeed, and the
  // status raised must still be that of the command.
  EXPECT_TRUE(Raises([&] { digitizer->SetRefOscSource(3); }));
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_cmd: ROSC:SOUR EXT2", "ztq3071_cmdReal64_Q: ARM:DEL?",
                                 "ztq3071_cmdReal64_Q: TRIG:TIM1?", "ztq3071_cmdReal64_Q: TRIG:TIM2?",
                                 "ztq3071_cmdString_Q: ROSC:SOUR?: 31"}));
  EXPECT_EQ(digitizer->GetLastStatus(), kIoError);
  // Neither the 3 that was requested nor the 0 that was cached before: the answer INT was
  // translated to source 4.
  EXPECT_EQ(digitizer->RefOscSource, 4);  // as read back
  EXPECT_EQ(digitizer->TriggerTimer[0], 1e-7);

  Fake() = CFakeDriver{};
  // A time-out is treated apart from other failures. An instrument that did not answer is not
  // asked again, so the call list holds the failed command alone.
  Fake().failures["ztq3071_cmdReal"] = kStatusTimeout;
  EXPECT_TRUE(Raises([&] { digitizer->SetRefOscFrequency(1e6); }));
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_cmdReal: ROSC:EXT:FREQ 1000000"}));  // time-out: no read-backs
  EXPECT_EQ(digitizer->GetLastStatus(), kStatusTimeout);

  Fake() = CFakeDriver{};
  Fake().failures["ztq3071_cmdReal"] = kIoError;
  // Differs from the requested 1e6, so the cache check below can tell the value read back from the
  // value that was sent.
  Fake().reals["ROSC:EXT:FREQ?"] = 3e6;
  EXPECT_TRUE(Raises([&] { digitizer->SetRefOscFrequency(1e6); }));
  EXPECT_EQ(Fake().calls.back(), "ztq3071_cmdReal64_Q: ROSC:EXT:FREQ?");
  EXPECT_EQ(digitizer->RefOscFrequency, 3e6);
  EXPECT_EQ(digitizer->GetLastStatus(), kIoError);
}

// ---------------------------------------------------------------------------
// Fetch, FetchCheck, Recover

TEST_F(DriverDigitizer, LongFetchesRaiseTheTimeOutByInterface) {
  // A longer time-out is computed from the count: type 2 allows one sixth of a millisecond per
  // reading, the other types three quarters. So 524288 readings give 87381 for type 2 and 393216
  // for type 3, and 100000 give 75000 for type 0. The standard value is 12000, and the time-out is
  // set only when the result exceeds it, which first happens at 72001 or 16001 readings.
  struct Row {
    int16_t type;
    int32_t count;
    // Either empty or a pair: the raised value before the transfer and the standard 12000 after
    // it. At 72001 the fraction is cut off, so both entries read 12000.
    Calls timeOuts;
  } rows[] = {
      {2, 72000, {}},
      {2, 72001, {"12000", "12000"}},
      {2, 524288, {"87381", "12000"}},
      {1, 16000, {}},
      {1, 16001, {"12000", "12000"}},
      {3, 524288, {"393216", "12000"}},
      {0, 100000, {"75000", "12000"}},
  };
  // Sized for the largest count in the table, since each row hands this buffer over with its own
  // count.
  std::vector<int16_t> buffer(524288);
  for (const Row& r : rows) {
    // Changed after construction and still effective, because the digitizer reads the interface
    // type through the pointer at each transfer.
    info.type = r.type;
    Fake().Clear();
    digitizer->Fetch(1, r.count, buffer.data());
    EXPECT_EQ(Fake().Of("ztq3071_timeOut"), r.timeOuts) << r.type << " " << r.count;
    // Emptied between the three operations so that each one has to make its own pair of time-out
    // calls.
    Fake().Clear();
    int32_t result = 0, bad = 0;
    digitizer->FetchCheck(5, result, bad, r.count, buffer.data(), buffer.data());
    EXPECT_EQ(Fake().Of("ztq3071_timeOut"), r.timeOuts) << "check " << r.type << " " << r.count;
    Fake().Clear();
    digitizer->Recover(1, r.count, buffer.data());
    EXPECT_EQ(Fake().Of("ztq3071_timeOut"), r.timeOuts) << "recover " << r.type << " " << r.count;
  }
}

TEST_F(DriverDigitizer, FetchTimesTheTransferAndMarksTheChannel) {
  // The fake clock advances by 250 ms from one reading to the next. One reading before and one
  // after the transfer therefore give 0.25 s.
  desktop.clockStep = 250;
  desktop.autoUpdate = true;
  // Channel 1 is bit 1 and channel 2 is bit 2. Fetching channel 2 takes its bit away, so 3 becomes
  // 1.
  digitizer->PendingChannels = 3;
  int16_t buffer[8] = {};
  digitizer->Fetch(2, 8, buffer);
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_fetc_Q: 2,8"}));
  EXPECT_DOUBLE_EQ(digitizer->LastFetchSeconds, 0.25);
  EXPECT_EQ(digitizer->Channel2DataValid, 1);
  EXPECT_EQ(digitizer->Channel1DataValid, 0);
  EXPECT_EQ(digitizer->PendingChannels, 1);
  EXPECT_TRUE(desktop.autoUpdate) << "Fetch must leave automatic update on";
  EXPECT_EQ(buffer[0], 7);
  // Without the query flag the time measured by the last Fetch is returned. With it, the driver's
  // own transfer time is asked for instead.
  EXPECT_EQ(digitizer->GetTransferTime(0), 0.25);
}

TEST_F(DriverDigitizer, FetchFailures) {
  int16_t buffer[4] = {};
  // A time-out marks nothing; another failure still marks the channel.
  Fake().failures["ztq3071_fetc_Q"] = kStatusTimeout;
  // Both bits are set so the time-out case can show that the channel remains pending and may be
  // fetched again.
  digitizer->PendingChannels = 3;
  EXPECT_TRUE(Raises([&] { digitizer->Fetch(1, 4, buffer); }));
  EXPECT_EQ(digitizer->Channel1DataValid, 0);
  EXPECT_EQ(digitizer->PendingChannels, 3);
  Fake().failures["ztq3071_fetc_Q"] = kIoError;
  EXPECT_TRUE(Raises([&] { digitizer->Fetch(1, 4, buffer); }));
  EXPECT_EQ(digitizer->Channel1DataValid, 1);
  EXPECT_EQ(digitizer->GetLastStatus(), kIoError);

  // A failed restore of the time-out raises with its status after a good fetch,
  // and the fetch's failure wins over it.
  std::vector<int16_t> big(20000);
  // Type 1 with 20000 readings is above the 16000 limit, so this fetch raises the time-out to
  // 15000 and later restores 12000. Shorter fetches would make no time-out call that could fail.
  info.type = 1;
  Fake() = CFakeDriver{};
  // Names the argument so that raising to 15000 succeeds and only the restore fails.
  Fake().failures["ztq3071_timeOut: 12000"] = kIoError;
  EXPECT_TRUE(Raises([&] { digitizer->Fetch(1, 20000, big.data()); }));
  EXPECT_EQ(digitizer->GetLastStatus(), kIoError);
  // Now the transfer and the restore both fail, with different codes, which shows which of the two
  // statuses is reported.
  Fake().failures["ztq3071_fetc_Q"] = kStatusTimeout;
  EXPECT_TRUE(Raises([&] { digitizer->Fetch(1, 20000, big.data()); }));
  EXPECT_EQ(digitizer->GetLastStatus(), kStatusTimeout);

  // A refused time-out raise stops before the fetch.
  Fake() = CFakeDriver{};
  // Without an argument in the key this also refuses the first call, the one that raises the
  // time-out.
  Fake().failures["ztq3071_timeOut"] = kIoError;
  EXPECT_TRUE(Raises([&] { digitizer->Fetch(1, 20000, big.data()); }));
  EXPECT_TRUE(Fake().Of("ztq3071_fetc_Q").empty());
  EXPECT_EQ(digitizer->IsBusy(), 0);
}

TEST_F(DriverDigitizer, ShortRecoverLearnsTheReadingsAndRaises) {
  int16_t buffer[100] = {};
  digitizer->RecordCount = 5;
  // Fewer than the 100 requested. The digitizer learns from this number how many readings the
  // instrument really has.
  Fake().delivered = 60;
  Fake().failures["ztq3071_recover_Q"] = kStatusShortRecover;
  EXPECT_TRUE(Raises([&] { digitizer->Recover(2, 100, buffer); }));
  EXPECT_EQ(digitizer->ReadingCount, 60);
  // A short recover means one incomplete record, so the earlier count of 5 is replaced by 1. The
  // channel is not marked valid.
  EXPECT_EQ(digitizer->RecordCount, 1);
  EXPECT_EQ(digitizer->Channel2DataValid, 0);
  EXPECT_EQ(digitizer->GetLastStatus(), kStatusShortRecover);

  Fake() = CFakeDriver{};
  digitizer->RecordCount = 5;
  digitizer->ReadingCount = 0;
  // A complete recover teaches nothing new: both counts stay as they were and the channel is
  // marked valid.
  digitizer->Recover(2, 100, buffer);
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_recover_Q: 2,100"}));
  EXPECT_EQ(digitizer->RecordCount, 5);
  EXPECT_EQ(digitizer->ReadingCount, 0);
  EXPECT_EQ(digitizer->Channel2DataValid, 1);
}

TEST_F(DriverDigitizer, GetReadingCountInItsThreeModes) {
  // A block header: the digit after # says how many digits follow, here 4, and these give the
  // length in bytes. 2048 bytes at 2 bytes per reading make 1024 readings.
  Fake().texts["FORM PACK;:FETC1:REC?"] = "#42048";
  EXPECT_EQ(digitizer->GetReadingCount(2), 1024);
  EXPECT_EQ(digitizer->RecordCount, 1);
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_cmdString_Q: FORM PACK;:FETC1:REC?: 15"}));

  // Incomplete or malformed headers: nothing at all, no digit count, fewer digits than announced,
  // a digit count of zero, no # and letters in place of digits. Each keeps the cached 77 and
  // raises nothing.
  for (const char* bad : {"", "#", "#4", "#420", "#0", "42048", "#4ab12"}) {
    Fake().texts["FORM PACK;:FETC1:REC?"] = bad;
    digitizer->ReadingCount = 77;
    EXPECT_EQ(digitizer->GetReadingCount(2), 77) << "header [" << bad << "]";
  }

  Fake() = CFakeDriver{};
  // Two words form each count. The low four bits and the top bit of a word are dropped before
  // combining, so the readings are 0x80 * 16 + 0x120 / 16, which is 2066. For the records, 0x12
  // becomes 0x10 and 0x34 becomes 0x30, which gives 32 + 3, or 35.
  Fake().words = {0, 0, 0x0012, 0x0034, 0x0080, 0x0120};
  digitizer->RecordCount = 1;
  EXPECT_EQ(digitizer->GetReadingCount(1), 0x80 * 16 + 0x120 / 16);
  EXPECT_EQ(digitizer->RecordCount, 0x10 * 2 + 0x30 / 16);
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_cmdInt16Arr_Q: FORM PACK; DIAG:FETC3? 0,3\n: 6"}));
  // Words with the top bit set are negative as int16_t. Used with their sign they would give a
  // wrong count. Here 0x8800 loses its top bit and becomes 0x0800, so the readings are 32768 +
  // 2047, or 34815, and the records are 65504 + 31, or 65535.
  Fake().words = {static_cast<int16_t>(0xFFFF), 0, static_cast<int16_t>(0xFFFF), static_cast<int16_t>(0xFFFF),
                  static_cast<int16_t>(0x8800), static_cast<int16_t>(0xFFFF)};
  EXPECT_EQ(digitizer->GetReadingCount(1), 0x0800 * 16 + 0x7FF0 / 16);  // words taken as unsigned
  EXPECT_EQ(digitizer->RecordCount, 0x7FF0 * 2 + 0x1F0 / 16);
  Fake().words = {1, 2, 3};
  EXPECT_EQ(digitizer->GetReadingCount(1), 0);

  // Mode 0 answers the cache, and raises while the last status is a failure.
  Fake() = CFakeDriver{};
  digitizer->ReadingCount = 33;
  EXPECT_EQ(digitizer->GetReadingCount(0), 33);
  EXPECT_TRUE(Fake().calls.empty());
  Fake().failures["ztq3071_cmd"] = kIoError;
  // Leaves a failed status behind through an unrelated command. The next call in mode 0 sends
  // nothing itself, yet it raises on this stored status.
  Raises([&] { digitizer->ClearStatus(); });
  EXPECT_TRUE(Raises([&] { digitizer->GetReadingCount(0); }));
}

// The answers that size buffers and time-outs are held to the instrument's
// own limits: one outside them is a bad answer, raised with the cache as it was.
TEST_F(DriverDigitizer, AnswersOutsideTheInstrumentsLimitsAreRefusedAndLeaveTheCache) {
  struct Case {
    const char* what;
    // The three sizes limit one another, so each row states all of them. An answer is judged
    // against the two that were not asked for.
    int32_t armCount, points, preArm;  // the cache before
    const char* query;
    int32_t answer;
    bool accepted;
    // Returns the cache entry that the query fills. For the arm count this is not the return value
    // of GetArmCount, which hands back the record count.
    std::function<int32_t()> get;      // asks, returns the entry it fills
  };
  CDriverDigitizer* d = digitizer.get();
  auto points = [d] { return d->GetTriggerPoints(1); };
  auto preArm = [d] { return d->GetPreArmPoints(1); };
  auto armCount = [d] { d->GetArmCount(1); return d->ArmCount; };
  // One channel holds 524288 readings. 64 records of 8192 fill it exactly, and 8193 exceeds it.
  // With pre-arm points 3 records take the room of 4, so 131073 each is 524292 and too much,
  // although 3 times that would fit. For 1000 points, 525 records need 525000. An offset of -94
  // leaves 6 of 100 points where 7 are required, and INT32_MIN has no positive counterpart.
  const Case cases[] = {
      {"points: the whole memory", 1, 1, 0, "SENS:SWE:POIN?", 524288, true, points},
      {"points: the answer that took 4 GiB", 1, 1, 0, "SENS:SWE:POIN?", 2147483647, false, points},
      {"points: one more than the memory", 1, 1, 0, "SENS:SWE:POIN?", 524289, false, points},
      {"points: none", 1, 100, 0, "SENS:SWE:POIN?", 0, false, points},
      {"points: negative", 1, 100, 0, "SENS:SWE:POIN?", -5, false, points},
      {"points: 2 to 6 do not exist", 1, 100, 0, "SENS:SWE:POIN?", 4, false, points},
      {"points: the records would overflow the memory", 64, 100, 0, "SENS:SWE:POIN?", 8193, false, points},
      {"points: the records just fit", 64, 100, 0, "SENS:SWE:POIN?", 8192, true, points},
      {"points: pre-arm rounds 3 records up to 4", 3, 100, 5, "SENS:SWE:POIN?", 131073, false, points},
      {"pre-arm: the offset of a memory-size record", 1, 524288, 0, "SENS:SWE:OFFS:POIN?", -65535, true, preArm},
      {"pre-arm: beyond 65535", 1, 524288, 0, "SENS:SWE:OFFS:POIN?", -65536, false, preArm},
      {"pre-arm: a positive offset", 1, 524288, 0, "SENS:SWE:OFFS:POIN?", 10, false, preArm},
      {"pre-arm: the lowest negated value", 1, 524288, 0, "SENS:SWE:OFFS:POIN?", INT32_MIN, false, preArm},
      {"pre-arm: not 7 fewer than the points", 1, 100, 0, "SENS:SWE:OFFS:POIN?", -94, false, preArm},
      {"arm count: the most records", 1, 8, 0, "ARM:COUN?", 65535, true, armCount},
      {"arm count: beyond 65535", 1, 1, 0, "ARM:COUN?", 65536, false, armCount},
      {"arm count: none", 5, 1, 0, "ARM:COUN?", 0, false, armCount},
      {"arm count: the records would overflow the memory", 1, 1000, 0, "ARM:COUN?", 525, false, armCount},
      {"arm count: above 128 with pre-arm points", 1, 100, 10, "ARM:COUN?", 129, false, armCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set directly rather than through the Sets, so no traffic is caused and each row starts from
    // its stated layout whatever the row before has stored.
    d->ArmCount = c.armCount;
    d->TriggerPoints = c.points;
    d->PreArmPoints = c.preArm;
    d->RecordCount = 1;
    Fake().ints[c.query] = c.answer;
    const bool raised = Raises([&] { c.get(); });
    EXPECT_EQ(raised, !c.accepted);
    // Accepted rows end here. The remaining checks describe a refusal, which must leave every size
    // untouched.
    if (c.accepted) continue;
    EXPECT_EQ(d->GetLastStatus(), kStatusBadAnswer);
    EXPECT_EQ(d->IsBusy(), 0);
    EXPECT_EQ(d->ArmCount, c.armCount);
    EXPECT_EQ(d->TriggerPoints, c.points);
    EXPECT_EQ(d->PreArmPoints, c.preArm);
    // GetArmCount also copies its answer to the record count, so a refused answer must not get
    // through by that route either.
    EXPECT_EQ(d->RecordCount, 1);
  }

  // The reading counts the instrument reports size the buffer of Recover.
  struct CountCase {
    const char* what;
    std::function<void()> arrange;
    int32_t mode;
  } counts[] = {
      {"block header of more than the memory", [] { Fake().texts["FORM PACK;:FETC1:REC?"] = "#71048578"; }, 2},
      {"block header of 4 GiB", [] { Fake().texts["FORM PACK;:FETC1:REC?"] = "#94294967294"; }, 2},
      {"packed words beyond the memory",
       [] {
         Fake().words = {0, 0, 1, 0, static_cast<int16_t>(0x7FF0), static_cast<int16_t>(0x7FF0)};
       },
       1},
  };
  for (const CountCase& c : counts) {
    SCOPED_TRACE(c.what);
    c.arrange();
    // Recognisable values for both counts, since a refused answer must change neither. A
    // well-formed but impossible count raises, while a malformed header quietly keeps the cache.
    d->ReadingCount = 77;
    d->RecordCount = 3;
    EXPECT_TRUE(Raises([&] { d->GetReadingCount(c.mode); }));
    EXPECT_EQ(d->GetLastStatus(), kStatusBadAnswer);
    EXPECT_EQ(d->ReadingCount, 77);
    EXPECT_EQ(d->RecordCount, 3);
  }
  // 1048576 bytes are 524288 readings, exactly the limit, so this one has to be accepted.
  Fake().texts["FORM PACK;:FETC1:REC?"] = "#71048576";  // the whole memory of one channel
  EXPECT_EQ(d->GetReadingCount(2), 524288);
}

// ---------------------------------------------------------------------------
// Multi-call operations in their order

TEST_F(DriverDigitizer, SyncReadsEverySettingBackInItsOrder) {
  for (int16_t modelB : {1, 0}) {
    Fake().Clear();
    digitizer->ModelB = modelB;
    // Preset to values that differ from the 2 and 0 expected at the end for an instrument that is
    // not a model B. There Sync sends no local bus queries and has to write those two itself.
    digitizer->LbusFeed = 0;
    digitizer->LbusMode = 3;
    // Range and function are read for channel 2 and then for channel 1, which means changing the
    // current channel on the way. Starting from 2 shows that the selection is put back afterwards.
    digitizer->CurrentChannel = 2;
    digitizer->Sync();
    Calls expected = {"ztq3071_dcl: ",
                      "ztq3071_cmdInt32_Q: SENS:SWE:POIN?",
                      "ztq3071_cmdInt32_Q: SENS:SWE:OFFS:POIN?",
                      "ztq3071_cmdString_Q: TRIG:SOUR?: 31",
                      "ztq3071_cmdString_Q: ROSC:SOUR?: 31",
                      "ztq3071_cmdReal64_Q: ROSC:EXT:FREQ?",
                      "ztq3071_cmdString_Q: OUTP:EXT:FEED?: 31",
                      "ztq3071_cmdString_Q: OUTP:TTLT0:FEED?: 31",
                      "ztq3071_cmdString_Q: VINS:VME:FEED?: 31"};
    // The local bus queries are asked of model B alone, between the VME feed and the ECL feeds.
    if (modelB) {
      expected.push_back("ztq3071_cmdString_Q: VINS:LBUS?: 31");
      expected.push_back("ztq3071_cmdString_Q: VINS:LBUS:FEED?: 31");
    }
    for (const char* q : {"ztq3071_cmdString_Q: OUTP:ECLT0:FEED?: 31", "ztq3071_cmdString_Q: OUTP:ECLT1:FEED?: 31",
                          "ztq3071_cmdString_Q: ARM:SOUR1?: 31", "ztq3071_cmdString_Q: ARM:SOUR2?: 31",
                          "ztq3071_cmdString_Q: ARM:SLOP1?: 31", "ztq3071_cmdString_Q: ARM:SLOP2?: 31",
                          "ztq3071_cmdInt32_Q: ARM:COUN?", "ztq3071_cmdReal64_Q: ARM:DEL?",
                          "ztq3071_cmdReal64_Q: ARM:LEV1:POS?", "ztq3071_cmdReal64_Q: ARM:LEV2:POS?",
                          "ztq3071_cmdReal64_Q: ARM:LEV1:NEG?", "ztq3071_cmdReal64_Q: ARM:LEV2:NEG?",
                          "ztq3071_cmdReal64_Q: TRIG:TIM1?", "ztq3071_cmdReal64_Q: TRIG:TIM2?",
                          "ztq3071_cmdReal64_Q: SENS2:VOLT:RANG?", "ztq3071_cmdString_Q: SENS2:FUNC?: 63",
                          "ztq3071_cmdReal64_Q: SENS1:VOLT:RANG?", "ztq3071_cmdString_Q: SENS1:FUNC?: 63",
                          "ztq3071_cmdInt32_Q: INP1?", "ztq3071_cmdInt32_Q: INP2?", "ztq3071_cmdInt32_Q: INP3?",
                          "ztq3071_cmdInt32_Q: INP4?", "ztq3071_cmdInt32_Q: INP1:FILT?",
                          "ztq3071_cmdInt32_Q: INP2:FILT?", "ztq3071_cmdInt32_Q: INP3:FILT?",
                          "ztq3071_cmdInt32_Q: INP4:FILT?", "ztq3071_memBattStat_Q: ",
                          "ztq3071_cmdInt32_Q: OUTP:EXT?", "ztq3071_cmdInt32_Q: STAT:OPC:INIT?",
                          "ztq3071_cmdString_Q: VINS:VME?: 31"})
      expected.push_back(q);
    for (int line = 0; line < 8; ++line) expected.push_back("ztq3071_cmdInt32_Q: OUTP:TTLT" + std::to_string(line) + "?");
    for (const char* q : {"ztq3071_cmdInt32_Q: OUTP:ECLT0?", "ztq3071_cmdInt32_Q: OUTP:ECLT1?",
                          "ztq3071_cmdInt32_Q: INP1:IMP?", "ztq3071_cmdInt32_Q: INP2:IMP?"})
      expected.push_back(q);
    EXPECT_EQ(Fake().calls, expected) << "model B " << modelB;
    EXPECT_EQ(digitizer->CurrentChannel, 2);
    if (!modelB) {
      EXPECT_EQ(digitizer->LbusFeed, 2);
      EXPECT_EQ(digitizer->LbusMode, 0);
    }
  }
}

TEST_F(DriverDigitizer, FailedSyncStopsThereKeepsWhatWasReadAndTheSelectedChannel) {
  Fake().ints["SENS:SWE:POIN?"] = 300;
  // The function of channel 1 is read after that of channel 2, so this failure strikes while Sync
  // has channel 1 selected. It is the moment when a missing restore would leave the wrong channel
  // current.
  Fake().failures["ztq3071_cmdString_Q: SENS1:FUNC?: 63"] = kIoError;
  digitizer->CurrentChannel = 2;
  EXPECT_TRUE(Raises([&] { digitizer->Sync(); }));
  EXPECT_EQ(digitizer->TriggerPoints, 300);
  // Nothing follows the failed query, while the 300 points read before it are kept.
  EXPECT_EQ(Fake().calls.back(), "ztq3071_cmdString_Q: SENS1:FUNC?: 63");
  EXPECT_EQ(digitizer->CurrentChannel, 2);
  EXPECT_EQ(digitizer->IsBusy(), 0);
}

// Another client changed the record layout: Sync holds each size to its own
// limits as it reads it and the three to the memory once all are read, and a
// Sync that ends before that never leaves a layout the memory cannot hold.
TEST_F(DriverDigitizer, SyncReadsARecordLayoutChangedElsewhere) {
  // Each row starts from the same cached layout of 64 records with 8192 points, which fills the
  // memory exactly. The instrument then answers with a different layout.
  struct Case {
    const char* what;
    int32_t points, armCount;  // what the instrument answers
    const char* failing;       // a read that fails with an I/O error, or null
    int32_t status;            // what Sync raises (0: it completes)
    int32_t cachedPoints, cachedArmCount;
  } cases[] = {
      {"one record of the whole memory", 524288, 1, nullptr, 0, 524288, 1},
      {"64 records of the whole memory: no instrument state", 524288, 64, nullptr, kStatusBadAnswer, 8192, 64},
      {"lost before the arm count: the old layout stays", 524288, 1, "ztq3071_cmdInt32_Q: SENS:SWE:OFFS:POIN?",
       kIoError, 8192, 64},
      {"lost before the arm count, the new points fit: they stay", 4096, 1,
       "ztq3071_cmdInt32_Q: SENS:SWE:OFFS:POIN?", kIoError, 4096, 64},
  };
  // In the first row 524288 points do not fit the cached 64 records, but the arm count read later
  // is 1, so the layout is good. In the third row that count is not reached and the old 8192
  // returns. In the fourth, 4096 points times 64 records are 262144, which fits, so the new value
  // stays.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The row before may have stored another layout, and the outcome of a broken-off Sync depends
    // on these old values.
    digitizer->TriggerPoints = 8192;
    digitizer->ArmCount = 64;
    digitizer->PreArmPoints = 0;
    Fake().ints["SENS:SWE:POIN?"] = c.points;
    Fake().ints["ARM:COUN?"] = c.armCount;
    Fake().failures.clear();
    if (c.failing) Fake().failures[c.failing] = kIoError;
    const bool raised = Raises([&] { digitizer->Sync(); });
    EXPECT_EQ(raised, c.status != 0);
    if (raised) {
      EXPECT_EQ(digitizer->GetLastStatus(), c.status);
    }
    EXPECT_EQ(digitizer->TriggerPoints, c.cachedPoints);
    EXPECT_EQ(digitizer->ArmCount, c.cachedArmCount);
  }
  // Outside Sync the cached arm count still bounds a read of the points.
  digitizer->ArmCount = 64;
  digitizer->TriggerPoints = 8192;
  // The same answer that Sync accepted in the first row is refused here, because a single read has
  // no later arm count to wait for.
  Fake().ints["SENS:SWE:POIN?"] = 524288;
  EXPECT_TRUE(Raises([&] { digitizer->GetTriggerPoints(1); }));
  EXPECT_EQ(digitizer->TriggerPoints, 8192);
}

TEST_F(DriverDigitizer, SelfTest) {
  std::string text;
  digitizer->Channel1DataValid = 1;
  digitizer->PendingChannels = 3;
  digitizer->SelfTest(text);
  EXPECT_EQ(text, "0, Self test passed");
  // The test may run longer than a normal call, so the time-out is raised to 40000 for it and set
  // back to 12000 afterwards, even though the test passed.
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_timeOut: 40000", "ztq3071_self_test: ", "ztq3071_timeOut: 12000"}));
  // The self-test discards the acquired data, so the valid flag and the pending channels set above
  // must be gone.
  EXPECT_EQ(digitizer->Channel1DataValid, 0);
  EXPECT_EQ(digitizer->PendingChannels, 0);

  // A failed test appends the diagnosis; a failed self-test call raises only
  // after the report is complete.
  Fake() = CFakeDriver{};
  // Result and call status are separate: 3 is what the instrument's test found, while the failure
  // two lines below concerns the call itself. With both present, the report is still completed
  // before the raise.
  Fake().selfTestResult = 3;
  Fake().selfTestMessage = "Self test failed";
  Fake().texts["DIAG:TEST?"] = "CH2 ADC";
  Fake().failures["ztq3071_self_test"] = kIoError;
  EXPECT_TRUE(Raises([&] { digitizer->SelfTest(text); }));
  EXPECT_EQ(text, "3, Self test failed: CH2 ADC");
  EXPECT_EQ(Fake().calls.back(), "ztq3071_cmdString_Q: DIAG:TEST?: 45");
  EXPECT_EQ(digitizer->GetLastStatus(), kIoError);

  // A message of the full 256 characters is kept whole, the diagnosis after it.
  Fake().failures.clear();
  // 255 characters and the terminating null fill a 256-byte buffer. A shorter buffer or an early
  // cut would lose the end of the message or the diagnosis behind it.
  Fake().selfTestMessage = std::string(255, 'm');
  digitizer->SelfTest(text);
  EXPECT_EQ(text, "3, " + std::string(255, 'm') + ": CH2 ADC");

  // An empty diagnosis adds nothing; a passing call with a failed result does not raise.
  Fake().selfTestMessage = "Self test failed";
  Fake().failures.clear();
  Fake().texts["DIAG:TEST?"] = "";
  digitizer->SelfTest(text);
  EXPECT_EQ(text, "3, Self test failed");

  // A time-out of the test sets the standard time-out back and raises the
  // test's time-out, with no report text.
  Fake() = CFakeDriver{};
  Fake().failures["ztq3071_self_test"] = kStatusTimeout;
  // A marker that shows whether the report text was written. The call list below likewise has no
  // diagnosis query, as an instrument that timed out is not asked for details.
  text = "untouched";
  EXPECT_TRUE(Raises([&] { digitizer->SelfTest(text); }));
  EXPECT_EQ(Fake().calls,
            (Calls{"ztq3071_timeOut: 40000", "ztq3071_self_test: ", "ztq3071_timeOut: 12000"}));
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(digitizer->GetLastStatus(), kStatusTimeout);
}

// The driver's own zero calibration is used when the record is neither too short nor too long in
// points and does not take too long to sample. 99 points, 32768 points, or 1000 points at 0.002 s
// each, which is 2 s, fall back to the CAL1 and CAL2 commands. In each row automatic storing is
// switched off first and on again last.
TEST_F(DriverDigitizer, ZeroCalibrateByRecordLength) {
  struct Row {
    int32_t points;
    double timer;
    Calls sent;
  } rows[] = {
      {1000, 5e-8,
       {"ztq3071_cmd: CAL:STOR:AUTO OFF", "ztq3071_calZero: 1,1000,5e-08,1", "ztq3071_calZero: 2,1000,5e-08,1",
        "ztq3071_cmd: CAL:STOR:AUTO ON"}},
      {99, 5e-8,
       {"ztq3071_cmd: CAL:STOR:AUTO OFF", "ztq3071_cmd: CAL1:ZERO DEF,DEF,ONE", "ztq3071_cmd: CAL2:ZERO DEF,DEF,ONE",
        "ztq3071_cmd: CAL:STOR:AUTO ON"}},
      {32768, 5e-8,
       {"ztq3071_cmd: CAL:STOR:AUTO OFF", "ztq3071_cmd: CAL1:ZERO DEF,DEF,ONE", "ztq3071_cmd: CAL2:ZERO DEF,DEF,ONE",
        "ztq3071_cmd: CAL:STOR:AUTO ON"}},
      {1000, 0.002,  // 2 s of sampling
       {"ztq3071_cmd: CAL:STOR:AUTO OFF", "ztq3071_cmd: CAL1:ZERO DEF,DEF,ONE", "ztq3071_cmd: CAL2:ZERO DEF,DEF,ONE",
        "ztq3071_cmd: CAL:STOR:AUTO ON"}},
  };
  for (const Row& r : rows) {
    Fake().Clear();
    digitizer->TriggerPoints = r.points;
    digitizer->TriggerTimer[0] = r.timer;
    digitizer->ZeroCalibrate();
    EXPECT_EQ(Fake().calls, r.sent) << r.points << " x " << r.timer;
  }
  Fake() = CFakeDriver{};
  // The last row left 1000 points, so this is 1 s of sampling, still short enough for
  // ztq3071_calZero. The failure on channel 1 ends the operation before channel 2.
  digitizer->TriggerTimer[0] = 0.001;
  Fake().failures["ztq3071_calZero"] = kIoError;
  EXPECT_TRUE(Raises([&] { digitizer->ZeroCalibrate(); }));
  EXPECT_EQ(Fake().calls.back(), "ztq3071_calZero: 1,1000,0.001,1");  // AUTO ON never sent
}

TEST_F(DriverDigitizer, ResetClearsTheDeviceThenTheCacheThenResets) {
  digitizer->TriggerPoints = 500;
  // These three fields are set away from a reset cache on purpose: they survive a reset. No query
  // is sent to refresh them, so they must be carried over from before the cache is cleared.
  digitizer->BatteryState = 1;
  digitizer->ModelB = 1;
  digitizer->OpcInitiate = 0;
  digitizer->Reset();
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_dcl: ", "ztq3071_reset: "}));
  EXPECT_EQ(digitizer->TriggerPoints, 1);
  EXPECT_EQ(digitizer->BatteryState, 1);
  EXPECT_EQ(digitizer->ModelB, 1);
  EXPECT_EQ(digitizer->OpcInitiate, 0);
}

// ---------------------------------------------------------------------------
// Operations that never raise after their call

TEST_F(DriverDigitizer, QueryErrorTimeOutClearsTheDeviceAndShowsTimeOut) {
  Fake().failures["ztq3071_error_query"] = kStatusTimeout;
  int32_t code = 0;
  std::string message = "old";
  // The failure comes back as the return value and not as an exception, so a caller that is
  // already reporting an error is not interrupted by a second one.
  EXPECT_EQ(digitizer->QueryError(code, message), kStatusTimeout);
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_error_query: ", "ztq3071_dcl: "}));
  EXPECT_EQ(desktop.BoxTexts(), (Calls{"Time Out !"}));
  EXPECT_EQ(code, 0);
  // The earlier text is removed even though the query failed, so an old message cannot be mistaken
  // for a new one.
  EXPECT_EQ(message, "");

  Fake() = CFakeDriver{};
  Fake().errors = {{-113, "Undefined header"}};
  EXPECT_EQ(digitizer->QueryError(code, message), 0);
  EXPECT_EQ(code, -113);
  EXPECT_EQ(message, "Undefined header");
}

// The model name counts from the second character on: in xQ3071B it is found at index 1 and
// accepted, while in a bare Q3071B it stands at index 0 and is not.
TEST_F(DriverDigitizer, IsModelBLooksForTheModelAfterTheFirstCharacter) {
  struct Row {
    std::string answer;
    int32_t status;
    int16_t modelB;
  } rows[] = {
      {"ZELTRANIC,Q3071B,0,1.0", 0, 1}, {"ZELTRANIC,Q3071A,0,1.0", 0, 0}, {"Q3071B", 0, 0},
      {"", 0, 0},                      {"ZELTRANIC,Q3071B", kIoError, 0}, {"xQ3071B", 0, 1},
  };
  for (const Row& r : rows) {
    Fake() = CFakeDriver{};
    Fake().texts["*IDN?"] = r.answer;
    if (r.status) Fake().failures["ztq3071_cmdString_Q"] = r.status;
    // The cache is set to the opposite of the expected result, so each row proves that the answer
    // was written. That includes the failing and the empty one, which must store 0.
    digitizer->ModelB = 1 - r.modelB;
    EXPECT_FALSE(Raises([&] { digitizer->IsModelB(1); })) << r.answer;
    EXPECT_EQ(digitizer->IsModelB(0), r.modelB) << r.answer;
  }
}

TEST_F(DriverDigitizer, HighSpeedA24AndTransferTimeStoreTheStatusButNeverRaise) {
  Fake().failures = {{"ztq3071_disableHighSpeed", kIoError}, {"ztq3071_HighSpeedStatus", kIoError},
                     {"ztq3071_A24", kIoError}, {"ztq3071_2210time", kIoError}};
  // This function hands the driver status back directly. The three that follow return a value
  // instead, -1, 0 or 0.0 on failure, and the status has to be fetched with GetLastStatus().
  EXPECT_EQ(digitizer->DisableHighSpeed(2), kIoError);
  EXPECT_EQ(digitizer->GetHighSpeedStatus(), -1);
  EXPECT_EQ(digitizer->GetA24Address(), 0);
  EXPECT_EQ(digitizer->GetTransferTime(1), 0.0);
  EXPECT_EQ(digitizer->GetLastStatus(), kIoError);
  EXPECT_EQ(Fake().calls, (Calls{"ztq3071_disableHighSpeed: 2", "ztq3071_HighSpeedStatus: ", "ztq3071_A24: ",
                                 "ztq3071_2210time: "}));
  Fake().failures.clear();
  EXPECT_EQ(digitizer->GetHighSpeedStatus(), 0x16);
  EXPECT_EQ(digitizer->GetA24Address(), 0x200000);
  EXPECT_EQ(digitizer->GetTransferTime(1), 0.125);
  // The busy check still refuses them.
  int32_t inner = 0;
  // Shows the limit of not raising: the refusal of a second operation happens before the driver is
  // called, and it still raises and stores kStatusBusy.
  Fake().during = [&] {
    Raises([&] { digitizer->GetA24Address(); });
    inner = digitizer->GetLastStatus();
  };
  digitizer->Trigger();
  EXPECT_EQ(inner, kStatusBusy);
}

TEST_F(DriverDigitizer, SingleCommandsAndRegisterReads) {
  // Expected results are checked inside the lambdas and the traffic in the loop. The text of the
  // local bus test must be kept character by character: #228 announces a block of 28 bytes, and
  // exactly 28 follow, the two blanks included.
  const std::vector<std::pair<std::function<void(CDriverDigitizer&)>, Calls>> cases = {
      {[](auto& d) { d.ClearStatus(); }, {"ztq3071_cmd: *CLS"}},
      {[](auto& d) { d.InitVmeMemoryTransfer(); }, {"ztq3071_cmd: VINS:VME:MEM:INIT"}},
      {[](auto& d) { d.InitLbusMemoryTransfer(); }, {"ztq3071_cmd: VINS:LBUS:MEM:INIT"}},
      {[](auto& d) { d.ResetLocalBus(); }, {"ztq3071_cmd: VINS:LBUS:RES"}},
      {[](auto& d) { d.TestLocalBusTransfer(); }, {"ztq3071_cmd: VINS:TEST:DATA #228  ~~UU**A0B0C0D0F0G0H0I0J0K0"}},
      {[](auto& d) { EXPECT_EQ(d.GetBatteryCharge(), 0); }, {"ztq3071_cmdInt32_Q: MEM:BATT:CHAR?"}},
      {[](auto& d) { EXPECT_EQ(d.ReadQuestionableEvent(), 0x200); }, {"ztq3071_quesEvent_Q: "}},
      {[](auto& d) { EXPECT_EQ(d.ReadQuestionableCondition(), 0x300); }, {"ztq3071_quesCond_Q: "}},
      {[](auto& d) { EXPECT_EQ(d.ReadOperationCondition(), 0x100); }, {"ztq3071_operCond_Q: "}},
      {[](auto& d) { EXPECT_EQ(d.QueryOperationComplete(), 1); }, {"ztq3071_opc_Q: "}},
      {[](auto& d) { EXPECT_EQ(d.ReadStatusByte(), 0x40); }, {"ztq3071_readStatusByte_Q: "}},
      {[](auto& d) { d.Trigger(); }, {"ztq3071_trigStarImm: "}},
      {[](auto& d) { d.Arm(); }, {"ztq3071_armStarImm: "}},
      {[](auto& d) { d.DeviceClear(); }, {"ztq3071_dcl: "}},
      {[](auto& d) { d.Close(); }, {"ztq3071_close: "}},
      {[](auto& d) {
         double max = 0, maxT = 0, min = 0, minT = 0;
         d.FindMaxMin(2, max, maxT, min, minT);
         EXPECT_EQ(max, 0.5);
         EXPECT_EQ(minT, 2e-6);
       },
       {"ztq3071_maxMin: 2"}},
  };
  for (const auto& [op, sent] : cases) {
    Fake().Clear();
    op(*digitizer);
    EXPECT_EQ(Fake().calls, sent);
  }
  // Left behind by the local bus operations in the table above. They change the feed and the mode
  // on the instrument's side, so the cache follows without a query.
  EXPECT_EQ(digitizer->LbusFeed, 2);
  EXPECT_EQ(digitizer->LbusMode, 2);
}

TEST_F(DriverDigitizer, AutomaticUpdateIsLeftOnOnlyByTheAcquisitionCalls) {
  int16_t buffer[4] = {};
  // The list of exceptions to the rule that an operation ends automatic update. Automatic update
  // itself runs on these calls, so switching it off in one of them would stop it after the first
  // pass.
  const std::vector<std::pair<const char*, std::function<void(CDriverDigitizer&)>>> keep = {
      {"Initiate", [](auto& d) { d.Initiate(); }},
      {"Fetch", [&](auto& d) { d.Fetch(1, 4, buffer); }},
      {"ReadOperationCondition", [](auto& d) { d.ReadOperationCondition(); }},
      {"Abort", [](auto& d) { d.Abort(); }},
      {"DeviceClear", [](auto& d) { d.DeviceClear(); }},
      {"Close", [](auto& d) { d.Close(); }},
  };
  for (const auto& [name, op] : keep) {
    desktop.autoUpdate = true;
    op(*digitizer);
    EXPECT_TRUE(desktop.autoUpdate) << name;
  }
  // Initiate keeps the data-valid flags only under automatic update.
  digitizer->Channel1DataValid = digitizer->Channel2DataValid = 1;
  digitizer->ReadingCount = 9;
  digitizer->Initiate();
  EXPECT_EQ(digitizer->Channel1DataValid, 1);
  EXPECT_EQ(digitizer->ReadingCount, 0);
  EXPECT_EQ(digitizer->PendingChannels, 3);
  desktop.autoUpdate = false;
  digitizer->Initiate();
  // Both flags are checked through their sum, which is 0 once each of them has been cleared.
  EXPECT_EQ(digitizer->Channel1DataValid + digitizer->Channel2DataValid, 0);
}

TEST_F(DriverDigitizer, SessionAccessorsComeFromTheSessionRecord) {
  EXPECT_EQ(digitizer->GetSlot(), 3);
  EXPECT_EQ(digitizer->GetLogicalAddress(), 24);
  EXPECT_EQ(digitizer->GetAddress(), "VXI0::24::INSTR");
  // A digitizer may be built without a session record. The accessors then answer with fixed
  // values, -1 and "Addr Unknown", instead of reading through the null pointer.
  CDriverDigitizer bare(7u, reinterpret_cast<HMODULE>(1), nullptr, FakeResolve);
  EXPECT_EQ(bare.GetSlot(), -1);
  EXPECT_EQ(bare.GetAddress(), "Addr Unknown");
}

}  // namespace
