// The fast pair kernel against a tuned reference kernel written here, on
// simulated trees of 34 and 172 tips: both evaluate the same pairs at the
// same random points (each evaluation includes the decomposition of the
// pair model), alternately, round after round, and the program prints the
// processor time per branch and evaluation of each (median over rounds) and
// their ratio; also the kernel on its SSE2 path, the column kernel, the
// decomposition on its own, and the kernel with its gradient (what the
// refinement evaluates).
//
//   build/bench/kovscan_fastkernel [rounds]
//
// The reference is a plain phi-form kernel: the decomposition of the
// library (Jacobi on the symmetrised 3 x 3 block), then per branch the
// three weights on two SSE2 lanes, the transition matrix assembled by
// columns and applied with SSE2, partials reset and rescaled as needed.
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "base/cputime.h"
#include "stats/fastgrad.h"
#include "stats/fastlike.h"
#include "support/random_fast_tree.h"

namespace {

PairParams_ random_point(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  PairParams_ p{};
  double sum = 0.0;
  for (double& f : p.pi) sum += f = 0.05 + u(rng);
  for (double& f : p.pi) f /= sum;
  for (double& r : p.rate) r = std::exp(std::log(0.2) + u(rng) * std::log(5.0 / 0.2));  // 0.2 to 5
  return p;
}

// ---- the reference kernel ----

struct RefSystem_ {
  alignas(16) double pi[4];
  alignas(16) double Qc[16];     // Q by columns
  alignas(16) double Mc[3][16];  // v_k w_k^T by columns
  alignas(16) double Ic[16];     // the identity
  alignas(16) double Pic[16];    // every row the frequencies, by columns
  alignas(16) double zero[16];
  double lambda[3];
};

void ref_prepare(const PairSystem_& sys, RefSystem_& r) {
  for (int i = 0; i < 4; i++) {
    r.pi[i] = sys.pi[i];
    for (int j = 0; j < 4; j++) {
      r.Qc[j * 4 + i] = sys.Q[i * 4 + j];
      for (int k = 0; k < 3; k++) r.Mc[k][j * 4 + i] = sys.M[k][i * 4 + j];
      r.Ic[j * 4 + i] = i == j ? 1.0 : 0.0;
      r.Pic[j * 4 + i] = sys.pi[j];
      r.zero[j * 4 + i] = 0.0;
    }
  }
  for (int k = 0; k < 3; k++) r.lambda[k] = sys.lambda[k];
}

// phi(x) on two lanes for x in (-2, 0]: the Taylor series at x/4, then two
// doublings phi(2y) = (y + phi(y))^2 + 2 phi(y).
inline __m128d ref_phi(__m128d x) {
  static constexpr double c[] = {1.0 / 2,        1.0 / 6,         1.0 / 24,         1.0 / 120,       1.0 / 720,
                                 1.0 / 5040,     1.0 / 40320,     1.0 / 362880,     1.0 / 3628800,   1.0 / 39916800,
                                 1.0 / 479001600, 1.0 / 6227020800, 1.0 / 87178291200, 1.0 / 1307674368000};
  __m128d y = _mm_mul_pd(x, _mm_set1_pd(0.25));
  __m128d s = _mm_set1_pd(c[13]);
  for (int n = 12; n >= 0; n--) s = _mm_add_pd(_mm_mul_pd(s, y), _mm_set1_pd(c[n]));
  __m128d p = _mm_mul_pd(_mm_mul_pd(s, y), y);
  for (int d = 0; d < 2; d++) {
    const __m128d e = _mm_add_pd(y, p);
    p = _mm_add_pd(_mm_mul_pd(e, e), _mm_add_pd(p, p));
    y = _mm_add_pd(y, y);
  }
  return p;
}

double ref_lnl(FastTree_& tree, const std::uint8_t* states, const PairParams_& params) {
  PairSystem_ sys;
  if (!DecomposePair(params, sys)) return std::nan("");
  RefSystem_ r;
  ref_prepare(sys, r);
  const size_t count = tree.nodes.size();
  double* partial = tree.partial.data();
  int* scale = tree.scale.data();
  for (size_t n = 0; n < count; n++) {
    if (tree.nodes[n].tip >= 0) continue;
    _mm_storeu_pd(partial + n * 4, _mm_set1_pd(1.0));
    _mm_storeu_pd(partial + n * 4 + 2, _mm_set1_pd(1.0));
    scale[n] = 0;
  }
  const double widest = std::min(r.lambda[0], std::min(r.lambda[1], r.lambda[2]));
  const __m128d zero = _mm_setzero_pd();
  for (size_t n = 0; n + 1 < count; n++) {
    const FastNode_& e = tree.nodes[n];
    double* w = partial + static_cast<size_t>(e.parent) * 4;
    int s = -1;
    if (e.tip >= 0) {
      s = states[e.tip];
      if (s == FAST_MISSING) continue;
    }
    const bool additive = widest * e.t > -2.0;
    alignas(16) double g[4];
    const __m128d t = _mm_set1_pd(e.t);
    const __m128d x01 = _mm_mul_pd(_mm_loadu_pd(r.lambda), t), x2 = _mm_mul_pd(_mm_set1_pd(r.lambda[2]), t);
    if (additive) {
      _mm_store_pd(g, ref_phi(x01));
      _mm_store_pd(g + 2, ref_phi(x2));
    } else {
      for (int k = 0; k < 3; k++) g[k] = std::exp(r.lambda[k] * e.t);
    }
    const double* A = additive ? r.Ic : r.Pic;
    const double* B = additive ? r.Qc : r.zero;
    const __m128d g0 = _mm_set1_pd(g[0]), g1 = _mm_set1_pd(g[1]), g2 = _mm_set1_pd(g[2]);
    auto column = [&](int j, int h) {
      const int o = j * 4 + h;
      __m128d x = _mm_add_pd(_mm_mul_pd(g0, _mm_load_pd(r.Mc[0] + o)), _mm_mul_pd(g1, _mm_load_pd(r.Mc[1] + o)));
      x = _mm_add_pd(x, _mm_mul_pd(g2, _mm_load_pd(r.Mc[2] + o)));
      x = _mm_add_pd(x, _mm_add_pd(_mm_load_pd(A + o), _mm_mul_pd(t, _mm_load_pd(B + o))));
      return _mm_max_pd(x, zero);
    };
    __m128d lo, hi;
    if (s >= 0) {
      lo = column(s, 0);
      hi = column(s, 2);
    } else {
      double* v = partial + n * 4;
      double top = std::max(std::max(v[0], v[1]), std::max(v[2], v[3]));
      while (top > 0.0 && top < 0x1p-256) {
        for (int k = 0; k < 4; k++) v[k] *= 0x1p256;
        top *= 0x1p256;
        scale[n] += 256;
      }
      scale[e.parent] += scale[n];
      lo = hi = zero;
      for (int j = 0; j < 4; j++) {
        const __m128d vj = _mm_set1_pd(v[j]);
        lo = _mm_add_pd(lo, _mm_mul_pd(vj, column(j, 0)));
        hi = _mm_add_pd(hi, _mm_mul_pd(vj, column(j, 2)));
      }
    }
    _mm_storeu_pd(w, _mm_mul_pd(_mm_loadu_pd(w), lo));
    _mm_storeu_pd(w + 2, _mm_mul_pd(_mm_loadu_pd(w + 2), hi));
  }
  const double* v = partial + (count - 1) * 4;
  const double L = r.pi[0] * v[0] + r.pi[1] * v[1] + r.pi[2] * v[2] + r.pi[3] * v[3];
  return std::log(L) - scale[count - 1] * std::log(2.0);
}

// ---- timing ----

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Case_ {
  FastTree_ tree;
  std::vector<std::vector<std::uint8_t>> pairs, columns;
  std::vector<PairParams_> points;
};

Case_ make_case(int tips, std::mt19937_64& rng) {
  Case_ c;
  testutil::RandomFastTree(rng, 0.1).build(c.tree, tips);
  std::uniform_int_distribution<int> state(0, 3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int k = 0; k < 16; k++) {
    std::vector<std::uint8_t> pair(static_cast<size_t>(tips)), column(static_cast<size_t>(tips));
    for (int t = 0; t < tips; t++) {
      const bool missing = u(rng) < 0.05;
      pair[static_cast<size_t>(t)] = missing ? FAST_MISSING : static_cast<std::uint8_t>(state(rng));
      column[static_cast<size_t>(t)] = missing ? FAST_MISSING : static_cast<std::uint8_t>(state(rng) & 1);
    }
    c.pairs.push_back(pair);
    c.columns.push_back(column);
    c.points.push_back(random_point(rng));
  }
  return c;
}

// Seconds per evaluation of f over every pair and point of the case.
template <class F>
double time_per_evaluation(const Case_& c, int repeats, F f, double& sink) {
  const double t0 = ProcessCpuSeconds();
  for (int r = 0; r < repeats; r++)
    for (size_t k = 0; k < c.pairs.size(); k++) sink += f(k);
  return (ProcessCpuSeconds() - t0) / (repeats * static_cast<double>(c.pairs.size()));
}

// The sums of the timed evaluations end here, so that none is optimised away.
volatile double keep;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::mt19937_64 rng(18);
  std::printf("ns per branch and evaluation (the decomposition: ns per evaluation), processor time, median of %d\n"
              "alternating rounds; the kernel on the path the run uses (%s) and on the SSE2 path\n",
              rounds, FastIsaInUse() == FastIsa::X86_64_v2 ? "x86-64-v2" : "SSE2");
  std::printf("tips branches  kernel  kernel_sse2  reference  kernel/reference  column  decomposition  gradient  max_rel_diff\n");
  for (int tips : {34, 172}) {
    Case_ c = make_case(tips, rng);
    FastTree_ refTree = c.tree;
    const double branches = static_cast<double>(c.tree.nodes.size() - 1);
    double worst = 0.0;
    for (size_t k = 0; k < c.pairs.size(); k++) {
      const double a = FastPairLnL(c.tree, c.pairs[k].data(), c.points[k]);
      const double b = ref_lnl(refTree, c.pairs[k].data(), c.points[k]);
      worst = std::max(worst, std::fabs(a - b) / std::fabs(b));
    }
    FastGradWork_ gradWork;
    MakeFastGradWork(gradWork, c.tree);
    struct Timed_ {
      std::function<double(size_t)> evaluate;
      std::vector<double> seconds;
    };
    Timed_ timed[] = {
        {[&](size_t k) { return FastPairLnL(c.tree, c.pairs[k].data(), c.points[k]); }, {}},
        {[&](size_t k) {
           PairSystem_ sys;
           if (!DecomposePair(c.points[k], sys)) return 0.0;
           return FastPairLnLOn(FastIsa::Sse2, c.tree, c.pairs[k].data(), sys);
         },
         {}},
        {[&](size_t k) { return ref_lnl(refTree, c.pairs[k].data(), c.points[k]); }, {}},
        {[&](size_t k) {
           const PairParams_& p = c.points[k];
           return FastSiteLnL(c.tree, c.columns[k].data(), p.rate[0], p.pi[0] + p.pi[1]);
         },
         {}},
        {[&](size_t k) {
           PairSystem_ sys;
           return DecomposePair(c.points[k], sys) ? sys.lambda[0] : 0.0;
         },
         {}},
        {[&](size_t k) {
           PairGradient_ g;
           return FastPairLnLGrad(c.tree, gradWork, c.pairs[k].data(), c.points[k], g) + g.rate[0];
         },
         {}},
    };
    const int repeats = std::max(1, 40000 / tips);
    double sink = 0.0;
    for (int r = 0; r < rounds; r++)
      for (Timed_& t : timed) t.seconds.push_back(time_per_evaluation(c, repeats, t.evaluate, sink));
    keep = sink;
    double ns[6];
    for (int k = 0; k < 6; k++) ns[k] = 1e9 * median(timed[k].seconds) / (k == 4 ? 1.0 : branches);
    std::printf("%4d %8.0f  %6.2f  %11.2f  %9.2f  %16.2f  %6.2f  %13.0f  %8.2f  %.1e\n", tips, branches, ns[0], ns[1],
                ns[2], ns[0] / ns[2], ns[3], ns[4], ns[5], worst);
  }
  return 0;
}
