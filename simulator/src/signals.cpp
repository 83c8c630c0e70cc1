/*
 * Computes the readings of both channels for one acquisition. GenerateSignals sizes and zeroes the
 * two buffers, then fills them either from voltages over time, scaled by load and range, or from
 * shapes spread over the whole memory. Noise comes from hashing the key with the reading's index,
 * so no generator state is kept between calls and equal input gives equal readings.
 */
#include "signals.h"

#include <algorithm>
#include <cmath>

namespace ztsim {

namespace {

constexpr double kTwoPi = 6.283185307179586;

std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double unitNoise(std::uint64_t key) {  // -1 .. 1
    // The shift leaves 53 bits, which a double holds exactly; dividing by 2^52 gives 0 up to just
    // under 2, and subtracting 1 centres it on zero.
    return static_cast<double>(mix(key) >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

std::int16_t toReading(double fractionOfFullScale) {
    // Half of full scale gives 16383.5, rounded to 16384. Overrange input stops at ±32767, so the
    // conversion to 16 bits cannot wrap.
    return static_cast<std::int16_t>(std::clamp(std::lround(fractionOfFullScale * 32767.0), -32767L, 32767L));
}

void generatePhysical(std::uint64_t key, const RecordLayout& layout, const std::array<ChannelInput, 2>& inputs,
                      std::array<std::vector<std::int16_t>, 2>& data) {
    // One-pole low-pass step for the reading interval: at 5e-8 s the exponent is about -0.00314,
    // so each reading moves about 0.3 % of the way to its input.
    const double alpha = 1.0 - std::exp(-kTwoPi * kFilterHz * layout.timer);
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelInput& in = inputs[static_cast<std::size_t>(ch)];
        std::vector<std::int16_t>& d = data[static_cast<std::size_t>(ch)];
        const double load = LoadFactor(in.loadOhms);
        for (long r = 0; r < layout.records; ++r) {
            double filtered = 0.0;
            for (long j = 0; j < layout.points; ++j) {
                const std::size_t i = static_cast<std::size_t>(r * layout.points + j);
                // Negative for the pre-arm readings; with preArm 10, reading 10 of each record is
                // at time 0.
                const double t = static_cast<double>(j - layout.preArm) * layout.timer;
                const double emf = in.portOn ? (ch == 0 ? SineEmf(t) : PulseEmf(t)) : 0.0;
                double v = emf * load + kNoiseVolts * unitNoise(key ^ (i * 2 + 1 + static_cast<std::size_t>(ch)));
                // The filter starts each record settled on its first reading.
                if (in.filter) v = filtered = j == 0 ? v : filtered + alpha * (v - filtered);
                d[i] = toReading(v / in.range);
            }
        }
    }
}

// The signals of earlier versions: fractions of full scale, their cycles spread
// over the whole memory, a filter that moves a quarter of the way per reading.
void generateRelative(std::uint64_t key, std::size_t n, const std::array<ChannelInput, 2>& inputs,
                      std::array<std::vector<std::int16_t>, 2>& data) {
    // Gives 2.00 to 4.99 cycles, 5 to 10 pulses and a duty of 0.20 to 0.39.
    const double f0 = 2.0 + static_cast<double>(key % 300) / 100.0;  // cycles over the record at its start
    const double f1 = f0 * 4.0;
    const int pulses = 5 + static_cast<int>((key >> 16) % 6);
    const double duty = 0.2 + static_cast<double>((key >> 24) % 20) / 100.0;
    double last1 = 0.0, last2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
        const double noise1 = unitNoise(key ^ (i * 2 + 1));
        const double noise2 = unitNoise(key ^ (i * 2 + 2) ^ 0x5A5A5A5Aull);
        // The quadratic term raises the frequency evenly from f0 at the start to f1 at the end.
        double v1 = 0.8 * std::exp(-2.0 * x) * std::sin(kTwoPi * (f0 * x + 0.5 * (f1 - f0) * x * x) + 0.3) + 0.01 * noise1;
        const double phase = std::fmod(x * pulses, 1.0);
        double v2 = (phase < duty ? 0.55 : -0.35) + 0.005 * noise2;
        if (!inputs[0].portOn) v1 = 0.002 * noise1;
        if (!inputs[1].portOn) v2 = 0.002 * noise2;
        if (inputs[0].filter && i > 0) v1 = last1 + 0.25 * (v1 - last1);
        if (inputs[1].filter && i > 0) v2 = last2 + 0.25 * (v2 - last2);
        last1 = v1;
        last2 = v2;
        data[0][i] = toReading(v1);
        data[1][i] = toReading(v2);
    }
}

}  // namespace

double SineEmf(double t) {
    if (t < 0) return 0.0;
    // The slope of this phase is kSineHz * (1 + 3t / kChirpSeconds): 5 kHz at the trigger, 20 kHz
    // after 1 ms.
    const double cycles = kSineHz * (t + 1.5 * t * t / kChirpSeconds);
    return kSineEmf * std::exp(-t / kDampSeconds) * std::sin(kTwoPi * cycles + kSinePhase);
}

double PulseEmf(double t) {
    const double cycles = t * kPulseHz;
    // floor keeps the phase within 0 to 1 before the trigger too: -0.2 cycles gives 0.8, which is
    // low.
    return cycles - std::floor(cycles) < kPulseDuty ? kPulseHighEmf : kPulseLowEmf;
}

// 50 ohms keep half of the source's voltage.
double LoadFactor(double ohms) { return ohms / (ohms + kSourceOhms); }

void GenerateSignals(SignalKind kind, std::uint64_t key, const RecordLayout& layout,
                     const std::array<ChannelInput, 2>& inputs, std::array<std::vector<std::int16_t>, 2>& data) {
    const std::size_t n = static_cast<std::size_t>(std::max(0L, layout.records * layout.points));
    for (auto& d : data) d.assign(n, 0);
    if (kind == SignalKind::Relative) generateRelative(key, n, inputs, data);
    else generatePhysical(key, layout, inputs, data);
}

}  // namespace ztsim
