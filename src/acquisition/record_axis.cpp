/*
 * Chooses the horizontal span and grid: a single record looks up the table by samples, many
 * records by record count, scaled back to samples.
 */
#include "acquisition/record_axis.h"

CGridSpacing GridTable(int64_t n) {
  if (n < 51) return {4, 5};
  if (n <= 99) return {4, 25};
  if (n <= 249) return {4, 50};
  if (n <= 998) return {3, 100};
  if (n <= 2499) return {4, 500};
  if (n <= 9998) return {3, 1000};
  if (n <= 24999) return {4, 5000};
  if (n <= 99998) return {3, 10000};
  if (n <= 249999) return {4, 50000};
  return {3, 100000};
}

CRecordAxis ComputeRecordAxis(int64_t total, int64_t arms, int64_t perArm) {
  CRecordAxis axis;
  // One sample is shown as two; an empty layout gets the same positive span.
  axis.span = total <= 1 ? 1.4 : static_cast<double>(total) - 0.6;
  if (arms <= 1) {
    axis.grid = GridTable(perArm);
  } else if (total <= 50) {
    axis.grid = {1, perArm == 1 ? 5 : perArm};
  } else if (arms <= 5) {
    // Lowered until it divides the record evenly: 3 arms of 100 start at 16 and settle on 10,
    // giving 9 minor divisions.
    int64_t d = 50 / arms;
    while (perArm % d != 0 && d > 2) --d;
    axis.grid = {static_cast<int>(d - 1), perArm};
  } else {
    const CGridSpacing records = GridTable(arms);
    // 20 arms of 100 give 5 records, so 500 samples.
    axis.grid = {records.minor, records.major * perArm};
  }
  return axis;
}
