// A digitizer for tests: it behaves as the default digitizer on the cache,
// records every call as "Name(arg,arg)" in order, fails any operation it is
// told to (storing the status and raising the instrument-failure exception
// before the cache changes), or only a getter's reads with query flag 1 (as
// an instrument fails: the cache always answers), and answers QueryError
// from a queue. With a recording desktop installed it also notes every call
// that reached the instrument while the wait cursor was off.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "instrument/digitizer.h"
#include "platform/recording_desktop.h"
#include "platform/user_exception.h"

// Stands in for an instrument by running the base class's cached behaviour behind a recorder.
// Apart from GetLastStatus and IsBusy, each override first hands its name and input arguments to
// Record, which logs the call, notes a missing wait cursor, and either throws the scripted failure
// or sets the status to 0. Only after Record returns does the override go on to the CDigitizer
// method or a fixed answer, so a failed call is logged but changes nothing else. Tests script it
// through the public fields, which the overrides share. InitCache is not called here;
// CPanelDigitizer does so in its constructor.
class CScriptedDigitizer : public CDigitizer {
 public:
  // One answer of QueryError; a queued code of 0 is handed out like any other, since the code is
  // not inspected.
  struct QueuedError {
    int32_t code;
    std::string message;
  };

  // Failed calls are in here too, as the entry is added before the failure is raised. A cached
  // read appears as GetRange(0), a queried one as GetRange(1).
  std::vector<std::string> calls;          // every operation called, with its arguments
  // An entry fails the operation on every call, cached reads included, and stays until it is
  // cleared. A status of 0 raises nothing.
  std::map<std::string, int32_t> failures;  // operation name -> status it fails with
  struct QueryFailure {
    int32_t status;
    int times;  // how many reads still fail; negative: all
  };
  // Consulted only when the name has no entry in failures, so a getter scripted in both maps fails
  // with the status from failures and its count here does not go down.
  std::map<std::string, QueryFailure> queryFailures;  // getter name -> how its query-flag-1 reads fail
  std::vector<std::string> withoutWaitCursor;    // sets and queried reads made while the wait cursor was off
  std::deque<QueuedError> errors;          // answers of QueryError; then code 0, "No error"
  // Delivery starts at the first sample each time and consumes nothing, so repeated fetches return
  // the same data.
  std::vector<int16_t> samples;            // what Fetch, FetchCheck and Recover deliver (zeros after)
  // Each recorded call overwrites this, with 0 on success or the scripted status on failure. A
  // value put in by a test therefore lasts only until the next recorded call.
  int32_t status = 0;                      // the status word (GetLastStatus)
  // Set by the test; within this class only DeviceClear changes it, back to 0.
  int32_t busy = 0;                        // IsBusy

  // Makes an operation fail with a status until ClearFailure.
  void Fail(const std::string& name, int32_t failStatus) { failures[name] = failStatus; }
  // Makes a getter fail with a status when it asks the instrument (query
  // flag nonzero), every time or the next `times` times; its cached reads
  // still answer.
  void FailQuery(const std::string& name, int32_t failStatus, int times = -1) {
    // Replaces an earlier script for the same getter. With times 2 the next two queried reads fail
    // and the third answers; with 0 none fails.
    queryFailures[name] = {failStatus, times};
  }
  // Removes both kinds of script for the name; a name without one is ignored. The status word
  // keeps its last value until the next recorded call.
  void ClearFailure(const std::string& name) {
    failures.erase(name);
    queryFailures.erase(name);
  }
  void ClearFailures() {
    failures.clear();
    queryFailures.clear();
  }

  // Number of calls of an operation, by name.
  int Count(const std::string& name) const {
    // The opening parenthesis is part of the comparison, so that counting Fetch does not also
    // count FetchCheck.
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
      return c.compare(0, name.size() + 1, name + "(") == 0;
    }));
  }
  // The names of the calls, in order, without arguments.
  std::vector<std::string> Names() const {
    // Cuts each entry at its first parenthesis, so SetFilter(1,0) gives SetFilter.
    std::vector<std::string> names;
    for (const std::string& c : calls) names.push_back(c.substr(0, c.find('(')));
    return names;
  }

  // Exposes the protected cache helpers to tests.
  using CDigitizer::InitCache;
  using CDigitizer::ResetCache;

