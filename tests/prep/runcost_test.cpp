// kovscan-prep's estimate of a run's processor time: how it follows the
// shape of the run, and how it is written.
#include "prep/runcost.h"

#include <gtest/gtest.h>

namespace {

RunShape_ shape(int tips, int scanned, long long pairs, long long candidates, bool filtered) {
  RunShape_ s;
  s.tips = tips;
  s.scanned = scanned;
  s.pairs = pairs;
  s.nullCandidates = candidates;
  s.filtered = filtered;
  return s;
}

TEST(RunCost, FollowsTheShapeOfTheRun) {
  const RunCost_ base = EstimateRunCost(shape(50, 100, 1000, 4950, false));
  const RunCost_ morePairs = EstimateRunCost(shape(50, 100, 4000, 4950, false));
  const RunCost_ largerTree = EstimateRunCost(shape(200, 100, 1000, 4950, false));
  EXPECT_GT(morePairs.scanSeconds, base.scanSeconds);
  EXPECT_GT(morePairs.tableSeconds, base.tableSeconds);
  EXPECT_GT(largerTree.scanSeconds, base.scanSeconds);
  EXPECT_GT(largerTree.tableSeconds, base.tableSeconds);
  // The filter keeps 1000 of 4950 candidates: the null draws about five
  // pairs for each it keeps.
  const RunCost_ filtered = EstimateRunCost(shape(50, 100, 1000, 4950, true));
  EXPECT_EQ(filtered.scanSeconds, base.scanSeconds);
  EXPECT_GT(filtered.tableSeconds, base.tableSeconds);
  // A run without pairs draws no null, whatever pairs its columns could make.
  const RunCost_ none = EstimateRunCost(shape(50, 100, 0, 0, false));
  const RunCost_ noPairs = EstimateRunCost(shape(50, 100, 0, 4950, false));
  EXPECT_EQ(none.tableSeconds, noPairs.tableSeconds);
  // The null grows with a small run's pairs (four null pairs a pair, at
  // least 500) and stops growing at 2000.
  const RunCost_ small = EstimateRunCost(shape(50, 100, 100, 4950, false));
  const RunCost_ medium = EstimateRunCost(shape(50, 100, 400, 4950, false));
  // (300 more pairs refined and 1100 more null pairs, each about a refined
  // pair's cost: well above the 300 pairs alone)
  EXPECT_GT(medium.tableSeconds - small.tableSeconds, 1000 * (morePairs.tableSeconds - base.tableSeconds) / 3000);
}

TEST(RunCost, DurationsInSecondsMinutesOrHours) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0.04, "under 0.1 s"}, {0.1, "0.1 s"}, {9.94, "9.9 s"}, {10, "10 s"}, {119.4, "119 s"}, {120, "2.0 min"},
               {7199, "120.0 min"}, {7200, "2.0 h"}, {90000, "25.0 h"}};
  for (const auto& c : cases) EXPECT_EQ(DurationText(c.seconds), c.text) << c.seconds;
}

}  // namespace
