// A recording stand-in for the fixed panel's controls, a scripted digitizer
// with a settable condition register, and a fixture that installs them with a
// recording desktop.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "acquisition/acquisition.h"
#include "instrument/nonlive_digitizer.h"
#include "instrument/the_digitizer.h"
#include "platform/recording_desktop.h"
#include "support/scripted_digitizer.h"

struct CRecordingView : CFixedPanelView {
  struct Trace {
    std::vector<int16_t> samples;
    bool shown = false;
    int sets = 0;
  };
  std::map<int, int> states;
  std::map<int, COLORREF> faces;
  std::map<int, bool> enabled;
  std::map<int, Trace> traces;
  std::vector<std::string> log;  // "state:1102=1", "face:1159", "trace:1", "show:1=1", ...
  double axes[4] = {};
  double grid[6] = {};
  COLORREF gridColor = 0;
  int16_t markerKind[10] = {};
  double markerPos[10] = {};
  int focus = 0;
  int focusPanelCalls = 0;

  void SetButtonState(int id, int state) override {
    states[id] = state;
    log.push_back("state:" + std::to_string(id) + "=" + std::to_string(state));
  }
  void SetButtonFace(int id, COLORREF color) override {
    faces[id] = color;
    log.push_back("face:" + std::to_string(id));
  }
  void EnableButton(int id, bool enable) override { enabled[id] = enable; }
  int FocusedControl() override { return focus; }
  void FocusPanel() override {
    ++focusPanelCalls;
    focus = 0;
  }
  void SetAxes(double a, double b, double c, double d) override {
    axes[0] = a, axes[1] = b, axes[2] = c, axes[3] = d;
  }
  void SetGrid(COLORREF color, double xMajor, int xMinor, double xOrigin, double yMajor, int yMinor,
               double yOrigin) override {
    gridColor = color;
    grid[0] = xMajor, grid[1] = xMinor, grid[2] = xOrigin, grid[3] = yMajor, grid[4] = yMinor, grid[5] = yOrigin;
  }
  void SetMarker(int index, int16_t kind, double position, COLORREF) override {
    markerKind[index] = kind;
    markerPos[index] = position;
  }
  void SetTraceData(int trace, int count, const int16_t* samples) override {
    traces[trace].samples.assign(samples, samples + count);
    ++traces[trace].sets;
    log.push_back("trace:" + std::to_string(trace));
  }
  void ShowTrace(int trace, bool show) override {
    traces[trace].shown = show;
    log.push_back("show:" + std::to_string(trace) + "=" + (show ? "1" : "0"));
  }
  int Sets(int trace) { return traces.count(trace) ? traces[trace].sets : 0; }
};

// The scripted digitizer with a condition register, a max/min answer and a
// recovery that can come up short.
class CTestDigitizer : public CScriptedDigitizer {
 public:
  std::deque<int32_t> conditions;  // answers of ReadOperationCondition, then `condition`
  int32_t condition = 0;
  double maxMin[4] = {0.5, 1e-6, -0.25, 2e-6};
  int32_t shortRecoverTo = 0;  // > 0: a Recover asked for more delivers this many and fails 0xBFFC0003
  int32_t recoverLeaves = -1;  // >= 0: a successful Recover leaves ReadingCount at this
  int32_t batteryCharge = 1;   // GetBatteryCharge
  int conditionFailsFrom = 0;  // > 0: the condition query fails 0xBFFC0001 from this call on (1-based)
  int conditionCalls = 0;
  int32_t fetchResult = 0, fetchBad = 0;
  int16_t compare[16] = {};

  // As the driver-backed digitizer answers them: the cached reading count, and
  // the learned record count while recovered data describe the layout.
  int32_t GetReadingCount(int32_t mode) override {
    if (mode != 0) return CScriptedDigitizer::GetReadingCount(mode);
    calls.push_back("GetReadingCount(0)");
    return ReadingCount;
  }
  int32_t GetArmCount(int16_t query) override {
    const int32_t setting = CScriptedDigitizer::GetArmCount(query);
    return ReadingCount != 0 ? RecordCount : setting;
  }
  int32_t GetBatteryCharge() override {
    CScriptedDigitizer::GetBatteryCharge();
    return batteryCharge;
  }
  int32_t ReadOperationCondition() override {
    CScriptedDigitizer::ReadOperationCondition();
    if (conditionFailsFrom > 0 && ++conditionCalls >= conditionFailsFrom) {
      status = static_cast<int32_t>(0xBFFC0001u);
      AfxThrowUserException();
    }
    if (conditions.empty()) return condition;
    const int32_t c = conditions.front();
    conditions.pop_front();
    return c;
  }
  void FindMaxMin(int16_t channel, double& mx, double& tmx, double& mn, double& tmn) override {
    CScriptedDigitizer::FindMaxMin(channel, mx, tmx, mn, tmn);
    mx = maxMin[0], tmx = maxMin[1], mn = maxMin[2], tmn = maxMin[3];
  }
  void Recover(int16_t channel, int32_t count, int16_t* buffer) override {
    if (shortRecoverTo > 0 && count > shortRecoverTo) {
      calls.push_back("Recover(" + std::to_string(channel) + "," + std::to_string(count) + ")");
      RecordCount = 1;
      ReadingCount = shortRecoverTo;
      status = kStatusShortRecover;
      AfxThrowUserException();
    }
    CScriptedDigitizer::Recover(channel, count, buffer);
    if (recoverLeaves >= 0) ReadingCount = recoverLeaves;
  }
  void FetchCheck(int16_t code, int32_t& result, int32_t& bad, int32_t count, int16_t* buffer,
                  int16_t* cmp) override {
    CScriptedDigitizer::FetchCheck(code, result, bad, count, buffer, cmp);
    result = fetchResult;
    bad = fetchBad;
    std::copy(compare, compare + 16, cmp);
  }
};

template <typename Digitizer>
class CAcquisitionTest : public ::testing::Test {
 protected:
  CAcquisitionTest() : installed(&dig), acq(view) {
    desk.clockStep = 10;  // busy waits end after a few readings of the clock
    acq.InitDisplay();
  }
  // Boxes shown, in order.
  std::vector<std::string> Boxes() const { return desk.BoxTexts(); }
  void SetRecord(int32_t arms, int32_t points) {
    dig.ArmCount = arms;
    dig.TriggerPoints = points;
    acq.UpdateRecordAxis(1);
  }

  CScopedRecordingDesktop desk;
  Digitizer dig;
  CScopedTheDigitizer installed;
  CRecordingView view;
  CAcquisition acq;
};
