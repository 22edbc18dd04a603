#include "structure/seqalign.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ARNDCQEGHILKMFPSTWYVBZX";

constexpr signed char kBlosum62[23][23] = {
    {4, -1, -2, -2, 0, -1, -1, 0, -2, -1, -1, -1, -1, -2, -1, 1, 0, -3, -2, 0, -2, -1, 0},            // A
    {-1, 5, 0, -2, -3, 1, 0, -2, 0, -3, -2, 2, -1, -3, -2, -1, -1, -3, -2, -3, -1, 0, -1},           // R
    {-2, 0, 6, 1, -3, 0, 0, 0, 1, -3, -3, 0, -2, -3, -2, 1, 0, -4, -2, -3, 3, 0, -1},                // N
    {-2, -2, 1, 6, -3, 0, 2, -1, -1, -3, -4, -1, -3, -3, -1, 0, -1, -4, -3, -3, 4, 1, -1},           // D
    {0, -3, -3, -3, 9, -3, -4, -3, -3, -1, -1, -3, -1, -2, -3, -1, -1, -2, -2, -1, -3, -3, -2},      // C
    {-1, 1, 0, 0, -3, 5, 2, -2, 0, -3, -2, 1, 0, -3, -1, 0, -1, -2, -1, -2, 0, 3, -1},               // Q
    {-1, 0, 0, 2, -4, 2, 5, -2, 0, -3, -3, 1, -2, -3, -1, 0, -1, -3, -2, -2, 1, 4, -1},              // E
    {0, -2, 0, -1, -3, -2, -2, 6, -2, -4, -4, -2, -3, -3, -2, 0, -2, -2, -3, -3, -1, -2, -1},        // G
    {-2, 0, 1, -1, -3, 0, 0, -2, 8, -3, -3, -1, -2, -1, -2, -1, -2, -2, 2, -3, 0, 0, -1},            // H
    {-1, -3, -3, -3, -1, -3, -3, -4, -3, 4, 2, -3, 1, 0, -3, -2, -1, -3, -1, 3, -3, -3, -1},         // I
    {-1, -2, -3, -4, -1, -2, -3, -4, -3, 2, 4, -2, 2, 0, -3, -2, -1, -2, -1, 1, -4, -3, -1},         // L
    {-1, 2, 0, -1, -3, 1, 1, -2, -1, -3, -2, 5, -1, -3, -1, 0, -1, -3, -2, -2, 0, 1, -1},            // K
    {-1, -1, -2, -3, -1, 0, -2, -3, -2, 1, 2, -1, 5, 0, -2, -1, -1, -1, -1, 1, -3, -1, -1},          // M
    {-2, -3, -3, -3, -2, -3, -3, -3, -1, 0, 0, -3, 0, 6, -4, -2, -2, 1, 3, -1, -3, -3, -1},          // F
    {-1, -2, -2, -1, -3, -1, -1, -2, -2, -3, -3, -1, -2, -4, 7, -1, -1, -4, -3, -2, -2, -1, -2},     // P
    {1, -1, 1, 0, -1, 0, 0, 0, -1, -2, -2, 0, -1, -2, -1, 4, 1, -3, -2, -2, 0, 0, 0},                // S
    {0, -1, 0, -1, -1, -1, -1, -2, -2, -1, -1, -1, -1, -2, -1, 1, 5, -2, -2, 0, -1, -1, 0},          // T
    {-3, -3, -4, -4, -2, -2, -3, -2, -2, -3, -2, -3, -1, 1, -4, -3, -2, 11, 2, -3, -4, -3, -2},      // W
    {-2, -2, -2, -3, -2, -1, -2, -3, 2, -1, -1, -2, -1, 3, -3, -2, -2, 2, 7, -1, -3, -2, -1},        // Y
    {0, -3, -3, -3, -1, -2, -2, -3, -3, 3, 1, -2, 1, -1, -2, -2, 0, -3, -1, 4, -3, -2, -1},          // V
    {-2, -1, 3, 4, -3, 0, 1, -1, 0, -3, -4, 0, -3, -3, -2, 0, -1, -4, -3, -3, 4, 1, -1},             // B
    {-1, 0, 0, 1, -3, 3, 4, -2, 0, -3, -3, 1, -1, -3, -1, 0, -1, -3, -2, -2, 1, 4, -1},              // Z
    {0, -1, -1, -1, -2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2, 0, 0, -2, -1, -1, -1, -1, -1},       // X
};

