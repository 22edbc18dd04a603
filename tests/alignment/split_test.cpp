/*
 * Checks the path from a residue property file to two-state columns. Read_AA_Vec reads twenty
 * letters and twenty numbers into a vector ordered as AA_List, GetSplitDef2 does so from the file
 * splitdef in the current folder and echoes the values, and GetSplit2 uses such a vector to give
 * the residues of each masked column state 1 or 2 around the column's mean. GetFreqs is tested
 * beside it for residue frequencies per column. Bad property input ends the process with code 1,
 * so those cases run as death tests.
 */
#include "base/alphabet.h"
#include "alignment/split.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alignment/store_fixture.h"
#include "support/testutil.h"

namespace {

// Runs in folder for the lifetime of the object.
class InFolder {
 public:
  // The old folder is stored before the change. An InFolder must be declared after the ScratchDir
  // it enters, so that it is destroyed first and the process has left that folder when the
  // ScratchDir goes.
  explicit InFolder(const std::filesystem::path& folder) : home_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(home_); }

 private:
  std::filesystem::path home_;
};

const char* kNumbers = "1 2 3 4 5 6 7 8 9 10\n11 12 13 14 15\n16 17 18 19 20\n";

std::vector<double> read_vec(const std::string& text) {
  // One entry more than the twenty residues, filled with -99, so that a write past the last
  // residue shows.
  std::vector<double> vec(NUMRES + 1, -99.0);
  FILE* from = testutil::text_stream(text);
  Read_AA_Vec(from, vec.data());
  std::fclose(from);
  return vec;
}

TEST(PropertyVector, NumbersAreStoredByTheirLetter) {
  std::vector<double> inOrder =
      read_vec(std::string("G A V L I M F P S T C N Q Y W D E H K R\n") + kNumbers);
  // Letters may stand without blanks, and each number follows its letter: R comes first here and
  // gets 1, but is stored at index 19, where NUMRES - r is 20 - 19 = 1.
  std::vector<double> reversed = read_vec(std::string("RKHEDWYQNCTSPFMILVAG\n") + kNumbers);
  for (int r = 0; r < NUMRES; ++r) {
    EXPECT_EQ(inOrder[r], r + 1) << AA_List[r];
    EXPECT_EQ(reversed[r], NUMRES - r) << AA_List[r];
  }
  EXPECT_EQ(inOrder[NUMRES], -99.0);
}

TEST(PropertyVector, TracesTheValuesAboveLoudnessTwo) {
  loudness = 3;
  testing::internal::CaptureStderr();
  read_vec(std::string("RKHEDWYQNCTSPFMILVAG\n") + kNumbers);
  std::string trace = testing::internal::GetCapturedStderr();
  loudness = 0;
  EXPECT_EQ(trace,
            "20.00019.00018.00017.00016.00015.00014.00013.00012.00011.000"
            "10.000 9.000 8.000 7.000 6.000 5.000 4.000 3.000 2.000 1.000\n");
}

