/*
 * Draws states down a tree: the start node from the model's frequencies, each other node from its
 * parent's state and the length of its branch. Both simulations rely on parents being stored after
 * their children and walk the nodes backwards, keeping states in the work scratch and copying
 * those of the tips to out. Results repeat only if the number and order of draws from gen stay the
 * same.
 */
#include "stats/simulate.h"

#include <cmath>

// The top 53 bits fill a double's precision exactly, so the largest result is 1 - 2^-53 and 1 is
// not reached.
double UniformDraw(std::mt19937_64& gen) { return static_cast<double>(gen() >> 11) * 0x1.0p-53; }

namespace {

// The weights need not sum to 1, since u is scaled by their total. With weights 0.2, 0.3, 0.5 and
// u = 0.4, the first step leaves 0.2, which is below 0.3, so 1 is returned. The last index also
// takes what rounding leaves over.
int draw(const double* weights, int n, std::mt19937_64& gen) {
  double total = 0.0;
  for (int k = 0; k < n; k++) total += weights[k];
  double u = UniformDraw(gen) * total;
  for (int k = 0; k < n - 1; k++) {
    if (u < weights[k]) return k;
    u -= weights[k];
  }
  return n - 1;
}

}  // namespace

void PrepareColumnSim(const FastTree_& tree, double rate, double f, ColumnSim_& sim) {
  sim.freq[0] = f;
  sim.freq[1] = 1.0 - f;
  for (int from = 0; from < 2; from++) sim.moved[from].assign(tree.nodes.size(), 0.0);
  for (size_t n = 0; n < tree.nodes.size(); n++) {
    const FastNode_& e = tree.nodes[n];
    if (e.parent < 0) continue;
    // This is 1 - exp(-rate t); expm1 keeps its digits on very short branches. With a change of
    // 0.5 and f = 0.8, state 0 moves with chance 0.1 and state 1 with 0.4.
    const double change = -std::expm1(-rate * e.t);
    for (int from = 0; from < 2; from++) sim.moved[from][n] = change * sim.freq[1 - from];  // to the other state
  }
}

void SimulatePreparedColumn(const FastTree_& tree, const ColumnSim_& sim, std::mt19937_64& gen, SimWork_& work,
                            const std::vector<std::uint8_t>* missing, std::vector<std::uint8_t>& out) {
  const size_t count = tree.nodes.size();
  work.nodeState.assign(count, 0);
  out.assign(tree.tipSeqs.size(), 0);
  if (count == 0) return;
  // The start node is last; parents come after their children, so a walk
  // backwards meets every parent before its children.
  for (size_t n = count; n-- > 0;) {
    const FastNode_& e = tree.nodes[n];
    int s;
    if (e.parent < 0) {
      s = draw(sim.freq, 2, gen);
    } else {
      const int from = work.nodeState[static_cast<size_t>(e.parent)];
      s = UniformDraw(gen) < sim.moved[from][n] ? 1 - from : from;
    }
    work.nodeState[n] = s;
    if (e.tip >= 0) {
      const size_t t = static_cast<size_t>(e.tip);
      // The state is drawn even for a missing tip, so the pattern of missing tips does not shift
      // the later draws.
      out[t] = (missing && (*missing)[t] == FAST_MISSING) ? FAST_MISSING : static_cast<std::uint8_t>(s);
    }
  }
}

void SimulateColumn(const FastTree_& tree, double rate, double f, std::mt19937_64& gen, SimWork_& work,
                    const std::vector<std::uint8_t>* missing, std::vector<std::uint8_t>& out) {
  PrepareColumnSim(tree, rate, f, work.column);
  SimulatePreparedColumn(tree, work.column, gen, work, missing, out);
}

void SimulatePair(const FastTree_& tree, const PairParams_& p, std::mt19937_64& gen, SimWork_& work,
                  std::vector<std::uint8_t>& out) {
  const size_t count = tree.nodes.size();
  work.nodeState.assign(count, 0);
  out.assign(tree.tipSeqs.size(), 0);
  PairSystem_ sys;
  // On this early return the tips keep code 0 and gen has not advanced.
  if (count == 0 || !DecomposePair(p, sys)) return;
  double P[16];
  for (size_t n = count; n-- > 0;) {
    const FastNode_& e = tree.nodes[n];
    int s;
    if (e.parent < 0) {
      s = draw(p.pi, 4, gen);
    } else {
      PairProb(sys, e.t, P);
      // Row s of the 4 by 4 matrix P, starting at P + 4 s, holds the chances of the four end
      // states for a parent in state s.
      s = draw(P + 4 * work.nodeState[static_cast<size_t>(e.parent)], 4, gen);
    }
    work.nodeState[n] = s;
    if (e.tip >= 0) out[static_cast<size_t>(e.tip)] = static_cast<std::uint8_t>(s);
  }
}
