// CDigitizer: the one object through which the program reaches the instrument.
// It keeps a cache of every instrument setting a panel shows; every operation
// has a default implementation on that cache alone (what the non-live
// digitizer inherits). Fetch, FetchCheck and Recover have no default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Statuses with a meaning of their own (VISA convention: negative = error).
inline constexpr int32_t kStatusBusy = static_cast<int32_t>(0xBFFC0008u);
inline constexpr int32_t kStatusTimeout = static_cast<int32_t>(0xBFFF0015u);
inline constexpr int32_t kStatusErrorQueue = static_cast<int32_t>(0xBFFC0D07u);
inline constexpr int32_t kStatusShortRecover = static_cast<int32_t>(0xBFFC0003u);

// Capacity of the reading memory and its record limits.
inline constexpr int32_t kMemoryReadings = 524288;
inline constexpr int32_t kMaxRecords = 65535;
inline constexpr int32_t kMaxPreArmRecords = 128;

class CDigitizer {
 public:
  CDigitizer();
  CDigitizer(const CDigitizer&) = delete;
  CDigitizer& operator=(const CDigitizer&) = delete;

  // The operations, in their fixed order. Text outputs are std::string so
  // no answer can run past a caller's buffer.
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
  virtual void Fetch(int16_t channel, int32_t count, int16_t* buffer) = 0;
  virtual void FetchCheck(int16_t code, int32_t& result, int32_t& badPoints, int32_t count,
                          int16_t* buffer, int16_t* compare) = 0;
  virtual void SetRange(double volts);
  virtual double GetRange(int16_t query);
  virtual void SetTriggerTimer(int16_t timer, double seconds);
  virtual double GetTriggerTimer(int16_t timer, int16_t query);
  virtual void SetEclOutputState(int16_t line, int16_t on);
  virtual int16_t GetEclOutputState(int16_t line, int16_t query);
  virtual void SetExtOutputState(int16_t on);
  virtual int16_t GetExtOutputState(int16_t query);
  virtual void SetOpcInitiate(int16_t on);
  virtual int16_t GetOpcInitiate(int16_t query);
  virtual void SetVmeMode(int16_t on);
  virtual int16_t GetVmeMode(int16_t query);
  virtual void SetTtlOutputState(int16_t line, int16_t on);
  virtual int16_t GetTtlOutputState(int16_t line, int16_t query);
  virtual void SetFunction(int16_t port);
  virtual int16_t GetFunction(int16_t query);
  virtual void SetInputState(int16_t input, int16_t on);
  virtual int16_t GetInputState(int16_t input, int16_t query);
  virtual void SetBatteryState(int16_t on);
  virtual int16_t GetBatteryState(int16_t query);
  virtual int16_t IsModelB(int16_t query);
  virtual void SetFilter(int16_t input, int16_t on);
  virtual int16_t GetFilter(int16_t input, int16_t query);
  virtual void SetImpedance(int16_t channel, int16_t impedance);
  virtual int16_t GetImpedance(int16_t channel, int16_t query);
  virtual void SetTriggerPoints(int32_t points);
  virtual int32_t GetTriggerPoints(int16_t query);
  virtual int16_t GetTriggerSource(int16_t query);
  virtual void SetTriggerSource(int16_t index);
  virtual int16_t GetRefOscSource(int16_t query);
  virtual void SetRefOscSource(int16_t index);
  virtual double GetRefOscFrequency(int16_t query);
  virtual void SetRefOscFrequency(double hertz);
  virtual int16_t GetArmSlope(int16_t arm, int16_t query);
  virtual void SetArmSlope(int16_t arm, int16_t index);
  virtual int16_t GetArmSource(int16_t arm, int16_t query);
  virtual void SetArmSource(int16_t arm, int16_t index);
  virtual int16_t GetEclFeed(int16_t line, int16_t query);
  virtual void SetEclFeed(int16_t line, int16_t index);
  virtual int16_t GetExtFeed(int16_t query);
  virtual void SetExtFeed(int16_t index);
  virtual int16_t GetTtlFeed(int16_t query);
  virtual void SetTtlFeed(int16_t index);
  virtual int16_t GetVmeFeed(int16_t query);
  virtual void SetVmeFeed(int16_t index);
  virtual int16_t GetLbusFeed(int16_t query);
  virtual void SetLbusFeed(int16_t index);
  virtual void SetLbusMode(int16_t index);
  virtual int16_t GetLbusMode(int16_t query);
  virtual void SetPreArmPoints(int32_t points);
  virtual int32_t GetPreArmPoints(int16_t query);
  virtual void SetArmCount(int32_t count);
  virtual int32_t GetArmCount(int16_t query);
  virtual void SetArmDelay(double seconds);
  virtual double GetArmDelay(int16_t query);
  virtual double GetArmLevel(int16_t channel, int16_t polarity, int16_t query);
  virtual void SetArmLevel(int16_t channel, int16_t polarity, double volts);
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

  // 1-2-5 stepping (direction > 0 up, else down) and powers of ten.
  static double Step125(double v, int16_t direction);
  static double Pow10(int16_t n);