TEST(PropertyVector, RefusesEntriesThatLeaveResiduesWithoutTheirValue) {
  const std::string letters = "G A V L I M F P S T C N Q Y W D E H K R\n";
  // Blanks may separate the letters, but tabs and line breaks count as entries: the tab after G is
  // entry 2 with code 9, the line break after ten letters entry 11 with code 10. Such characters
  // first give a Bad Residue line; the other faults go straight to the kovscan message. The
  // lengths 3 and 52 keep the text after a NUL byte, where a C string would end.
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"tab between letters", std::string("G\tA V L I M F P S T C N Q Y W D E H K R\n") + kNumbers,
       "^Bad Residue: \t\\| \nkovscan: splitdef: line 1: residue entry 2 \\(character code 9\\) is not one "
       "of "
       "the 20 residue letters"},
      {"letters over two lines",
       std::string("G A V L I M F P S T\nC N Q Y W D E H K R\n") + kNumbers,
       "^Bad Residue: \n\\| \nkovscan: splitdef: line 1: residue entry 11 \\(character code 10\\)"},
      {"not a residue", std::string("B A V L I M F P S T C N Q Y W D E H K R\n") + kNumbers,
       "^Bad Residue: B\\| \nkovscan: splitdef: line 1: residue entry 1 \\(character code 66\\)"},
      {"letter given twice", std::string("G A G L I M F P S T C N Q Y W D E H K R\n") + kNumbers,
       "^kovscan: splitdef: line 1: residue G is given twice \\(entry 3\\)"},
      {"too few letters", "G A V", "^kovscan: splitdef: line 1: the file ends after 3 of the 20 residue letters"},
      {"no numbers", letters, "^kovscan: splitdef: line 2: property value 1 of 20 \\(residue G\\) is missing"},
      {"nineteen numbers", letters + "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19\n",
       "^kovscan: splitdef: line 3: property value 20 of 20 \\(residue R\\) is missing"},
      {"field not a number", letters + "1 2 x 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20\n",
       "^kovscan: splitdef: line 2: property value 3 of 20 \\(residue V\\) \"x\" is not a number"},
      {"value not finite", letters + "1 2 3 4 5 6 7 8 9 10\n11 12 13 nan 15 16 17 18 19 20\n",
       "^kovscan: splitdef: line 3: property value 14 of 20 \\(residue Y\\) \"nan\" is not a finite number"},
      {"value overflows", letters + "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 1e999\n",
       "^kovscan: splitdef: line 2: property value 20 of 20 \\(residue R\\) \"1e999\" is not a finite"},
      {"NUL byte as a letter", std::string("G\0A", 3), "^kovscan: splitdef: line 1: a NUL byte; this is a binary file"},
      {"NUL byte in a value", letters + std::string("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 2\0x\n", 52),
       "^kovscan: splitdef: line 2: a NUL byte; this is a binary file"},
      // Values whose squares the correlations cannot sum.
      {"value above 1e100", letters + "1 2 3 4 5 6 7 8 9 10\n11 12 13 14 15 16 17 -1.1e100 19 20\n",
       "^kovscan: splitdef: line 3: property value 18 of 20 \\(residue H\\) \"-1.1e100\" is above 1e\\+100 in "
       "magnitude"},
      {"every value below 1e-100", letters + "0 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 9e-101\n",
       "^kovscan: splitdef: line 3: every property value is below 1e-100 in magnitude"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    EXPECT_EXIT(read_vec(tc.text), testing::ExitedWithCode(1), tc.message);
  }
}

TEST(PropertyVector, GetSplitDef2ReadsAndEchoesTheFile) {
  testutil::ScratchDir dir;
  dir.write("splitdef", std::string("G A V L I M F P S T C N Q Y W D E H K R\n") + kNumbers);
  InFolder inside(dir.path());
  testing::internal::CaptureStderr();
  double* splitDef = GetSplitDef2();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nResidue Metric Incorporated: \n"
            "     G     A     V     L     I     M     F     P     S     T"
            "     C     N     Q     Y     W     D     E     H     K     R\n"
            "   1.0   2.0   3.0   4.0   5.0   6.0   7.0   8.0   9.0  10.0"
            "  11.0  12.0  13.0  14.0  15.0  16.0  17.0  18.0  19.0  20.0\n\n");
  EXPECT_EQ(splitDef[0], 1.0);
  EXPECT_EQ(splitDef[19], 20.0);
  freedvec(splitDef);
}

TEST(PropertyVector, MissingOrBrokenSplitdefStopsTheRun) {
  testutil::ScratchDir dir;
  InFolder inside(dir.path());
  // The open failure is reported on standard output; send it where the
  // death test can see it.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        GetSplitDef2();
      },
      testing::ExitedWithCode(1), "can't open 'splitdef', peabrain\n");
  dir.write("splitdef", "G A V L I M F P S T\tC N Q Y W D E H K R\n");
  EXPECT_EXIT(GetSplitDef2(), testing::ExitedWithCode(1), "kovscan: splitdef: line 1: residue entry 11");
  // A value too many would have shifted every value after it.
  dir.write("splitdef", std::string("G A V L I M F P S T C N Q Y W D E H K R\n0 ") + kNumbers);
  // The added 0 makes 21 numbers: 0 to 19 are taken as the values and 20 is left over.
  EXPECT_EXIT(GetSplitDef2(), testing::ExitedWithCode(1), "kovscan: splitdef: line [0-9]+: \"20\" follows the 20 property values");
}

class SiteEncoding : public AlignmentStore {
 protected:
  void SetUp() override {
    AlignmentStore::SetUp();
    splitDef[0] = -0.4;  // G
    splitDef[1] = 1.8;   // A
    splitDef[8] = 1.0;   // S
    splitDef[9] = 2.0;   // T
    splitDef[10] = 3.0;  // C
    siteSplit = imat(MAXSITES, NUMRES);
    siteFreqs = dmat(MAXSITES, NUMRES);
    // Old values in every cell show whether a function clears what it does not set. The bounds are
    // inclusive, so the matrices need room for index MAXSITES and index NUMRES.
    for (int c = 0; c <= MAXSITES; ++c)
      for (int r = 0; r <= NUMRES; ++r) {
        siteSplit[c][r] = 7;
        siteFreqs[c][r] = 9.0;
      }
  }
  void TearDown() override {
    freeimat(siteSplit, MAXSITES, NUMRES);
    freedmat(siteFreqs, MAXSITES, NUMRES);
    AlignmentStore::TearDown();
  }

