/*
 * Checks the residue alphabet helpers and the allocation of a run's arrays. The alphabet tests
 * compare fixed inputs with expected results, including characters that are no residue. The
 * storage tests write to the highest index of each dimension, because the arrays are sized to
 * include it.
 */
#include <gtest/gtest.h>

#include "base/alloc.h"
#include "base/limits.h"
#include "base/alphabet.h"
#include "alignment/alignstate.h"
#include "driver/runstore.h"
#include "driver/store.h"

namespace {

TEST(Alphabet, FrombaseIndexesOnlyTheTwentyUpperCaseResidues) {
  const struct {
    char c;
    int index;
  } cases[] = {{'G', 0}, {'A', 1}, {'R', 19}, {'W', 14}, {'g', 20}, {'X', 20}, {'-', 20}, {'*', 20}, {'B', 20}};
  for (const auto& tc : cases) EXPECT_EQ(frombase(tc.c), tc.index) << tc.c;
}

// Unlike frombase, which gives 20 for B, this lookup returns -1 and writes a message to standard
// error.
TEST(Alphabet, GetIndexReportsNonResidues) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(Get_Index('B'), -1);
  EXPECT_EQ(Get_Index('K'), 18);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad Residue: B| ");
}

// Exponents above 16 count as 16, so 2^20 gives 65536, and a negative exponent gives 1.
TEST(Alphabet, PowerCapsTheExponentAtSixteen) {
  const struct {
    int a, b, result;
  } cases[] = {{3, 0, 1}, {3, 4, 81}, {2, 16, 65536}, {2, 20, 65536}, {2, 40, 65536}, {5, -2, 1}};
  for (const auto& tc : cases) EXPECT_EQ(power(tc.a, tc.b), tc.result) << tc.a << "^" << tc.b;
}

TEST(RunStore, AllocatesFullSizeWithSpareElementAndEmptyMask) {
  // Dirties the global count first, so the zero below proves that constructing the store resets
  // it.
  SeqsInTree[7] = 1;
  RunStore store;  // MakeDynamic; the destructor releases every array
  EXPECT_EQ(store.twoResMask[0], -1);
  EXPECT_EQ(SeqsInTree[7], 0);
  // Every index 0..n is usable: the last row, the spare column, the fifth flag.
  store.seqs[MAXSEQS][MAXSITES] = '*';
  store.seqNames[MAXSEQS][MAXNAME] = '\0';
  store.siteSplit[MAXSITES][NUMRES] = 2;
  store.siteFreqs[MAXSITES][NUMRES] = 0.5;
  store.siteFreq[MAXSITES][2] = 0.5;
  store.siteLnL[MAXSITES] = store.siteRate[MAXSITES] = 1.0;
  store.restrictions[4] = 1;
}

TEST(RunStore, ThreeDimensionalArrayRowsAreDistinct) {
  double*** cube = threedmat(3, 1, 1);
  // Each cell gets its own number, such as 210 for [2][1][0], so rows sharing memory would
  // overwrite each other.
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; j <= 1; ++j)
      for (int k = 0; k <= 1; ++k) cube[i][j][k] = i * 100 + j * 10 + k;
  EXPECT_EQ(cube[0][0][0], 0);
  EXPECT_EQ(cube[2][1][0], 210);
  EXPECT_EQ(cube[3][1][1], 311);
  freethreedmat(cube, 3, 1, 1);
}

}  // namespace
