// The chi-squared law with 3 degrees of freedom, the law of twice DeltaLnL
// between the pair model and two independent columns: its upper tail gives
// the likelihood ratio p-value, its distribution function the expected
// shape of DeltaLnL. Each side is computed directly (erfc for the tail, erf
// for the distribution function), so neither loses digits to 1 - the other.
#pragma once

#include <cmath>
#include <numbers>

// Upper tail at x: erfc(sqrt(x/2)) + sqrt(2x/pi) e^(-x/2). 1 for x <= 0
// (and for NaN).
inline double ChiSquare3Tail(double x) {
  if (!(x > 0.0)) return 1.0;
  return std::erfc(std::sqrt(x / 2.0)) + std::sqrt(2.0 * x / std::numbers::pi) * std::exp(-x / 2.0);
}

// Distribution function at x: erf(sqrt(x/2)) - sqrt(2x/pi) e^(-x/2). 0 for
// x <= 0.
inline double ChiSquare3Cdf(double x) {
  if (x <= 0) return 0.0;
  return std::erf(std::sqrt(x / 2.0)) - std::sqrt(2.0 * x / std::numbers::pi) * std::exp(-x / 2.0);
}
