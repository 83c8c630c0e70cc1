// CNonLiveDigitizer: stands in for the instrument when none can be reached.
// Settings live in the cache with a few of the instrument's couplings;
// acquisitions produce a sine on channel 1 and a square wave on channel 2 that
// change from one acquisition to the next. It never fails and never raises.
#pragma once

#include <cstdint>
#include <string>

#include "instrument/digitizer.h"

class CNonLiveDigitizer : public CDigitizer {
 public:
  CNonLiveDigitizer() = default;

  void Reset() override;
  void SelfTest(std::string& text) override;
  void Initiate() override;
  void Fetch(int16_t channel, int32_t count, int16_t* buffer) override;
  void FetchCheck(int16_t code, int32_t& result, int32_t& badPoints, int32_t count, int16_t* buffer,
                  int16_t* compare) override;
  void Recover(int16_t channel, int32_t count, int16_t* buffer) override;
  void SetRange(double volts) override;
  void SetFunction(int16_t port) override;
  void SetTriggerTimer(int16_t timer, double seconds) override;
  void SetRefOscSource(int16_t index) override;
  void SetRefOscFrequency(double hertz) override;

  // The range a request is quantised to.
  static double QuantiseRange(double volts);

  // The synthetic waveforms: count samples from the current phase step and
  // amplitude (the callers' count is arm count x trigger points).
  void WriteSine(int32_t count, int16_t* buffer) const;
  void WriteSquare(int32_t count, int16_t* buffer) const;

 private:
  // Readings per acquisition, arm count x trigger points (at least 1).
  double Readings() const;
  // Limits both arm levels of the current channel to -limit .. limit.
  void LimitArmLevels(double limit);
  // Timers to P .. 4e8 x P and a positive arm delay to P .. 655350 x P.
  void LimitTimersAndDelay();
};
