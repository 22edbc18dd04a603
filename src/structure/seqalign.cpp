#include "structure/seqalign.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ARNDCQEGHILKMFPSTWYVBZX";
constexpr size_t LETTERS = 23;

constexpr signed char kBlosum62[LETTERS][LETTERS] = {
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
  return at ? static_cast<int>(at - kAlphabet) : LETTERS - 1;  // X
}

bool same_residue_letter(char a, char b) {
  return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

// The three states of a cell (i, j), i chain residues and j row residues in:
// chain residue i with row residue j, chain residue i against a gap in the
// row, row residue j against a gap in the chain.
enum State : int { PAIR = 0, CHAIN_ONLY = 1, ROW_ONLY = 2 };

constexpr int NONE = INT_MIN / 4;  // a state no path reaches

// The largest of three values, one per state, and its state (the earlier
// on ties), in a form the compiler can vectorise.
struct Best {
  int value;
  int state;
};

inline Best best_of(int pair, int chainOnly, int rowOnly) {
  const int first = chainOnly > pair ? chainOnly : pair;
  const int firstState = chainOnly > pair ? CHAIN_ONLY : PAIR;
  return {rowOnly > first ? rowOnly : first, rowOnly > first ? ROW_ONLY : firstState};
}

// Cells 1..m of a row of the table for the states that come from the row
// above: a residue pair (profile: the chain residue's score with each residue
// of the row) and a gap in the row. The buffers do not overlap, which lets
// the compiler vectorise the loop.
void pairs_and_row_gaps(size_t m, const int* __restrict lastPair, const int* __restrict lastChainOnly,
                        const int* __restrict lastRowOnly, const int* __restrict profile, int* __restrict pair,
                        int* __restrict chainOnly, unsigned char* __restrict trace) {
  const int open = GAP_OPEN + GAP_EXTEND;
  for (size_t j = 1; j <= m; j++) {
    const Best diagonal = best_of(lastPair[j - 1], lastChainOnly[j - 1], lastRowOnly[j - 1]);
    const Best above = best_of(lastPair[j] - open, lastChainOnly[j] - GAP_EXTEND, lastRowOnly[j] - open);
    pair[j] = diagonal.value + profile[j - 1];
    chainOnly[j] = above.value;
    trace[j] = static_cast<unsigned char>(diagonal.state | above.state << 2);
  }
}

}  // namespace

int blosum62(char a, char b) { return kBlosum62[matrix_index(a)][matrix_index(b)]; }

ChainRowAlignment ChainAligner::align(const std::string& chain, const std::string& row) {
  const size_t n = chain.size(), m = row.size(), width = m + 1;
  // The score of each residue of the row against each letter of the matrix.
  profile_.resize(LETTERS * m);
  for (size_t j = 0; j < m; j++) {
    const int index = matrix_index(row[j]);
    for (size_t letter = 0; letter < LETTERS; letter++) profile_[letter * m + j] = kBlosum62[letter][index];
  }
  // The three states of the rows i - 1 (previous) and i (current) of the
  // table, each over the columns j = 0..m.
  score_.assign(6 * width, NONE);
  int* previous[3] = {&score_[0], &score_[width], &score_[2 * width]};
  int* current[3] = {&score_[3 * width], &score_[4 * width], &score_[5 * width]};
  trace_.assign((n + 1) * width, 0);
  const int open = GAP_OPEN + GAP_EXTEND;
  // Row 0: the row's residues before the chain's first are free.
  current[PAIR][0] = 0;  // the empty start
  for (size_t j = 1; j <= m; j++) {
    current[ROW_ONLY][j] = 0;
    trace_[j] = static_cast<unsigned char>((j == 1 ? PAIR : ROW_ONLY) << 4);
  }
  for (size_t i = 1; i <= n; i++) {
    for (int s = 0; s < 3; s++) std::swap(previous[s], current[s]);
    int* pair = current[PAIR];
    int* chainOnly = current[CHAIN_ONLY];
    int* rowOnly = current[ROW_ONLY];
    unsigned char* trace = &trace_[i * width];
    const Best start = best_of(previous[PAIR][0] - open, previous[CHAIN_ONLY][0] - GAP_EXTEND, NONE);
    pair[0] = NONE;
    chainOnly[0] = start.value;
    rowOnly[0] = NONE;
    trace[0] = static_cast<unsigned char>(start.state << 2);
    const int* profile = &profile_[static_cast<size_t>(matrix_index(chain[i - 1])) * m];
    pairs_and_row_gaps(m, previous[PAIR], previous[CHAIN_ONLY], previous[ROW_ONLY], profile, pair, chainOnly, trace);
    // The gaps in the chain run along the row; its residues after the chain's
    // last are free.
    const int rowOpen = i == n ? 0 : open, rowExtend = i == n ? 0 : GAP_EXTEND;
    for (size_t j = 1; j <= m; j++) {
      const Best gap = best_of(pair[j - 1] - rowOpen, chainOnly[j - 1] - rowOpen, rowOnly[j - 1] - rowExtend);
      rowOnly[j] = gap.value;
      trace[j] = static_cast<unsigned char>(trace[j] | gap.state << 4);
    }
  }

  // current holds row n now.
  ChainRowAlignment result;
  result.rowToChain.assign(m, 0);
  const Best end = best_of(current[PAIR][m], current[CHAIN_ONLY][m], current[ROW_ONLY][m]);
  result.score = end.value;
  int state = end.state;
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
