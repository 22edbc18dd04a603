// Masks and splits by residue letters, by cysteine and by alternation.
#include "base/alphabet.h"
#include "alignment/altsplit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "alignment/masks.h"
#include "alignment/store_fixture.h"
#include "base/alloc.h"
#include "support/scoped.h"
#include "support/testutil.h"

namespace {

using testutil::InFolder;

TEST(ResInList, MatchesOnlyTheLettersOfTheList) {
  const struct {
    char c;
    const char* list;
    int in;
  } cases[] = {
      {'C', "C", 1},
      {'A', "C", 0},
      {'C', "", 0},
      {'\0', "C", 0},  // the terminator is not a letter of the list
      {'R', "GAVLIMFPSTCNQYWDEHKR", 1},
      {'X', "GAVLIMFPSTCNQYWDEHKRX", 0},  // only the first 20 characters count
      {'c', "C", 0},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(ResInList(tc.c, tc.list), tc.in) << "'" << tc.c << "' in \"" << tc.list << "\"";
}

TEST(LetterList, GetSplitDefKeepsResidueLettersUpToTheStar) {
  const struct {
    std::string file;
    std::string letters;
  } cases[] = {
      {"C*", "C"},
      {"c C s\tS\n*AV", "CS"},  // lower case, blanks and tabs ignored; nothing after '*'
      {"K R H\n", "KRH"},       // no star: up to the end of the file
      {"GAVLIMFPSTCNQYWDEHK*R", "GAVLIMFPSTCNQYWDEHK"},
      {"*", ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.file);
    testutil::ScratchDir dir;
    dir.write("splitdef", tc.file);
    InFolder inside(dir.path());
    testing::internal::CaptureStderr();
    char* letters = GetSplitDef();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nResidue Split Incorporated: " + tc.letters + "\n");
    EXPECT_EQ(std::string(letters), tc.letters);
    std::free(letters);
  }
}

TEST(LetterList, MissingFileOrTwentyLettersStopTheRun) {
  testutil::ScratchDir dir;
  InFolder inside(dir.path());
  EXPECT_EXIT(
      {
        dup2(2, 1);
        GetSplitDef();
      },
      testing::ExitedWithCode(1), "can't open 'splitdef', peabrain\n");
  dir.write("splitdef", "G A V L I M F P S T C N Q Y W D E H K R\n1 2 3\n");
  EXPECT_EXIT(GetSplitDef(), testing::ExitedWithCode(1),
              "kovscan: splitdef: the letter list holds more than 19 residue letters");
}

class LetterMasks : public AlignmentStore {
 protected:
  std::vector<int> as_vector(const int* mask) {
    return std::vector<int>(mask, mask + column_count(seqs) + 1);
  }
};

TEST_F(LetterMasks, GetMaskKeepsGapFreeColumnsWithResiduesInAndOutOfTheList) {
  // Columns: 0 C/S; 1 C only; 2 C with a gap; 3 C/S with X; 4 S/T/A;
  // 5 C in the tree, S only outside it; 6 S/T with a gap.
  set_alignment({"CCCCSCS*", "SCCXTCT*", "CC-SAC-*", "AAAAAS-*"}, {1, 1, 1, 0});
  int* mask = nullptr;
  testing::internal::CaptureStderr();
  int* returned = GetMask(&mask, "C", seqs);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "    0 \n");
  EXPECT_EQ(returned, mask);
  EXPECT_EQ(as_vector(mask), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, -1}));
  freeivec(mask);

  testing::internal::CaptureStderr();
  GetMask(&mask, "ST", seqs);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "    0     4 \n");
  EXPECT_EQ(as_vector(mask), (std::vector<int>{1, 0, 0, 0, 1, 0, 0, -1}));
  freeivec(mask);
}

TEST_F(LetterMasks, CysMaskSelectsColumnsWithCysteineInTheTree) {
  set_alignment({"CAC-*", "ACA-*", "AAAC*"}, {1, 1, 0});
  int mask[MAXSITES + 1];
  testing::internal::CaptureStderr();
  CysMask(mask, seqs);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "    0    1    2\n");
  EXPECT_EQ(as_vector(mask), (std::vector<int>{1, 1, 1, 0, -1}));
}

