// The signals at the two inputs of the simulated digitizer, sampled into
// readings at INIT. See "The simulated signals" in simulator/README.md for the
// formulas; the constants below are the ones named there.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ztsim {

enum class SignalKind {
    Physical,  // volts over time: obey timer 1, range, port, filter, impedance
    Relative,  // fractions of full scale spread over the memory, whatever the settings
};

// What feeds one channel during an acquisition, fixed at INIT.
struct ChannelInput {
    bool portOn = true;
    bool filter = false;
    double loadOhms = 50.0;  // the input impedance of the port that feeds it
    double range = 1.0235;   // volts at full scale (±32767)
};

// The shape of an acquisition's memory.
struct RecordLayout {
    long records = 1;
    long points = 1;   // readings per record, pre-arm readings included
    long preArm = 0;   // readings of each record taken before its trigger
    double timer = 5e-08;  // seconds between readings (timer 1)
};

// Physical signals.
inline constexpr double kSourceOhms = 50.0;     // both sources have a 50 ohm output
inline constexpr double kSineEmf = 1.6;         // channel 1 peak, open circuit (0.8 V into 50 ohm)
inline constexpr double kSineHz = 5e3;          // channel 1 frequency at the trigger
inline constexpr double kChirpSeconds = 1e-3;   // ... four times that after this long
inline constexpr double kDampSeconds = 1e-3;    // amplitude time constant
inline constexpr double kSinePhase = 0.3;       // radians at the trigger
inline constexpr double kPulseHighEmf = 1.1;    // channel 2 high, open circuit (0.55 V into 50 ohm)
inline constexpr double kPulseLowEmf = -0.7;    // channel 2 low, open circuit (-0.35 V into 50 ohm)
inline constexpr double kPulseHz = 40e3;
inline constexpr double kPulseDuty = 0.3;       // fraction of each period high, from the trigger on
inline constexpr double kNoiseVolts = 0.002;    // input noise, uniform within ± this
inline constexpr double kFilterHz = 10e3;       // the input filter's -3 dB frequency

// Channel 1's and channel 2's volts at the input, open circuit, `t` seconds after
// the trigger (negative before it), without noise.
double SineEmf(double t);
double PulseEmf(double t);
// The fraction of a source's voltage that a load of `ohms` keeps.
double LoadFactor(double ohms);

// Fills both channels' readings (records x points each) for one acquisition;
// `key` picks the noise, so the same key gives the same readings.
void GenerateSignals(SignalKind kind, std::uint64_t key, const RecordLayout& layout,
                     const std::array<ChannelInput, 2>& inputs, std::array<std::vector<std::int16_t>, 2>& data);

}  // namespace ztsim
