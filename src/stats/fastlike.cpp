#include "stats/fastlike.h"

#include <cctype>
#include <algorithm>
#include <array>
#include <cmath>

#include "base/alphabet.h"
#include "pairmodel/pairmodel.h"
#include "tree/treenode.h"

namespace {

constexpr int kScaleBits = 256;
const double kScaleUp = std::ldexp(1.0, kScaleBits);
const double kScaleFloor = std::ldexp(1.0, -kScaleBits);

// Cyclic Jacobi on a symmetric 3 x 3 matrix a (destroyed): eigenvalues into
// d, eigenvectors into the columns of z. Returns false without convergence.
bool jacobi3(double a[3][3], double d[3], double z[3][3]) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) z[i][j] = i == j ? 1.0 : 0.0;
  for (int sweep = 0; sweep < 60; sweep++) {
    const double off = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
    const double diag = std::fabs(a[0][0]) + std::fabs(a[1][1]) + std::fabs(a[2][2]);
    if (off == 0.0 || off <= 1e-300 || off < 1e-18 * diag) {
      for (int i = 0; i < 3; i++) d[i] = a[i][i];
      return true;
    }
    for (int p = 0; p < 2; p++)
      for (int q = p + 1; q < 3; q++) {
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 3; k++) {  // columns p and q of a
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; k++) {  // rows p and q
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        a[p][q] = a[q][p] = 0.0;
        for (int k = 0; k < 3; k++) {
          const double zkp = z[k][p], zkq = z[k][q];
          z[k][p] = c * zkp - s * zkq;
          z[k][q] = s * zkp + c * zkq;
        }
      }
  }
  return false;
}

void add_node(FastTree_& tree, TreeNode_* node, TreeNode_* from, int parent) {
  FastNode_ entry{parent, -1, from ? getdist(node, from) : 0.0};
  if (node->seq) {
    entry.tip = static_cast<int>(tree.tipSeqs.size());
    tree.tipSeqs.push_back(node->seq);
  }
  tree.nodes.push_back(entry);
}

// Post-order walk in the run's order (left, right, up, skipping from);
// parents are filled in once the node's own index is known.
int walk(FastTree_& tree, TreeNode_* node, TreeNode_* from) {
  std::vector<int> kids;
  if (!node->seq)
    for (TreeNode_* side : {node->left, node->right, node->up})
      if (side && side != from) kids.push_back(walk(tree, side, node));
  add_node(tree, node, from, -1);
  const int self = static_cast<int>(tree.nodes.size()) - 1;
  for (int k : kids) tree.nodes[static_cast<size_t>(k)].parent = self;
  return self;
}

inline void rescale(double* v, int& scale, int n) {
  double top = v[0];
  for (int k = 1; k < n; k++) top = std::max(top, v[k]);
  while (top > 0.0 && top < kScaleFloor) {
    for (int k = 0; k < n; k++) v[k] *= kScaleUp;
    top *= kScaleUp;
    scale += kScaleBits;
  }
}

}  // namespace

// 1/n! for n = 2 to 12, the Taylor coefficients of phi.
constexpr std::array<double, 11> kPhiCoef = [] {
  std::array<double, 11> c{};
  double f = 1.0;
  for (int n = 2; n < 13; n++) {
    f /= n;
    c[static_cast<size_t>(n - 2)] = f;
  }
  return c;
}();

double Phi(double x) {
  // Beyond |x| = 0.1, expm1(x) - x loses at most a few units in the last place.
  if (std::fabs(x) >= 0.1) return std::expm1(x) - x;
  // x^2 (1/2! + x/3! + ... + x^10/12!): the remainder is below 1e-20 of the sum.
  double sum = 0.0;
  for (int n = 10; n >= 0; n--) sum = sum * x + kPhiCoef[static_cast<size_t>(n)];
  return sum * x * x;
}

