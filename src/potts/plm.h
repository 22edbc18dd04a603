// A Potts model of an alignment fitted by pseudo-likelihood, the usual
// contact predictor of sequence families.
//
// Each modelled column r gets its own conditional model of its residue
// given the residues of every other modelled column,
//   P(x_r = a | rest) = exp(h_r(a) + sum_j J_rj(a, x_j)) / Z,
// over 21 states (the 20 residues; the gap, X and every other letter are one
// 21st state). The conditionals are fitted one column at a time (the
// asymmetric form), so columns run in parallel and the memory of a fit is one
// column's parameters. A pair's two estimates, J_ij from column i and J_ji
// from column j, are averaged; the pair's score is the Frobenius norm of the
// averaged matrix in the zero-sum gauge over its 20 x 20 residue entries (the
// gap row and column left out).
//
// Sequences are weighted by 1 / (number of sequences, itself included, at
// least the identity threshold identical to it over the modelled columns),
// so that a cluster of near-copies counts about once.
#pragma once

#include <cstddef>
#include <vector>

#include "potts/lbfgs.h"

constexpr int POTTS_STATES = 21;  // 20 residues and the gap

struct PottsSettings_ {
  double lambdaH = 0.01;     // L2 penalty of the fields h
  double lambdaJ = 0.01;     // L2 penalty of the couplings, per (q - 1)(L - 1) / 2 (see CouplingPenalty)
  double identity = 0.8;     // sequences at least this identical share their weight
  int maxEvaluations = 500;  // objective evaluations of a column's fit at most
  double tolerance = 1e-5;   // relative change of the objective that ends a column's fit
  int threads = 1;
};

// rows x cols symbols 0..20 (row major): the sequences over the modelled
// columns.
struct PottsAlignment_ {
  int rows = 0, cols = 0;
  std::vector<unsigned char> symbols;
  unsigned char at(int row, int col) const {
    return symbols[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col)];
  }
};

// The weight of every sequence (see above).
std::vector<double> PottsSequenceWeights(const PottsAlignment_& msa, double identity);

// The coupling penalty of one conditional: lambdaJ (q - 1)(L - 1) / 2 for L
// modelled columns. The penalty grows with the number of couplings a column
// has, as is usual for pseudo-likelihood fits; the half spreads the penalty
// of a symmetric fit over the two conditionals that each hold a copy of J_ij.
double CouplingPenalty(const PottsSettings_& settings, int cols);

// The states each column shows, and every symbol recoded to its rank among
// them. A coupling J_rj(a, b) with b a state column j never shows gets no
// data, only its penalty: its optimum is 0 and the fits leave it out.
struct PottsCodes_ {
  std::vector<std::vector<unsigned char>> observed;  // per column, the states it shows, increasing
  std::vector<unsigned char> code;                   // cols x rows: rank of the symbol in observed
};
PottsCodes_ MakePottsCodes(const PottsAlignment_& msa);

// Column r's conditional as a problem over its free parameters: h (21
// values), then for each other column j in increasing order and each state
// b it shows, the 21 values J_rj(., b).
struct PottsColumn_ {
  const PottsAlignment_* msa = nullptr;
  const PottsCodes_* codes = nullptr;
  const std::vector<double>* weights = nullptr;
  int r = 0;
  double lambdaH = 0.0, penalty = 0.0;
  std::vector<std::size_t> first;  // per column j != r: the parameter of J_rj(0, first state j shows)
  int parameters = 0;
  // The objective's work space (rows x 21): a column is evaluated by one
  // thread at a time.
  mutable std::vector<double> scratch;
};
PottsColumn_ MakePottsColumn(const PottsAlignment_& msa, const PottsCodes_& codes, const std::vector<double>& weights,
                             int r, const PottsSettings_& settings);

// The penalised negative log pseudo-likelihood of the column at x, and its
// gradient into grad when grad is not null:
//   -sum_n w_n log P(x_nr | x_n, rest) + lambdaH |h|^2 + penalty |J|^2.
// Allocates nothing.
double PottsColumnObjective(const PottsColumn_& column, const double* x, double* grad);

// The fields a fit starts from: the log of column r's weighted state
// frequencies, mixed with a tenth of the uniform distribution, less their
// mean (the optimum of the conditional without couplings, but for the
// penalty and the mixture). 21 values into h.
void PottsStartingFields(const PottsColumn_& column, double* h);

// Fits the column's conditional with L-BFGS (potts/lbfgs.h) from the
// starting fields and couplings of zero; returns its parameters (laid out as
// above).
std::vector<double> FitPottsColumn(const PottsColumn_& column, const PottsSettings_& settings);
// The same with the work arrays of a minimiser made for at least the
// column's parameters (one per worker serves every column).
std::vector<double> FitPottsColumn(const PottsColumn_& column, const PottsSettings_& settings, Lbfgs_& lbfgs);

// The couplings J_rj of a column's parameters in the zero-sum gauge over
// the 21 states, residues only: for each other column j in increasing
// order, 20 x 20 values [a][b] with a the state of r. Stored as float: these
// blocks wait for their partners'.
std::vector<float> GaugedCouplingBlocks(const PottsColumn_& column, const std::vector<double>& params);

// The score of every pair of modelled columns: cols x cols (row major,
// symmetric, zero diagonal) Frobenius norms of the averaged couplings. The
// columns are fitted on settings.threads workers; the result does not depend
// on their number.
std::vector<double> PottsCouplingNorms(const PottsAlignment_& msa, const PottsSettings_& settings);
