// CDigitizer: the one object through which the program reaches the instrument.
// It keeps a cache of every instrument setting a panel shows; every operation
// has a default implementation on that cache alone (what the non-live
// digitizer inherits). Fetch, FetchCheck and Recover have no default. The
// settings' operations and their cache come from the table in settings.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "instrument/settings.h"

// Statuses with a meaning of their own (VISA convention: negative = error).
inline constexpr int32_t kStatusBusy = static_cast<int32_t>(0xBFFC0008u);
inline constexpr int32_t kStatusTimeout = static_cast<int32_t>(0xBFFF0015u);
inline constexpr int32_t kStatusErrorQueue = static_cast<int32_t>(0xBFFC0D07u);
inline constexpr int32_t kStatusShortRecover = static_cast<int32_t>(0xBFFC0003u);

// Statuses that say the instrument cannot be reached: the I/O time-out, a
// lost connection, an I/O error, a lock another client holds.
inline constexpr int32_t kStatusConnectionLost = static_cast<int32_t>(0xBFFF00A6u);
inline constexpr int32_t kStatusIoError = static_cast<int32_t>(0xBFFF003Eu);
inline constexpr int32_t kStatusLocked = static_cast<int32_t>(0xBFFF000Fu);
bool IsUnreachable(int32_t status);

// Capacity of the reading memory and its record limits.
inline constexpr int32_t kMemoryReadings = 524288;
inline constexpr int32_t kMaxRecords = 65535;
inline constexpr int32_t kMaxPreArmRecords = 128;

// clang-format off
#define SFP_OPERATIONS_Plain(Name, Type) \
  virtual void Set##Name(Type value) { WriteSetting(settings::k##Name, {}, value); } \
  virtual Type Get##Name(int16_t query) { return static_cast<Type>(ReadSetting(settings::k##Name, {}, query)); }