bool DecomposePair(const PairParams_& p, PairSystem_& sys) {
  double root[4];
  double norm = 0.0;
  for (int i = 0; i < 4; i++) {
    if (!(p.pi[i] > 0.0)) return false;
    sys.pi[i] = p.pi[i];
    root[i] = std::sqrt(p.pi[i]);
    norm += p.pi[i];
  }
  norm = std::sqrt(norm);
  // Q as the pair model builds it (FillPQMat reads only pi and rate), and
  // its symmetrised form S with the same diagonal.
  Model_ model{};
  for (int i = 0; i < 4; i++) {
    model.pi[i] = p.pi[i];
    model.rate[i] = p.rate[i];
  }
  double* rows[4] = {sys.Q, sys.Q + 4, sys.Q + 8, sys.Q + 12};
  FillPQMat(&model, 0, rows);
  double S[4][4] = {};
  for (int i = 0; i < 4; i++)
    for (int j = i + 1; j < 4; j++) {
      const int k = pair_rate_index(i, j);
      if (k < 0) continue;
      S[i][j] = S[j][i] = p.rate[k] * (root[i] * root[j]) / (p.pi[i] + p.pi[j]);
    }
  for (int i = 0; i < 4; i++) S[i][i] = sys.Q[i * 5];
  // Householder reflection H = I - 2 h h^T / h^T h mapping the null vector
  // u0 = sqrt(pi) onto a coordinate axis m; the other columns of H are an
  // orthonormal basis of the complement, on which S is decomposed.
  double u0[4];
  int m = 0;
  for (int i = 0; i < 4; i++) {
    u0[i] = root[i] / norm;
    if (u0[i] > u0[m]) m = i;
  }
  double h[4];
  for (int i = 0; i < 4; i++) h[i] = u0[i] + (i == m ? 1.0 : 0.0);
  double hh = 0.0;
  for (int i = 0; i < 4; i++) hh += h[i] * h[i];
  double B[4][3];
  for (int i = 0, c = 0; c < 3; i++) {
    if (i == m) continue;
    for (int r = 0; r < 4; r++) B[r][c] = (r == i ? 1.0 : 0.0) - 2.0 * h[r] * h[i] / hh;
    c++;
  }
  double A[3][3];
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++) {
      double sum = 0.0;
      for (int r = 0; r < 4; r++) {
        double sr = 0.0;
        for (int s = 0; s < 4; s++) sr += S[r][s] * B[s][b];
        sum += B[r][a] * sr;
      }
      A[a][b] = sum;
    }
  for (int a = 0; a < 3; a++)
    for (int b = a + 1; b < 3; b++) A[a][b] = A[b][a] = 0.5 * (A[a][b] + A[b][a]);
  double d[3], z[3][3];
  if (!jacobi3(A, d, z)) return false;
  for (int k = 0; k < 3; k++) {
    double u[4];
    for (int r = 0; r < 4; r++) u[r] = B[r][0] * z[0][k] + B[r][1] * z[1][k] + B[r][2] * z[2][k];
    sys.lambda[k] = d[k];
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) sys.M[k][i * 4 + j] = u[i] * u[j] * (root[j] / root[i]);
  }
  return true;
}

namespace {

// Entry e of P(t). Up to |lambda t| = 2 the form I + tQ + sum phi(lambda t)
// M_k, exact in its small entries; beyond, where phi grows and its terms
// would cancel, the spectral form Pi + sum e^(lambda t) M_k.
inline double prob_entry(const PairSystem_& sys, const double* g, bool additive, double t, int e) {
  double x = g[0] * sys.M[0][e] + g[1] * sys.M[1][e] + g[2] * sys.M[2][e];
  x += additive ? (e % 5 == 0 ? 1.0 : 0.0) + t * sys.Q[e] : sys.pi[e % 4];
  return x > 0.0 ? x : 0.0;
}

inline bool weights(const PairSystem_& sys, double t, double* g) {
  const double widest = std::min(sys.lambda[0], std::min(sys.lambda[1], sys.lambda[2])) * t;
  const bool additive = widest > -2.0;
  for (int k = 0; k < 3; k++) g[k] = additive ? Phi(sys.lambda[k] * t) : std::exp(sys.lambda[k] * t);
  return additive;
}

}  // namespace

void PairProb(const PairSystem_& sys, double t, double* P) {
  double g[3];
  const bool additive = weights(sys, t, g);
  for (int e = 0; e < 16; e++) P[e] = prob_entry(sys, g, additive, t, e);
}

void PairProbColumn(const PairSystem_& sys, double t, int j, double* col) {
  double g[3];
  const bool additive = weights(sys, t, g);
  for (int i = 0; i < 4; i++) col[i] = prob_entry(sys, g, additive, t, i * 4 + j);
}

void MakeFastTree(FastTree_& tree, TreeNode_* root) {
  tree.nodes.clear();
  tree.tipSeqs.clear();
  if (root) walk(tree, root, nullptr);
  tree.partial.assign(tree.nodes.size() * 4, 0.0);
  tree.scale.assign(tree.nodes.size(), 0);
}

void ColumnTipStates(const FastTree_& tree, const int* split, int column, std::vector<std::uint8_t>& states) {
  states.resize(tree.tipSeqs.size());
  for (size_t k = 0; k < states.size(); k++) {
    const char ch = tree.tipSeqs[k][column];
    const int r = std::ispunct(static_cast<unsigned char>(ch)) ? 20 : frombase(ch);
    if (r > 19 || (split[r] != 1 && split[r] != 2))
      states[k] = FAST_MISSING;
    else
      states[k] = split[r] == 2 ? 1 : 0;
  }
}

