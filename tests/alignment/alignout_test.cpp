/*
 * These tests compare, character for character, the text PrintAlign and PrintTreeSeqs write under
 * different column masks, and the trace PrintAlign sends to standard error. A mask ends with -1;
 * non-zero entries select columns, and a mask holding nothing but -1 selects all of them. The
 * fixture's helpers capture each call's output as a string.
 */
#include "base/alphabet.h"
#include "alignment/alignout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alignment/store_fixture.h"
#include "support/testutil.h"

namespace {

class AlignmentOutput : public AlignmentStore {
 protected:
  std::string print_align(int* mask) {
    testutil::CaptureFile out;
    PrintAlign(out.get(), seqs, names, mask);
    return out.text();
  }
  std::string print_tree_seqs(int* mask) {
    testutil::CaptureFile out;
    PrintTreeSeqs(out.get(), mask);
    return out.text();
  }

  // A row of length columns cycling through the alphabet, then '*'.
  static std::string cycling_row(int columns) {
    std::string row;
    for (int j = 0; j < columns; ++j) row += AA_List[j % NUMRES];
    return row + "*";
  }
};

TEST_F(AlignmentOutput, EmptyMaskBreaksBodiesEverySixtyColumns) {
  int empty[] = {-1};
  const struct {
    int columns;
    std::vector<int> lineLengths;  // body lines; the last ends with "*"
  } cases[] = {{130, {60, 60, 10}}, {60, {60, 0}}, {59, {59}}, {1, {1}}};
  for (const auto& tc : cases) {
    std::string row = cycling_row(tc.columns);
    set_alignment({row});
    std::string body;
    size_t at = 0;
    for (size_t k = 0; k < tc.lineLengths.size(); ++k) {
      body += row.substr(at, tc.lineLengths[k]);
      at += tc.lineLengths[k];
      // With 60 columns the break falls after the last residue, so "*" stands alone on the next
      // line.
      body += k + 1 < tc.lineLengths.size() ? "\n" : "*\n";
    }
    EXPECT_EQ(print_align(empty), ">P1;s0\ns0\n" + body) << tc.columns << " columns";
  }
}

TEST_F(AlignmentOutput, LineEndsFollowColumnNumbersNotWrittenCount) {
  set_alignment({cycling_row(130)});
  std::vector<int> mask(131, 0);
  mask[58] = mask[59] = 1;  // columns 59 and 60 counted from 1
  mask[130] = -1;
  // Only two residues are written, yet the line breaks after column 60.
  EXPECT_EQ(print_align(mask.data()), ">P1;s0\ns0\nKR\n*\n");
  mask[59] = 0;
  mask[61] = 1;
  // Column 60 is no longer selected, so its break disappears too: columns 59 and 62 share a line.
  EXPECT_EQ(print_align(mask.data()), ">P1;s0\ns0\nKA*\n");
}

TEST_F(AlignmentOutput, WritesOnlyTreeSequencesBackToBack) {
  set_alignment({"ACDE*", "FGHI*", "KLMN*"}, {1, 0, 1});
  // The 2 selects column 1 just as the 1 selects column 3, giving CE from ACDE.
  int mask[] = {0, 2, 0, 1, -1};
  EXPECT_EQ(print_align(mask), ">P1;s0\ns0\nCE*\n>P1;s2\ns2\nLN*\n");
}

TEST_F(AlignmentOutput, TraceAboveLoudnessTwo) {
  set_alignment({"ACDE*"});
  int mask[] = {0, 1, 0, 1, -1};
  loudness = 3;
  testing::internal::CaptureStderr();
  print_align(mask);
  // The comparison is exact, so any further output on standard error would fail it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Mark 6b ns:1 A s 0\n");
}

TEST_F(AlignmentOutput, TreeOrderWritesNamedNodesWithSequencesOnOneLine) {
  set_alignment({cycling_row(500), cycling_row(500), cycling_row(500)}, {1, 1, 0});
  // Nodes are added in a different order from the rows, to show that output follows the nodes. The
  // unnamed node and the one without a sequence must be left out.
  add_node("second", seqs[1]);
  add_node("", seqs[0]);  // internal node
  add_node("first", seqs[0]);
  add_node("unmatched");
  std::vector<int> mask(501, 1);
  mask[0] = 0;
  mask[500] = -1;
  std::string body = cycling_row(500).substr(1);  // columns 1..499 and the '*'
  EXPECT_EQ(print_tree_seqs(mask.data()),
            ">P1;second\nsecond\n" + body + "\n>P1;first\nfirst\n" + body + "\n");

  // Each node is written up to its own '*'; the empty mask selects all.
  int empty[] = {-1};
  // The nodes stay attached: "first" now reads the new row 0, while "second" still reads the 500
  // columns of row 1.
  set_alignment({"ACD*"});
  EXPECT_EQ(print_tree_seqs(empty),
            ">P1;second\nsecond\n" + cycling_row(500) + "\n>P1;first\nfirst\nACD*\n");
}

}  // namespace
