// The benchmarks' one way of measuring: every case runs once per round, the
// cases in turn and the order rotated each round, so that a busy machine or a
// clock change hits ours and its reference alike; each case's figure is the
// median over the rounds of its per-call time, never the last or the mean.
// Each pairing is printed as one line: what, ours, the reference, the ratio.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Case {
  Case(std::string caseName, std::function<bool()> work, std::function<void()> before = {})
      : name(std::move(caseName)), run(std::move(work)), prepare(std::move(before)) {}
  // A case timed by its own clock.
  static Case SelfTimed(std::string caseName, std::function<double()> work) {
    Case c(std::move(caseName), {});
    c.selfTimed = std::move(work);
    return c;
  }

  std::string name;
  // One call of the work; false when it failed (the case then reports nothing).
  std::function<bool()> run;
  // Untimed, before every call (e.g. flushing the cache); a call is then timed alone.
  std::function<void()> prepare;
  // Seconds the work took by its own clock (a client in another process);
  // used instead of the wall time around `run` when set. Negative: failed.
  std::function<double()> selfTimed;

  double median = 0;  // seconds per call; 0 when it failed
  std::vector<double> rounds;
};

// Rounds from $BENCH_ROUNDS, else the given default.
inline int Rounds(int fallback) {
  const char* text = std::getenv("BENCH_ROUNDS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : fallback;
}

namespace detail {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seconds per call of `calls` calls, or a negative value when one failed.
inline double Batch(Case& c, int calls) {
  if (c.selfTimed) {
    double total = 0;
    for (int i = 0; i < calls; ++i) {
      const double s = c.selfTimed();
      if (s < 0) return -1;
      total += s;
    }
    return total / calls;
  }
  if (c.prepare) {
    double total = 0;
    for (int i = 0; i < calls; ++i) {
      c.prepare();
      const auto start = Clock::now();
      if (!c.run()) return -1;
      total += Seconds(Clock::now() - start);
    }
    return total / calls;
  }
  const auto start = Clock::now();
  for (int i = 0; i < calls; ++i)
    if (!c.run()) return -1;
  return Seconds(Clock::now() - start) / calls;
}

}  // namespace detail

// Runs the cases interleaved for `rounds` rounds. Each round gives a case a
// batch of calls lasting about `batchSeconds` (sized once, after a warm-up call).
inline void Interleave(std::vector<Case*> cases, int rounds, double batchSeconds = 0.02) {
  std::vector<int> calls(cases.size(), 1);
  std::vector<bool> failed(cases.size(), false);
  for (size_t i = 0; i < cases.size(); ++i) {
    cases[i]->rounds.clear();
    cases[i]->median = 0;
    const double once = detail::Batch(*cases[i], 1);  // warm-up, and the batch size
    if (once < 0) {
      failed[i] = true;
      std::fprintf(stderr, "bench: %s failed\n", cases[i]->name.c_str());
      continue;
    }
    calls[i] = std::clamp(static_cast<int>(batchSeconds / std::max(once, 1e-9)), 1, 100000);
  }
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < cases.size(); ++k) {
      const size_t i = (k + static_cast<size_t>(r)) % cases.size();
      if (failed[i]) continue;
      const double s = detail::Batch(*cases[i], calls[i]);
      if (s < 0) {
        failed[i] = true;
        std::fprintf(stderr, "bench: %s failed\n", cases[i]->name.c_str());
        continue;
      }
      cases[i]->rounds.push_back(s);
    }
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<double> v = cases[i]->rounds;
    if (failed[i] || v.empty()) continue;
    std::sort(v.begin(), v.end());
    cases[i]->median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
}

// A time in the unit that suits it.
inline std::string Time(double seconds) {
  char text[32];
  if (seconds >= 1) std::snprintf(text, sizeof text, "%.3f s", seconds);
  else if (seconds >= 1e-3) std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
  else std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
  return text;
}

// One pairing: "what: ours NAME T | reference NAME T | ratio R". The ratio is
// ours / reference (time: below 1 is faster than the reference), unless
// `inverse`, which prints reference / ours ("x times faster").
inline void Pair(const std::string& what, const Case& ours, const Case& reference, bool inverse = false) {
  if (ours.median <= 0 || reference.median <= 0) {
    std::printf("%s: ours %s %s | reference %s %s | ratio n/a\n", what.c_str(), ours.name.c_str(),
                ours.median > 0 ? Time(ours.median).c_str() : "failed", reference.name.c_str(),
                reference.median > 0 ? Time(reference.median).c_str() : "failed");
    return;
  }
  const double ratio = inverse ? reference.median / ours.median : ours.median / reference.median;
  std::printf("%s: ours %s %s | reference %s %s | %s %.2f (median of %zu interleaved rounds)\n", what.c_str(),
              ours.name.c_str(), Time(ours.median).c_str(), reference.name.c_str(), Time(reference.median).c_str(),
              inverse ? "reference/ours" : "ours/reference", ratio, ours.rounds.size());
  std::fflush(stdout);
}

}  // namespace bench