int matrix_index(char c) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char* at = upper ? std::strchr(kAlphabet, upper) : nullptr;
  return at ? static_cast<int>(at - kAlphabet) : 22;  // X
}

bool same_residue_letter(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// The three states of a cell (i, j), i chain residues and j row residues in:
// chain residue i with row residue j, chain residue i against a gap in the
// row, row residue j against a gap in the chain.
enum State : int { PAIR = 0, CHAIN_ONLY = 1, ROW_ONLY = 2 };

constexpr int NONE = INT_MIN / 4;  // a state no path reaches

// The state of the largest of three values, the earlier on ties.
int best_of(int pair, int chainOnly, int rowOnly) {
  int best = PAIR;
  if (chainOnly > pair) best = CHAIN_ONLY;
  if (rowOnly > (best == PAIR ? pair : chainOnly)) best = ROW_ONLY;
  return best;
}

}  // namespace

int blosum62(char a, char b) { return kBlosum62[matrix_index(a)][matrix_index(b)]; }

ChainRowAlignment ChainAligner::align(const std::string& chain, const std::string& row) {
  const size_t n = chain.size(), m = row.size(), width = m + 1;
  score_.assign(6 * width, NONE);
  trace_.assign((n + 1) * width, 0);
  // score_ holds, for the rows i - 1 and i of the table, the three states of
  // every column j at [(i % 2) * 3 * width + state * width + j].
  auto at = [&](size_t i, int state, size_t j) -> int& { return score_[(i % 2) * 3 * width + state * width + j]; };
  at(0, PAIR, 0) = 0;  // the empty start
  for (size_t i = 0; i <= n; i++) {
    if (i > 0)
      for (int s = 0; s < 3; s++)
        for (size_t j = 0; j <= m; j++) at(i, s, j) = NONE;
    // The row's residues before the chain starts and after it ends are free.
    const bool rowEnd = i == 0 || i == n;
    const int rowOpen = rowEnd ? 0 : GAP_OPEN + GAP_EXTEND, rowExtend = rowEnd ? 0 : GAP_EXTEND;
    for (size_t j = 0; j <= m; j++) {
      unsigned char& trace = trace_[i * width + j];
      if (i > 0 && j > 0) {
        const int from = best_of(at(i - 1, PAIR, j - 1), at(i - 1, CHAIN_ONLY, j - 1), at(i - 1, ROW_ONLY, j - 1));
        at(i, PAIR, j) = at(i - 1, from, j - 1) + blosum62(chain[i - 1], row[j - 1]);
        trace |= static_cast<unsigned char>(from);
      }
      if (i > 0) {
        const int open = GAP_OPEN + GAP_EXTEND;
        const int values[3] = {at(i - 1, PAIR, j) - open, at(i - 1, CHAIN_ONLY, j) - GAP_EXTEND,
                               at(i - 1, ROW_ONLY, j) - open};
        const int from = best_of(values[0], values[1], values[2]);
        if (values[from] > NONE / 2) at(i, CHAIN_ONLY, j) = values[from];
        trace |= static_cast<unsigned char>(from << 2);
      }
      if (j > 0) {
        const int values[3] = {at(i, PAIR, j - 1) - rowOpen, at(i, CHAIN_ONLY, j - 1) - rowOpen,
                               at(i, ROW_ONLY, j - 1) - rowExtend};
        const int from = best_of(values[0], values[1], values[2]);
        if (values[from] > NONE / 2) at(i, ROW_ONLY, j) = values[from];
        trace |= static_cast<unsigned char>(from << 4);
      }
    }
  }

  ChainRowAlignment result;
  result.rowToChain.assign(m, 0);
  int state = best_of(at(n, PAIR, m), at(n, CHAIN_ONLY, m), at(n, ROW_ONLY, m));
  result.score = at(n, state, m);
  for (size_t i = n, j = m; i > 0 || j > 0;) {
    const int from = (trace_[i * width + j] >> (2 * state)) & 3;
    if (state == PAIR) {
      result.rowToChain[j - 1] = static_cast<int>(i);
      result.aligned++;
      result.identical += same_residue_letter(chain[i - 1], row[j - 1]);
      i--;
      j--;
    } else if (state == CHAIN_ONLY) {
      i--;
    } else {
      j--;
    }
    state = from;
  }
  return result;
}
