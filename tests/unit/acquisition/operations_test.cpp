// The acquisition operations end to end on the non-live digitizer, and their
// failures and refusals on a scripted one: each failure reported once, and the
// buttons and traces the operator must see afterwards.
#include <gtest/gtest.h>

#include <cmath>

#include "acquisition/decimate.h"
#include "samples/sample_alloc.h"
#include "acquisition_fixture.h"

namespace {

using NonLive = CAcquisitionTest<CNonLiveDigitizer>;
using Scripted = CAcquisitionTest<CTestDigitizer>;

// The text ends in the status as lowercase hex, so it has to change together with kFail.
constexpr const char* kApiFailure = "API failure: bffc0001.";
constexpr int32_t kFail = static_cast<int32_t>(0xBFFC0001u);

int Count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<int>(std::count(v.begin(), v.end(), s));
}

TEST_F(NonLive, InitiateThenFetchShowsTheChannel) {
  SetRecord(1, 1000);
  dig.TriggerSource = 0;  // BUS: a software trigger is useful
  dig.ArmSource[0] = 0;
  acq.OnInitiate();
  // PendingChannels is a bit mask: 1 for channel 1 and 2 for channel 2. Initiate sets both bits,
  // and the fetch of channel 1 below leaves 2.
  EXPECT_EQ(dig.PendingChannels, 3);
  EXPECT_TRUE(view.enabled[IDC_TRIGGER]);
  EXPECT_TRUE(view.enabled[IDC_ARM]);
  EXPECT_EQ(desk.waitDepth, 0);

  acq.OnFetch1();
  ASSERT_EQ(view.traces[1].samples.size(), 1000u);
  EXPECT_TRUE(view.traces[1].shown);
  EXPECT_EQ(dig.PendingChannels, 2) << "channel 1 fetched, channel 2 still pending";
  EXPECT_FALSE(view.enabled[IDC_TRIGGER]);
  EXPECT_FALSE(view.enabled[IDC_ARM]);
  EXPECT_EQ(view.states[IDC_FETCH1], 0);
  // The button lit around the fetch.
  auto lit = std::find(view.log.begin(), view.log.end(), "state:1102=1");
  auto trace = std::find(view.log.begin(), view.log.end(), "trace:1");
  // std::find returns the first match in the whole log, so an earlier "state:1102=0", for example
  // from the display's set-up, would put dark before trace and fail the check.
  auto dark = std::find(view.log.begin(), view.log.end(), "state:1102=0");
  EXPECT_TRUE(lit < trace && trace < dark);
  // The sine of the non-live digitizer.
  const auto& s = view.traces[1].samples;
  EXPECT_EQ(s[0], 0);
  // The expected value repeats the digitizer's arithmetic, including the cast that truncates
  // toward zero. Rounding in one place and not the other would make the two differ by one count.
  EXPECT_EQ(s[10], static_cast<int16_t>(std::sin(10 * dig.SimPhaseStep) * dig.SimAmplitude * 32736.0));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(desk.waitDepth, 0);
}

TEST_F(NonLive, FetchBeforeInitiate) {
  acq.OnFetch2();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Instrument has not been Initiated yet.\n"});
  EXPECT_EQ(view.Sets(2), 0) << "no trace change";
}

// The limit applies to the whole acquisition, arms times points: 3 x 250000 = 750000 is decimated
// although a single record is below 600000. Decimation gives 2000 pairs, hence 4000 samples.
TEST_F(NonLive, RecordLengthsAndDecimation) {
  struct Case {
    int32_t arms, points;
    size_t shown;
    const char* fault;
  } cases[] = {
      {1, 1, 2, "one reading is shown as two equal samples"},
      {1, 600000, 600000, "600000 readings unchanged"},
      {1, 600001, 4000, "600001 readings decimated to 2000 pairs"},
      {3, 250000, 4000, "750000 readings over three records decimated"},
  };
  for (const Case& c : cases) {
    SetRecord(c.arms, c.points);
    acq.OnInitiate();
    acq.OnFetch1();
    ASSERT_EQ(view.traces[1].samples.size(), c.shown) << c.fault;
    if (c.points == 1) {
      EXPECT_EQ(view.traces[1].samples[0], view.traces[1].samples[1]);
    }
  }
  // The decimated trace is the decimation of what the digitizer delivered.
  SetRecord(1, 600001);
  acq.OnInitiate();
  acq.OnFetch2();
  std::vector<int16_t> raw(600001), expect(4000);
  // Channel 2 is the square wave. Regenerating it at full length and decimating it here shows that
  // the fetch passed on the complete record, not merely the right number of samples.
  dig.WriteSquare(600001, raw.data());
  DecimateMinMax(raw.data(), 600001, expect.data());
  EXPECT_EQ(view.traces[2].samples, expect);
}

// With Space held, the fetch button asks for the extremes and leaves the acquisition alone, so
// both channels can still be fetched afterwards.
TEST_F(NonLive, SpaceAsksForMaxMinOnly) {
  SetRecord(1, 100);
  acq.OnInitiate();
  desk.keys = {VK_SPACE};
  acq.OnFetch1();
  EXPECT_TRUE(Boxes().empty()) << "the non-live digitizer leaves the time of the maximum unset";
  EXPECT_EQ(view.Sets(1), 0) << "nothing is fetched";
  EXPECT_EQ(dig.PendingChannels, 3);
}

