// The simulated signals obey timer 1, the range, the port, the impedance, the
// filter, the records and the pre-arm readings: every reading is predicted
// from the formulas in simulator/README.md, written out here afresh.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "instrument.h"
#include "instrument/nonlive_digitizer.h"
#include "platform/recording_desktop.h"
#include "session.h"

using namespace ztsim;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// An instrument on a hand-driven clock, spoken to through one session.
struct Sim {
    double t = 100.0;
    Instrument inst;
    Session session{inst};
    explicit Sim(InstrumentOptions o = {}) : inst(o, [this] { return t; }) {}
    std::string ask(std::string_view msg) {
        std::unique_lock<std::mutex> lk(inst.mutex());
        std::string r = session.process(msg, lk).response.str();
        if (!r.empty() && r.back() == '\n') r.pop_back();
        return r;
    }
    // Sets up, acquires and waits out the acquisition; no error may be queued.
    const std::vector<std::int16_t>& acquire(const std::string& setup, int channel) {
        if (!setup.empty()) ask(setup);
        ask("INIT");
        t += 5;
        EXPECT_EQ(ask("SYST:ERR?"), "0,\"No error\"") << setup;
        return inst.channelData(channel);
    }
};

// The README's signals at the input, open circuit, t seconds after the trigger.
double Sine(double t) {
    if (t < 0) return 0;
    return 1.6 * std::exp(-t / 1e-3) * std::sin(kTwoPi * 5e3 * (t + 1.5 * t * t / 1e-3) + 0.3);
}
double Pulse(double t) {
    const double c = t * 40e3;
    return c - std::floor(c) < 0.3 ? 1.1 : -0.7;
}
// Near a pulse edge the rounding of t decides the level: such readings are not compared.
bool NearEdge(double t) {
    const double f = t * 40e3 - std::floor(t * 40e3);
    return f < 1e-6 || f > 1 - 1e-6 || std::fabs(f - 0.3) < 1e-6;
}

struct Case {
    const char* setup;
    int channel;
    long records, points, preArm;
    double timer, ohms, range;
    bool portOn, filter;
    bool clips;  // some readings lie beyond the range
    const char* fault;
};

}  // namespace

TEST(SimSignals, EveryReadingFollowsTheFormulas) {
    const Case cases[] = {
        {"SENS:SWE:POIN 4000", 1, 1, 4000, 0, 5e-8, 50, 1.0235, true, false, false, "sine not in volts or time"},
        {"SENS:SWE:POIN 4000", 2, 1, 4000, 0, 5e-8, 50, 1.0235, true, false, false, "pulse train not in volts or time"},
        {"SENS:SWE:POIN 3000;:TRIG:TIM1 2e-7", 1, 1, 3000, 0, 2e-7, 50, 1.0235, true, false, false,
         "timer 1 not the sample period"},
        {"SENS1:VOLT:RANG 0.5;:SENS:SWE:POIN 4000", 1, 1, 4000, 0, 5e-8, 50, 0.51175, true, false, true,
         "the range does not scale the readings or clip at full scale"},
        {"SENS2:VOLT:RANG 0.2;:SENS:SWE:POIN 2000", 2, 1, 2000, 0, 5e-8, 50, 0.2047, true, false, true,
         "a range below the signal does not clip at +/-32767"},
        {"INP2:IMP 75;:SENS:SWE:POIN 2000", 2, 1, 2000, 0, 5e-8, 75, 1.0235, true, false, false,
         "the impedance does not load the 50 ohm source"},
        {"SENS1:FUNC \"VOLT3\";:SENS1:VOLT:RANG 2;:SENS:SWE:POIN 4000", 1, 1, 4000, 0, 5e-8, 1e6, 2.047, true, false, false,
         "the differential input is not high impedance"},
        {"INP1 OFF;:SENS:SWE:POIN 2000", 1, 1, 2000, 0, 5e-8, 50, 1.0235, false, false, false,
         "a port that is off still carries the signal"},
        {"INP2:FILT ON;:SENS:SWE:POIN 4000", 2, 1, 4000, 0, 5e-8, 50, 1.0235, true, true, false,
         "the filter is not a 10 kHz low pass"},
        {"ARM:COUN 3;:SENS:SWE:POIN 2000;:SENS:SWE:OFFS:POIN -500", 1, 3, 2000, 500, 5e-8, 50, 1.0235, true, false, false,
         "records do not start at their own trigger after their pre-arm readings"},
        {"ARM:COUN 2;:SENS:SWE:POIN 1500;:SENS:SWE:OFFS:POIN -300", 2, 2, 1500, 300, 5e-8, 50, 1.0235, true, false, false,
         "the pulse train does not run on before the trigger"},
    };
    // A case's first wrong reading ends that case only.
    auto check = [](const Case& c) {
        SCOPED_TRACE(c.setup);
        Sim sim;
        const std::vector<std::int16_t>& d = sim.acquire(c.setup, c.channel);
        ASSERT_EQ(d.size(), static_cast<std::size_t>(c.records * c.points)) << c.fault;
        const double load = c.ohms / (c.ohms + 50);
        const double alpha = 1 - std::exp(-kTwoPi * 10e3 * c.timer);
        // Noise of at most 2 mV, and the rounding of the reading.
        // Filtered, a pulse edge a reading early or late stays in the readings after it.
        const double tolerance = 0.002 / c.range * 32767 + 1 + (c.filter ? alpha * 1.8 / c.range * 32767 : 0);
        int compared = 0, clipped = 0;
        for (long r = 0; r < c.records; ++r) {
            double y = 0;
            for (long j = 0; j < c.points; ++j) {
                const double t = static_cast<double>(j - c.preArm) * c.timer;
                double v = c.portOn ? (c.channel == 1 ? Sine(t) : Pulse(t)) * load : 0;
                if (c.filter) v = y = j == 0 ? v : y + alpha * (v - y);
                const double expected = v / c.range * 32767;
                const std::int16_t got = d[static_cast<std::size_t>(r * c.points + j)];
                if (c.channel == 2 && !c.filter && NearEdge(t)) continue;
                if (std::fabs(expected) > 32767 + tolerance) {
                    // Beyond the range: clipped at full scale.
                    ASSERT_EQ(got, expected > 0 ? 32767 : -32767) << c.fault << " at " << r << "/" << j;
                    ++clipped;
                    ++compared;
                    continue;
                }
                if (std::fabs(expected) > 32767 - tolerance) continue;  // the noise decides whether it clips
                ASSERT_NEAR(got, expected, tolerance) << c.fault << " at record " << r << " reading " << j;
                ++compared;
            }
        }
        EXPECT_GT(compared, c.records * c.points / 2) << "too few readings compared";
        EXPECT_EQ(clipped > 0, c.clips) << c.fault;
    };
    for (const Case& c : cases) check(c);
}

