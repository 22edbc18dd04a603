/*
 * Checks how columns of an alignment are selected into masks, int arrays with one entry per column
 * and a closing -1, and how such masks are printed as records. The fixture loads a small alignment
 * before each of its tests, and a test that needs other columns replaces it through set_alignment.
 * The last row is outside the tree and holds characters that would change the results if it were
 * read. The printing tests at the end use masks built by hand.
 */
#include "alignment/masks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alignment/store_fixture.h"
#include "support/testutil.h"

namespace {

class ColumnMasks : public AlignmentStore {
 protected:
  // Three tree sequences and one outside the tree. Columns: 0 A/G; 1 A/G
  // with a gap; 2 A/G/V; 3 A/X; 4 A only in the tree (G outside); 5 a/A;
  // 6 gaps only; 7 A with a gap.
  void SetUp() override {
    AlignmentStore::SetUp();
    set_alignment({"AAAAAa-A*", "A-GAAA--*", "GGVXAA-A*", "VVCGGGAG*"}, {1, 1, 1, 0});
  }

  std::vector<int> num_res_mask(int limit) {
    int mask[MAXSITES + 1];
    // The copy below takes one entry more than there are columns, so each comparison also checks
    // that the closing -1 directly follows the last column.
    NumResMask(mask, seqs, limit);
    return std::vector<int>(mask, mask + column_count(seqs) + 1);
  }
};

TEST_F(ColumnMasks, NumResMaskCountsDistinctCharactersOfTreeSequences) {
  // For limits of 2 and 3 an entry is the column's number of distinct characters, provided it has
  // no gap and that number lies between 2 and the limit. Column 0 (A, A, G) gives 2 under both,
  // while column 2 (A, G, V) gives 0 under 2 and 3 under 3. X and lower case count as characters
  // of their own, hence 2 for columns 3 (A, A, X) and 5 (a, A, A).
  const struct {
    int limit;
    std::vector<int> mask;
  } cases[] = {
      {2, {2, 0, 0, 2, 0, 2, 0, 0, -1}},
      {3, {2, 0, 3, 2, 0, 2, 0, 0, -1}},
      {0, {1, 1, 1, 1, 1, 1, 0, 1, -1}},  // all but the gap column of row 0
      {1, {0, 0, 0, 0, 1, 0, 0, 1, -1}},  // one distinct character, gaps allowed
  };
  for (const auto& tc : cases) EXPECT_EQ(num_res_mask(tc.limit), tc.mask) << "limit " << tc.limit;
}

TEST_F(ColumnMasks, NumResMaskTracesAboveLoudnessOne) {
  const struct {
    int loudness;
    const char* trace;
  } cases[] = {
      {1, ""}, {2, "In NumResMask.\n"}, {3, "In NumResMask.\nNSeqs 4 i 4 j 8 at end of NRM.\n"}};
  for (const auto& tc : cases) {
    loudness = tc.loudness;
    testing::internal::CaptureStderr();
    num_res_mask(2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), tc.trace);
  }
}

TEST_F(ColumnMasks, ColumnTestsLookOnlyAtTreeSequences) {
  const int G = 0, A = 1, V = 2;
  EXPECT_EQ(res_at_site(seqs, 0, G), 1);
  EXPECT_EQ(res_at_site(seqs, 4, G), 0);  // only outside the tree
  EXPECT_EQ(res_at_site(seqs, 0, V), 0);
  int counts[NUMRES];
  numres_at_site(seqs, 5, counts);  // a, A, A
  EXPECT_EQ(counts[A], 2);
  EXPECT_EQ(counts[G], 0);
  numres_at_site(seqs, 2, counts);
  EXPECT_EQ(counts[G] + counts[A] + counts[V], 3);
  // Column 3 (A, A, X) has no gap character, yet X disqualifies it here, while the lower-case a of
  // column 5 does not.
  const int noGap[] = {1, 0, 1, 0, 1, 1, 0, 0};
  for (int c = 0; c < 8; ++c) EXPECT_EQ(no_gap_site(seqs, c), noGap[c]) << "column " << c;
}

