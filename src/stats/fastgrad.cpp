#include "stats/fastgrad.h"

#include <algorithm>
#include <cmath>

#include "pairmodel/pairmodel.h"

namespace {

const double kUnit[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// The transition matrices of the pair model: every branch's, made at once
// into the work's matrices before the pruning pass.
struct PairProbs_ {
  const double* probs;
  const double* matrix(size_t n, double, double*) const { return probs + n * 16; }
};

// The column model's two-state matrices, in FastSiteLnL's arithmetic.
struct SiteProbs_ {
  double rate, f;
  const double* matrix(size_t, double t, double* P) const {
    const double change = -std::expm1(-rate * t);
    P[1] = change * (1.0 - f);
    P[2] = change * f;
    P[0] = 1.0 - P[1];
    P[3] = 1.0 - P[2];
    return P;
  }
};

// The pruning pass: fills down, up (and prob for every branch) and
// returns log L with the start node's frequencies freq. The start node
// must be internal.
template <int N, class Probs>
double prune(const FastTree_& tree, FastGradWork_& w, const std::uint8_t* states, const Probs& probs,
             const double* freq) {
  const size_t count = tree.nodes.size();
  for (size_t n = 0; n < count; n++) {
    if (tree.nodes[n].tip >= 0) continue;
    for (int k = 0; k < N; k++) w.down[n * 4 + k] = 1.0;
    w.scale[n] = 0;
  }
  for (size_t n = 0; n < count; n++) {
    const FastNode_& e = tree.nodes[n];
    if (e.parent < 0) break;  // the start node comes last
    double* msg = w.up.data() + n * 4;
    double* into = w.down.data() + static_cast<size_t>(e.parent) * 4;
    double* P = w.prob.data() + n * 16;
    if (e.tip >= 0) {
      const int s = states[e.tip];
      if (s == FAST_MISSING) {
        for (int i = 0; i < N; i++) msg[i] = 1.0;
        continue;
      }
      const double* M = probs.matrix(n, e.t, P);
      for (int i = 0; i < N; i++) msg[i] = M[i * N + s];
    } else {
      double* v = w.down.data() + n * 4;
      FastRescale(v, w.scale[n], N);
      w.scale[static_cast<size_t>(e.parent)] += w.scale[n];
      const double* M = probs.matrix(n, e.t, P);
      for (int i = 0; i < N; i++) {
        double sum = 0.0;
        for (int j = 0; j < N; j++) sum += M[i * N + j] * v[j];
        msg[i] = sum;
      }
    }
    for (int i = 0; i < N; i++) into[i] *= msg[i];
  }
  const double* v = w.down.data() + (count - 1) * 4;
  double L = 0.0;
  for (int i = 0; i < N; i++) L += freq[i] * v[i];
  return std::log(L) - w.scale[count - 1] * std::log(2.0);
}

// The outside pass, from the start node toward the tips: for every branch
// whose child is not a missing tip, calls branch(n, o, d, z) with the
// normalised outside vector o at the parent end, the child's partial d (a
// unit vector at a tip) and z = o . P d.
template <int N, class Branch>
void outside(const FastTree_& tree, FastGradWork_& w, const std::uint8_t* states, const double* freq,
             Branch&& branch) {
  const size_t count = tree.nodes.size();
  for (int i = 0; i < N; i++) w.above[(count - 1) * 4 + static_cast<size_t>(i)] = freq[i];
  for (size_t n = count - 1; n-- > 0;) {
    const FastNode_& e = tree.nodes[n];
    const int tipState = e.tip >= 0 ? states[e.tip] : -1;
    if (tipState == FAST_MISSING) continue;
    const size_t parent = static_cast<size_t>(e.parent);
    double o[4];
    for (int i = 0; i < N; i++) o[i] = w.above[parent * 4 + static_cast<size_t>(i)];
    for (int s = w.firstChild[parent]; s >= 0; s = w.nextSibling[static_cast<size_t>(s)])
      if (static_cast<size_t>(s) != n)
        for (int i = 0; i < N; i++) o[i] *= w.up[static_cast<size_t>(s) * 4 + static_cast<size_t>(i)];
    double top = o[0];
    for (int i = 1; i < N; i++) top = std::max(top, o[i]);
    const double* msg = w.up.data() + n * 4;
    double z = 0.0;
    if (top > 0.0) {
      for (int i = 0; i < N; i++) o[i] /= top;
      for (int i = 0; i < N; i++) z += o[i] * msg[i];
    }
    if (!(z > 0.0)) {  // no likelihood flows through this branch, nor below it
      for (int i = 0; i < N; i++) w.above[n * 4 + static_cast<size_t>(i)] = 0.0;
      continue;
    }
    if (tipState >= 0) {
      branch(n, o, kUnit[tipState], z);
      continue;
    }
    branch(n, o, w.down.data() + n * 4, z);
    const double* P = w.prob.data() + n * 16;
    for (int j = 0; j < N; j++) {
      double sum = 0.0;
      for (int i = 0; i < N; i++) sum += o[i] * P[i * N + j];
      w.above[n * 4 + static_cast<size_t>(j)] = sum;
    }
  }
}

// The right and left eigenvectors of the decomposition (columns of V, rows
// of W), the zero eigenvalue's first: v_0 = 1, w_0 = pi, and each other
// pair read off its projector M_k = v_k w_k^T at its largest diagonal entry
// (at least 1/4, as it is u_j^2 of a unit vector u).
void eigenvectors(const PairSystem_& sys, double v[4][4], double w[4][4], double lambda[4]) {
  lambda[0] = 0.0;
  for (int i = 0; i < 4; i++) {
    v[0][i] = 1.0;
    w[0][i] = sys.pi[i];
  }
  for (int k = 1; k < 4; k++) {
    const double* M = sys.M[k - 1];
    lambda[k] = sys.lambda[k - 1];
    int jm = 0;
    for (int j = 1; j < 4; j++)
      if (M[j * 5] > M[jm * 5]) jm = j;
    for (int i = 0; i < 4; i++) {
      v[k][i] = M[i * 4 + jm];
      w[k][i] = M[jm * 4 + i] / M[jm * 5];
    }
  }
}

// Below this gap between two exponents a divided difference of exp is
// summed as a series; above it the plain quotient, whose relative error is
// at most about 1e-16 / gap: ample for a gradient that only steers a search.
constexpr double kSeriesGap = 1e-3;

// F of one branch of length t: t times the divided differences of exp at
// lambda_k t, from decay = e^(lambda_k t) of the three non-zero eigenvalues.
void divided_differences(const double* lambda, const double* decay, double t, double F[4][4]) {
  double x[4], ex[4];
  for (int k = 0; k < 4; k++) {
    x[k] = lambda[k] * t;
    ex[k] = k == 0 ? 1.0 : decay[k - 1];
    F[k][k] = t * ex[k];
  }
  for (int k = 0; k < 4; k++)
    for (int l = k + 1; l < 4; l++) {
      const double gap = x[k] - x[l];
      double value;
      if (std::fabs(gap) >= kSeriesGap) {
        value = (ex[k] - ex[l]) / gap;
      } else {
        // e^x_l (e^gap - 1) / gap = e^x_l (1 + gap/2 + gap^2/6 + gap^3/24 + gap^4/120 + ...).
        value = ex[l] * (1.0 + gap / 2.0 * (1.0 + gap / 3.0 * (1.0 + gap / 4.0 * (1.0 + gap / 5.0))));
      }
      F[k][l] = F[l][k] = t * value;
    }
}

}  // namespace

void MakeFastGradWork(FastGradWork_& work, const FastTree_& tree) {
  const size_t count = tree.nodes.size();
  work.firstChild.assign(count, -1);
  work.nextSibling.assign(count, -1);
  for (size_t n = count; n-- > 0;) {
    const int parent = tree.nodes[n].parent;
    if (parent < 0) continue;
    work.nextSibling[n] = work.firstChild[static_cast<size_t>(parent)];
    work.firstChild[static_cast<size_t>(parent)] = static_cast<int>(n);
  }
  work.down.assign(count * 4, 0.0);
  work.up.assign(count * 4, 0.0);
  work.prob.assign(count * 16, 0.0);
  work.decay.assign(count * 3, 0.0);
  work.above.assign(count * 4, 0.0);
  work.scale.assign(count, 0);
}

double FastPairLnLGrad(const FastTree_& tree, FastGradWork_& work, const std::uint8_t* states, const PairParams_& p,
                       PairGradient_& grad) {
  grad = PairGradient_{};
  const size_t count = tree.nodes.size();
  if (count == 0) return 0.0;
  PairSystem_ sys;
  if (!DecomposePair(p, sys)) return std::nan("");
  const FastNode_& top = tree.nodes[count - 1];
  if (top.tip >= 0) {
    const int s = states[top.tip];
    if (s == FAST_MISSING) return 0.0;
    grad.pi[s] = 1.0 / p.pi[s];
    return std::log(p.pi[s]);
  }
  PairBranchProbs(sys, tree, work.prob.data(), work.decay.data());
  const double lnl = prune<4>(tree, work, states, PairProbs_{work.prob.data()}, p.pi);

  double v[4][4], w[4][4], lambda[4];
  eigenvectors(sys, v, w, lambda);
  double H[4][4] = {};
  outside<4>(tree, work, states, p.pi, [&](size_t n, const double* o, const double* d, double z) {
    double a[4], b[4], F[4][4];
    for (int k = 0; k < 4; k++) {
      a[k] = (v[k][0] * o[0] + v[k][1] * o[1] + v[k][2] * o[2] + v[k][3] * o[3]) / z;
      b[k] = w[k][0] * d[0] + w[k][1] * d[1] + w[k][2] * d[2] + w[k][3] * d[3];
    }
    divided_differences(lambda, work.decay.data() + n * 3, tree.nodes[n].t, F);
    for (int k = 0; k < 4; k++)
      for (int l = 0; l < 4; l++) H[k][l] += F[k][l] * a[k] * b[l];
  });
  // d log L / dQ = W^T H V^T.
  double dQ[4][4];
  for (int i = 0; i < 4; i++) {
    double T[4];
    for (int l = 0; l < 4; l++) T[l] = w[0][i] * H[0][l] + w[1][i] * H[1][l] + w[2][i] * H[2][l] + w[3][i] * H[3][l];
    for (int j = 0; j < 4; j++) dQ[i][j] = T[0] * v[0][j] + T[1] * v[1][j] + T[2] * v[2][j] + T[3] * v[3][j];
  }
  // Q_ij = rate_k pi_j / (pi_i + pi_j) off the diagonal, Q_ii = -sum_j Q_ij.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      const int k = i == j ? -1 : pair_rate_index(i, j);
      if (k < 0) continue;
      const double g = dQ[i][j] - dQ[i][i];
      const double s = p.pi[i] + p.pi[j];
      grad.rate[k] += g * p.pi[j] / s;
      grad.pi[j] += g * p.rate[k] * p.pi[i] / (s * s);
      grad.pi[i] -= g * p.rate[k] * p.pi[j] / (s * s);
    }
  const double* root = work.down.data() + (count - 1) * 4;
  const double rootSum = p.pi[0] * root[0] + p.pi[1] * root[1] + p.pi[2] * root[2] + p.pi[3] * root[3];
  for (int i = 0; i < 4; i++) grad.pi[i] += root[i] / rootSum;
  return lnl;
}

