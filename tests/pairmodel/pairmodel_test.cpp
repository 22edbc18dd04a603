// The pair model record, its rate matrix and the parameter update.
#include "pairmodel/pairmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/alloc.h"
#include "pair_fixture.h"

namespace {

using pairtest::ModelPtr;
using pairtest::MatPtr;
using pairtest::kNoFlags;

// f1 and f2 are the frequencies of the first state in each column, r1 and r2 the columns' rates.
// The ModelPtr takes ownership of the new record.
ModelPtr make(double f1, double f2, double r1, double r2, const int* flags = kNoFlags) {
  return ModelPtr(makepairmodel(flags, f1, f2, r1, r2));
}

TEST(MakePairModel, StartsFromTheProductOfTheColumns) {
  const int flags[5] = {1, 0, 1, 0, 1};
  ModelPtr m = make(0.8, 0.3, 0.5, 2.0, flags);
  // The second column's state varies fastest: 0.8 * 0.3, 0.8 * 0.7, 0.2 * 0.3, 0.2 * 0.7.
  const double pi[4] = {0.24, 0.56, 0.06, 0.14};
  for (int k = 0; k < 4; k++) {
    EXPECT_NEAR(m->pi[k], pi[k], 1e-15);
    EXPECT_EQ(m->eval[k], 0.0);
    for (int l = 0; l < 4; l++) EXPECT_EQ(m->evec[k][l] + m->ievec[k][l], 0.0);
    EXPECT_EQ(m->restrictFlags[k], flags[k]);
  }
  // Rates 0 and 3 belong to changes in the second column and so start at r2; rates 1 and 2 belong
  // to the first column and start at r1.
  EXPECT_EQ(m->rate[0], 2.0);
  EXPECT_EQ(m->rate[3], 2.0);
  EXPECT_EQ(m->rate[1], 0.5);
  EXPECT_EQ(m->rate[2], 0.5);
}

TEST(GetPQMat, RateMatrixOfTheEqualFrequencyModel) {
  ModelPtr m = make(0.5, 0.5, 1.0, 2.0);
  MatPtr Q(GetPQMat(m.get(), 0));
  // All frequencies are 0.25, so each conditional frequency is 0.5: entry 0,1 is 0.5 * 2.0 and
  // entry 0,2 is 0.5 * 1.0. The zeros are changes of both columns at once, and the diagonal makes
  // each row sum to 0.
  const double rows[4][4] = {{-1.5, 1.0, 0.5, 0}, {1.0, -1.5, 0, 0.5}, {0.5, 0, -1.5, 1.0}, {0, 0.5, 1.0, -1.5}};
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) EXPECT_EQ(Q.get()[i][j], rows[i][j]) << i << j;

  MatPtr S(GetPQMat(m.get(), 1));
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      // The scaled form is the identity plus Q / 10000, so the diagonal becomes 1 - 0.00015 and
      // the other entries are simply divided.
      const double want = i == j ? 1 - 1.5e-4 : rows[i][j] / 10000.0;
      EXPECT_NEAR(S.get()[i][j], want, 1e-18) << i << j;
    }
}

TEST(GetPQMat, ScaledIsClampedToZeroOrOne) {
  ModelPtr m = make(0.7, 0.2, 0.9, 1.3);
  MatPtr one(GetPQMat(m.get(), 1)), five(GetPQMat(m.get(), 5));
  MatPtr zero(GetPQMat(m.get(), 0)), minus(GetPQMat(m.get(), -3));
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      EXPECT_EQ(five.get()[i][j], one.get()[i][j]);
      EXPECT_EQ(minus.get()[i][j], zero.get()[i][j]);
    }
}

TEST(GetPQMat, EachOffDiagonalEntryIsRateTimesConditionalFrequency) {
  ModelPtr m = make(0.8, 0.3, 1.0, 1.0);
  const double rate[4] = {0.4, 0.9, 1.7, 2.3};
  for (int k = 0; k < 4; k++) m->rate[k] = rate[k];
  MatPtr Q(GetPQMat(m.get(), 0));
  double** q = Q.get();
  // The frequencies are 0.24, 0.56, 0.06 and 0.14. Going from state 0 to 1 keeps the first column
  // fixed, so the factor is 0.56 / (0.24 + 0.56) = 0.7, and the entry is 0.7 * 0.4 = 0.28.
  EXPECT_NEAR(q[0][1], 0.7 * rate[0], 1e-15);  // Aa to Ab
  EXPECT_NEAR(q[2][3], 0.7 * rate[3], 1e-15);  // Ba to Bb
  EXPECT_NEAR(q[0][2], 0.2 * rate[1], 1e-15);  // Aa to Ba
  EXPECT_NEAR(q[3][1], 0.8 * rate[2], 1e-15);  // Bb to Ab
  EXPECT_EQ(q[0][3], 0.0);
  EXPECT_EQ(q[1][2], 0.0);
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(q[i][0] + q[i][1] + q[i][2] + q[i][3], 0.0, 1e-15);
    // Detailed balance holds even with four unequal rates, because both directions of a change
    // share one rate: 0.24 * 0.28 equals 0.56 * 0.3 * 0.4.
    for (int j = 0; j < 4; j++) EXPECT_NEAR(m->pi[i] * q[i][j], m->pi[j] * q[j][i], 1e-15) << i << j;
  }
}

