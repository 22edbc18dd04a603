#include "stats/fastlike.h"

#include <emmintrin.h>
#include <smmintrin.h>

#include <cctype>
#include <algorithm>
#include <array>
#include <cmath>

#include "base/alphabet.h"
#include "pairmodel/pairmodel.h"
#include "tree/treenode.h"

namespace {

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

// Bits of FastTree_::role.
constexpr std::uint8_t kOpensParent = 1;  // the first child of its parent: writes the parent's partial
constexpr std::uint8_t kHasChild = 2;     // an internal node with at least one child

void derive_roles(FastTree_& tree) {
  tree.role.assign(tree.nodes.size(), 0);
  for (size_t n = 0; n < tree.nodes.size(); n++) {
    const int p = tree.nodes[n].parent;
    if (p < 0) continue;
    std::uint8_t& parent = tree.role[static_cast<size_t>(p)];
    if (!(parent & kHasChild)) tree.role[n] |= kOpensParent;
    parent |= kHasChild;
  }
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

}  // namespace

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
  double SB[4][3];
  for (int r = 0; r < 4; r++)
    for (int b = 0; b < 3; b++) {
      double sr = 0.0;
      for (int s = 0; s < 4; s++) sr += S[r][s] * B[s][b];
      SB[r][b] = sr;
    }
  double A[3][3];  // B^T S B
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++) {
      double sum = 0.0;
      for (int r = 0; r < 4; r++) sum += B[r][a] * SB[r][b];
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

// ---- phi and the exponential on two lanes ----
//
// Both paths below use the same operations in the same order and no fused
// multiply-add, so they give bit-identical results; the wider one only
// replaces instruction sequences by single instructions.

namespace {

// 1/n! for n = 2 to 15: phi(y) = y^2 sum_n y^(n-2) / n!.
constexpr std::array<double, 14> kPhiCoef = [] {
  std::array<double, 14> c{};
  double f = 1.0;
  for (int n = 2; n < 16; n++) {
    f /= n;
    c[static_cast<size_t>(n - 2)] = f;
  }
  return c;
}();

// Where the pair kernel uses phi: |lambda t| below this on every lane.
constexpr double kPhiReach = 2.0;

// phi(y) = e^y - 1 - y for |y| <= 1/2: the series to y^15, whose remainder
// is below 1e-17 of the sum.
inline __m128d phi_series(__m128d y) {
  __m128d s = _mm_set1_pd(kPhiCoef[13]);
  for (int n = 12; n >= 0; n--) s = _mm_add_pd(_mm_mul_pd(s, y), _mm_set1_pd(kPhiCoef[static_cast<size_t>(n)]));
  return _mm_mul_pd(_mm_mul_pd(s, y), y);
}

// phi(x) for |x| <= 2: the series at x/4, then twice
// phi(2y) = (y + phi(y))^2 + 2 phi(y), a sum of terms of one sign for either
// sign of y, so no digit cancels.
inline __m128d phi2(__m128d x) {
  __m128d y = _mm_mul_pd(x, _mm_set1_pd(0.25));
  __m128d p = phi_series(y);
  for (int d = 0; d < 2; d++) {
    const __m128d e = _mm_add_pd(y, p);
    p = _mm_add_pd(_mm_mul_pd(e, e), _mm_add_pd(p, p));
    y = _mm_add_pd(y, y);
  }
  return p;
}

// Rounding to the nearest integer (ties to even) and lane selection: the
// two instructions sets' ways.
struct Sse2_ {
  static void round(__m128d x, __m128d& whole, __m128i& whole32) {
    whole32 = _mm_cvtpd_epi32(x);
    whole = _mm_cvtepi32_pd(whole32);
  }
  static __m128d select(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
  }
};

struct V2_ {
  [[gnu::target("arch=x86-64-v2")]] static void round(__m128d x, __m128d& whole, __m128i& whole32) {
    whole = _mm_round_pd(x, _MM_FROUND_CUR_DIRECTION);
    whole32 = _mm_cvtpd_epi32(whole);
  }
  [[gnu::target("arch=x86-64-v2")]] static __m128d select(__m128d mask, __m128d a, __m128d b) {
    return _mm_blendv_pd(b, a, mask);
  }
};

// e^x on two lanes: x = k ln 2 + r with |r| <= ln 2 / 2 (ln 2 in two parts,
// k ln2_hi exact), e^r = 1 + (r + phi(r)), times 2^k built in the exponent
// bits. Arguments are held to [-708, 708], where 2^k is a normal number.
template <class Isa>
inline __m128d exp2lanes(__m128d x) {
  x = _mm_min_pd(_mm_max_pd(x, _mm_set1_pd(-708.0)), _mm_set1_pd(708.0));
  __m128d k;
  __m128i k32;
  Isa::round(_mm_mul_pd(x, _mm_set1_pd(1.4426950408889634)), k, k32);
  const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(k, _mm_set1_pd(6.93147180369123816490e-01))),
                               _mm_mul_pd(k, _mm_set1_pd(1.90821492927058770002e-10)));
  const __m128d er = _mm_add_pd(_mm_set1_pd(1.0), _mm_add_pd(r, phi_series(r)));
  const __m128i bits = _mm_slli_epi64(_mm_unpacklo_epi32(_mm_add_epi32(k32, _mm_set1_epi32(1023)), _mm_setzero_si128()), 52);
  return _mm_mul_pd(er, _mm_castsi128_pd(bits));
}

