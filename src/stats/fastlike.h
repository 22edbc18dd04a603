// Fast, accurate likelihood kernels for the refinement of fits and for
// simulation studies: the pair model (four joint states) and the two-state
// column model on a tree flattened once.
//
// These kernels are not the ones whose arithmetic corrs.out and the site
// files print; they are built for accuracy and speed instead:
// - the pair rate matrix Q is reversible, so S = D^1/2 Q D^-1/2 (D the joint
//   frequencies) is symmetric. S is decomposed with its known null vector
//   sqrt(pi) deflated, so one eigenvalue is exactly zero, and
//   P(t) = I + tQ + sum_k phi(lambda_k t) v_k w_k^T with phi(x) = e^x - 1 - x,
//   v_k = D^-1/2 u_k and w_k = D^1/2 u_k, which keeps full relative accuracy
//   on short branches and small rates;
// - a tip in a known state uses one column of P;
// - phi and e^x are evaluated on two SSE2 lanes, two branches at a time
//   (with an x86-64-v2 path chosen at run time when the processor has it,
//   bit-identical to the SSE2 one), and each node's partial vector is
//   written once per evaluation, by its first child;
// - partial vectors are rescaled by powers of two when they fall below
//   2^-256, so a 300-tip tree gives a finite log likelihood.
// Evaluations allocate nothing: the caller owns a FastTree_ per worker.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

struct TreeNode_;

// Tip code of missing data (a gap, X or a letter without a state).
constexpr std::uint8_t FAST_MISSING = 255;

// Parameters of a pair model: joint frequencies Aa, Ab, Ba, Bb (summing to
// 1) and the rates R0..R3 in the meaning of the pair model.
struct PairParams_ {
  double pi[4];
  double rate[4];
};

// The symmetrised decomposition of one pair model.
struct PairSystem_ {
  double pi[4];      // the frequencies
  double Q[16];      // rate matrix, row-major
  double lambda[3];  // the three eigenvalues besides the exact zero
  double M[3][16];   // v_k w_k^T, row-major
};

// Decomposes the rate matrix of p. Returns false when a frequency is not
// positive or the decomposition does not converge.
bool DecomposePair(const PairParams_& p, PairSystem_& sys);

// phi(x) = e^x - 1 - x without cancellation for small |x|.
double Phi(double x);

// P(t) into P (row-major 4 x 4): I + tQ + sum phi(lambda t) v w^T while
// every |lambda t| is at most 2, Pi + sum e^(lambda t) v w^T beyond.
// Entries are never negative.
void PairProb(const PairSystem_& sys, double t, double* P);

struct FastTree_;

// P(t) of the branch above every node of tree but the start node into
// probs (16 per node, row-major): PairProb's values, with the model laid
// out once and the branches weighed two at a time; and e^(lambda_k t) of
// the three eigenvalues into decay (3 per node), read off the same weights.
void PairBranchProbs(const PairSystem_& sys, const FastTree_& tree, double* probs, double* decay);

// Partial vectors are raised by 2^FAST_SCALE_BITS while their largest value
// is below 2^-FAST_SCALE_BITS, so that a deep tree does not underflow; the
// exponents are added to scale. The value and the gradient kernels share it,
// so that their values agree.
constexpr int FAST_SCALE_BITS = 256;
inline void FastRescale(double* v, int& scale, int n) {
  constexpr double floor = 0x1p-256, up = 0x1p256;  // 2^-FAST_SCALE_BITS, 2^FAST_SCALE_BITS
  double top = v[0];
  for (int k = 1; k < n; k++) top = std::max(top, v[k]);
  while (top > 0.0 && top < floor) {
    for (int k = 0; k < n; k++) v[k] *= up;
    top *= up;
    scale += FAST_SCALE_BITS;
  }
}

// The tree flattened once: nodes in an order where every node comes after
// all the nodes beyond it, the start node last. Valid while the tree is.
struct FastNode_ {
  int parent;  // index of the neighbour toward the start node; -1 at the start node
  int tip;     // index among the tips, or -1 for an internal node
  double t;    // length of the branch to the parent
};

struct FastTree_ {
  std::vector<FastNode_> nodes;
  std::vector<const char*> tipSeqs;  // sequence row of each tip, in tip order
  std::vector<double> partial;       // 4 doubles per node
  std::vector<int> scale;            // power-of-two exponent per node
  // Derived from nodes: whether a node is its parent's first child and
  // whether it has children. MakeFastTree fills it; for nodes filled in by
  // hand the first evaluation does (clear it after changing the nodes).
  std::vector<std::uint8_t> role;
};

// Flattens the tree at root (the start node) in the walk order of the run.
void MakeFastTree(FastTree_& tree, TreeNode_* root);

// Tip codes of one column: the state (0 or 1) of each tip by the column's
// split row, FAST_MISSING for punctuation, X or letters without a state.
void ColumnTipStates(const FastTree_& tree, const int* split, int column, std::vector<std::uint8_t>& states);

// The codes of column own on the tips where partner is known too (the tips
// the pair model sees): FAST_MISSING where either is missing. Returns true
// when a tip known in own was left out.
bool TipsKnownInBoth(const std::vector<std::uint8_t>& own, const std::vector<std::uint8_t>& partner,
                     std::vector<std::uint8_t>& out);

// Joint tip codes of a pair from the two columns' codes: 2 a + b, or
// FAST_MISSING when either is missing.
void PairTipStates(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                   std::vector<std::uint8_t>& joint);

// Log likelihood of the pair whose joint tip codes are states, under the
// decomposed model sys (its frequencies sys.pi). Allocates nothing once the
// tree's roles are derived (by MakeFastTree or the first evaluation).
double FastPairLnL(FastTree_& tree, const std::uint8_t* states, const PairSystem_& sys);

// The instruction sets the pair kernel has a path for. Both give
// bit-identical results; FastPairLnL uses the widest the processor has.
enum class FastIsa { Sse2, X86_64_v2 };
bool FastIsaAvailable(FastIsa isa);
FastIsa FastIsaInUse();

// FastPairLnL on the path of isa, which must be available.
double FastPairLnLOn(FastIsa isa, FastTree_& tree, const std::uint8_t* states, const PairSystem_& sys);

// DecomposePair and FastPairLnL; NaN when the model cannot be decomposed.
double FastPairLnL(FastTree_& tree, const std::uint8_t* states, const PairParams_& p);

// Log likelihood of one two-state column (tip codes 0, 1 or missing) with
// rate and frequency f of state 0, under the column model of the run:
// P(0 -> 1) = (1 - e^(-rate t)) (1 - f), P(1 -> 0) = (1 - e^(-rate t)) f.
double FastSiteLnL(FastTree_& tree, const std::uint8_t* states, double rate, double f);
