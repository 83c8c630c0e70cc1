// CDriverDigitizer: the digitizer on a real instrument, reached through the
// entry points of the instrument driver library. Settings travel as SCPI text;
// every call follows one convention: automatic update off, busy check, call,
// status word, busy flag cleared, raise on a negative status.
#pragma once

#include <cstdint>
#include <string>

#include "instrument/digitizer.h"
#include "instrument/driver_api.h"
#include "instrument/session_info.h"

// Standard I/O time-out of the session (ms).
inline constexpr int32_t kStandardTimeoutMs = 12000;
// I/O time-out while the self test runs (ms).
inline constexpr int32_t kSelfTestTimeoutMs = 40000;
// Status of an answer outside the instrument's own limits (the driver's "bad answer").
inline constexpr int32_t kStatusBadAnswer = static_cast<int32_t>(0xBFFC0902u);
// Status of a call whose entry point the driver library lacks (VI_ERROR_NSUP_OPER).
inline constexpr int32_t kStatusNoEntryPoint = static_cast<int32_t>(0xBFFF0067u);

class CDriverDigitizer : public CDigitizer {
 public:
  // Takes over an open driver session. The library stays loaded; its entry
  // points are looked up by name with `resolve`. `sessionInfo` (not owned,
  // may be null) answers slot, logical address, resource text and interface
  // type. Construction reads the battery state, the model B flag and the
  // operation-complete-on-initiate state; a failure there is reported with
  // ReportStatus and construction still completes.
  CDriverDigitizer(uint32_t session, HMODULE library, const CSessionInfo* sessionInfo,
                   ProcResolver resolve = GetProcAddress);
  ~CDriverDigitizer() override;

  void Reset() override;
  int32_t ReadQuestionableEvent() override;
  int32_t ReadQuestionableCondition() override;
  int32_t ReadOperationCondition() override;
  void SelfTest(std::string& text) override;
  void Sync() override;
  int16_t QueryOperationComplete() override;
  void DeviceClear() override;
  void Close() override;
  int16_t ReadStatusByte() override;
  int32_t QueryError(int32_t& code, std::string& message) override;
  int32_t GetLastStatus() override;
  int32_t GetSlot() override;
  int32_t GetLogicalAddress() override;
  std::string GetAddress() override;
  void ClearStatus() override;
  void Fetch(int16_t channel, int32_t count, int16_t* buffer) override;
  void FetchCheck(int16_t code, int32_t& result, int32_t& badPoints, int32_t count, int16_t* buffer,
                  int16_t* compare) override;
  // The settings whose operations are more than their row's form.
  void SetRange(double volts) override;
  double GetRange(int16_t query) override;
  void SetFunction(int16_t port) override;
  int16_t GetFunction(int16_t query) override;
  void SetBatteryState(int16_t on) override;
  int16_t GetBatteryState(int16_t query) override;
  int16_t IsModelB(int16_t query) override;
  void SetTriggerPoints(int32_t points) override;
  int32_t GetTriggerPoints(int16_t query) override;
  void SetRefOscSource(int16_t index) override;
  int16_t GetRefOscSource(int16_t query) override;
  void SetRefOscFrequency(double hertz) override;
  double GetRefOscFrequency(int16_t query) override;
  void SetPreArmPoints(int32_t points) override;
  int32_t GetPreArmPoints(int16_t query) override;
  void SetArmCount(int32_t count) override;
  int32_t GetArmCount(int16_t query) override;
  void SetArmLevel(int16_t channel, int16_t polarity, double volts) override;
  double GetArmLevel(int16_t channel, int16_t polarity, int16_t query) override;
  bool InstrumentCameBack() override;
  int32_t IsBusy() override;
  void Initiate() override;
  void Recover(int16_t channel, int32_t count, int16_t* buffer) override;
  int32_t GetReadingCount(int32_t mode) override;
  void Abort() override;
  void Trigger() override;
  void Arm() override;
  void InitVmeMemoryTransfer() override;
  void InitLbusMemoryTransfer() override;
  void ResetLocalBus() override;
  void TestLocalBusTransfer() override;
  int32_t GetBatteryCharge() override;
  void ZeroCalibrate() override;
  int32_t DisableHighSpeed(int32_t mode) override;
  int32_t GetHighSpeedStatus() override;
  int32_t GetA24Address() override;
  double GetTransferTime(int16_t query) override;
  void FindMaxMin(int16_t channel, double& maximum, double& maximumTime, double& minimum,
                  double& minimumTime) override;

