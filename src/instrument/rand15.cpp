/*
 * Shares one unlocked generator, so call order decides each value drawn.
 */
#include "instrument/rand15.h"

namespace {
CRand15 g_rand;
}

int Rand15() { return g_rand.Next(); }
void SeedRand15(uint32_t seed) { g_rand.Seed(seed); }
