// Significance and background statistics of a pair scan: the likelihood
// ratio p-value (ChiSquare3Tail, base/chisquare.h), Benjamini-Hochberg q-values, the average-product
// correction and the mutual information of two alignment columns.
#pragma once

#include <vector>

#include "base/chisquare.h"

// Benjamini-Hochberg q-values of p, in the order of p: q_(k) = min over
// m >= k of p_(m) n / m, capped at 1, with p sorted increasingly.
std::vector<double> BenjaminiHochberg(const std::vector<double>& p);

// Average-product correction of scores s of the pairs (col_i[k], col_j[k]):
// s - mean_i mean_j / mean_all, with mean_c the mean score of the pairs
// holding column c and mean_all the mean over every pair. columns is one
// above the largest column index. A mean_all of 0 leaves the scores as they
// are.
std::vector<double> AverageProductCorrection(const std::vector<int>& col_i, const std::vector<int>& col_j,
                                             const std::vector<double>& s, int columns);

// Mutual information (natural log) of two columns of symbols 0..20 (20 for
// a gap, X or any other character), over the rows given.
double MutualInformation(const unsigned char* a, const unsigned char* b, int rows);
