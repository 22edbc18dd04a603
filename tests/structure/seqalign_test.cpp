// The chain-to-row alignment: its substitution matrix and optimal scores
// against Biopython's, and the residue maps of small cases built to show
// each rule (free ends in the row, gaps inside, mismatches).
#include "structure/seqalign.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

const char* const SYSTEM_PYTHON = "/usr/bin/python3";

// Runs a Python program with the system's Python (python3-biopython).
std::string run_python(const std::string& program) {
  testutil::ScratchDir dir;
  dir.write("program.py", program);
  testutil::RunResult r = testutil::run_program(SYSTEM_PYTHON, dir.path(), {"program.py"});
  EXPECT_EQ(r.status, 0) << r.err << "\n(needs python3-biopython, see scripts/deps.sh)";
  return r.out;
}

TEST(ChainAlignment, MatrixIsBiopythonsBlosum62) {
  const std::string letters = "ARNDCQEGHILKMFPSTWYVBZX";
  std::istringstream in(run_python(
      "from Bio.Align import substitution_matrices\n"
      "m = substitution_matrices.load('BLOSUM62')\n"
      "for a in '" + letters + "':\n"
      "    print(' '.join(str(int(m[a][b])) for b in '" + letters + "'))\n"));
  for (char a : letters)
    for (char b : letters) {
      int expected = 0;
      ASSERT_TRUE(in >> expected);
      EXPECT_EQ(blosum62(a, b), expected) << a << b;
    }
  // Lower case reads as upper case; letters outside the matrix as X.
  EXPECT_EQ(blosum62('w', 'W'), 11);
  EXPECT_EQ(blosum62('J', 'A'), blosum62('X', 'A'));
  EXPECT_EQ(blosum62('U', 'O'), blosum62('X', 'X'));
}

// Optimal scores of random chains against rows made from them as the
// family's rows are: a foreign start and end, point changes, stretches
// missing from the chain and residues the row lacks; and unrelated pairs.
TEST(ChainAlignment, OptimalScoreIsBiopythons) {
  std::istringstream in(run_python(R"(
import random
from Bio import Align
from Bio.Align import substitution_matrices
a = Align.PairwiseAligner()
a.mode = 'global'
a.substitution_matrix = substitution_matrices.load('BLOSUM62')
a.open_gap_score, a.extend_gap_score = -12, -1
a.target_end_gap_score = 0
rng = random.Random(16)
letters = 'ARNDCQEGHILKMFPSTWYV'
word = lambda n: ''.join(rng.choice(letters) for _ in range(n))
for case in range(150):
    chain = word(rng.randint(1, 60))
    if case % 5 == 4:
        row = word(rng.randint(1, 60))
    else:
        row = list(chain)
        for _ in range(rng.randint(0, 6)):
            k = rng.randrange(len(row) + 1)
            kind = rng.randrange(3)
            if kind == 0 and k < len(row): row[k] = rng.choice(letters)
            elif kind == 1: row[k:k] = list(word(rng.randint(1, 5)))
            elif k < len(row): del row[k:k + rng.randint(1, 5)]
        row = word(rng.randint(0, 15)) + ''.join(row) + word(rng.randint(0, 15))
    print(chain, row, int(a.score(chain, row)))
)"));
  ChainAligner aligner;
  std::string chain, row;
  int expected = 0, cases = 0;
  while (in >> chain >> row >> expected) {
    EXPECT_EQ(aligner.align(chain, row).score, expected) << chain << " " << row;
    cases++;
  }
  EXPECT_EQ(cases, 150);
}

int diagonal(const std::string& a, const std::string& b) {
  int score = 0;
  for (size_t k = 0; k < a.size(); k++) score += blosum62(a[k], b[k]);
  return score;
}

TEST(ChainAlignment, MapsTheRowsResiduesOntoTheChains) {
  const std::string core = "WCHWYFCWMHCWY";
  const struct {
    const char* what;
    std::string chain, row;
    std::vector<int> rowToChain;
    int aligned, identical, score;
  } cases[] = {
      {"the same sequence", core, core, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 13, 13, diagonal(core, core)},
      {"a precursor: the row's extra start and end are free", core, "MKKPPG" + core + "GSS",
       {0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 0, 0}, 13, 13, diagonal(core, core)},
      {"residues of the row missing from the chain cost a gap", core, "WCHWYF" "GAG" "CWMHCWY",
       {1, 2, 3, 4, 5, 6, 0, 0, 0, 7, 8, 9, 10, 11, 12, 13}, 13, 13, diagonal(core, core) - (GAP_OPEN + 3)},
      {"a point change is aligned as a mismatch", core, "WCHWYFAWMHCWY",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 13, 12, diagonal(core, "WCHWYFAWMHCWY")},
      {"the chain's own start costs a gap at the chain's end", "GGGG" + core, core,
       {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, 13, 13, diagonal(core, core) - (GAP_OPEN + 4)},
      {"an empty row", core, "", {}, 0, 0, -(GAP_OPEN + 13)},
  };
  ChainAligner aligner;
  for (const auto& c : cases) {
    ChainRowAlignment a = aligner.align(c.chain, c.row);
    EXPECT_EQ(a.rowToChain, c.rowToChain) << c.what;
    EXPECT_EQ(a.aligned, c.aligned) << c.what;
    EXPECT_EQ(a.identical, c.identical) << c.what;
    EXPECT_EQ(a.score, c.score) << c.what;
  }
}

}  // namespace
