/*
 * Maps residue letters to table positions by a linear, case-sensitive search, so lower-case
 * letters count as unknown; also holds a capped integer power.
 */
#include "base/alphabet.h"

#include <algorithm>
#include <cstdio>

const char AA_List[NUMRES + 1] = "GAVLIMFPSTCNQYWDEHKR";

int frombase(char c) {
  for (int i = 0; i < NUMRES; ++i)
    if (AA_List[i] == c) return i;
  return NUMRES;
}

int Get_Index(char c) {
  int index = frombase(c);
  if (index < NUMRES) return index;
  std::fprintf(stderr, "Bad Residue: %c| ", c);
  return -1;
}

int power(int a, int b) {
  if (b <= 0) return 1;
  // The cap acts on the first step: power(2, 40) becomes 2 * power(2, 15), which is 65536.
  return a * power(a, std::min(b - 1, 15));
}
