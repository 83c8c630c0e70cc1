// The run-time library's pseudo-random generator as the non-live digitizer
// uses it: 15-bit values (0 to 32767) from a linear congruential sequence
// with a fixed seed, so every run produces the same waveforms.
#pragma once

#include <cstdint>

class CRand15 {
 public:
  static constexpr uint32_t kDefaultSeed = 1;

  explicit CRand15(uint32_t seed = kDefaultSeed) : m_state(seed) {}
  void Seed(uint32_t seed) { m_state = seed; }
  int Next() {
    m_state = m_state * 214013u + 2531011u;
    return static_cast<int>((m_state >> 16) & 0x7FFFu);
  }

 private:
  uint32_t m_state;
};

// The program's one generator (rand() / srand()).
int Rand15();
void SeedRand15(uint32_t seed);