  // The text lists the letters of state 1, a blank, then those of state 2, each in AA_List order;
  // a column without states gives a single blank.
  std::string split_text(int column) {
    testutil::CaptureFile out;
    printsplit(out.get(), siteSplit[column]);
    return out.text();
  }

  double splitDef[NUMRES + 1] = {};
  int** siteSplit = nullptr;
  double** siteFreqs = nullptr;
};

TEST_F(SiteEncoding, FrequenciesCountTreeSequencesWithoutPunctuation) {
  // Column 0: A A G - a X; column 1: punctuation only; column 2: B Z 9 X A a.
  set_alignment({"A-B*", "A.Z*", "G-9*", "--X*", "a?A*", "X~a*", "GGG*"}, {1, 1, 1, 1, 1, 1, 0});
  GetFreqs(siteFreqs, seqs);
  const int G = 0, A = 1;
  for (int r = 0; r < NUMRES; ++r) {
    // Column 0 has five counted characters (A, A, G, a, X), so a and X raise the divisor without
    // adding to a residue: A gets 2/5 and G 1/5. Column 1 has nothing to divide by and must give
    // 0. In column 2 even the digit counts, which makes A 1/6.
    double expected0 = r == A ? 2.0 / 5 : r == G ? 1.0 / 5 : 0.0;
    EXPECT_EQ(siteFreqs[0][r], expected0) << AA_List[r];
    EXPECT_EQ(siteFreqs[1][r], 0.0) << AA_List[r];
    EXPECT_EQ(siteFreqs[2][r], r == A ? 1.0 / 6 : 0.0) << AA_List[r];
  }
}

TEST_F(SiteEncoding, ResiduesBelowTheColumnMeanAreStateOne) {
  // Columns: 0 A x3, G x1 (mean 1.25); 1 A and G twice each (midpoint);
  // 2 S, T, C (T equals the mean 2); 3 A, a, a, G; 4 not in use.
  set_alignment({"AASAA*", "AGTaA*", "AACaG*", "GG-GG*", "VVVVV*"}, {1, 1, 1, 1, 0});
  int useMask[] = {1, 1, 1, 1, 0, -1};
  GetSplit2(siteSplit, splitDef, seqs, useMask);
  EXPECT_EQ(NumSites, 5);
  // Column 0 has the mean (3 * 1.8 - 0.4) / 4 = 1.25, so G is below it and A above. Column 2
  // leaves its gap out: (1 + 2 + 3) / 3 = 2, and T, equal to the mean, goes to state 2 with C. The
  // unused column prints as a blank because its states are set to 0.
  const char* expected[] = {"G A", "G A", "S TC", "G A", " "};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(split_text(c), expected[c]) << "column " << c;
  EXPECT_EQ(siteSplit[4][1], 0);
  EXPECT_EQ(siteSplit[0][2], 0);  // V only outside the tree
}

TEST_F(SiteEncoding, TraceShowsCountsMeanAndStates) {
  set_alignment({"AASAA*", "AGTaA*", "AACaG*", "GG-GG*", "VVVVV*"}, {1, 1, 1, 1, 0});
  // Only columns 0 and 3 are in use. In column 3 the two lower-case a are not counted, so A has
  // count 1 and the mean is (1.8 - 0.4) / 2 = 0.7; the twenty states follow, 1 for G, 2 for A and
  // eighteen zeros.
  int useMask[] = {1, 0, 0, 1, 0, -1};
  loudness = 1;
  testing::internal::CaptureStderr();
  GetSplit2(siteSplit, splitDef, seqs, useMask);
  const std::string zeros18 = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n0 : 0 G 1  -0.400; 1 A 3   1.800; \n0    1.250: 1 2 " + zeros18 +
                "\n3 : 0 G 1  -0.400; 1 A 1   1.800; \n3    0.700: 1 2 " + zeros18);
}

TEST_F(SiteEncoding, ColumnsAfterTheMaskEndAreNotInUse) {
  set_alignment({"AAAA*", "GGGG*"});
  // The ones after the -1 must not be read as selections, yet NumSites still covers the four
  // columns.
  int useMask[] = {1, -1, 1, 1};
  GetSplit2(siteSplit, splitDef, seqs, useMask);
  EXPECT_EQ(split_text(0), "G A");
  for (int c = 1; c < 4; ++c) EXPECT_EQ(split_text(c), " ") << "column " << c;
  EXPECT_EQ(NumSites, 4);
}

}  // namespace