inline __m128d lane_mask(bool lo, bool hi) {
  return _mm_castsi128_pd(_mm_set_epi64x(hi ? -1 : 0, lo ? -1 : 0));
}

// The weights of P(t) on two lanes of lambda t: phi on the lanes of a
// branch in the additive form (mask set), e^x on the others.
template <class Isa>
inline __m128d weights2(__m128d x, __m128d additive, bool all) {
  if (all) return phi2(x);
  return Isa::select(additive, phi2(x), exp2lanes<Isa>(x));
}

}  // namespace

double Phi(double x) {
  if (std::fabs(x) > kPhiReach) return std::expm1(x) - x;  // no digit cancels beyond
  return _mm_cvtsd_f64(phi2(_mm_set1_pd(x)));
}

// ---- the transition matrix ----

namespace {

// One pair model laid out for the kernel: every matrix by columns, so that
// column j of P(t) is two vectors and a tip's column is one of them.
// Column j of P(t) is max(0, g0 M0 + g1 M1 + g2 M2 + (A + tb Q)), with
// (A, tb) = (I, t) in the additive form and (Pi, 0) in the spectral form,
// chosen without branches.
struct Layout_ {
  alignas(16) double M[3][16];
  alignas(16) double Q[16];
  alignas(16) double I[16];
  alignas(16) double Pi[16];
  double lambda[3];
  double widest;  // the most negative eigenvalue
};

void lay_out(const PairSystem_& sys, Layout_& L) {
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      for (int k = 0; k < 3; k++) L.M[k][j * 4 + i] = sys.M[k][i * 4 + j];
      L.Q[j * 4 + i] = sys.Q[i * 4 + j];
      L.I[j * 4 + i] = i == j ? 1.0 : 0.0;
      L.Pi[j * 4 + i] = sys.pi[j];
    }
  for (int k = 0; k < 3; k++) L.lambda[k] = sys.lambda[k];
  L.widest = std::min(sys.lambda[0], std::min(sys.lambda[1], sys.lambda[2]));
}

// The weights of one branch, broadcast, and its form.
struct Branch_ {
  __m128d g0, g1, g2;
  __m128d tb;
  const double* A;
};

inline Branch_ branch_of(const Layout_& L, __m128d g01, __m128d g2, bool additive, double t) {
  return {_mm_unpacklo_pd(g01, g01), _mm_unpackhi_pd(g01, g01), g2, _mm_set1_pd(additive ? t : 0.0),
          additive ? L.I : L.Pi};
}

