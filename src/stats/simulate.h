// Simulation of two-state columns and of dependent column pairs along a
// tree flattened by MakeFastTree, with the same models the fits use.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "stats/fastlike.h"

// Per-node state scratch of a simulation.
struct SimWork_ {
  std::vector<int> nodeState;
};

// One column under the column model with rate and frequency f of state 0:
// the start node's state is drawn from (f, 1 - f), every other node's from
// its parent's along its branch. out receives the tip codes (0 or 1); a tip
// whose code in missing (when given) is FAST_MISSING stays missing.
void SimulateColumn(const FastTree_& tree, double rate, double f, std::mt19937_64& gen, SimWork_& work,
                    const std::vector<std::uint8_t>* missing, std::vector<std::uint8_t>& out);

// One pair under the pair model p: out receives joint tip codes 0..3 (2 a + b).
void SimulatePair(const FastTree_& tree, const PairParams_& p, std::mt19937_64& gen, SimWork_& work,
                  std::vector<std::uint8_t>& out);

// A uniform draw in [0, 1) from gen, the same on every platform (53 bits).
double UniformDraw(std::mt19937_64& gen);
