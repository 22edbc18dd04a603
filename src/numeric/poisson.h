// Poisson random variate.
#pragma once

// A Poisson-distributed count with mean lambda, by multiplying uniform draws
// random() / 2147483647.0 of the process's generator until their product
// falls to exp(-lambda) or below (the first draw comes first). A lambda of 0
// or below gives 0 unless the first draw is exactly 1. Seed the generator
// with srandom for a reproducible sequence.
int Poisson(double lambda);