// Rising edges of channel 2 in a record of 20000 readings.
int RisingEdges(const std::vector<std::int16_t>& d) {
    int n = 0;
    for (std::size_t i = 1; i < d.size(); ++i) n += d[i - 1] < 0 && d[i] >= 0;
    return n;
}

TEST(SimSignals, DoublingTimer1DoublesTheCyclesInARecord) {
    int edges[2] = {};
    const char* const timers[2] = {"5E-08", "1E-07"};
    for (int k = 0; k < 2; ++k) {
        Sim sim;
        edges[k] = RisingEdges(
            sim.acquire(std::string("SENS:SWE:POIN 20000;:TRIG:TIM1 ") + timers[k], 2));
    }
    // 20000 x 50 ns = 1 ms of a 40 kHz train: 40 periods, the first edge at the trigger.
    EXPECT_NEAR(edges[0], 39, 1);
    EXPECT_NEAR(edges[1], 2 * edges[0], 2) << "the cycles do not follow timer 1";
}

TEST(SimSignals, RelativeSignalsStayFractionsOfFullScale) {
    // The earlier signals: the same readings on every range and every timer 1.
    auto acquire = [](const std::string& setup) {
        Sim sim(InstrumentOptions{.signals = SignalKind::Relative});
        return sim.acquire("SENS:SWE:POIN 2000;" + setup, 1);
    };
    const std::vector<std::int16_t> plain = acquire("");
    EXPECT_EQ(acquire(":SENS1:VOLT:RANG 0.2"), plain);
    EXPECT_EQ(acquire(":TRIG:TIM1 1e-6"), plain);
}

TEST(NonLiveSignals, TimerAndRangeLeaveTheNonLiveReadingsAlone) {
    CScopedRecordingDesktop desktop;
    auto fetch = [](const std::function<void(CNonLiveDigitizer&)>& setup) {
        CNonLiveDigitizer d;
        d.TriggerPoints = 500;
        setup(d);
        std::vector<std::int16_t> r(500);
        d.Fetch(1, 500, r.data());
        return r;
    };
    const auto plain = fetch([](CNonLiveDigitizer&) {});
    EXPECT_EQ(fetch([](CNonLiveDigitizer& d) { d.SetTriggerTimer(1, 1e-5); }), plain);
    EXPECT_EQ(fetch([](CNonLiveDigitizer& d) { d.SetRange(0.2); }), plain);
}