// Half h (rows 0-1 or 2-3) of column j of P(t).
inline __m128d column_half(const Layout_& L, const Branch_& b, int j, int h) {
  const int o = j * 4 + h;
  __m128d x = _mm_add_pd(_mm_mul_pd(b.g0, _mm_load_pd(L.M[0] + o)), _mm_mul_pd(b.g1, _mm_load_pd(L.M[1] + o)));
  x = _mm_add_pd(x, _mm_mul_pd(b.g2, _mm_load_pd(L.M[2] + o)));
  x = _mm_add_pd(x, _mm_add_pd(_mm_load_pd(b.A + o), _mm_mul_pd(b.tb, _mm_load_pd(L.Q + o))));
  return _mm_max_pd(x, _mm_setzero_pd());  // x > 0 ? x : 0
}

// The weights of two branches of lengths t and u at once: lanes
// (lambda0 t, lambda1 t), (lambda0 u, lambda1 u) and (lambda2 t, lambda2 u).
template <class Isa>
inline void branch_pair(const Layout_& L, double t, double u, Branch_& first, Branch_& second) {
  const bool addT = L.widest * t > -kPhiReach, addU = L.widest * u > -kPhiReach;
  const bool all = addT && addU;
  const __m128d lambda01 = _mm_loadu_pd(L.lambda);
  const __m128d gt = weights2<Isa>(_mm_mul_pd(lambda01, _mm_set1_pd(t)), lane_mask(addT, addT), all);
  const __m128d gu = weights2<Isa>(_mm_mul_pd(lambda01, _mm_set1_pd(u)), lane_mask(addU, addU), all);
  const __m128d g2 = weights2<Isa>(_mm_mul_pd(_mm_set1_pd(L.lambda[2]), _mm_set_pd(u, t)), lane_mask(addT, addU), all);
  first = branch_of(L, gt, _mm_unpacklo_pd(g2, g2), addT, t);
  second = branch_of(L, gu, _mm_unpackhi_pd(g2, g2), addU, u);
}

// The layout of sys and the weights of one branch of length t.
Branch_ single_branch(const PairSystem_& sys, double t, Layout_& L) {
  lay_out(sys, L);
  Branch_ b, unused;
  branch_pair<Sse2_>(L, t, 0.0, b, unused);
  return b;
}

// P(t) of branch b into P, row-major.
void store_prob(const Layout_& L, const Branch_& b, double* P) {
  for (int j = 0; j < 4; j++) {
    alignas(16) double col[4];
    _mm_store_pd(col, column_half(L, b, j, 0));
    _mm_store_pd(col + 2, column_half(L, b, j, 2));
    for (int i = 0; i < 4; i++) P[i * 4 + j] = col[i];
  }
}

// e^(lambda_k t) of a branch from its weights: the weight itself in the
// spectral form, 1 + x + phi(x) in the additive one.
void store_decay(const Layout_& L, const Branch_& b, double t, double* decay) {
  const bool additive = b.A == L.I;
  const double g[3] = {_mm_cvtsd_f64(b.g0), _mm_cvtsd_f64(b.g1), _mm_cvtsd_f64(b.g2)};
  for (int k = 0; k < 3; k++) decay[k] = additive ? 1.0 + L.lambda[k] * t + g[k] : g[k];
}

}  // namespace

void PairProb(const PairSystem_& sys, double t, double* P) {
  Layout_ L;
  store_prob(L, single_branch(sys, t, L), P);
}

[[gnu::flatten]] void PairBranchProbs(const PairSystem_& sys, const FastTree_& tree, double* probs, double* decay) {
  Layout_ L;
  lay_out(sys, L);
  const size_t branches = tree.nodes.empty() ? 0 : tree.nodes.size() - 1;
  for (size_t n = 0; n < branches; n += 2) {
    const bool both = n + 1 < branches;
    const double t = tree.nodes[n].t, u = both ? tree.nodes[n + 1].t : 0.0;
    Branch_ b, c;
    branch_pair<Sse2_>(L, t, u, b, c);
    store_prob(L, b, probs + n * 16);
    store_decay(L, b, t, decay + n * 3);
    if (!both) continue;
    store_prob(L, c, probs + (n + 1) * 16);
    store_decay(L, c, u, decay + (n + 1) * 3);
  }
}

