// The limits within which the panels' fields (and the command-line tool) hold
// the values they send: one place for what the panels and the tool share.
#pragma once

#include <cstdint>

// Ranges run along 1.0235 x {1, 2, 5} x 10^k volts, from 0.10235 to 1.0235
// single ended and to 102.35 differential; stepping divides the factor out first.
inline constexpr double kRangeFactor = 1.0235;
inline constexpr double kRangeUnfactor = 0.9770395701025891;
inline constexpr double kRangeMinimum = 0.10235;
inline constexpr double kRangeDownThreshold = 0.10236;
inline constexpr double kSingleEndedMaximum = 1.0235;
inline constexpr double kDifferentialMaximum = 102.35;

// A timer runs from the reference period P to this many of them.
inline constexpr double kTimerPeriods = 400000000.0;
// The arm delay reaches this many reference periods.
inline constexpr double kDelayPeriods = 655350.0;

// The external reference frequency.
inline constexpr double kFrequencyMin = 10000.0;
inline constexpr double kFrequencyMax = 20000000.0;

// An arm level stays this much inside its channel's range.
inline constexpr double kLevelLimitFactor = 0.998943312164;

// Pre-arm points are 0 or 3 to 65535 and leave at least 7 points after the
// arm; they are 0 with more than 128 records, an arm delay above 1 ns or a
// local-bus feed past the memory feeds.
inline constexpr int64_t kPreArmMin = 3;
inline constexpr int64_t kPreArmMax = 65535;
inline constexpr int64_t kPointsAfterArm = 7;
inline constexpr int32_t kPreArmMaxArms = 128;
inline constexpr double kPreArmMaxArmDelay = 1e-09;
inline constexpr int16_t kLbusLastMemoryFeed = 2;