TEST_F(Scripted, SpaceShowsMaxMin) {
  SetRecord(2, 50);
  // The pending mask is set by hand in place of an initiate, since a channel that is neither
  // pending nor valid would be refused as not initiated.
  dig.PendingChannels = 3;
  desk.keys = {VK_SPACE, VK_MENU};  // Space wins over everything else
  acq.FetchChannel(2);
  // Total Points is arms times points, 2 x 50. The voltages and times are the scripted maxMin
  // values in the order maximum, its time, minimum, its time.
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         "Total Points = 100\nMax Voltage = 0.5 at 1e-06 Seconds\nMin Voltage = -0.25 at 2e-06 Seconds\n"});
  EXPECT_EQ(dig.Count("FindMaxMin"), 1);
  EXPECT_EQ(dig.Count("Fetch"), 0);
  EXPECT_EQ(dig.Count("FetchCheck"), 0);
}

TEST_F(NonLive, FetchTestBehindAltOrCtrl) {
  SetRecord(1, 200);
  acq.OnInitiate();
  desk.keys = {VK_MENU};
  acq.OnFetch1();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Fetch Test Passed"});
  ASSERT_EQ(view.traces[3].samples.size(), 200u);
  EXPECT_TRUE(view.traces[3].shown);
  std::vector<int16_t> sine(200);
  dig.WriteSine(200, sine.data());
  EXPECT_EQ(view.traces[3].samples, sine) << "trace 3 shows channel 1's readings";
  // The test's readings go to trace 3, so the channel's own trace must stay untouched.
  EXPECT_EQ(view.Sets(1), 0);
}

// The first number in FetchCheck's log entry is the channel plus 4 for the Ctrl test plus 8 for
// Tab; the second is the reading count. Ctrl and Tab on channel 2 therefore log FetchCheck(14,20).
TEST_F(Scripted, FetchTestModesAndListing) {
  struct Case {
    std::set<int> keys;
    int channel;
    const char* call;  // FetchCheck's channel code, or a plain fetch
  } cases[] = {
      {{VK_MENU}, 1, "FetchCheck(1,20)"},
      {{VK_CONTROL}, 1, "FetchCheck(5,20)"},
      {{VK_CONTROL, VK_TAB}, 2, "FetchCheck(14,20)"},
      {{VK_MENU, VK_TAB}, 2, "FetchCheck(10,20)"},
      {{VK_TAB}, 2, "Fetch(2,20)"},  // Tab alone is a plain fetch
      // Ctrl replaces Alt's mode: Alt+Ctrl is the Ctrl test (a mode 3 would be a plain fetch).
      {{VK_MENU, VK_CONTROL}, 1, "FetchCheck(5,20)"},
      {{VK_MENU, VK_CONTROL, VK_TAB}, 2, "FetchCheck(14,20)"},
  };
  SetRecord(1, 20);
  for (const Case& c : cases) {
    dig.calls.clear();
    // A fetch takes its channel out of the pending mask, so the mask is refilled for each case.
    dig.PendingChannels = 3;
    desk.keys = c.keys;
    acq.FetchChannel(c.channel);
    ASSERT_FALSE(dig.calls.empty());
    // Comparing the last call also requires that nothing more is asked of the digitizer after the
    // fetch or the check.
    EXPECT_EQ(dig.calls.back(), c.call);
  }
  // A difference: the message, then the listing.
  desk.boxes.clear();
  // The record is 0x55 throughout while the comparison readings stay at zero, so the two columns
  // can be told apart. A positive result of 18 is itself the first bad point; the listing adds the
  // agreeing point 17 and stops at 20, the record's last reading.
  dig.samples.assign(20, 0x55);
  dig.fetchResult = 18;
  dig.fetchBad = 2;
  desk.keys = {VK_MENU};
  acq.FetchChannel(1);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0], "2 data points are bad starting at point 18");
  EXPECT_EQ(Boxes()[1],
            "Point    Fast Data  SCPI Data\n"
            "000017  0x0055        0x0055\n"
            "000018  0x0000        0x0055\n"
            "000019  0x0000        0x0055\n"
            "000020  0x0000        0x0055\n");
  // A failing FetchCheck: one report, no test message, the buffer still on trace 3.
  desk.boxes.clear();
  // A successful fetch disables Trigger, so it is enabled first to make a wrong disable after the
  // failure visible.
  view.enabled[IDC_TRIGGER] = true;
  dig.Fail("FetchCheck", kFail);
  acq.FetchChannel(1);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kApiFailure});
  EXPECT_TRUE(view.traces[3].shown);
  EXPECT_TRUE(view.enabled[IDC_TRIGGER]) << "a failed fetch leaves Trigger and Arm";
}

