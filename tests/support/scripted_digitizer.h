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

#define SFP_CALL(name, ...) Record(#name, ##__VA_ARGS__)
  ~CScriptedDigitizer() override = default;
  void Reset() override { SFP_CALL(Reset); ResetCache(); }
  int32_t ReadQuestionableEvent() override { SFP_CALL(ReadQuestionableEvent); return 0; }
  int32_t ReadQuestionableCondition() override { SFP_CALL(ReadQuestionableCondition); return 0; }
  int32_t ReadOperationCondition() override { SFP_CALL(ReadOperationCondition); return 0; }
  void SelfTest(std::string& text) override { SFP_CALL(SelfTest); CDigitizer::SelfTest(text); }
  void Sync() override { SFP_CALL(Sync); }
  int16_t QueryOperationComplete() override { SFP_CALL(QueryOperationComplete); return 1; }
  void DeviceClear() override { SFP_CALL(DeviceClear); busy = 0; }
  void Close() override { SFP_CALL(Close); }
  int16_t ReadStatusByte() override { SFP_CALL(ReadStatusByte); return 0; }
  int32_t QueryError(int32_t& code, std::string& message) override {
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
  int32_t GetLastStatus() override { return status; }
  int32_t GetSlot() override { SFP_CALL(GetSlot); return CDigitizer::GetSlot(); }
  int32_t GetLogicalAddress() override { SFP_CALL(GetLogicalAddress); return CDigitizer::GetLogicalAddress(); }
  std::string GetAddress() override { SFP_CALL(GetAddress); return CDigitizer::GetAddress(); }
  void ClearStatus() override { SFP_CALL(ClearStatus); }
  void Fetch(int16_t channel, int32_t count, int16_t* buffer) override {
    SFP_CALL(Fetch, channel, count);
    Deliver(count, buffer);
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
    SFP_CALL(FetchCheck, code, count);
    Deliver(count, buffer);
    result = 0;
    badPoints = 0;
  }
  void Recover(int16_t channel, int32_t count, int16_t* buffer) override {
    SFP_CALL(Recover, channel, count);
    Deliver(count, buffer);
    (channel == 2 ? Channel2DataValid : Channel1DataValid) = 1;
  }
  int16_t IsModelB(int16_t q) override { SFP_CALL(IsModelB, q); return CDigitizer::IsModelB(q); }
  int32_t IsBusy() override { return busy; }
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
  double GetTransferTime(int16_t q) override { SFP_CALL(GetTransferTime, q); return LastFetchSeconds; }
  void FindMaxMin(int16_t c, double& mx, double& tmx, double& mn, double& tmn) override {
    SFP_CALL(FindMaxMin, c);
    CDigitizer::FindMaxMin(c, mx, tmx, mn, tmn);
  }
#undef SFP_CALL

 protected:
  // Every setting's Set and Get, recorded as "SetName(args,value)" and
  // "GetName(args,query)" with the arguments its shape takes.
  void WriteSetting(const CSetting& setting, CSettingArgs args, double value) override {
    RecordSetting("Set", setting, args, Typed(setting, value), false);
    CDigitizer::WriteSetting(setting, args, value);
  }
  double ReadSetting(const CSetting& setting, CSettingArgs args, int16_t query) override {
    RecordSetting("Get", setting, args, query, query != 0);
    return CDigitizer::ReadSetting(setting, args, query);
  }

 private:
  // A setting's value in the text its own type prints.
  static std::string Typed(const CSetting& setting, double value) {
    std::ostringstream text;
    if (setting.type == CValueType::Double)
      text << value;
    else
      text << static_cast<int64_t>(value);
    return text.str();
  }
  template <typename Last>
  void RecordSetting(const char* verb, const CSetting& setting, CSettingArgs args, Last last, bool queried) {
    std::ostringstream text;
    if (setting.shape == CShape::Numbered) text << args.number << ',';
    if (setting.shape == CShape::Level) text << args.number << ',' << args.polarity << ',';
    text << last;
    RecordText(std::string(verb) + setting.name, text.str(), queried);
  }

  template <typename... Args>
  void Record(const char* name, Args... args) {
    std::ostringstream text;
    [[maybe_unused]] const char* separator = "";
    ((text << separator << +args, separator = ","), ...);
    // A getter's query flag is its last argument.
    [[maybe_unused]] double last = 0;
    ((last = static_cast<double>(args)), ...);
    const std::string n(name);
    const bool isGetter = n.rfind("Get", 0) == 0 || n.rfind("Is", 0) == 0;
    RecordText(n, text.str(), isGetter && sizeof...(Args) > 0 && last != 0);
  }

  void RecordText(const std::string& n, const std::string& args, bool queried) {
    calls.push_back(n + '(' + args + ')');
    if (n.rfind("Set", 0) == 0 || queried) {
      auto* desktop = dynamic_cast<CRecordingDesktop*>(&Desktop());
      if (desktop && desktop->waitDepth <= 0) withoutWaitCursor.push_back(calls.back());
    }
    int32_t failStatus = 0;
    if (auto f = failures.find(n); f != failures.end())
      failStatus = f->second;
    else if (auto q = queryFailures.find(n); queried && q != queryFailures.end() && q->second.times != 0) {
      failStatus = q->second.status;
      if (q->second.times > 0) --q->second.times;
    }
    if (failStatus != 0) {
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
