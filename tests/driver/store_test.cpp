#include <gtest/gtest.h>

#include "driver/alloc.h"
#include "driver/globals.h"
#include "driver/store.h"

namespace {

TEST(Alphabet, FrombaseIndexesOnlyTheTwentyUpperCaseResidues) {
  const struct {
    char c;
    int index;
  } cases[] = {{'G', 0}, {'A', 1}, {'R', 19}, {'W', 14}, {'g', 20}, {'X', 20}, {'-', 20}, {'*', 20}, {'B', 20}};
  for (const auto& tc : cases) EXPECT_EQ(frombase(tc.c), tc.index) << tc.c;
}

TEST(Alphabet, GetIndexReportsNonResidues) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(Get_Index('B'), -1);
  EXPECT_EQ(Get_Index('K'), 18);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad Residue: B| ");
}

TEST(Alphabet, PowerCapsTheExponentAtSixteen) {
  const struct {
    int a, b, result;
  } cases[] = {{3, 0, 1}, {3, 4, 81}, {2, 16, 65536}, {2, 20, 65536}, {2, 40, 65536}, {5, -2, 1}};
  for (const auto& tc : cases) EXPECT_EQ(power(tc.a, tc.b), tc.result) << tc.a << "^" << tc.b;
}

TEST(RunStore, AllocatesFullSizeWithSpareElementAndEmptyMask) {
  char **seqs, **names;
  int *mask, **split, *restrictions;
  double **freqs, **freq, *lnl, *rate;
  SeqsInTree[7] = 1;
  MakeDynamic(&seqs, &names, &mask, &split, &freqs, &freq, &lnl, &rate, &restrictions);
  EXPECT_EQ(mask[0], -1);
  EXPECT_EQ(SeqsInTree[7], 0);
  // Every index 0..n is usable: the last row, the spare column, the fifth flag.
  seqs[MAXSEQS][MAXSITES] = '*';
  names[MAXSEQS][MAXNAME] = '\0';
  split[MAXSITES][NUMRES] = 2;
  freqs[MAXSITES][NUMRES] = 0.5;
  freq[MAXSITES][2] = 0.5;
  lnl[MAXSITES] = rate[MAXSITES] = 1.0;
  restrictions[4] = 1;
  freecmat(seqs, MAXSEQS, MAXSITES);
  freecmat(names, MAXSEQS, MAXNAME);
  freeivec(mask);
  freeimat(split, MAXSITES, NUMRES);
  freedmat(freqs, MAXSITES, NUMRES);
  freedmat(freq, MAXSITES, 2);
  freedvec(lnl);
  freedvec(rate);
  freeivec(restrictions);
}

TEST(RunStore, ThreeDimensionalArrayRowsAreDistinct) {
  double*** cube = threedmat(3, 1, 1);
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; j <= 1; ++j)
      for (int k = 0; k <= 1; ++k) cube[i][j][k] = i * 100 + j * 10 + k;
  EXPECT_EQ(cube[0][0][0], 0);
  EXPECT_EQ(cube[2][1][0], 210);
  EXPECT_EQ(cube[3][1][1], 311);
  freethreedmat(cube, 3, 1, 1);
}

}  // namespace