TEST_F(LetterMasks, NogapMaskAlsoKeepsInvariantGapFreeColumns) {
  // The alignment of the NumResMask tests. Columns: 0 A/G; 1 A/G with a gap;
  // 2 A/G/V; 3 A/X; 4 A only in the tree (G outside); 5 a/A; 6 gaps only;
  // 7 A with a gap.
  set_alignment({"AAAAAa-A*", "A-GAAA--*", "GGVXAA-A*", "VVCGGGAG*"}, {1, 1, 1, 0});
  const struct {
    int limit;
    std::vector<int> nogap, numres;
  } cases[] = {
      {2, {2, 0, 0, 2, 1, 2, 0, 0, -1}, {2, 0, 0, 2, 0, 2, 0, 0, -1}},
      {3, {2, 0, 3, 2, 1, 2, 0, 0, -1}, {2, 0, 3, 2, 0, 2, 0, 0, -1}},
      {1, {0, 0, 0, 0, 1, 0, 0, 1, -1}, {0, 0, 0, 0, 1, 0, 0, 1, -1}},
      {0, {1, 1, 1, 1, 1, 1, 0, 1, -1}, {1, 1, 1, 1, 1, 1, 0, 1, -1}},
  };
  for (const auto& tc : cases) {
    int nogap[MAXSITES + 1];
    int numres[MAXSITES + 1];
    nogapMask(nogap, seqs, tc.limit);
    NumResMask(numres, seqs, tc.limit);
    EXPECT_EQ(as_vector(nogap), tc.nogap) << "limit " << tc.limit;
    EXPECT_EQ(as_vector(numres), tc.numres) << "limit " << tc.limit;
  }
  loudness = 3;
  testing::internal::CaptureStderr();
  int scratch[MAXSITES + 1];
  nogapMask(scratch, seqs, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "In NumResMask.\nNSeqs 4 i 4 j 8 at end of NRM.\n");
}

class LetterSplits : public AlignmentStore {
 protected:
  void SetUp() override {
    AlignmentStore::SetUp();
    split = imat(MAXSITES, NUMRES);
    for (int c = 0; c <= MAXSITES; ++c)
      for (int r = 0; r <= NUMRES; ++r) split[c][r] = 9;  // stale content
  }
  void TearDown() override {
    freeimat(split, MAXSITES, NUMRES);
    AlignmentStore::TearDown();
  }

  // The states of column c by letter, residues without a state left out.
  std::map<char, int> states(int c) const {
    std::map<char, int> out;
    for (int r = 0; r < NUMRES; ++r)
      if (split[c][r] != 0) out[AA_List[r]] = split[c][r];
    return out;
  }
  bool all_zero(int c) const {
    for (int r = 0; r < NUMRES; ++r)
      if (split[c][r] != 0) return false;
    return true;
  }

  int** split = nullptr;
};

TEST_F(LetterSplits, EachSplitGivesStatesToThePresentResiduesOfMaskedColumns) {
  // Columns: 0 A/G/K; 1 C/S/T; 2 C/S, with W only outside the tree;
  // 3 A/G/K again, outside the mask; 4 after the mask's end.
  set_alignment({"ACCAA*", "GSSGG*", "KTCKK*", "WWWWW*"}, {1, 1, 1, 0});
  const int mask[] = {1, 2, 1, 0, -1, 1};
  using Map = std::map<char, int>;
  const struct {
    const char* what;
    void (*run)(int**, char**, const int*);
    std::vector<Map> columns;  // columns 0 to 2; 3 and 4 stay all 0
  } cases[] = {
      {"GetSplit by AK",
       [](int** s, char** q, const int* m) { GetSplit(s, "AK", q, m); },
       {{{'A', 2}, {'G', 1}, {'K', 2}}, {{'C', 1}, {'S', 1}, {'T', 1}}, {{'C', 1}, {'S', 1}}}},
      {"GetSplit by an empty list", [](int** s, char** q, const int* m) { GetSplit(s, "", q, m); },
       {{}, {}, {}}},
      {"CysSplit", [](int** s, char** q, const int* m) { CysSplit(s, q, m); },
       {{{'A', 1}, {'G', 1}, {'K', 1}}, {{'C', 2}, {'S', 1}, {'T', 1}}, {{'C', 2}, {'S', 1}}}},
      {"GeneralSplit by ST",
       [](int** s, char** q, const int* m) { GeneralSplit(s, q, m, "ST"); },
       {{{'A', 1}, {'G', 1}, {'K', 1}}, {{'C', 1}, {'S', 2}, {'T', 2}}, {{'C', 1}, {'S', 2}}}},
      {"GeneralSplit by an empty list",
       [](int** s, char** q, const int* m) { GeneralSplit(s, q, m, ""); },
       {{{'A', 1}, {'G', 1}, {'K', 1}}, {{'C', 1}, {'S', 1}, {'T', 1}}, {{'C', 1}, {'S', 1}}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    NumSites = 0;
    tc.run(split, seqs, mask);
    EXPECT_EQ(NumSites, 5);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(states(c), tc.columns[c]) << "column " << c;
    EXPECT_TRUE(all_zero(3));
    EXPECT_TRUE(all_zero(4));
  }
}

TEST_F(LetterSplits, RandsplitAlternatesInAlphabetOrderOverEveryColumn) {
  // Column 0 holds A, G, K: in AA_List order G, A, K. Column 1 holds one
  // residue; column 2 four, one of them only outside the tree.
  set_alignment({"AAR*", "GAD*", "KAE*", "KAH*", "CCW*"}, {1, 1, 1, 1, 0});
  NumSites = 0;
  randsplit(split, seqs);
  EXPECT_EQ(NumSites, 3);
  EXPECT_EQ(states(0), (std::map<char, int>{{'G', 1}, {'A', 2}, {'K', 1}}));
  EXPECT_EQ(states(1), (std::map<char, int>{{'A', 1}}));
  EXPECT_EQ(states(2), (std::map<char, int>{{'D', 1}, {'E', 2}, {'H', 1}, {'R', 2}}));
}

}  // namespace