TEST_F(Scripted, FailuresAreReportedOnce) {
  // Source 0 is the software source. With it on both the trigger and the arm, the two buttons have
  // a use, which the checks after the failed initiate depend on.
  dig.TriggerSource = 0;
  dig.ArmSource[0] = 0;
  struct Case {
    const char* op;
    // A pointer to the button handler lets one loop put all six operations through the same check:
    // one box, and the wait cursor released although the digitizer threw.
    void (CAcquisition::*run)();
  } cases[] = {
      {"Initiate", &CAcquisition::OnInitiate},   {"Trigger", &CAcquisition::OnTrigger},
      {"Arm", &CAcquisition::OnArm},             {"Abort", &CAcquisition::OnAbort},
      {"ZeroCalibrate", &CAcquisition::OnZeroCal}, {"ReadOperationCondition", &CAcquisition::OnMeasStatus},
  };
  for (const Case& c : cases) {
    desk.boxes.clear();
    dig.Fail(c.op, kFail);
    (acq.*c.run)();
    // Cleared before the next row so that each handler meets the failure of its own operation and
    // no other.
    dig.ClearFailure(c.op);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kApiFailure}) << c.op;
    EXPECT_EQ(desk.waitDepth, 0) << c.op;
  }
  // After a failed initiate Trigger and Arm are enabled all the same.
  dig.Fail("Initiate", kFail);
  acq.OnInitiate();
  EXPECT_TRUE(view.enabled[IDC_TRIGGER]);
  EXPECT_TRUE(view.enabled[IDC_ARM]);
  dig.ClearFailure("Initiate");
  // After a failed abort the button is dark again; after a failed zero cal the data are invalid.
  dig.Fail("Abort", kFail);
  acq.OnAbort();
  EXPECT_EQ(view.states[IDC_ABORT], 0);
  // Trigger was enabled by the failed initiate above, so this shows that even a failed abort
  // disables it.
  EXPECT_FALSE(view.enabled[IDC_TRIGGER]);
  dig.ClearFailure("Abort");
  // Set to valid first, so that the zero below can only come from the calibration attempt.
  dig.Channel1DataValid = 1;
  dig.Fail("ZeroCalibrate", kFail);
  acq.OnZeroCal();
  EXPECT_EQ(dig.Channel1DataValid, 0);
  // A failed fetch: reported once, the buffer still goes to the display.
  dig.ClearFailure("ZeroCalibrate");
  SetRecord(1, 10);
  dig.PendingChannels = 3;
  view.enabled[IDC_TRIGGER] = true;
  desk.boxes.clear();
  dig.Fail("Fetch", kFail);
  acq.OnFetch1();
  EXPECT_EQ(Boxes(), std::vector<std::string>{kApiFailure});
  EXPECT_EQ(view.traces[1].samples, std::vector<int16_t>(10, 0)) << "undelivered readings are zeros";
  EXPECT_TRUE(view.enabled[IDC_TRIGGER]);
  EXPECT_EQ(view.states[IDC_FETCH1], 0);
}

// The condition bits are ranked: bit 0 first, then bit 6, bit 9 and bit 8. So 0x341 reads as
// calibrating although bits 6, 8 and 9 are set too, 0x340 as waiting for arm, and 0x300 as ready
// for data. With none of the four set the instrument is idle, and the battery text is added only
// then.
TEST_F(Scripted, MeasStatusTexts) {
  struct Case {
    int32_t condition;
    int16_t battery;
    const char* text;
    int32_t charge = 1;  // GetBatteryCharge
  } cases[] = {
      {0x1, 0, "Calibrating"},
      {0x341, 0, "Calibrating"},
      {0x0, 0, "Idle"},
      {0x0, 1, "Idle--Battery Charge Good"},
      {0x0, 1, "Idle--Caution: Battery Low", 0},
      {0x0, 0, "Idle", 0},  // the charge counts only with the battery on
      {0x100, 0, "Busy/Partitioning Memory"},
      {0x200, 0, "Ready For Data"},
      {0x300, 0, "Ready For Data"},
      {0x040, 0, "Waiting For Arm"},
      {0x340, 0, "Waiting For Arm"},
      {0x8000, 0, "Idle"},  // bits outside 0, 6, 8, 9 do not count
  };
  for (const Case& c : cases) {
    desk.boxes.clear();
    dig.condition = c.condition;
    dig.BatteryState = c.battery;
    dig.batteryCharge = c.charge;
    // The face starts red so that the grey below proves the handler repainted it.
    view.faces[IDC_MEAS_STATUS] = RGB(255, 0, 0);
    acq.OnMeasStatus();
    // An assert rather than an expect, because the lines below index the first box.
    ASSERT_EQ(desk.boxes.size(), 1u);
    EXPECT_EQ(desk.boxes[0].text, c.text) << std::hex << c.condition;
    EXPECT_EQ(desk.boxes[0].caption, "ZT Q3071 Measurement Status");
    EXPECT_EQ(desk.boxes[0].type, unsigned(MB_OK));
    EXPECT_EQ(view.faces[IDC_MEAS_STATUS], RGB(192, 192, 192));
  }
}

// The failing sizes pick out one buffer each. The fetch buffer takes 700000 readings x 2 bytes =
// 1400000, and the decimated one 4000 samples x 2 bytes = 8000. The record must stay above 600000
// readings, or the decimator would not run and its two rows would test nothing.
TEST_F(Scripted, OutOfMemoryStopsTheOperation) {
  SetRecord(1, 700000);
  struct Case {
    size_t failingBytes;
    bool autoUpdate;
    const char* text;
  } cases[] = {
      {1400000, false, "Out of memory for Fetch"},
      {1400000, true, "Out of memory for Fetch"},
      {8000, false, "Out of memory for Decimator"},
      {8000, true, "Out of memory for Decimator"},
  };
  for (const Case& c : cases) {
    // The failure is matched by exact size and lasts for one case, so other allocations, such as
    // those for the message texts, still succeed.
    CScopedAllocationFailure fail([&](size_t bytes) { return bytes == c.failingBytes; });
    desk.events.clear();
    desk.boxes.clear();
    desk.autoUpdate = c.autoUpdate;
    dig.PendingChannels = 3;
    dig.Channel1DataValid = 0;
    const int sets = view.Sets(1);
    view.traces[1].shown = false;
    // FetchChannel is called directly because the button handler switches automatic update off
    // itself, which would hide whether the memory failure does so.
    acq.FetchChannel(1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.text});
    EXPECT_FALSE(desk.autoUpdate) << c.text << ": automatic update goes off";
    if (c.autoUpdate) {
      // Fetch switches it off before its message, the decimator after.
      auto stop = std::find(desk.events.begin(), desk.events.end(), "stop-auto-update");
      auto box = std::find(desk.events.begin(), desk.events.end(), std::string("box:") + c.text);
      // The comparison is expected to be true for the fetch buffer and false for the decimator,
      // which pins the order of stop and message in both cases.
      EXPECT_EQ(stop < box, c.failingBytes != 8000) << c.text;
    }
    EXPECT_EQ(view.Sets(1), sets) << c.text << ": the trace keeps its samples";
    EXPECT_FALSE(view.traces[1].shown) << c.text << ": nothing is shown half-done";
    EXPECT_EQ(desk.waitDepth, 0);
    // The display still holds the previous record; it is not this channel's data.
    EXPECT_EQ(dig.Channel1DataValid, 0) << c.text;
    // A refresh decides anew which traces to show, so a data-valid flag wrongly left set would
    // bring the old record back here.
    acq.RefreshButtons();
    EXPECT_FALSE(view.traces[1].shown) << c.text << ": the previous record shown as current data";
  }
  // The same for a recovered record the decimator could not take.
  desk.boxes.clear();
  desk.autoUpdate = false;
  // Recover refuses to run with channels pending or automatic update on, so both are cleared to
  // get as far as the decimator.
  dig.PendingChannels = 0;
  CScopedAllocationFailure fail([](size_t bytes) { return bytes == 8000; });
  acq.OnRecover();
  // One message per channel: the failure on channel 1 does not keep channel 2 from being tried.
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Out of memory for Decimator", "Out of memory for Decimator"}));
  EXPECT_EQ(dig.Channel1DataValid, 0);
  EXPECT_EQ(dig.Channel2DataValid, 0);
  acq.RefreshButtons();
  EXPECT_FALSE(view.traces[1].shown || view.traces[2].shown);
}

