// A simulated alignment of two-state columns: per column a model (rate and
// frequency of state 1) and the two residues that render its states, and
// optional planted dependent pairs simulated together under a pair model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats/fastlike.h"

struct SimColumn_ {
  double rate = 1.0;
  double freq = 0.5;  // frequency of state 1
  char residue[2] = {'K', 'I'};  // letters of states 1 and 2
};

struct SimPair_ {
  int i = 0, j = 0;  // 0-based columns, i != j
  PairParams_ params{};
};

// Reads column models from text: one line per column, either "rate freq"
// or a SiteL.crypt line "column rate freq lnl A B" (A and B the residues of
// the two states, each one or more letters; the first letter of each
// renders its state, and a column fitted to one state, frequency 0 or 1,
// stays in that state). Returns false with a message in error on a line
// that fits neither, or on a rate or frequency out of range.
bool ParseColumnModels(const std::string& text, std::vector<SimColumn_>& columns, std::string& error);

// Reads a planted pair "i j pi_aa pi_ab pi_ba pi_bb r0 r1 r2 r3" (columns
// 0-based, frequencies positive and summing to 1 within 1e-6, rates
// positive). Returns false with a message in error otherwise.
bool ParsePlantedPair(const std::string& text, int columnCount, SimPair_& pair, std::string& error);

// Simulates every column (planted pairs together) along tree with a
// generator seeded by seed; rows[t] receives the residues of tip t, in the
// tip order of tree.
void SimulateAlignment(const FastTree_& tree, const std::vector<SimColumn_>& columns,
                       const std::vector<SimPair_>& pairs, unsigned long long seed,
                       std::vector<std::string>& rows);

// The alignment in PIR: per tip ">P1;name", a description line, the
// residues and the closing "*" in lines of 60.
std::string FormatPir(const std::vector<std::string>& names, const std::vector<std::string>& rows);
