// The display's horizontal axis and grid for a record layout. No Qt.
#pragma once

#include <cstdint>

struct CGridSpacing {
  int minor;      // minor divisions between major lines
  int64_t major;  // major step (samples, or records when looked up by arms)
  bool operator==(const CGridSpacing&) const = default;
};

// The grid table, looked up with samples per record or with records.
CGridSpacing GridTable(int64_t n);

struct CRecordAxis {
  double span;         // x span from -0.2
  CGridSpacing grid;   // major step in samples
};

// total readings of arms records of perArm readings each.
CRecordAxis ComputeRecordAxis(int64_t total, int64_t arms, int64_t perArm);