// Each row sets just one of the three obstacles, so its message can only come from that check. In
// the last row 0x40 is the waiting-for-arm bit, which counts as busy.
TEST_F(Scripted, RecoverRefusals) {
  struct Case {
    bool autoUpdate;
    int32_t pending, condition;
    const char* text;
  } cases[] = {
      {true, 0, 0, "Driver is in Auto Update Mode.\n"},
      {false, 1, 0, "Instrument has been Initiated--use Fetch.\n"},
      {false, 0, 0x40, "Instrument is busy.\n"},
  };
  for (const Case& c : cases) {
    desk.boxes.clear();
    dig.calls.clear();
    desk.autoUpdate = c.autoUpdate;
    dig.PendingChannels = c.pending;
    dig.condition = c.condition;
    // Lit beforehand, so that the zero below shows that the refusal itself turns the button dark.
    view.states[IDC_RECOVER] = 1;
    acq.OnRecover();
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.text});
    EXPECT_EQ(view.states[IDC_RECOVER], 0);
    EXPECT_EQ(dig.Count("Recover"), 0) << c.text;
    EXPECT_EQ(dig.Count("GetReadingCount"), 0) << c.text;
  }
  // A failing condition query is reported and refuses.
  desk.boxes.clear();
  desk.autoUpdate = false;
  dig.PendingChannels = 0;
  dig.Fail("ReadOperationCondition", kFail);
  acq.OnRecover();
  // The single box also shows that the failed query is not reported a second time as a busy
  // instrument.
  EXPECT_EQ(Boxes(), std::vector<std::string>{kApiFailure});
  EXPECT_EQ(dig.Count("Recover"), 0);
}

TEST_F(Scripted, RecoverNothingAndOutOfMemory) {
  dig.ArmCount = 1;
  dig.TriggerPoints = 0;  // the default reading count is then 0
  acq.OnRecover();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"No data to recover.\n"});
  EXPECT_EQ(desk.waitDepth, 0);

  desk.boxes.clear();
  dig.Fail("GetReadingCount", kFail);
  acq.OnRecover();
  // A failed count query is reported and then treated as a count of zero, hence the second
  // message.
  EXPECT_EQ(Boxes(), (std::vector<std::string>{kApiFailure, "No data to recover.\n"}));
  dig.ClearFailure("GetReadingCount");

  desk.boxes.clear();
  dig.TriggerPoints = 1000;
  // 1000 readings x 2 bytes. The buffer is obtained before the instrument is asked for data, so no
  // Recover call may be logged.
  CScopedAllocationFailure fail([](size_t bytes) { return bytes == 2000; });
  acq.OnRecover();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Out of memory for Recover"});
  EXPECT_EQ(dig.Count("Recover"), 0);
  EXPECT_EQ(view.states[IDC_RECOVER], 0);
}

TEST_F(NonLive, RecoverShowsBothChannels) {
  // There is no initiate before the recovery, because pending channels would make Recover refuse.
  SetRecord(1, 500);
  acq.OnRecover();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(dig.ReadingCount, 500);
  EXPECT_EQ(view.traces[1].samples.size(), 500u);
  EXPECT_EQ(view.traces[2].samples.size(), 500u);
  EXPECT_TRUE(view.traces[1].shown && view.traces[2].shown);
  EXPECT_EQ(view.states[IDC_RECOVER], 1) << "Recovered";
  EXPECT_EQ(desk.waitDepth, 0);
  // Initiate leaves the recovered state.
  acq.OnInitiate();
  EXPECT_EQ(view.states[IDC_RECOVER], 0);
  // A reading count other than zero marks the data as recovered, so Initiate has to zero it before
  // the settings can describe the record again.
  EXPECT_EQ(dig.ReadingCount, 0);
}

// The two fetches leave both channels valid and shown. An empty recovery has to withdraw that as
// well, or the next refresh would present the fetched samples as recovered ones.
TEST_F(Scripted, RecoveringNothingBringsNoOldSamplesBack) {
  // Both channels fetched earlier: their samples are on the display.
  SetRecord(1, 100);
  dig.PendingChannels = 3;
  acq.FetchChannel(1);
  acq.FetchChannel(2);
  ASSERT_TRUE(view.traces[1].shown && view.traces[2].shown);
  dig.calls.clear();
  dig.recoverLeaves = 0;  // the recover succeeds and delivers no readings
  acq.OnRecover();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"No data to recover.\n"});
  EXPECT_EQ(dig.Count("Recover"), 1) << "no Recover(2, 0) after channel 1 came back empty";
  EXPECT_EQ(view.states[IDC_RECOVER], 0) << "not \"Recovered\"";
  EXPECT_EQ(desk.waitDepth, 0);
  acq.RefreshButtons();
  EXPECT_FALSE(view.traces[1].shown) << "channel 1's older samples shown as recovered data";
  EXPECT_FALSE(view.traces[2].shown);
}

