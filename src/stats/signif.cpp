#include "stats/signif.h"

#include <algorithm>
#include <cmath>
#include <numeric>

double ChiSquare3Tail(double x) {
  if (!(x > 0.0)) return 1.0;
  const double pi = 3.14159265358979323846;
  return std::erfc(std::sqrt(x / 2.0)) + std::sqrt(2.0 * x / pi) * std::exp(-x / 2.0);
}

std::vector<double> BenjaminiHochberg(const std::vector<double>& p) {
  const size_t n = p.size();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return p[a] < p[b]; });
  std::vector<double> q(n, 1.0);
  double running = 1.0;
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
    const double mi = sum[i] / static_cast<double>(count[i]), mj = sum[j] / static_cast<double>(count[j]);
    out[k] = s[k] - mi * mj / meanAll;
  }
  return out;
}

namespace {

// Rank of each score, 1 for the largest; tied scores (and NaNs, all last)
// share the mean of their ranks.
std::vector<double> descending_ranks(const std::vector<double>& s) {
  auto same = [&](size_t x, size_t y) { return s[x] == s[y] || (std::isnan(s[x]) && std::isnan(s[y])); };
  std::vector<size_t> order(s.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    if (std::isnan(s[x]) != std::isnan(s[y])) return std::isnan(s[y]);
    return s[x] > s[y];
  });
  std::vector<double> rank(s.size());
  for (size_t first = 0; first < order.size();) {
    size_t last = first + 1;
    while (last < order.size() && same(order[first], order[last])) last++;
    const double shared = 0.5 * static_cast<double>(first + 1 + last);
    for (size_t k = first; k < last; k++) rank[order[k]] = shared;
    first = last;
  }
  return rank;
}

}  // namespace

std::vector<double> CombinedRanks(const std::vector<double>& a, const std::vector<double>& b) {
  const std::vector<double> ra = descending_ranks(a), rb = descending_ranks(b);
  std::vector<double> out(a.size());
  const double n = static_cast<double>(a.size());
  for (size_t k = 0; k < a.size(); k++)
    out[k] = std::isnan(a[k]) || std::isnan(b[k]) ? std::nan("") : 1.0 - (ra[k] + rb[k]) / (2.0 * n);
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
  for (int x = 0; x < 21; x++)
    for (int y = 0; y < 21; y++)
      if (joint[x][y] > 0) mi += joint[x][y] / n * std::log(joint[x][y] * n / (static_cast<double>(ca[x]) * cb[y]));
  return mi;
}