TEST_F(ColumnMasks, NumResMaskHasNoLimitOnDistinctCharacters) {
  std::vector<std::string> rows;
  // The gap and the end mark are skipped because neither would count as a residue character; the
  // last of the 200 different one-column rows has code 202.
  for (int c = 1; rows.size() < 200; ++c)
    if (c != '-' && c != '*') rows.push_back(std::string(1, static_cast<char>(c)) + "*");
  set_alignment(rows);
  EXPECT_EQ(num_res_mask(1000), (std::vector<int>{200, -1}));
  EXPECT_EQ(num_res_mask(199), (std::vector<int>{0, -1}));
}

TEST_F(ColumnMasks, TwoDigitCountIsPrintedWithoutSeparator) {
  set_alignment({"G*", "A*", "V*", "L*", "I*", "M*", "F*", "P*", "S*", "T*", "C*", "N*"});
  int mask[MAXSITES + 1];
  NumResMask(mask, seqs, 12);
  testutil::CaptureFile out;
  PrintiMask(out.get(), mask, "TwoResidueSites");
  EXPECT_EQ(out.text(), ">P1;TwoResidueSites\nTwoResidueSites\n12*\n");
}

TEST_F(ColumnMasks, GetMask2KeepsGapFreeColumnsWhoseResiduesDifferInValue) {
  // Columns: 0 A/G; 1 A/G with a gap; 2 A/G with X; 3 A/S of equal value;
  // 4 A only in the tree; 5 A with lower-case a; 6 G/V.
  set_alignment({"AAAAAaG*", "A-GSAAG*", "GGXAAaV*", "VVVVGVV*"}, {1, 1, 1, 0});
  double splitDef[NUMRES + 1] = {};
  splitDef[0] = -0.4;  // G
  splitDef[1] = 1.8;   // A
  splitDef[2] = 4.2;   // V
  splitDef[8] = 1.8;   // S
  int* useMask = nullptr;
  testing::internal::CaptureStderr();
  int* mask = GetMask2(&useMask, splitDef, seqs);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "    0     6 \n");
  EXPECT_EQ(mask, useMask);
  EXPECT_EQ(std::vector<int>(mask, mask + 8), (std::vector<int>{1, 0, 0, 0, 0, 0, 1, -1}));
  // GetMask2 returns the same array that it stores in useMask, so it is freed once.
  freeivec(mask);

  // Both columns hold two different residues, but A and S share the value 1.8, so nothing is
  // selected.
  set_alignment({"AS*", "SA*"});
  testing::internal::CaptureStderr();
  mask = GetMask2(&useMask, splitDef, seqs);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n");
  EXPECT_EQ(std::vector<int>(mask, mask + 3), (std::vector<int>{0, 0, -1}));
  freeivec(mask);
}

TEST(MaskRecords, PrintiMaskWritesEntriesUpToTheFirstNegative) {
  std::vector<int> full(MAXSITES + 5, 1);  // no -1: stops after 1000 entries
  const struct {
    std::vector<int> mask;
    std::string body;
  } cases[] = {
      {{-1}, "*\n"},
      {{1, 0, 2, -1, 1}, "102*\n"},
      {full, std::string(MAXSITES, '1') + "*\n"},
  };
  for (const auto& tc : cases) {
    testutil::CaptureFile out;
    std::vector<int> mask = tc.mask;
    PrintiMask(out.get(), mask.data(), "Mask In Use");
    EXPECT_EQ(out.text(), ">P1;Mask In Use\nMask In Use\n" + tc.body);
  }
}

TEST(MaskRecords, RulerSpellsTheSelectedColumnNumbers) {
  // Each selected column is read downwards through the three records: 5 gives 0, 0, 5 and 123
  // gives 1, 2, 3. The entry's own value does not matter, and the -1 at 250 ends the scan.
  std::vector<int> mask(251, 0);
  mask[5] = 2;
  mask[123] = 1;
  mask[250] = -1;
  testutil::CaptureFile out;
  PrintiMask2(out.get(), mask.data());
  EXPECT_EQ(out.text(),
            ">P1;hundreds\nhundreds\n01*\n"
            ">P1;tens\ntens\n02*\n"
            ">P1;ones\nones\n53*\n");

  int empty[] = {-1, 1};
  testutil::CaptureFile none;
  PrintiMask2(none.get(), empty);
  EXPECT_EQ(none.text(), ">P1;hundreds\nhundreds\n*\n>P1;tens\ntens\n*\n>P1;ones\nones\n*\n");
}

}  // namespace