// Asking for 1000 fails with 0xBFFC0003 and leaves a reading count of 600. The repeat asks for
// 600, which no longer exceeds the limit and succeeds, and channel 2 starts at 600 straight away
// instead of coming up short again.
TEST_F(Scripted, ShortRecoveryIsRepeatedWithTheDeliveredCount) {
  SetRecord(1, 1000);
  dig.BatteryState = 1;
  dig.shortRecoverTo = 600;
  acq.OnRecover();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(dig.calls.size() >= 3, true);
  std::vector<std::string> recovers;
  for (const auto& c : dig.calls)
    if (c.rfind("GetReadingCount(1", 0) == 0 || c.rfind("Recover", 0) == 0) recovers.push_back(c);
  EXPECT_EQ(recovers, (std::vector<std::string>{"GetReadingCount(1)", "Recover(1,1000)", "Recover(1,600)",
                                                "Recover(2,600)"}));
  EXPECT_EQ(view.traces[1].samples.size(), 600u);
  EXPECT_EQ(view.traces[2].samples.size(), 600u);
  // The axis ends 0.6 below the reading count: 600 gives 599.4, as 1000 gives 999.4 in the test of
  // recovered data further down.
  EXPECT_DOUBLE_EQ(view.axes[1], 599.4) << "the axis follows the delivered count";
  EXPECT_EQ(view.states[IDC_RECOVER], 1);

  // Without battery backup the short status is a failure like any other.
  desk.boxes.clear();
  dig.BatteryState = 0;
  // Forgets the 600 left by the first recovery. A request for 600 is not above shortRecoverTo, so
  // it would succeed and the failure would not occur.
  dig.ReadingCount = 0;
  view.states[IDC_RECOVER] = 0;
  acq.OnRecover();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"API failure: bffc0003."});
  EXPECT_EQ(view.states[IDC_RECOVER], 0);
  EXPECT_EQ(desk.waitDepth, 0);
}

// The source rows show that a 0 in any of the three places refuses, and that 14 on both arms
// refuses while 14 paired with 15 passes in either order.
TEST_F(Scripted, AutoDigitize) {
  struct Refusal {
    int16_t arm1, arm2, trig;
    bool refused;
  } sources[] = {
      {14, 14, 7, true}, {0, 15, 7, true}, {15, 0, 7, true}, {15, 14, 0, true},
      {15, 14, 17, true}, {15, 14, 7, false}, {14, 15, 4, false},
  };
  for (const Refusal& r : sources) {
    desk.boxes.clear();
    dig.calls.clear();
    dig.ArmSource[0] = r.arm1;
    dig.ArmSource[1] = r.arm2;
    dig.TriggerSource = r.trig;
    acq.AutoDigitize();
    // Just the refusal text is counted, so another box shown during an accepted run does not
    // decide the case.
    EXPECT_EQ(Count(Boxes(), "Can not do Auto Digitize with selected Arm and/or Trigger Sources.\n"), r.refused ? 1 : 0);
    EXPECT_EQ(dig.Count("Initiate"), r.refused ? 0 : 1);
  }
  dig.ArmSource[0] = 15;
  dig.ArmSource[1] = 14;
  dig.TriggerSource = 7;

  // Busy instrument.
  desk.boxes.clear();
  dig.calls.clear();
  dig.condition = 0x100;
  acq.AutoDigitize();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Instrument busy--cannot initiate.\n"});
  EXPECT_EQ(dig.Count("Initiate"), 0);

  // Acquiring for ever: "Time Out !" after 12 s of the clock, no abort.
  desk.boxes.clear();
  dig.calls.clear();
  // The queue answers first and the fixed condition afterwards: one 0 lets the initiate through,
  // then 0x40 makes the instrument look busy for good.
  dig.conditions = {0};
  dig.condition = 0x40;
  // Each reading of the clock moves it on by 500, so the 12000 limit is reached after about 24
  // readings. The upper bound below leaves room for a few readings past the limit.
  desk.clockStep = 500;
  const int64_t start = desk.clock;
  acq.AutoDigitize();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Time Out !"});
  EXPECT_GT(desk.clock - start, 12000);
  EXPECT_LT(desk.clock - start, 14000);
  EXPECT_EQ(dig.Count("Abort"), 0);
  EXPECT_EQ(dig.Count("Fetch"), 0);
  EXPECT_EQ(desk.waitDepth, 0);

  // Finishing after a few polls: both channels fetched.
  desk.boxes.clear();
  dig.calls.clear();
  SetRecord(1, 64);
  // The four answers are the check before the initiate, two busy polls and the idle one that ends
  // the wait. The fixed condition is still 0x40, so any query after the fourth would report busy
  // again.
  dig.conditions = {0, 0x40, 0x40, 0};
  acq.AutoDigitize();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(dig.Count("Fetch"), 2);
  EXPECT_EQ(dig.Count("ReadOperationCondition"), 4);
  EXPECT_TRUE(view.traces[1].shown && view.traces[2].shown);
}