// Changing one rate moves only the two entries of its pair of states and
// the diagonal of their rows.
TEST(GetPQMat, EachRateOwnsOnePairOfStates) {
  const int owned[4][2] = {{0, 1}, {0, 2}, {1, 3}, {2, 3}};
  for (int r = 0; r < 4; r++) {
    ModelPtr m = make(0.6, 0.35, 0.8, 1.2);
    MatPtr before(GetPQMat(m.get(), 0));
    m->rate[r] *= 3.0;
    MatPtr after(GetPQMat(m.get(), 0));
    const int a = owned[r][0], b = owned[r][1];
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) {
        // Rate 2, for example, joins states 1 and 3: entries 1,3 and 3,1 move, and so do 1,1 and
        // 3,3, which balance their rows. The other twelve entries must stay exactly equal.
        const bool moves = (i == a && (j == b || j == a)) || (i == b && (j == a || j == b));
        EXPECT_EQ(after.get()[i][j] != before.get()[i][j], moves) << "rate " << r << " entry " << i << j;
      }
  }
}

TEST(GetParamValue, ReadsFrequenciesThenRates) {
  ModelPtr m = make(0.8, 0.3, 0.5, 2.0);
  for (int k = 0; k < 4; k++) EXPECT_EQ(GetParamValue(m.get(), k), m->pi[k]);
  for (int k = 4; k < 8; k++) EXPECT_EQ(GetParamValue(m.get(), k), m->rate[k - 4]);
  // Valid indices run from 0 to 7; one outside them reads as 0.0.
  EXPECT_EQ(GetParamValue(m.get(), 8), 0.0);
  EXPECT_EQ(GetParamValue(m.get(), -1), 0.0);
}

TEST(CopyPWModel, CopiesParametersAndEigenSystemNotFlags) {
  const int flags[5] = {1, 1, 1, 1, 1};
  ModelPtr src = make(0.8, 0.3, 0.5, 2.0);
  for (int k = 0; k < 4; k++) {
    src->eval[k] = -k;
    for (int l = 0; l < 4; l++) {
      // evec and ievec get different values wherever l is not 0, so swapped matrices or mixed-up
      // indices would show.
      src->evec[k][l] = k + 0.1 * l;
      src->ievec[k][l] = k - 0.1 * l;
    }
  }
  ModelPtr dst = make(0, 0, 0, 0, flags);
  double** ownEvec = dst->evec;
  CopyPWModel(src.get(), dst.get());
  // The entries are copied into the matrices dst already has; taking over the pointer would leave
  // two models sharing one buffer.
  EXPECT_EQ(dst->evec, ownEvec);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(dst->pi[k], src->pi[k]);
    EXPECT_EQ(dst->rate[k], src->rate[k]);
    EXPECT_EQ(dst->eval[k], src->eval[k]);
    EXPECT_EQ(dst->restrictFlags[k], 1);
    for (int l = 0; l < 4; l++) {
      EXPECT_EQ(dst->evec[k][l], src->evec[k][l]);
      EXPECT_EQ(dst->ievec[k][l], src->ievec[k][l]);
    }
  }
}

TEST(UpDatePW, FrequencyStepIsNormalised) {
  ModelPtr m = make(0.5, 0.5, 1.0, 1.0);
  UpDatePW(m.get(), 1, 0.1, kNoFlags);
  // Pi1 goes from 0.25 to 0.35 and the sum to 1.1, so all four are divided by 1.1. Pi1 ends near
  // 0.318, which means the step is not the net change and the other frequencies shrink too.
  const double want[4] = {0.25 / 1.1, 0.35 / 1.1, 0.25 / 1.1, 0.25 / 1.1};
  for (int k = 0; k < 4; k++) EXPECT_NEAR(m->pi[k], want[k], 1e-15);
}