  // The entry points as looked up at construction (null where the library lacks one).
  const CDriverEntryPoints& EntryPoints() const { return m_entry; }

 protected:
  // Every other setting, sent and read as its row's form says.
  void WriteSetting(const CSetting& setting, CSettingArgs args, double value) override;
  double ReadSetting(const CSetting& setting, CSettingArgs args, int16_t query) override;

 private:
  // Busy check: raises 0xBFFC0008 while busy, else sets the busy flag.
  void BeginCall();
  // Stores the status, clears the busy flag, raises when it is negative.
  void EndCall(int32_t status);
  // Calls an entry point with the session first; a missing one gives
  // kStatusNoEntryPoint. Then asks the driver whether it had to open the
  // session again (the instrument came back, perhaps restarted).
  template <typename F, typename... Args>
  int32_t Invoke(F entry, Args... args) {
    if (!entry) return kStatusNoEntryPoint;
    const int32_t status = entry(Session, args...);
    NoteReopened();
    return status;
  }
  void NoteReopened();
  // One whole driver call under the convention (busy check to raise).
  template <typename F, typename... Args>
  void Call(F entry, Args... args) {
    BeginCall();
    EndCall(Invoke(entry, args...));
  }

  // Refuses an answer outside the instrument's limits: the status becomes
  // kStatusBadAnswer and the exception is raised, before any cache entry changes.
  [[noreturn]] void RefuseAnswer();

  // SCPI through the driver; each a whole call under the convention.
  void Send(const std::string& command);
  void SendInt(const std::string& header, int32_t value);
  void SendReal(const std::string& header, double value);
  int32_t QueryInt(const std::string& query);
  double QueryReal(const std::string& query);
  std::string QueryText(const std::string& query, int32_t maxLength);
  // A Choice setting's answer, mapped by its rule into the cache when it fits.
  void QueryChoice(const CSetting& setting, CSettingArgs args, int32_t maxLength);

  // Fetch, FetchCheck and Recover: raises the time-out for long records and
  // restores it; returns the status of the transfer, and the status of the
  // restore in `restoreStatus` (0 when nothing was raised).
  template <typename Transfer>
  int32_t TimedTransfer(int32_t count, Transfer transfer, int32_t& restoreStatus, int64_t& elapsedMs);

  int32_t m_status = 0;
  std::string m_resourceText;
  int32_t m_busy = 0;
  bool m_syncing = false;  // inside Sync
  bool m_reopened = false;  // the driver opened the session again; no Sync since
  CDriverEntryPoints m_entry;
  const CSessionInfo* m_sessionInfo;
};

// The answer rules of the mnemonic queries, exposed for their tests: each
// returns the index, or -1 when the answer fits no rule or is too short for a
// character the rule reads. Leading double quotes are skipped first (one, or
// two for the feeds).
namespace mnemonic {
int TriggerSource(const std::string& answer);
int ArmSource(const std::string& answer);
int ArmSlope(const std::string& answer);
int RefOscSource(const std::string& answer);
int EclFeed(const std::string& answer);
int ExtFeed(const std::string& answer);
int TtlFeed(const std::string& answer);
int VmeFeed(const std::string& answer);
int LbusFeed(const std::string& answer);
int LbusMode(const std::string& answer);
int VmeMode(const std::string& answer);
// The sixth character of the whole answer: "3" or "4" gives 1, anything else 0.
int Function(const std::string& answer);
}  // namespace mnemonic