TEST_F(Scripted, SetAutoUpdateRefusals) {
  struct Case {
    int16_t arm1, trig;
    int32_t condition;
    const char* text;
  } cases[] = {
      {0, 7, 0, "Can not do AutoUpdate with selected Arm and/or Trigger Sources.\n"},
      {15, 17, 0, "Can not do AutoUpdate with selected Arm and/or Trigger Sources.\n"},
      {15, 7, 0x40, "Instrument busy--cannot initiate AutoUpdate.\n"},
  };
  for (const Case& c : cases) {
    desk.boxes.clear();
    // The flag is already on when SetAutoUpdate is called, so a refusal has to undo it; merely not
    // starting would leave the menu showing a mode that does not run.
    desk.autoUpdate = true;  // the menu command has switched it on
    dig.ArmSource[0] = c.arm1;
    dig.TriggerSource = c.trig;
    dig.condition = c.condition;
    acq.SetAutoUpdate(1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{c.text});
    EXPECT_FALSE(desk.autoUpdate) << "switched back off, check mark removed";
    EXPECT_EQ(acq.AutoUpdateRunning(), 0);
  }
  // A failing query is reported and does not refuse.
  desk.boxes.clear();
  desk.autoUpdate = true;
  dig.ArmSource[0] = 15;
  dig.TriggerSource = 7;
  // Here a failed query lets automatic update start, whereas the same failure makes Recover
  // refuse.
  dig.Fail("ReadOperationCondition", kFail);
  acq.SetAutoUpdate(1);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kApiFailure});
  EXPECT_EQ(acq.AutoUpdateRunning(), 1);
  EXPECT_TRUE(desk.autoUpdate);
}

// The focus chooses what a step fetches. The counts add up across the test: three steps on channel
// 2, one on channel 1, then one on both, giving 2 and 4 sets.
TEST_F(NonLive, AutomaticUpdateFollowsTheFocus) {
  SetRecord(1, 100);
  desk.autoUpdate = true;
  acq.SetAutoUpdate(1);
  ASSERT_EQ(acq.AutoUpdateRunning(), 1);

  view.focus = IDC_FETCH2;
  for (int step = 0; step < 3; ++step) acq.AutoUpdateStep();
  EXPECT_EQ(view.Sets(1), 0) << "only channel 2 with the focus on Fetch 2";
  EXPECT_EQ(view.Sets(2), 3);
  EXPECT_EQ(view.states[IDC_FETCH2], 1) << "Fetch 2 stays lit";
  EXPECT_EQ(view.states[IDC_FETCH1], 0);
  EXPECT_EQ(dig.PendingChannels, 3) << "initiated again at once";
  EXPECT_EQ(desk.waitDepth, 0) << "no wait cursor in automatic update";

  view.focus = IDC_FETCH1;
  acq.AutoUpdateStep();
  EXPECT_EQ(view.Sets(1), 1) << "the focus on Fetch 1: channel 1";
  EXPECT_EQ(view.Sets(2), 3);
  EXPECT_EQ(view.states[IDC_FETCH1], 1);
  EXPECT_EQ(view.states[IDC_FETCH2], 0) << "Fetch 2 goes dark when the focus moves to Fetch 1";

  view.focus = 0;
  acq.AutoUpdateStep();
  EXPECT_EQ(view.Sets(1), 2) << "focus elsewhere: both channels";
  EXPECT_EQ(view.Sets(2), 4);
  EXPECT_EQ(view.states[IDC_FETCH1], 0);
  EXPECT_EQ(view.states[IDC_FETCH2], 0);

  // Off from the menu: the next step is not run by the timer; the buttons go dark.
  view.faces[IDC_MEAS_STATUS] = RGB(255, 0, 0);
  desk.autoUpdate = false;
  acq.SetAutoUpdate(0);
  // Switching off leaves the stop request standing; it is a later step that acts on it and clears
  // it.
  EXPECT_EQ(acq.StopRequested(), 1);
  EXPECT_EQ(view.faces[IDC_MEAS_STATUS], RGB(192, 192, 192));
}

TEST_F(Scripted, AutomaticUpdateWaitsAndStops) {
  SetRecord(1, 10);
  desk.autoUpdate = true;
  acq.SetAutoUpdate(1);
  dig.calls.clear();
  dig.condition = 0x40;  // acquiring
  // The face turns red only when a step begins with data already awaited. This first step
  // initiates and then finds the instrument busy, so it lights the button but leaves the face; the
  // second step colours it.
  acq.AutoUpdateStep();
  EXPECT_EQ(dig.Count("Initiate"), 1);
  EXPECT_EQ(view.states[IDC_MEAS_STATUS], 1) << "Waiting";
  EXPECT_NE(view.faces[IDC_MEAS_STATUS], RGB(255, 0, 0)) << "nothing was awaited before this step's initiate";
  acq.AutoUpdateStep();
  EXPECT_EQ(dig.Count("Initiate"), 1) << "still awaiting: no new initiate";
  EXPECT_EQ(view.faces[IDC_MEAS_STATUS], RGB(255, 0, 0)) << "red while data are awaited";
  EXPECT_EQ(dig.Count("Fetch"), 0);

  // Abort between steps: automatic update off at once, no abort sent.
  acq.OnAbort();
  EXPECT_FALSE(desk.autoUpdate);
  EXPECT_EQ(dig.Count("Abort"), 0);
  EXPECT_EQ(acq.StopRequested(), 1);
  // Abort again: now it reaches the instrument.
  acq.OnAbort();
  EXPECT_EQ(dig.Count("Abort"), 1);

  // Failure of the condition query ends the step after one report.
  dig.condition = 0;
  desk.autoUpdate = true;
  acq.SetAutoUpdate(1);
  ASSERT_EQ(acq.AutoUpdateRunning(), 1);
  desk.boxes.clear();
  // SetAutoUpdate emptied the pending mask. Refilling it makes the step poll for awaited data
  // instead of starting with an initiate.
  dig.PendingChannels = 3;
  dig.Fail("ReadOperationCondition", kFail);
  acq.AutoUpdateStep();
  EXPECT_EQ(Boxes(), std::vector<std::string>{kApiFailure});
  dig.ClearFailure("ReadOperationCondition");
}

