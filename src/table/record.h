// The records of the pairs table: one compact record per fitted pair of the
// scan, and one per pair of the run-level null (table/nullpairs.h). They
// hold what the table's values are derived from and what the checkpoint
// keeps of each pair.
#pragma once

#include <cstdint>

#include "stats/fastlike.h"

// One fitted pair, as the table needs it.
struct PairRecord_ {
  std::uint16_t i = 0, j = 0;
  std::int32_t bootReps = 0;
  double basicR = 0.0, gobR = 0.0;  // property correlations of kinds 0 and 1
  double deltaClimb = 0.0;          // the climb's New LnL - Combo LnL
  double lnlIndependent = 0.0;      // refined: sum of the columns' refined fits; else Combo LnL
  double lnlDependent = 0.0;        // refined pair maximum; else New LnL
  double pBoot = 0.0;
  PairParams_ params{};             // refined (or the climb's) parameters
};

// One fitted pair of the run-level null (table/nullpairs.h).
struct NullRecord_ {
  int i = 0, j = 0;    // the columns it was simulated from (equal: no pair was found)
  double delta = 0.0;  // its DeltaLnL
  double rise = 0.0;   // how far the full refinement rose above the product start's own search
};