  // Cache slots for the numbered arguments. Out-of-range input and TTL line
  // numbers give -1 (the default operations then ignore a Set and a Get
  // answers 0); the others map every value onto a slot.
  static int InputSlot(int16_t input);           // inputs 1..4 -> 0..3
  static int TtlLineSlot(int16_t line);          // lines 0..7 -> 0..7
  static int EclLineSlot(int16_t line);          // line 1 -> 1, any other 0
  static int TimerSlot(int16_t timer);           // timer 2 -> 1, any other 0
  static int ArmSlot(int16_t arm);               // arm 2 -> 1, any other 0
  static int ChannelSlot(int16_t channel);       // channel 2 -> 1, any other 0
  static int ArmLevelChannelSlot(int16_t channel);  // channel 1 -> 0, any other 1
  int CurrentChannelSlot() const { return ChannelSlot(CurrentChannel); }
  // The cache entry of a line or input slot, or null for a slot outside it.
  template <size_t N>
  static int16_t* CacheEntry(int16_t (&entries)[N], int slot) {
    return slot >= 0 && static_cast<size_t>(slot) < N ? &entries[slot] : nullptr;
  }

  // The cache. Per-line and per-input entries are arrays by slot (above).
  uint32_t Session = 0;  // the driver's session handle
  int32_t SessionOpen = 0;
  int16_t Channel1DataValid = 0;
  int16_t Channel2DataValid = 0;
  int16_t InputState[4] = {1, 1, 1, 1};  // inputs 1..4; 1 = connected
  int16_t Filter[4] = {};          // inputs 1..4; 1 = filter on
  int16_t Impedance[2] = {};       // channels 1, 2; 0 = 50 Ohm, 1 = 75 Ohm
  int16_t BatteryState = 0;        // memory battery backup; kept by Reset
  int16_t EclOutputState[2] = {};  // ECL trigger lines 0, 1
  int16_t ExtOutputState = 0;
  int16_t OpcInitiate = 1;         // operation complete on initiate; kept by Reset
  int16_t VmeMode = 0;             // 0 off, 1 generate
  int16_t ModelB = 1;              // kept by Reset
  int16_t TtlOutputState[8] = {};  // TTL trigger lines 0..7
  int16_t CurrentChannel = 1;      // channel of SetRange/GetRange/SetFunction/GetFunction
  int32_t PendingChannels = 0;     // bit 0 channel 1, bit 1 channel 2
  double SimPhaseStep = 6.28;      // non-live waveform: radians per sample
  double SimAmplitude = 1.0;       // non-live waveform: fraction of full scale
  int32_t TriggerPoints = 1;
  int32_t PreArmPoints = 0;        // kept positive
  int16_t TriggerSource = 7;       // trigger-source encoding
  int16_t RefOscSource = 4;        // reference-source encoding
  double RefOscFrequency = 20000000.0;
  int16_t EclFeed[2] = {2, 0};     // ECL lines 0, 1; ECL-feed encoding
  int16_t ExtFeed = 4;
  int16_t TtlFeed = 0;             // 0 "ARM", 1 "READ"
  int16_t VmeFeed = 3;
  int16_t LbusFeed = 2;
  int16_t LbusMode = 0;
  int16_t ArmSource[2] = {15, 14};  // arms 1, 2
  int16_t ArmSlope[2] = {0, 0};     // arms 1, 2
  int32_t ArmCount = 1;
  double ArmDelay = 0.0;
  double ArmLevelPositive[2] = {1.02241848, 1.02241848};  // channels 1, 2
  double ArmLevelNegative[2] = {-1.02241848, -1.02241848};
  double Range[2] = {1.0235, 1.0235};  // channels 1, 2
  double TriggerTimer[2] = {5e-08, 1e-07};  // timers 1, 2
  int16_t Function[2] = {0, 0};   // channels 1, 2; 0 single ended, 1 differential
  double ReferencePeriod = 5e-08;
  double LastFetchSeconds = -1.0;
  int32_t ReadingCount = 0;
  int32_t RecordCount = 1;

 protected:
  // A setting's new value in the cache; every setting change leaves no data pending.
  template <typename T, typename V>
  void Store(T& entry, V value) {
    PendingChannels = 0;
    entry = static_cast<T>(value);
  }
  // Every cache entry back to its value at creation, except the battery
  // state, operation-complete-on-initiate and the model B flag (Reset keeps
  // them). Session and SessionOpen are not touched.
  void ResetCache();
  // ResetCache plus the three kept entries at the non-live creation values
  // (battery 0, operation complete on initiate 1, model B 1).
  void InitCache();
  // ReferencePeriod from the reference source: 1e-07 for "CLK10", 5e-08 for
  // "INT", else 1 / external frequency, the frequency first raised to 10000 Hz.
  void UpdateReferencePeriod();
  // Cache side effects of selecting a line as trigger or arm source.
  void ApplyTriggerSourceSideEffects(int16_t index);
  void ApplyArmSourceSideEffects(int16_t index);
  // Cache side effects of TestLocalBusTransfer.
  void ApplyLocalBusTestSideEffects();
};