double FastSiteLnLGrad(const FastTree_& tree, FastGradWork_& work, const std::uint8_t* states, double rate, double f,
                       double* dRate, double* dFreq) {
  *dRate = *dFreq = 0.0;
  const size_t count = tree.nodes.size();
  if (count == 0) return 0.0;
  const double freq[2] = {f, 1.0 - f};
  const FastNode_& top = tree.nodes[count - 1];
  if (top.tip >= 0) {
    const int s = states[top.tip];
    if (s == FAST_MISSING) return 0.0;
    *dFreq = s == 0 ? 1.0 / f : -1.0 / (1.0 - f);
    return std::log(freq[s]);
  }
  const double lnl = prune<2>(tree, work, states, SiteProbs_{rate, f}, freq);
  // P_01 = c (1 - f), P_10 = c f with c = 1 - e^(-rate t).
  double byRate = 0.0, byFreq = 0.0;
  outside<2>(tree, work, states, freq, [&](size_t n, const double* o, const double* d, double z) {
    const double t = tree.nodes[n].t;
    const double change = -std::expm1(-rate * t);
    byRate += t * std::exp(-rate * t) * (d[1] - d[0]) * ((1.0 - f) * o[0] - f * o[1]) / z;
    byFreq += change * (o[0] + o[1]) * (d[0] - d[1]) / z;
  });
  const double* root = work.down.data() + (count - 1) * 4;
  byFreq += (root[0] - root[1]) / (f * root[0] + (1.0 - f) * root[1]);
  *dRate = byRate;
  *dFreq = byFreq;
  return lnl;
}