// Turns the method's own name into the text that Fail, FailQuery and Count are matched against.
// The ## drops the comma when a method has no arguments. It must come first in an override,
// because Record may throw and the cache must still be untouched then.
#define SFP_CALL(name, ...) Record(#name, ##__VA_ARGS__)
  ~CScriptedDigitizer() override = default;
  // Resets the cache only: the recorded calls, scripted failures, samples and queued errors stay
  // for the test to look at.
  void Reset() override { SFP_CALL(Reset); ResetCache(); }
  int32_t ReadQuestionableEvent() override { SFP_CALL(ReadQuestionableEvent); return 0; }
  int32_t ReadQuestionableCondition() override { SFP_CALL(ReadQuestionableCondition); return 0; }
  int32_t ReadOperationCondition() override { SFP_CALL(ReadOperationCondition); return 0; }
  void SelfTest(std::string& text) override { SFP_CALL(SelfTest); CDigitizer::SelfTest(text); }
  void Sync() override { SFP_CALL(Sync); }
  int16_t QueryOperationComplete() override { SFP_CALL(QueryOperationComplete); return 1; }
  // A scripted failure leaves busy as it was, since the exception comes before the assignment.
  void DeviceClear() override { SFP_CALL(DeviceClear); busy = 0; }
  void Close() override { SFP_CALL(Close); }
  int16_t ReadStatusByte() override { SFP_CALL(ReadStatusByte); return 0; }
  int32_t QueryError(int32_t& code, std::string& message) override {
    // Recorded before the queue is touched, so a scripted failure does not use up an error; the
    // next successful call still gets it.
    SFP_CALL(QueryError);
    if (errors.empty()) {
      code = 0;
      message = "No error";
    } else {
      code = errors.front().code;
      message = errors.front().message;
      errors.pop_front();
    }
    return 0;
  }
  // Not recorded, because recording would set the status to 0 before it could be returned.
  // Scripted failures do not apply to it.
  int32_t GetLastStatus() override { return status; }
  int32_t GetSlot() override { SFP_CALL(GetSlot); return CDigitizer::GetSlot(); }
  int32_t GetLogicalAddress() override { SFP_CALL(GetLogicalAddress); return CDigitizer::GetLogicalAddress(); }
  std::string GetAddress() override { SFP_CALL(GetAddress); return CDigitizer::GetAddress(); }
  void ClearStatus() override { SFP_CALL(ClearStatus); }
  void Fetch(int16_t channel, int32_t count, int16_t* buffer) override {
    SFP_CALL(Fetch, channel, count);
    Deliver(count, buffer);
    // PendingChannels holds one bit per channel, value 1 for channel 1 and value 2 for channel 2.
    // After Initiate it is 3; fetching channel 1 leaves 2, and fetching channel 2 then leaves 0. A
    // channel number other than 2 is handled as channel 1.
    if (channel == 2) {
      Channel2DataValid = 1;
      PendingChannels &= ~2;
    } else {
      Channel1DataValid = 1;
      PendingChannels &= ~1;
    }
  }
  void FetchCheck(int16_t code, int32_t& result, int32_t& badPoints, int32_t count, int16_t* buffer,
                  int16_t*) override {
    // Only the code and the count are logged. The check always reports success with no bad points,
    // the last pointer is never written, and the channels' valid and pending marks stay as they
    // are.
    SFP_CALL(FetchCheck, code, count);
    Deliver(count, buffer);
    result = 0;
    badPoints = 0;
  }
  // Marks the channel's data valid as Fetch does, but leaves PendingChannels alone.
  void Recover(int16_t channel, int32_t count, int16_t* buffer) override {
    SFP_CALL(Recover, channel, count);
    Deliver(count, buffer);
    (channel == 2 ? Channel2DataValid : Channel1DataValid) = 1;
  }
  void SetRange(double v) override { SFP_CALL(SetRange, v); CDigitizer::SetRange(v); }
  double GetRange(int16_t q) override { SFP_CALL(GetRange, q); return CDigitizer::GetRange(q); }
  void SetTriggerTimer(int16_t t, double v) override { SFP_CALL(SetTriggerTimer, t, v); CDigitizer::SetTriggerTimer(t, v); }
  double GetTriggerTimer(int16_t t, int16_t q) override { SFP_CALL(GetTriggerTimer, t, q); return CDigitizer::GetTriggerTimer(t, q); }
  void SetEclOutputState(int16_t l, int16_t v) override { SFP_CALL(SetEclOutputState, l, v); CDigitizer::SetEclOutputState(l, v); }
  int16_t GetEclOutputState(int16_t l, int16_t q) override { SFP_CALL(GetEclOutputState, l, q); return CDigitizer::GetEclOutputState(l, q); }
  void SetExtOutputState(int16_t v) override { SFP_CALL(SetExtOutputState, v); CDigitizer::SetExtOutputState(v); }
  int16_t GetExtOutputState(int16_t q) override { SFP_CALL(GetExtOutputState, q); return CDigitizer::GetExtOutputState(q); }
  void SetOpcInitiate(int16_t v) override { SFP_CALL(SetOpcInitiate, v); CDigitizer::SetOpcInitiate(v); }
  int16_t GetOpcInitiate(int16_t q) override { SFP_CALL(GetOpcInitiate, q); return CDigitizer::GetOpcInitiate(q); }
  void SetVmeMode(int16_t v) override { SFP_CALL(SetVmeMode, v); CDigitizer::SetVmeMode(v); }
  int16_t GetVmeMode(int16_t q) override { SFP_CALL(GetVmeMode, q); return CDigitizer::GetVmeMode(q); }
  void SetTtlOutputState(int16_t l, int16_t v) override { SFP_CALL(SetTtlOutputState, l, v); CDigitizer::SetTtlOutputState(l, v); }
  int16_t GetTtlOutputState(int16_t l, int16_t q) override { SFP_CALL(GetTtlOutputState, l, q); return CDigitizer::GetTtlOutputState(l, q); }
  void SetFunction(int16_t v) override { SFP_CALL(SetFunction, v); CDigitizer::SetFunction(v); }
  int16_t GetFunction(int16_t q) override { SFP_CALL(GetFunction, q); return CDigitizer::GetFunction(q); }
  void SetInputState(int16_t i, int16_t v) override { SFP_CALL(SetInputState, i, v); CDigitizer::SetInputState(i, v); }
  int16_t GetInputState(int16_t i, int16_t q) override { SFP_CALL(GetInputState, i, q); return CDigitizer::GetInputState(i, q); }
  void SetBatteryState(int16_t v) override { SFP_CALL(SetBatteryState, v); CDigitizer::SetBatteryState(v); }
  int16_t GetBatteryState(int16_t q) override { SFP_CALL(GetBatteryState, q); return CDigitizer::GetBatteryState(q); }
  int16_t IsModelB(int16_t q) override { SFP_CALL(IsModelB, q); return CDigitizer::IsModelB(q); }
  void SetFilter(int16_t i, int16_t v) override { SFP_CALL(SetFilter, i, v); CDigitizer::SetFilter(i, v); }
  int16_t GetFilter(int16_t i, int16_t q) override { SFP_CALL(GetFilter, i, q); return CDigitizer::GetFilter(i, q); }
  void SetImpedance(int16_t c, int16_t v) override { SFP_CALL(SetImpedance, c, v); CDigitizer::SetImpedance(c, v); }
  int16_t GetImpedance(int16_t c, int16_t q) override { SFP_CALL(GetImpedance, c, q); return CDigitizer::GetImpedance(c, q); }
  void SetTriggerPoints(int32_t v) override { SFP_CALL(SetTriggerPoints, v); CDigitizer::SetTriggerPoints(v); }
  int32_t GetTriggerPoints(int16_t q) override { SFP_CALL(GetTriggerPoints, q); return CDigitizer::GetTriggerPoints(q); }
  int16_t GetTriggerSource(int16_t q) override { SFP_CALL(GetTriggerSource, q); return CDigitizer::GetTriggerSource(q); }
  void SetTriggerSource(int16_t v) override { SFP_CALL(SetTriggerSource, v); CDigitizer::SetTriggerSource(v); }
  int16_t GetRefOscSource(int16_t q) override { SFP_CALL(GetRefOscSource, q); return CDigitizer::GetRefOscSource(q); }
  void SetRefOscSource(int16_t v) override { SFP_CALL(SetRefOscSource, v); CDigitizer::SetRefOscSource(v); }
  double GetRefOscFrequency(int16_t q) override { SFP_CALL(GetRefOscFrequency, q); return CDigitizer::GetRefOscFrequency(q); }
  void SetRefOscFrequency(double v) override { SFP_CALL(SetRefOscFrequency, v); CDigitizer::SetRefOscFrequency(v); }
  int16_t GetArmSlope(int16_t a, int16_t q) override { SFP_CALL(GetArmSlope, a, q); return CDigitizer::GetArmSlope(a, q); }
  void SetArmSlope(int16_t a, int16_t v) override { SFP_CALL(SetArmSlope, a, v); CDigitizer::SetArmSlope(a, v); }
  int16_t GetArmSource(int16_t a, int16_t q) override { SFP_CALL(GetArmSource, a, q); return CDigitizer::GetArmSource(a, q); }
  void SetArmSource(int16_t a, int16_t v) override { SFP_CALL(SetArmSource, a, v); CDigitizer::SetArmSource(a, v); }
  int16_t GetEclFeed(int16_t l, int16_t q) override { SFP_CALL(GetEclFeed, l, q); return CDigitizer::GetEclFeed(l, q); }
  void SetEclFeed(int16_t l, int16_t v) override { SFP_CALL(SetEclFeed, l, v); CDigitizer::SetEclFeed(l, v); }
  int16_t GetExtFeed(int16_t q) override { SFP_CALL(GetExtFeed, q); return CDigitizer::GetExtFeed(q); }
  void SetExtFeed(int16_t v) override { SFP_CALL(SetExtFeed, v); CDigitizer::SetExtFeed(v); }
  int16_t GetTtlFeed(int16_t q) override { SFP_CALL(GetTtlFeed, q); return CDigitizer::GetTtlFeed(q); }
  void SetTtlFeed(int16_t v) override { SFP_CALL(SetTtlFeed, v); CDigitizer::SetTtlFeed(v); }
  int16_t GetVmeFeed(int16_t q) override { SFP_CALL(GetVmeFeed, q); return CDigitizer::GetVmeFeed(q); }
  void SetVmeFeed(int16_t v) override { SFP_CALL(SetVmeFeed, v); CDigitizer::SetVmeFeed(v); }
  int16_t GetLbusFeed(int16_t q) override { SFP_CALL(GetLbusFeed, q); return CDigitizer::GetLbusFeed(q); }
  void SetLbusFeed(int16_t v) override { SFP_CALL(SetLbusFeed, v); CDigitizer::SetLbusFeed(v); }
  void SetLbusMode(int16_t v) override { SFP_CALL(SetLbusMode, v); CDigitizer::SetLbusMode(v); }
  int16_t GetLbusMode(int16_t q) override { SFP_CALL(GetLbusMode, q); return CDigitizer::GetLbusMode(q); }
  void SetPreArmPoints(int32_t v) override { SFP_CALL(SetPreArmPoints, v); CDigitizer::SetPreArmPoints(v); }
  int32_t GetPreArmPoints(int16_t q) override { SFP_CALL(GetPreArmPoints, q); return CDigitizer::GetPreArmPoints(q); }
  void SetArmCount(int32_t v) override { SFP_CALL(SetArmCount, v); CDigitizer::SetArmCount(v); }
  int32_t GetArmCount(int16_t q) override { SFP_CALL(GetArmCount, q); return CDigitizer::GetArmCount(q); }
  void SetArmDelay(double v) override { SFP_CALL(SetArmDelay, v); CDigitizer::SetArmDelay(v); }
  double GetArmDelay(int16_t q) override { SFP_CALL(GetArmDelay, q); return CDigitizer::GetArmDelay(q); }
  double GetArmLevel(int16_t c, int16_t p, int16_t q) override { SFP_CALL(GetArmLevel, c, p, q); return CDigitizer::GetArmLevel(c, p, q); }
  void SetArmLevel(int16_t c, int16_t p, double v) override { SFP_CALL(SetArmLevel, c, p, v); CDigitizer::SetArmLevel(c, p, v); }
  // Not recorded, so polling does not fill the call list or disturb the status word, and a
  // scripted failure has no effect on it.
  int32_t IsBusy() override { return busy; }
  // PendingChannels is set after the base call, so both channels are pending whatever the base
  // class left there.
  void Initiate() override { SFP_CALL(Initiate); CDigitizer::Initiate(); PendingChannels = 3; }
  int32_t GetReadingCount(int32_t m) override { SFP_CALL(GetReadingCount, m); return CDigitizer::GetReadingCount(m); }
  void Abort() override { SFP_CALL(Abort); CDigitizer::Abort(); }
  void Trigger() override { SFP_CALL(Trigger); }
  void Arm() override { SFP_CALL(Arm); }
  void InitVmeMemoryTransfer() override { SFP_CALL(InitVmeMemoryTransfer); }
  void InitLbusMemoryTransfer() override { SFP_CALL(InitLbusMemoryTransfer); }
  void ResetLocalBus() override { SFP_CALL(ResetLocalBus); }
  void TestLocalBusTransfer() override { SFP_CALL(TestLocalBusTransfer); CDigitizer::TestLocalBusTransfer(); }
  int32_t GetBatteryCharge() override { SFP_CALL(GetBatteryCharge); return 1; }
  void ZeroCalibrate() override { SFP_CALL(ZeroCalibrate); CDigitizer::ZeroCalibrate(); }
  int32_t DisableHighSpeed(int32_t m) override { SFP_CALL(DisableHighSpeed, m); return 0; }
  int32_t GetHighSpeedStatus() override { SFP_CALL(GetHighSpeedStatus); return -1; }
  int32_t GetA24Address() override { SFP_CALL(GetA24Address); return 0; }
  // The query flag affects only the record and the scripted failures; the value is
  // LastFetchSeconds either way.
  double GetTransferTime(int16_t q) override { SFP_CALL(GetTransferTime, q); return LastFetchSeconds; }
  void FindMaxMin(int16_t c, double& mx, double& tmx, double& mn, double& tmn) override {
    // Only the channel is logged; the four results are outputs filled in by the base class.
    SFP_CALL(FindMaxMin, c);
    CDigitizer::FindMaxMin(c, mx, tmx, mn, tmn);
  }