bool TipsKnownInBoth(const std::vector<std::uint8_t>& own, const std::vector<std::uint8_t>& partner,
                     std::vector<std::uint8_t>& out) {
  out.resize(own.size());
  bool lost = false;
  for (size_t k = 0; k < own.size(); k++) {
    const bool drop = own[k] != FAST_MISSING && partner[k] == FAST_MISSING;
    out[k] = drop ? FAST_MISSING : own[k];
    lost |= drop;
  }
  return lost;
}

void PairTipStates(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                   std::vector<std::uint8_t>& joint) {
  joint.resize(a.size());
  for (size_t k = 0; k < a.size(); k++)
    joint[k] = (a[k] == FAST_MISSING || b[k] == FAST_MISSING) ? FAST_MISSING : static_cast<std::uint8_t>(2 * a[k] + b[k]);
}

double FastPairLnL(FastTree_& tree, const std::uint8_t* states, const PairSystem_& sys) {
  const double* pi = sys.pi;
  const size_t count = tree.nodes.size();
  if (count == 0) return 0.0;
  double* partial = tree.partial.data();
  int* scale = tree.scale.data();
  for (size_t n = 0; n < count; n++) {
    if (tree.nodes[n].tip >= 0) continue;
    for (int k = 0; k < 4; k++) partial[n * 4 + k] = 1.0;
    scale[n] = 0;
  }
  double P[16];
  for (size_t n = 0; n < count; n++) {
    const FastNode_& e = tree.nodes[n];
    if (e.parent < 0) break;  // the start node comes last
    double* w = partial + static_cast<size_t>(e.parent) * 4;
    if (e.tip >= 0) {
      const int s = states[e.tip];
      if (s == FAST_MISSING) continue;  // P times a vector of ones is a vector of ones
      PairProbColumn(sys, e.t, s, P);
      for (int i = 0; i < 4; i++) w[i] *= P[i];
      continue;
    }
    double* v = partial + n * 4;
    rescale(v, scale[n], 4);
    scale[e.parent] += scale[n];
    PairProb(sys, e.t, P);
    for (int i = 0; i < 4; i++) w[i] *= P[i * 4] * v[0] + P[i * 4 + 1] * v[1] + P[i * 4 + 2] * v[2] + P[i * 4 + 3] * v[3];
  }
  const FastNode_& top = tree.nodes[count - 1];
  double L = 0.0;
  if (top.tip >= 0) {
    const int s = states[top.tip];
    return s == FAST_MISSING ? 0.0 : std::log(pi[s]);
  }
  const double* v = partial + (count - 1) * 4;
  for (int i = 0; i < 4; i++) L += pi[i] * v[i];
  return std::log(L) - scale[count - 1] * std::log(2.0);
}

double FastPairLnL(FastTree_& tree, const std::uint8_t* states, const PairParams_& p) {
  PairSystem_ sys;
  if (!DecomposePair(p, sys)) return std::nan("");
  return FastPairLnL(tree, states, sys);
}

double FastSiteLnL(FastTree_& tree, const std::uint8_t* states, double rate, double f) {
  const size_t count = tree.nodes.size();
  if (count == 0) return 0.0;
  const double g = 1.0 - f;
  double* partial = tree.partial.data();
  int* scale = tree.scale.data();
  for (size_t n = 0; n < count; n++) {
    if (tree.nodes[n].tip >= 0) continue;
    partial[n * 4] = partial[n * 4 + 1] = 1.0;
    scale[n] = 0;
  }
  for (size_t n = 0; n < count; n++) {
    const FastNode_& e = tree.nodes[n];
    if (e.parent < 0) break;
    double* w = partial + static_cast<size_t>(e.parent) * 4;
    const double change = -std::expm1(-rate * e.t);  // 1 - e^(-rate t), accurate for short branches
    const double p01 = change * g, p10 = change * f;
    const double p00 = 1.0 - p01, p11 = 1.0 - p10;
    if (e.tip >= 0) {
      const int s = states[e.tip];
      if (s == FAST_MISSING) continue;
      w[0] *= s == 0 ? p00 : p01;
      w[1] *= s == 0 ? p10 : p11;
      continue;
    }
    double* v = partial + n * 4;
    rescale(v, scale[n], 2);
    scale[e.parent] += scale[n];
    w[0] *= p00 * v[0] + p01 * v[1];
    w[1] *= p10 * v[0] + p11 * v[1];
  }
  const FastNode_& top = tree.nodes[count - 1];
  if (top.tip >= 0) {
    const int s = states[top.tip];
    return s == FAST_MISSING ? 0.0 : std::log(s == 0 ? f : g);
  }
  const double* v = partial + (count - 1) * 4;
  return std::log(f * v[0] + g * v[1]) - scale[count - 1] * std::log(2.0);
}
