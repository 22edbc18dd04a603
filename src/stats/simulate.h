// Simulation of two-state columns and of dependent column pairs along a
// tree flattened by MakeFastTree, with the same models the fits use.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "stats/fastlike.h"

// A column model prepared for many simulations on one tree: the frequencies
// of the two states and, per node, the chance that its branch ends in the
// other state than it starts in (from state 0 and from state 1).
struct ColumnSim_ {
  double freq[2] = {0.5, 0.5};
  std::vector<double> moved[2];
};

// Per-node state scratch of a simulation.
struct SimWork_ {
  std::vector<int> nodeState;
  ColumnSim_ column;
};

// One column under the column model with rate and frequency f of state 0:
// the start node's state is drawn from (f, 1 - f), every other node's from
// its parent's along its branch. out receives the tip codes (0 or 1); a tip
// whose code in missing (when given) is FAST_MISSING stays missing.
void SimulateColumn(const FastTree_& tree, double rate, double f, std::mt19937_64& gen, SimWork_& work,
                    const std::vector<std::uint8_t>* missing, std::vector<std::uint8_t>& out);

// The column model with rate and frequency f of state 0 prepared for tree,
// and one column simulated from it: the same draws and tip codes as
// SimulateColumn with that model.
void PrepareColumnSim(const FastTree_& tree, double rate, double f, ColumnSim_& sim);
void SimulatePreparedColumn(const FastTree_& tree, const ColumnSim_& sim, std::mt19937_64& gen, SimWork_& work,
                            const std::vector<std::uint8_t>* missing, std::vector<std::uint8_t>& out);

// One pair under the pair model p: out receives joint tip codes 0..3 (2 a + b).
void SimulatePair(const FastTree_& tree, const PairParams_& p, std::mt19937_64& gen, SimWork_& work,
                  std::vector<std::uint8_t>& out);

// A uniform draw in [0, 1) from gen, the same on every platform (53 bits).
double UniformDraw(std::mt19937_64& gen);