// The first step ends by initiating again, so an acquisition is outstanding when the stop is
// requested. The last step skips the poll and the fetch, sends one abort to end that acquisition,
// and clears both the stop request and the running flag.
TEST_F(Scripted, StopRequestedEndsTheCycleWithAnAbort) {
  SetRecord(1, 10);
  desk.autoUpdate = true;
  acq.SetAutoUpdate(1);
  acq.AutoUpdateStep();
  // The operator presses Abort during a step (here: between them), then the
  // step runs once more with stop requested.
  desk.autoUpdate = true;
  acq.OnAbort();
  ASSERT_EQ(acq.StopRequested(), 1);
  desk.autoUpdate = false;
  dig.calls.clear();
  acq.AutoUpdateStep();
  EXPECT_EQ(dig.Count("ReadOperationCondition"), 0) << "stop requested counts as idle";
  EXPECT_EQ(dig.Count("Fetch"), 0);
  EXPECT_EQ(dig.Count("Abort"), 1);
  EXPECT_EQ(acq.StopRequested(), 0);
  EXPECT_EQ(acq.AutoUpdateRunning(), 0);
}

TEST_F(Scripted, AutomaticUpdateStopsOnAnInstrumentThatCannotBeReached) {
  // The first three are VISA's own codes, starting 0xBFFF, and mean that the instrument cannot be
  // reached. The driver codes starting 0xBFFC come from an instrument that still answers, so they
  // leave automatic update running.
  constexpr int32_t kTimeOut = static_cast<int32_t>(0xBFFF0015u), kConnLost = static_cast<int32_t>(0xBFFF00A6u),
                    kIoError = static_cast<int32_t>(0xBFFF003Eu), kQueue = static_cast<int32_t>(0xBFFC0D07u);
  SetRecord(1, 10);
  struct Case {
    const char* failing;
    int32_t status;
    bool stops;
    const char* fault;
  } cases[] = {
      {"Fetch", kTimeOut, true, "VISA time-out"},
      {"Fetch", kConnLost, true, "connection lost"},
      {"Fetch", kIoError, true, "I/O error"},
      {"ReadOperationCondition", kConnLost, true, "the poll loses the instrument"},
      {"Initiate", kIoError, true, "the step's first initiate loses the instrument"},
      {"Fetch", kQueue, false, "errors in the instrument's queue keep automatic update"},
      {"Fetch", kFail, false, "another driver failure keeps automatic update"},
  };
  for (const Case& c : cases) {
    // A stopping case leaves the flag off, so it is switched on again for each row.
    desk.autoUpdate = true;
    acq.SetAutoUpdate(1);
    ASSERT_EQ(acq.AutoUpdateRunning(), 1);
    dig.PendingChannels = 0;
    dig.calls.clear();
    desk.events.clear();
    desk.boxes.clear();
    // Set after SetAutoUpdate, which queries the condition itself and would otherwise use up the
    // failure outside the step under test.
    dig.Fail(c.failing, c.status);
    acq.AutoUpdateStep();
    dig.ClearFailure(c.failing);
    if (c.stops) {
      EXPECT_FALSE(desk.autoUpdate) << c.fault;
      auto stop = std::find(desk.events.begin(), desk.events.end(), "stop-auto-update");
      // The search is by prefix, because the text of the box differs with the status code.
      auto box = std::find_if(desk.events.begin(), desk.events.end(),
                              [](const std::string& e) { return e.rfind("box:", 0) == 0; });
      EXPECT_TRUE(stop < box) << c.fault << ": stopped before the report";
      EXPECT_EQ(Boxes().size(), 1u) << c.fault << ": one report, nothing more asked of the instrument";
      EXPECT_EQ(dig.Count("Abort"), 0) << c.fault;
      EXPECT_LE(dig.Count("Initiate"), 1) << c.fault;
      EXPECT_LE(dig.Count("Fetch"), 1) << c.fault;
      EXPECT_EQ(acq.AutoUpdateRunning(), 0) << c.fault;
    } else {
      EXPECT_TRUE(desk.autoUpdate) << c.fault;
      EXPECT_EQ(std::count(desk.events.begin(), desk.events.end(), "stop-auto-update"), 0) << c.fault;
      // With the focus on neither button the step fetches both channels, and it initiates twice:
      // once to begin and once after the fetches. A failed channel 1 therefore does not skip
      // channel 2 or the next acquisition.
      EXPECT_EQ(dig.Count("Fetch"), 2) << c.fault << ": the step carries on";
      EXPECT_EQ(dig.Count("Initiate"), 2) << c.fault;
      EXPECT_EQ(acq.AutoUpdateRunning(), 1) << c.fault;
    }
  }
}

