// The run-level null's settings: the bootstrap's margin taken from the
// null's rises, and the null's size for a run's pairs.
#include <gtest/gtest.h>

#include <vector>

#include "table/nullpairs.h"

namespace {

// The bootstrap's margin is the 99.9th percentile of the null's rises, not
// their largest (one far rise would make every replicate be refitted), at
// least the floor, and the fallback without a null.
TEST(NullPairs, BootstrapMarginIsAHighQuantileOfTheRises) {
  std::vector<NullRecord_> records(2000);
  for (size_t k = 0; k < records.size(); k++) records[k].rise = 0.001 * static_cast<double>((k * 7919) % 2000);
  records[5].rise = 50.0;  // in place of 1.595: one outlier above the quantile
  // 2000 rises: the 1998th smallest (1.998, with 1.595 gone) is the first
  // with 99.9% of them at or below it.
  EXPECT_DOUBLE_EQ(MarginOfNull(records, 10.0), 1.998);
  for (NullRecord_& r : records) r.rise = 0.01;
  EXPECT_DOUBLE_EQ(MarginOfNull(records, 10.0), NULL_MARGIN_FLOOR);
  EXPECT_DOUBLE_EQ(MarginOfNull({}, 10.0), 10.0);
}

// The null's size: four times the run's pairs within [500, 2000] unless
// given; none for a run without pairs or when turned off.
TEST(NullPairs, NullPairsFollowTheRunsPairsUnlessGiven) {
  struct Case_ {
    int option;
    size_t pairs;
    int expected;
  };
  for (const Case_& c : {Case_{-1, 0, 0}, Case_{-1, 10, 500}, Case_{-1, 134, 536}, Case_{-1, 300, 1200},
                         Case_{-1, 8778, 2000}, Case_{60, 8778, 60}, Case_{60, 0, 0}, Case_{0, 8778, 0}}) {
    PairTableSettings_ settings;
    settings.nullPairs = c.option;
    EXPECT_EQ(NullPairsFor(settings, c.pairs), c.expected) << "option " << c.option << ", pairs " << c.pairs;
  }
}

}  // namespace
