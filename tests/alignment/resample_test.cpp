// Resampled copies of the alignment.
#include "alignment/resample.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "alignment/masks.h"
#include "alignment/store_fixture.h"
#include "base/alloc.h"

namespace {

class Resample : public AlignmentStore {
 protected:
  // Three rows of eight columns; the three characters of a column are
  // different from those of every other column, so that a character taken
  // from the wrong column shows. No row is in the tree: rows are drawn
  // whether or not they belong to it.
  void SetUp() override {
    AlignmentStore::SetUp();
    std::vector<std::string> rows(3);
    for (int r = 0; r < 3; ++r) {
      for (int j = 0; j < 8; ++j) rows[r] += static_cast<char>('a' + 3 * j + r);
      rows[r] += '*';
    }
    set_alignment(rows, {0, 0, 0});
  }

  std::vector<std::string> Rows(char** out, int count) {
    std::vector<std::string> rows;
    for (int k = 0; k < count; ++k) rows.emplace_back(out[k], 9);
    freecmat(out, count, 8);
    return rows;
  }
};

TEST_F(Resample, RowsKeepTheColumnCountAndTakeEachCharacterFromItsColumn) {
  for (bool seeded : {true, false}) {
    SCOPED_TRACE(seeded ? "BootstrapRows" : "Bootstrap");
    if (seeded) srandom(3);
    std::vector<std::string> rows = Rows(seeded ? BootstrapRows(seqs, 3) : Bootstrap(seqs, 3), 3);
    for (const std::string& row : rows) {
      EXPECT_EQ(row.find('*'), 8u) << row;
      for (int j = 0; j < 8; ++j) {
        int r = row[j] - 'a' - 3 * j;
        EXPECT_TRUE(r >= 0 && r < 3) << row;
      }
    }
  }
}

TEST_F(Resample, DrawsGoColumnByColumnAndRepeatForAFixedSeed) {
  srandom(41);
  std::vector<std::string> first = Rows(BootstrapRows(seqs, 3), 3);
  srandom(41);
  EXPECT_EQ(Rows(BootstrapRows(seqs, 3), 3), first);
  // Within a column the rows are drawn in turn, then the next column.
  srandom(41);
  for (int j = 0; j < 8; ++j)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(first[k][j], seqs[random() % 3][j]) << k << "," << j;
}

TEST_F(Resample, NoRowsAndNoDrawsForACountBelowOne) {
  for (int count : {0, -2}) {
    srandom(7);
    const long firstDraw = random();
    srandom(7);
    char** out = BootstrapRows(seqs, count);
    // Nothing was drawn (a draw from no rows would divide by zero).
    EXPECT_EQ(random(), firstDraw) << count;
    freecmat(out, count, 8);
  }
}

}  // namespace
