// The bundled example loaded through the program's own readers, in the
// order the driver uses, with the single-column fits done; and an
// independent pair likelihood (matrix exponential by scaling and squaring,
// no eigen decomposition) to check the pair code against.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "base/alloc.h"
#include "base/alphabet.h"
#include "base/noise.h"
#include "alignment/alignstate.h"
#include "pairmodel/pairmodel.h"
#include "support/example_run.h"
#include "support/scoped.h"
#include "support/testutil.h"
#include "tree/treenode.h"

namespace pairtest {

using testutil::InFolder;
using testutil::Silence;

// Owning pointers for pair models and 4 x 4 matrices made by the pair code.
struct ModelDeleter {
  void operator()(Model_* m) const { freepairmodel(m); }
};
using ModelPtr = std::unique_ptr<Model_, ModelDeleter>;
struct MatDeleter {
  void operator()(double** m) const { freedmat(m, 4, 4); }
};
using MatPtr = std::unique_ptr<double*, MatDeleter>;

// No restriction flag set.
inline const int kNoFlags[5] = {0, 0, 0, 0, 0};

// The run store of the bundled example as a run leaves it before the pair
// scan (run mode 0): tree pruned, columns split and every column fitted.
struct Example : ExampleRun {
  double startRate = 1.0;

  Example() {
    NumSeqs = 0;
    NumSites = 0;
    loudness = 0;
    for (int k = 0; k <= 4; k++) restrictions[k] = 0;
    Silence quietOut(1), quietErr(2);
    Load(KOVSCAN_EXAMPLES);
    Fit(startRate);
  }

  // Columns of the mask in use.
  std::vector<int> columns() const {
    std::vector<int> out;
    for (int c = 0; c < NumSites; c++)
      if (useMask[c] > 0) out.push_back(c);
    return out;
  }

  // Columns of the mask whose fitted state-1 frequency lies strictly
  // between 0 and 1: those that can take part in a pair.
  std::vector<int> eligible() const {
    std::vector<int> out;
    for (int c : columns())
      if (siteFreq[c][0] != 0.0 && siteFreq[c][0] != 1.0) out.push_back(c);
    return out;
  }
};

// A test suite sharing one loaded example, built once for the suite.
class ExampleSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() { ex = new Example(); }
  static void TearDownTestSuite() {
    delete ex;
    ex = nullptr;
  }
  void SetUp() override { loudness = 0; }
  static inline Example* ex = nullptr;
};

// An independent pair likelihood. The rate matrix is written out from the
// model's parameters; P(t) = exp(Qt) by scaling and squaring of a Taylor
// series in long double; the recursion mirrors no code of the program.
namespace refpair {

using Mat = std::vector<std::vector<long double>>;

inline Mat zero() { return Mat(4, std::vector<long double>(4, 0.0L)); }

inline Mat multiply(const Mat& a, const Mat& b) {
  Mat c = zero();
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      for (int k = 0; k < 4; k++) c[i][j] += a[i][k] * b[k][j];
  return c;
}

inline Mat rate_matrix(const Model_& m) {
  const long double p0 = m.pi[0], p1 = m.pi[1], p2 = m.pi[2], p3 = m.pi[3];
  Mat q = zero();
  q[0][1] = m.rate[0] * p1 / (p0 + p1);
  q[1][0] = m.rate[0] * p0 / (p0 + p1);
  q[0][2] = m.rate[1] * p2 / (p0 + p2);
  q[2][0] = m.rate[1] * p0 / (p0 + p2);
  q[1][3] = m.rate[2] * p3 / (p1 + p3);
  q[3][1] = m.rate[2] * p1 / (p1 + p3);
  q[2][3] = m.rate[3] * p3 / (p2 + p3);
  q[3][2] = m.rate[3] * p2 / (p2 + p3);
  for (int i = 0; i < 4; i++) q[i][i] = -(q[i][0] + q[i][1] + q[i][2] + q[i][3]);
  return q;
}

inline Mat expm(const Mat& q, double t) {
  long double norm = 0.0L;
  for (int i = 0; i < 4; i++) {
    long double row = 0.0L;
    for (int j = 0; j < 4; j++) row += std::fabs(q[i][j] * t);
    norm = std::max(norm, row);
  }
  int squarings = 0;
  while (norm > 0.0625L) {
    norm /= 2;
    squarings++;
  }
  const long double scale = std::ldexp(1.0L, -squarings) * t;
  Mat a = zero();
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) a[i][j] = q[i][j] * scale;
  Mat sum = zero(), term = zero();
  for (int i = 0; i < 4; i++) sum[i][i] = term[i][i] = 1.0L;
  for (int n = 1; n <= 20; n++) {
    term = multiply(term, a);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) {
        term[i][j] /= n;
        sum[i][j] += term[i][j];
      }
  }
  for (int s = 0; s < squarings; s++) sum = multiply(sum, sum);
  return sum;
}

// Joint state of a tip, or -1 for missing data.
inline int tip_state(const TreeNode_* tip, const int* split1, const int* split2, int c1, int c2) {
  const int r1 = frombase(tip->seq[c1]);
  const int r2 = frombase(tip->seq[c2]);
  if (r1 > 19 || r2 > 19) return -1;
  return 2 * (split1[r1] == 2) + (split2[r2] == 2);
}

inline std::vector<long double> partial(TreeNode_* y, TreeNode_* x, const Mat& q, const int* s1, const int* s2,
                                        int c1, int c2) {
  std::vector<long double> v(4, 1.0L);
  if (y->seq) {
    const int s = tip_state(y, s1, s2, c1, c2);
    if (s >= 0)
      for (int k = 0; k < 4; k++) v[k] = k == s ? 1.0L : 0.0L;
  } else {
    for (TreeNode_* z : {y->left, y->right, y->up}) {
      if (!z || z == x) continue;
      std::vector<long double> w = partial(z, y, q, s1, s2, c1, c2);
      for (int k = 0; k < 4; k++) v[k] *= w[k];
    }
  }
  if (!x) return v;
  const Mat P = expm(q, getdist(x, y));
  std::vector<long double> u(4, 0.0L);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) u[i] += P[i][j] * v[j];
  return u;
}

inline double lnlike(TreeNode_* root, const Model_& m, const int* s1, const int* s2, int c1, int c2) {
  const std::vector<long double> v = partial(root, nullptr, rate_matrix(m), s1, s2, c1, c2);
  long double L = 0.0L;
  for (int k = 0; k < 4; k++) L += v[k] * m.pi[k];
  return static_cast<double>(std::log(L));
}

}  // namespace refpair

}  // namespace pairtest