void MakeFastTree(FastTree_& tree, TreeNode_* root) {
  tree.nodes.clear();
  tree.tipSeqs.clear();
  if (root) walk(tree, root, nullptr);
  tree.partial.assign(tree.nodes.size() * 4, 0.0);
  tree.scale.assign(tree.nodes.size(), 0);
  derive_roles(tree);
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

// ---- the pruning passes ----

namespace {

// The roles follow the nodes: derived by MakeFastTree, or here once for a
// tree whose nodes were filled in by hand.
inline void ensure_roles(FastTree_& tree) {
  if (tree.role.size() != tree.nodes.size()) derive_roles(tree);
}

// w = c on the first child, w = w * c on the others.
inline void carry(double* w, __m128d lo, __m128d hi, bool opens) {
  if (!opens) {
    lo = _mm_mul_pd(_mm_loadu_pd(w), lo);
    hi = _mm_mul_pd(_mm_loadu_pd(w + 2), hi);
  }
  _mm_storeu_pd(w, lo);
  _mm_storeu_pd(w + 2, hi);
}

// Carries node n (not the start node) into its parent's partial.
inline void prune_node(FastTree_& tree, const std::uint8_t* states, const Layout_& L, size_t n, const Branch_& b) {
  const FastNode_& e = tree.nodes[n];
  const std::uint8_t role = tree.role[n];
  const bool opens = role & kOpensParent;
  double* w = tree.partial.data() + static_cast<size_t>(e.parent) * 4;
  int& parentScale = tree.scale[static_cast<size_t>(e.parent)];
  if (opens) parentScale = 0;
  if (e.tip >= 0) {
    const int s = states[e.tip];
    if (s != FAST_MISSING)
      carry(w, column_half(L, b, s, 0), column_half(L, b, s, 2), opens);
    else if (opens)  // P times a vector of ones is a vector of ones
      carry(w, _mm_set1_pd(1.0), _mm_set1_pd(1.0), true);
    return;
  }
  double* v = tree.partial.data() + n * 4;
  int& scale = tree.scale[n];
  if (!(role & kHasChild)) {  // an internal node without children carries ones
    _mm_storeu_pd(v, _mm_set1_pd(1.0));
    _mm_storeu_pd(v + 2, _mm_set1_pd(1.0));
    scale = 0;
  }
  FastRescale(v, scale, 4);
  parentScale += scale;
  __m128d lo = _mm_setzero_pd(), hi = _mm_setzero_pd();
  for (int j = 0; j < 4; j++) {
    const __m128d vj = _mm_load1_pd(v + j);
    lo = _mm_add_pd(lo, _mm_mul_pd(column_half(L, b, j, 0), vj));
    hi = _mm_add_pd(hi, _mm_mul_pd(column_half(L, b, j, 2), vj));
  }
  carry(w, lo, hi, opens);
}

template <class Isa>
[[gnu::always_inline]] inline double pair_lnl(FastTree_& tree, const std::uint8_t* states, const PairSystem_& sys) {
  const size_t count = tree.nodes.size();
  if (count == 0) return 0.0;
  const FastNode_& top = tree.nodes[count - 1];
  if (top.tip >= 0) {
    const int s = states[top.tip];
    return s == FAST_MISSING ? 0.0 : std::log(sys.pi[s]);
  }
  ensure_roles(tree);
  if (!(tree.role[count - 1] & kHasChild)) return 0.0;
  Layout_ L;
  lay_out(sys, L);
  // Branches two at a time, so that the third weight of each shares a vector.
  for (size_t n = 0; n + 1 < count; n += 2) {
    const bool both = n + 2 < count;
    Branch_ b, c;
    branch_pair<Isa>(L, tree.nodes[n].t, both ? tree.nodes[n + 1].t : 0.0, b, c);
    prune_node(tree, states, L, n, b);
    if (both) prune_node(tree, states, L, n + 1, c);
  }
  const double* v = tree.partial.data() + (count - 1) * 4;
  double lik = 0.0;
  for (int i = 0; i < 4; i++) lik += sys.pi[i] * v[i];
  return std::log(lik) - tree.scale[count - 1] * std::log(2.0);
}

[[gnu::flatten]] double pair_lnl_sse2(FastTree_& tree, const std::uint8_t* states, const PairSystem_& sys) {
  return pair_lnl<Sse2_>(tree, states, sys);
}

[[gnu::target("arch=x86-64-v2"), gnu::flatten]] double pair_lnl_v2(FastTree_& tree, const std::uint8_t* states,
                                                                     const PairSystem_& sys) {
  return pair_lnl<V2_>(tree, states, sys);
}

using PairKernel_ = double (*)(FastTree_&, const std::uint8_t*, const PairSystem_&);

PairKernel_ kernel_for(FastIsa isa) { return isa == FastIsa::X86_64_v2 ? pair_lnl_v2 : pair_lnl_sse2; }

}  // namespace

bool FastIsaAvailable(FastIsa isa) {
  if (isa == FastIsa::Sse2) return true;  // every x86-64 processor has SSE2
  __builtin_cpu_init();  // also valid before the program's constructors have run
  return __builtin_cpu_supports("x86-64-v2");
}

FastIsa FastIsaInUse() {
  // Chosen once; read-only afterwards.
  static const FastIsa chosen = FastIsaAvailable(FastIsa::X86_64_v2) ? FastIsa::X86_64_v2 : FastIsa::Sse2;
  return chosen;
}

double FastPairLnLOn(FastIsa isa, FastTree_& tree, const std::uint8_t* states, const PairSystem_& sys) {
  return kernel_for(isa)(tree, states, sys);
}

double FastPairLnL(FastTree_& tree, const std::uint8_t* states, const PairSystem_& sys) {
  static const PairKernel_ kernel = kernel_for(FastIsaInUse());
  return kernel(tree, states, sys);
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
  const FastNode_& top = tree.nodes[count - 1];
  if (top.tip >= 0) {
    const int s = states[top.tip];
    return s == FAST_MISSING ? 0.0 : std::log(s == 0 ? f : g);
  }
  ensure_roles(tree);
  if (!(tree.role[count - 1] & kHasChild)) return 0.0;
  double* partial = tree.partial.data();
  int* scale = tree.scale.data();
  for (size_t n = 0; n + 1 < count; n++) {
    const FastNode_& e = tree.nodes[n];
    const bool opens = tree.role[n] & kOpensParent;
    double* w = partial + static_cast<size_t>(e.parent) * 4;
    int& parentScale = scale[e.parent];
    if (opens) parentScale = 0;
    const double change = -std::expm1(-rate * e.t);  // 1 - e^(-rate t), accurate for short branches
    const double p01 = change * g, p10 = change * f;
    const double p00 = 1.0 - p01, p11 = 1.0 - p10;
    double c0, c1;
    if (e.tip >= 0) {
      const int s = states[e.tip];
      c0 = s == FAST_MISSING ? 1.0 : s == 0 ? p00 : p01;
      c1 = s == FAST_MISSING ? 1.0 : s == 0 ? p10 : p11;
    } else {
      double* v = partial + n * 4;
      if (!(tree.role[n] & kHasChild)) {
        v[0] = v[1] = 1.0;
        scale[n] = 0;
      }
      FastRescale(v, scale[n], 2);
      parentScale += scale[n];
      c0 = p00 * v[0] + p01 * v[1];
      c1 = p10 * v[0] + p11 * v[1];
    }
    w[0] = opens ? c0 : w[0] * c0;
    w[1] = opens ? c1 : w[1] * c1;
  }
  const double* v = partial + (count - 1) * 4;
  return std::log(f * v[0] + g * v[1]) - scale[count - 1] * std::log(2.0);
}