#define SFP_OPERATIONS_Numbered(Name, Type) \
  virtual void Set##Name(int16_t number, Type value) { WriteSetting(settings::k##Name, {number}, value); } \
  virtual Type Get##Name(int16_t number, int16_t query) { \
    return static_cast<Type>(ReadSetting(settings::k##Name, {number}, query)); }
#define SFP_OPERATIONS_Current(Name, Type) \
  virtual void Set##Name(Type value) { WriteSetting(settings::k##Name, {CurrentChannel}, value); } \
  virtual Type Get##Name(int16_t query) { \
    return static_cast<Type>(ReadSetting(settings::k##Name, {CurrentChannel}, query)); }
#define SFP_OPERATIONS_Level(Name, Type) \
  virtual void Set##Name(int16_t channel, int16_t polarity, Type value) { \
    WriteSetting(settings::k##Name, {channel, polarity}, value); } \
  virtual Type Get##Name(int16_t channel, int16_t polarity, int16_t query) { \
    return static_cast<Type>(ReadSetting(settings::k##Name, {channel, polarity}, query)); }
#define SFP_SETTING_OPERATIONS(Name, Shape, Slot, Type, ...) SFP_OPERATIONS_##Shape(Name, Type)
// clang-format on

class CDigitizer : public CDigitizerCache {
 public:
  CDigitizer();
  CDigitizer(const CDigitizer&) = delete;
  CDigitizer& operator=(const CDigitizer&) = delete;

  // The operations. Text outputs are std::string so no answer can run past
  // a caller's buffer.
  virtual ~CDigitizer();
  virtual void Reset();
  virtual int32_t ReadQuestionableEvent();
  virtual int32_t ReadQuestionableCondition();
  virtual int32_t ReadOperationCondition();
  virtual void SelfTest(std::string& text);
  virtual void Sync();
  virtual int16_t QueryOperationComplete();
  virtual void DeviceClear();
  virtual void Close();
  virtual int16_t ReadStatusByte();
  virtual int32_t QueryError(int32_t& code, std::string& message);
  virtual int32_t GetLastStatus();
  virtual int32_t GetSlot();
  virtual int32_t GetLogicalAddress();
  virtual std::string GetAddress();
  virtual void ClearStatus();
  virtual int16_t IsModelB(int16_t query);
  virtual void Fetch(int16_t channel, int32_t count, int16_t* buffer) = 0;
  virtual void FetchCheck(int16_t code, int32_t& result, int32_t& badPoints, int32_t count,
                          int16_t* buffer, int16_t* compare) = 0;
  // The settings' Set and Get operations, generated from the rows of
  // settings.h (SetTriggerPoints, GetTriggerPoints, ...). On this class they
  // work on the cache alone, through WriteSetting and ReadSetting.
  SFP_SETTINGS(SFP_SETTING_OPERATIONS)
  // True once after the instrument came back (the session had to be opened
  // again, so it may have restarted with other settings) and has answered
  // since: the caller then reads every setting back with Sync. Asks nothing.
  virtual bool InstrumentCameBack();
  virtual int32_t IsBusy();
  virtual void Initiate();
  virtual void Recover(int16_t channel, int32_t count, int16_t* buffer) = 0;
  virtual int32_t GetReadingCount(int32_t mode);
  virtual void Abort();
  virtual void Trigger();
  virtual void Arm();
  virtual void InitVmeMemoryTransfer();
  virtual void InitLbusMemoryTransfer();
  virtual void ResetLocalBus();
  virtual void TestLocalBusTransfer();
  virtual int32_t GetBatteryCharge();
  virtual void ZeroCalibrate();
  virtual int32_t DisableHighSpeed(int32_t mode);
  virtual int32_t GetHighSpeedStatus();
  virtual int32_t GetA24Address();
  virtual double GetTransferTime(int16_t query);
  virtual void FindMaxMin(int16_t channel, double& maximum, double& maximumTime, double& minimum,
                          double& minimumTime);

  // Limit rules on the cache, used by the panels that edit counts and points.
  // direction 0 = bring into range, 1 = one step up, any other = one step down.
  void LimitArmCount(int32_t& count, int16_t direction) const;
  void LimitTriggerPoints(int32_t& points, int16_t direction) const;
  int32_t EffectiveArmCount() const;
  // Typed pre-arm points held to the record of `points` points: at most
  // points - 7 and 65535; 1 and 2 become 3 coming from none (`current`
  // 2 or less, a record of 10 points or more), else 0; 0 when `forbidden`.
  static int32_t LimitPreArmPoints(int32_t typed, int64_t points, int32_t current, bool forbidden);
  // Pre-arm points are refused with more than 128 arms, an arm delay or a
  // local-bus feed beyond the memories.
  static bool PreArmForbidden(int32_t armCount, double armDelay, int16_t lbusFeed);

  // 1-2-5 stepping (direction > 0 up, else down) and powers of ten.
  static double Step125(double v, int16_t direction);
  static double Pow10(int16_t n);

  // Cache slots for the numbered arguments. Out-of-range input and TTL line
  // numbers give -1 (the default operations then ignore a Set and a Get
  // answers 0); the others map every value onto a slot.
  static int InputSlot(int16_t input) { return CSlotInput::Of(input); }        // 1..4 -> 0..3
  static int TtlLineSlot(int16_t line) { return CSlotTtlLine::Of(line); }      // 0..7 -> 0..7
  static int EclLineSlot(int16_t line) { return CSlotEclLine::Of(line); }      // 1 -> 1, any other 0
  static int TimerSlot(int16_t timer) { return CSlotTimer::Of(timer); }        // 2 -> 1, any other 0
  static int ArmSlot(int16_t arm) { return CSlotArm::Of(arm); }                // 2 -> 1, any other 0
  static int ChannelSlot(int16_t channel) { return CSlotChannel::Of(channel); }  // 2 -> 1, any other 0
  static int ArmLevelChannelSlot(int16_t channel) { return CSlotLevel::Of(channel); }  // 1 -> 0, any other 1
  int CurrentChannelSlot() const { return ChannelSlot(CurrentChannel); }

  // The cache (CDigitizerCache, settings.h) and the session.
  CDigitizerCache& Cache() { return *this; }
  uint32_t Session = 0;  // the driver's session handle
  int32_t SessionOpen = 0;

 protected:
  // What every table-driven Set and Get comes to: here on the cache alone
  // (a Set clears PendingChannels where its row says so, applies its cache
  // side effect and stores; a Get answers the cache); the driver-backed and
  // the test digitizers override them.
  virtual void WriteSetting(const CSetting& setting, CSettingArgs args, double value);
  virtual double ReadSetting(const CSetting& setting, CSettingArgs args, int16_t query);

  // Every cache entry back to its value at creation, except the battery
  // state, operation-complete-on-initiate and the model B flag (Reset keeps
  // them). Session and SessionOpen are not touched.
  void ResetCache();
  // The whole cache at its values at creation (battery 0, operation
  // complete on initiate 1, model B 1).
  void InitCache();
  // ReferencePeriod from the reference source: 1e-07 for "CLK10", 5e-08 for
  // "INT", else 1 / external frequency, the frequency first raised to 10000 Hz.
  void UpdateReferencePeriod();
  // Cache side effects of TestLocalBusTransfer.
  void ApplyLocalBusTestSideEffects();
};
