/*
 * The count is the number of running products, first draw included, above exp(-lambda).
 */
#include "numeric/poisson.h"

#include <cmath>
#include <cstdlib>

int Poisson(double lambda) {
  double p = random() / 2147483647.0;
  double L = std::exp(0 - lambda);
  int count = 0;
  while (p > L) {
    p = p * (random() / 2147483647.0);
    count = count + 1;
  }
  return count;
}