TEST_F(Scripted, SwitchingAutomaticUpdateOnAndOff) {
  SetRecord(1, 10);
  // On: the data on display no longer count, nothing is pending.
  dig.Channel1DataValid = dig.Channel2DataValid = 1;
  dig.PendingChannels = 3;
  desk.autoUpdate = true;
  acq.SetAutoUpdate(1);
  EXPECT_EQ(dig.Channel1DataValid, 0);
  EXPECT_EQ(dig.Channel2DataValid, 0);
  EXPECT_EQ(dig.PendingChannels, 0);
  ASSERT_EQ(acq.AutoUpdateRunning(), 1);

  // Off: the buttons dark, no red "Waiting" face left; an acquisition still
  // running is aborted, unless a call is in progress.
  struct Case {
    int32_t busy, condition;
    int aborts;
    const char* fault;
  } cases[] = {
      {0, 0x40, 1, "acquiring: the abort is sent"},
      {0, 0, 0, "idle: nothing to abort"},
      {1, 0x40, 0, "a call in progress: no abort"},
  };
  for (const Case& c : cases) {
    desk.autoUpdate = true;
    acq.SetAutoUpdate(1);
    // The face and the buttons are set by hand to the look of a waiting step, so that the checks
    // below see them being reset.
    view.faces[IDC_MEAS_STATUS] = kFaceRed;
    for (int id : {IDC_MEAS_STATUS, IDC_FETCH1, IDC_FETCH2}) view.states[id] = 1;
    dig.busy = c.busy;
    dig.condition = c.condition;
    dig.calls.clear();
    desk.autoUpdate = false;  // the menu command has switched it off
    acq.SetAutoUpdate(0);
    EXPECT_EQ(dig.Count("Abort"), c.aborts) << c.fault;
    EXPECT_EQ(view.faces[IDC_MEAS_STATUS], kFaceLightGrey) << c.fault << ": red face left";
    for (int id : {IDC_MEAS_STATUS, IDC_FETCH1, IDC_FETCH2}) EXPECT_EQ(view.states[id], 0) << c.fault << " " << id;
    EXPECT_EQ(acq.StopRequested(), 1) << c.fault;
  }
  dig.busy = 0;
}

TEST_F(Scripted, NoWaitCursorForAFetchUnderAutomaticUpdate) {
  SetRecord(1, 10);
  for (bool autoUpdate : {false, true}) {
    desk.autoUpdate = autoUpdate;
    desk.events.clear();
    dig.PendingChannels = 3;
    // Called directly, since the button handler would switch automatic update off and make both
    // passes alike.
    acq.FetchChannel(1);
    EXPECT_EQ(std::count(desk.events.begin(), desk.events.end(), "wait+"), autoUpdate ? 0 : 1) << autoUpdate;
    EXPECT_EQ(desk.waitDepth, 0);
  }
}

TEST_F(Scripted, TheAxisFollowsRecoveredData) {
  SetRecord(1, 1000);
  // While a reading count is cached, the arm count is answered from RecordCount, so the recovered
  // layout is 1 record of 600 readings rather than the 1000 in the settings.
  dig.RecordCount = 1;
  dig.recoverLeaves = 600;  // the recover succeeds with fewer readings
  acq.OnRecover();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_DOUBLE_EQ(view.axes[1], 599.4) << "the axis follows the recovered count";
  EXPECT_EQ(acq.DisplayedRecordLength(), 600);
  EXPECT_EQ(view.traces[1].samples.size(), 600u);
  EXPECT_EQ(view.states[IDC_RECOVER], 1);
  // Initiate on recovered data: the settings describe the record again.
  dig.recoverLeaves = -1;
  acq.OnInitiate();
  EXPECT_EQ(view.states[IDC_RECOVER], 0);
  // Initiate zeroes the reading count, so the length comes from the settings again: 1 x 1000,
  // which moves the axis end from 599.4 to 999.4.
  EXPECT_DOUBLE_EQ(view.axes[1], 999.4) << "the axis follows the settings after Initiate";
  EXPECT_EQ(acq.DisplayedRecordLength(), 1000);
}

TEST_F(Scripted, AutoDigitizeStartsAfreshAndReportsAFailedPoll) {
  dig.ArmSource[0] = 15;
  dig.ArmSource[1] = 14;
  dig.TriggerSource = 7;
  SetRecord(1, 10);
  // Stale data are not fetched as new: the flags go before the initiate,
  // which fails here and so leaves nothing pending.
  dig.Channel1DataValid = dig.Channel2DataValid = 1;
  dig.Fail("Initiate", kFail);
  acq.AutoDigitize();
  dig.ClearFailure("Initiate");
  // After the one failure report both fetches are still tried, and each is refused. Had the old
  // flags survived, the fetches would have passed as valid data.
  EXPECT_EQ(Boxes(), (std::vector<std::string>{kApiFailure, "Instrument has not been Initiated yet.\n",
                                               "Instrument has not been Initiated yet.\n"}));
  EXPECT_EQ(dig.Count("Fetch"), 0);

  // The poll after the initiate fails: reported once, nothing fetched.
  desk.boxes.clear();
  dig.calls.clear();
  // The fixture starts counting condition queries only once this is set, so the first run does not
  // matter. Query 1 is the check before the initiate and passes; query 2, the first poll, fails.
  dig.conditionFailsFrom = 2;
  acq.AutoDigitize();
  EXPECT_EQ(Boxes(), std::vector<std::string>{kApiFailure});
  EXPECT_EQ(dig.Count("Initiate"), 1);
  EXPECT_EQ(dig.Count("Fetch"), 0);
  EXPECT_EQ(desk.waitDepth, 0);
}

TEST_F(Scripted, FetchWithShiftGivesTheFocusToThePanel) {
  SetRecord(1, 10);
  dig.PendingChannels = 3;
  desk.autoUpdate = true;
  // The focus starts on Fetch 1, so the zero below shows that Shift really moved it away. While it
  // stays on a fetch button, automatic update is limited to that channel.
  view.focus = IDC_FETCH1;
  desk.keys = {VK_SHIFT};
  acq.OnFetch1();
  EXPECT_FALSE(desk.autoUpdate) << "a fetch switches automatic update off";
  EXPECT_EQ(view.focusPanelCalls, 1);
  EXPECT_EQ(view.focus, 0);
  desk.keys.clear();
  acq.OnFetch2();
  EXPECT_EQ(view.focusPanelCalls, 1);
}

}  // namespace