TEST(UpDatePW, FlagZeroKeepsTheFrequenciesIndependent) {
  const int flags[5] = {1, 0, 0, 0, 0};
  for (int k : {0, 1, 2, 3}) {
    ModelPtr m = make(0.7, 0.4, 1.0, 1.0);
    const double pi0 = m->pi[0], pi1 = m->pi[1], pi2 = m->pi[2];
    UpDatePW(m.get(), k, 0.03, flags);
    // Under this flag a step moves two frequencies: k 0 raises Pi0 and Pi1, the first column's
    // share, while any other k raises Pi0 and Pi2, the second column's share.
    const double moved0 = pi0 + 0.03, moved1 = k == 0 ? pi1 + 0.03 : pi1, moved2 = k == 0 ? pi2 : pi2 + 0.03;
    // Pi3 is not stepped but derived as Pi1 * Pi2 / Pi0. For k 0 that is 0.45 * 0.12 / 0.31, about
    // 0.174. Dividing all four by one sum then keeps Pi0 * Pi3 equal to Pi1 * Pi2.
    const double sum = moved0 + moved1 + moved2 + moved1 * moved2 / moved0;
    EXPECT_NEAR(m->pi[0], moved0 / sum, 1e-15) << k;
    EXPECT_NEAR(m->pi[1], moved1 / sum, 1e-15) << k;
    EXPECT_NEAR(m->pi[0] * m->pi[3], m->pi[1] * m->pi[2], 1e-15) << k;
  }
}

TEST(UpDatePW, FrequenciesAreBoundedBeforeNormalising) {
  ModelPtr m = make(0.5, 0.5, 1.0, 1.0);
  UpDatePW(m.get(), 2, -0.45, kNoFlags);  // Pi2 to -0.2
  // Pi2 is raised to the lower bound 1e-5 before the sum is taken, so the stored value is 1e-5 /
  // 0.75001, slightly above the bound.
  const double sum = 0.75 + 1e-5;
  EXPECT_NEAR(m->pi[2], 1e-5 / sum, 1e-18);
  EXPECT_NEAR(m->pi[0], 0.25 / sum, 1e-15);
  // This sum needs the other three frequencies as they are before the update, so it has to be
  // computed ahead of the call.
  const double top = 0.9999999 + m->pi[1] + m->pi[2] + m->pi[3];
  UpDatePW(m.get(), 0, 2.0, kNoFlags);  // Pi0 above 0.9999999
  EXPECT_NEAR(m->pi[0], 0.9999999 / top, 1e-15);
}

TEST(UpDatePW, RateStepsAreBoundedAndTied) {
  struct Case {
    int flags[5];
    int k;
    double step;
    double rate[4];
  } cases[] = {
      {{0, 0, 0, 0, 0}, 4, 11.0, {10.0, 2.0, 3.0, 4.0}},
      {{0, 0, 0, 0, 0}, 6, -3.0, {1.0, 2.0, 1e-6, 4.0}},
      {{0, 0, 0, 0, 1}, 5, 0.5, {1.0, 2.0, 3.0, 4.0}},
      {{0, 1, 0, 0, 0}, 4, 0.5, {1.5, 2.0, 3.0, 1.5}},
      {{0, 0, 1, 0, 0}, 5, 0.5, {1.0, 2.5, 2.5, 4.0}},
      {{0, 0, 0, 1, 0}, 7, 0.5, {1.0, 1.0, 1.0, 1.0}},
      {{0, 0, 0, 1, 0}, 4, 0.5, {1.5, 1.5, 1.5, 1.5}},
      {{0, 0, 0, 1, 1}, 4, 0.5, {1.0, 1.0, 1.0, 1.0}},
  };
  for (const Case& c : cases) {
    ModelPtr m = make(0.5, 0.5, 1.0, 1.0);
    // Four different starting rates show which one a tie copies from. Flag 1 copies rate 0 to rate
    // 3, flag 2 copies rate 1 to rate 2, and flag 3 copies rate 0 to the rest. A step on rate 3
    // under flag 3 is therefore overwritten, leaving every rate at 1.0.
    const double start[4] = {1.0, 2.0, 3.0, 4.0};
    for (int r = 0; r < 4; r++) m->rate[r] = start[r];
    UpDatePW(m.get(), c.k, c.step, c.flags);
    for (int r = 0; r < 4; r++) EXPECT_EQ(m->rate[r], c.rate[r]) << "k " << c.k << " rate " << r;
    // Stepping a rate must leave the frequencies exactly as they were, whatever the flags.
    for (int p = 0; p < 4; p++) EXPECT_EQ(m->pi[p], 0.25);
  }
}

TEST(UpDatePW, FlagFourStillBoundsTheParameter) {
  const int flags[5] = {0, 0, 0, 0, 1};
  ModelPtr m = make(0.5, 0.5, 1.0, 1.0);
  m->rate[1] = 12.0;
  // Flag 4 discards the step, but the bound is still applied, so a rate that starts out of range
  // at 12 comes back as 10.
  UpDatePW(m.get(), 5, -1.0, flags);
  EXPECT_EQ(m->rate[1], 10.0);
}

}  // namespace
