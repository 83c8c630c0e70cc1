/*
 * Checks how the horizontal axis of the record display follows from sample and record counts, and
 * what the panel does with it. The first two tests call the grid and axis functions directly with
 * tables of counts. The panel tests set fields of dig, call a method of acq and read the outcome
 * from view and dig, so a row covers the whole path from cache to display. Steps inside a panel
 * test build on the state the previous step left, so their order matters.
 */
#include <gtest/gtest.h>

#include "acquisition/record_axis.h"
#include "acquisition_fixture.h"

namespace {

// The rows sit on both sides of each change of step: 50 still gives {4, 5} and 51 gives {4, 25}.
// The limits are uneven: 998 keeps a step of 100, while 999 already moves to 500.
TEST(GridTable, OddBoundsAsListed) {
  struct Case {
    int64_t n;
    CGridSpacing grid;
  } cases[] = {
      {1, {4, 5}},           {50, {4, 5}},          {51, {4, 25}},         {99, {4, 25}},
      {100, {4, 50}},        {249, {4, 50}},        {250, {3, 100}},       {998, {3, 100}},
      {999, {4, 500}},       {2499, {4, 500}},      {2500, {3, 1000}},     {9998, {3, 1000}},
      {9999, {4, 5000}},     {24999, {4, 5000}},    {25000, {3, 10000}},   {99998, {3, 10000}},
      {99999, {4, 50000}},   {249999, {4, 50000}},  {250000, {3, 100000}}, {524288, {3, 100000}},
  };
  for (const Case& c : cases) EXPECT_EQ(GridTable(c.n), c.grid) << "n = " << c.n;
}

// The span is the sample count less 0.6, so 5 samples give 4.4, and a lone sample counts as two,
// giving 1.4. The first grid number is d - 1: for 1000 samples per record the first divisor from
// 16 down is 10, hence 9.
TEST(RecordAxis, ArmCountBranches) {
  struct Case {
    int64_t arms, perArm;
    double span;
    CGridSpacing grid;
    const char* fault;
  } cases[] = {
      {1, 1, 1.4, {4, 5}, "a single sample is shown as two: span 1.4"},
      {1, 1000, 999.4, {4, 500}, "one record: the table by samples per record"},
      {5, 1, 4.4, {1, 5}, "total <= 50 with one sample per record: step 5"},
      {5, 10, 49.4, {1, 10}, "total <= 50: one major line per record, minor 1"},
      {3, 1000, 2999.4, {9, 1000}, "2 to 5 records: d from 16 down to 10, the first divisor"},
      {2, 30, 59.4, {14, 30}, "d = 25 down to 15"},
      {4, 13, 51.4, {1, 13}, "d stops at 2 when nothing divides"},
      {100, 10, 999.4, {4, 500}, "more than 5 records: the table by records, step in samples"},
      {6, 20, 119.4, {4, 100}, "6 records: table n = 6 gives 5 records"},
  };
  for (const Case& c : cases) {
    // The total goes in first, then its two factors. With 6 records of 20 samples the table for n
    // = 6 gives a step of 5 records, which becomes 5 * 20 = 100 samples.
    const CRecordAxis axis = ComputeRecordAxis(c.arms * c.perArm, c.arms, c.perArm);
    EXPECT_DOUBLE_EQ(axis.span, c.span) << c.fault;
    EXPECT_EQ(axis.grid, c.grid) << c.fault;
  }
}

using RecordAxisPanel = CAcquisitionTest<CTestDigitizer>;

TEST_F(RecordAxisPanel, UpdateRecordAxisFollowsTheCache) {
  dig.TriggerPoints = 1000;
  dig.PreArmPoints = 100;
  dig.ArmCount = 1;
  dig.Channel1DataValid = 1;
  dig.PendingChannels = 3;
  view.enabled[IDC_TRIGGER] = view.enabled[IDC_ARM] = true;
  // A zoom left on the display: start and stop markers.
  view.markerKind[0] = view.markerKind[1] = 2;
  // Nonzero positions, so that the reset to 0 checked below is a real change.
  view.markerPos[0] = 100;
  view.markerPos[1] = 300;
  acq.UpdateRecordAxis(0);
  EXPECT_DOUBLE_EQ(view.axes[0], -0.2);
  EXPECT_DOUBLE_EQ(view.axes[1], 999.4);
  EXPECT_DOUBLE_EQ(view.axes[2], -32768.0);
  EXPECT_DOUBLE_EQ(view.axes[3], 65536.0);
  EXPECT_EQ(view.gridColor, RGB(128, 128, 128));
  // One record of 1000 samples falls in the {4, 500} row of the table. The view takes the major
  // step first and the minor count second, the reverse of CGridSpacing.
  EXPECT_DOUBLE_EQ(view.grid[0], 500);
  EXPECT_DOUBLE_EQ(view.grid[1], 4);
  EXPECT_DOUBLE_EQ(view.grid[2], 100) << "the grid is anchored at the trigger point";
  EXPECT_DOUBLE_EQ(view.grid[3], 16000);
  EXPECT_EQ(acq.DisplayedRecordLength(), 1000);
  EXPECT_FALSE(view.enabled[IDC_TRIGGER]) << "a new layout disables Trigger and Arm";
  EXPECT_FALSE(view.enabled[IDC_ARM]);
  EXPECT_TRUE(view.traces[1].shown) << "clear = 0 keeps valid data";
  EXPECT_EQ(dig.PendingChannels, 3);
  EXPECT_EQ(view.markerKind[0], 10) << "zoom markers reset: the readout hidden";
  EXPECT_EQ(view.markerKind[1], 0);
  EXPECT_EQ(view.markerPos[0], 0.0);
  EXPECT_EQ(view.markerPos[1], 0.0);

  acq.UpdateRecordAxis(1);
  EXPECT_EQ(dig.Channel1DataValid, 0) << "clear = 1 drops the data";
  EXPECT_EQ(dig.PendingChannels, 0);
  EXPECT_FALSE(view.traces[1].shown);

  // Recovered data: the recovered count, the record count, no pre-arm origin,
  // and the buttons stay as they are.
  dig.ReadingCount = 3000;
  // 3000 readings in 3 records make 1000 per record, hence the grid {9, 1000}. ArmCount is set to
  // a different number, 7, so an axis built from the setting instead of the recovered count would
  // show up.
  dig.RecordCount = 3;
  dig.ArmCount = 7;
  // The first update switched this button off, so it has to be on again before the call can prove
  // that it is left alone.
  view.enabled[IDC_TRIGGER] = true;
  acq.UpdateRecordAxis(0);
  EXPECT_DOUBLE_EQ(view.axes[1], 2999.4);
  EXPECT_DOUBLE_EQ(view.grid[0], 1000);
  EXPECT_DOUBLE_EQ(view.grid[1], 9);
  EXPECT_DOUBLE_EQ(view.grid[2], 0) << "recovered data ignore the pre-arm setting";
  EXPECT_TRUE(view.enabled[IDC_TRIGGER]);
}

TEST_F(RecordAxisPanel, RefreshAndInvalidate) {
  struct Case {
    int16_t trig, arm1;
    int32_t pending;
    bool trigger, arm;
    const char* fault;
  } cases[] = {
      {0, 0, 3, true, true, "BUS sources with data pending: both useful"},
      {7, 0, 3, false, true, "timer trigger: no software trigger"},
      {8, 0, 3, false, true, "dual timer trigger"},
      {0, 15, 3, true, false, "immediate arm: no software arm"},
      {0, 0, 0, false, false, "nothing pending"},
  };
  // Trace 1 has no valid data and trace 2 has, in each row, so visibility must follow the valid
  // flags whatever the sources and the pending count are.
  for (const Case& c : cases) {
    dig.TriggerSource = c.trig;
    dig.ArmSource[0] = c.arm1;
    dig.PendingChannels = c.pending;
    dig.Channel1DataValid = 0;
    dig.Channel2DataValid = 1;
    acq.RefreshButtons();
    EXPECT_EQ(view.enabled[IDC_TRIGGER], c.trigger) << c.fault;
    EXPECT_EQ(view.enabled[IDC_ARM], c.arm) << c.fault;
    EXPECT_FALSE(view.traces[1].shown);
    EXPECT_TRUE(view.traces[2].shown);
    EXPECT_FALSE(view.traces[3].shown);
  }
  // Channel 2 is still valid from the last row of the loop, so the cleared flag and the hidden
  // trace are the work of this call.
  acq.InvalidateData();
  EXPECT_EQ(dig.Channel2DataValid, 0);
  EXPECT_EQ(dig.PendingChannels, 0);
  EXPECT_FALSE(view.traces[2].shown);
  EXPECT_FALSE(view.enabled[IDC_TRIGGER]);
}

}  // namespace
