/*
 * Turns raw statistics of column pairs into comparable ones: p-values into q-values, pair scores
 * into scores with the background of both columns taken out, and two symbol columns into their
 * mutual information. Each function works from its arguments alone.
 */
#include "stats/signif.h"

#include <algorithm>
#include <cmath>
#include <numeric>

std::vector<double> BenjaminiHochberg(const std::vector<double>& p) {
  const size_t n = p.size();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return p[a] < p[b]; });
  std::vector<double> q(n, 1.0);
  double running = 1.0;
  // Going from the largest p down lets running hold the minimum over this rank and the later ones.
  // For p = 0.01, 0.04, 0.03 the steps give 0.04, then 0.045 held at 0.04, then 0.03, so q is
  // 0.03, 0.04, 0.04.
  for (size_t r = n; r-- > 0;) {
    const double v = p[order[r]] * static_cast<double>(n) / static_cast<double>(r + 1);
    running = std::min(running, v);
    q[order[r]] = std::min(1.0, running);
  }
  return q;
}

std::vector<double> AverageProductCorrection(const std::vector<int>& col_i, const std::vector<int>& col_j,
                                             const std::vector<double>& s, int columns) {
  std::vector<double> sum(static_cast<size_t>(columns), 0.0);
  std::vector<long long> count(static_cast<size_t>(columns), 0);
  double all = 0.0;
  for (size_t k = 0; k < s.size(); k++) {
    sum[static_cast<size_t>(col_i[k])] += s[k];
    sum[static_cast<size_t>(col_j[k])] += s[k];
    count[static_cast<size_t>(col_i[k])]++;
    count[static_cast<size_t>(col_j[k])]++;
    all += s[k];
  }
  std::vector<double> out(s);
  if (s.empty()) return out;
  const double meanAll = all / static_cast<double>(s.size());
  if (meanAll == 0.0) return out;
  for (size_t k = 0; k < s.size(); k++) {
    const size_t i = static_cast<size_t>(col_i[k]), j = static_cast<size_t>(col_j[k]);
    // Neither count can be 0 here, because pair k itself was counted for both of its columns.
    const double mi = sum[i] / static_cast<double>(count[i]), mj = sum[j] / static_cast<double>(count[j]);
    out[k] = s[k] - mi * mj / meanAll;
  }
  return out;
}

double MutualInformation(const unsigned char* a, const unsigned char* b, int rows) {
  if (rows <= 0) return 0.0;
  int joint[21][21] = {};
  int ca[21] = {}, cb[21] = {};
  for (int r = 0; r < rows; r++) {
    joint[a[r]][b[r]]++;
    ca[a[r]]++;
    cb[b[r]]++;
  }
  const double n = rows;
  double mi = 0.0;
  // Empty cells add nothing and would take the log of 0; a filled cell has both marginal counts
  // above 0.
  for (int x = 0; x < 21; x++)
    for (int y = 0; y < 21; y++)
      if (joint[x][y] > 0) mi += joint[x][y] / n * std::log(joint[x][y] * n / (static_cast<double>(ca[x]) * cb[y]));
  return mi;
}
