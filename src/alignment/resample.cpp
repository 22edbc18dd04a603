/*
 * Mixes rows while keeping columns: each cell is drawn from a random row of its own column,
 * independently of its neighbours.
 */
#include "alignment/resample.h"

#include <cstdlib>
#include <ctime>

#include "alignment/masks.h"
#include "base/alloc.h"

char** Bootstrap(char** seqs, int count) {
  srandom(static_cast<unsigned>(std::time(nullptr)));
  return BootstrapRows(seqs, count);
}

char** BootstrapRows(char** seqs, int count) {
  int columns = column_count(seqs);
  // With rows at 0 the inner loop never runs, so random() % rows cannot divide by zero.
  int rows = count < 0 ? 0 : count;
  char** out = cmat(rows, columns);
  for (int j = 0; j < columns; ++j)
    for (int k = 0; k < rows; ++k) out[k][j] = seqs[random() % rows][j];
  for (int k = 0; k < rows; ++k) out[k][columns] = '*';
  return out;
}