#undef SFP_CALL

 private:
  // Shared by the recorded overrides. The order matters: log the call, check the wait cursor, then
  // decide on failure, so that a failing call still shows up in both lists.
  template <typename... Args>
  void Record(const char* name, Args... args) {
    std::ostringstream text;
    text << name << '(';
    // Empty before the first argument and a comma afterwards. Doubles are written with the
    // stream's default six digits, so SetRange(5.0) is logged as SetRange(5) and 0.1234567 as
    // 0.123457.
    [[maybe_unused]] const char* separator = "";
    ((text << separator << +args, separator = ","), ...);
    text << ')';
    // Count, Names and InstrumentTraffic all search this text, so a change to its format must be
    // made in them as well.
    calls.push_back(text.str());
    // A getter's query flag is its last argument.
    [[maybe_unused]] double last = 0;
    ((last = static_cast<double>(args)), ...);
    const std::string n(name);
    // The prefix Is is needed for IsModelB, which takes a query flag like the Get methods.
    const bool isGetter = n.rfind("Get", 0) == 0 || n.rfind("Is", 0) == 0;
    // A getter without arguments, such as GetSlot, never counts as queried: FailQuery does not
    // reach it and only Fail can make it fail. For GetReadingCount the argument m plays the part
    // of the flag.
    const bool queried = isGetter && sizeof...(Args) > 0 && last != 0;
    if (n.rfind("Set", 0) == 0 || queried) {
      // With another kind of desktop installed the cast gives null and nothing is noted.
      auto* desktop = dynamic_cast<CRecordingDesktop*>(&Desktop());
      if (desktop && desktop->waitDepth <= 0) withoutWaitCursor.push_back(calls.back());
    }
    int32_t failStatus = 0;
    if (auto f = failures.find(n); f != failures.end())
      failStatus = f->second;
    else if (auto q = queryFailures.find(n); queried && q != queryFailures.end() && q->second.times != 0) {
      failStatus = q->second.status;
      // A negative count is left alone and so never runs out. A positive one stops at 0, where the
      // entry stays but no longer matches.
      if (q->second.times > 0) --q->second.times;
    }
    if (failStatus != 0) {
      // Stored before the throw, so that a handler calling GetLastStatus sees the status of this
      // failure.
      status = failStatus;
      AfxThrowUserException();
    }
    status = 0;
  }

  // Writes exactly count values, so the buffer must have room for them; a null buffer or a count
  // of 0 or less writes nothing. With samples 5 and 7 and a count of 4 the buffer gets 5, 7, 0, 0.
  void Deliver(int32_t count, int16_t* buffer) const {
    if (buffer == nullptr) return;
    for (int32_t i = 0; i < count; ++i)
      buffer[i] = static_cast<size_t>(i) < samples.size() ? samples[static_cast<size_t>(i)] : int16_t{0};
  }
};
