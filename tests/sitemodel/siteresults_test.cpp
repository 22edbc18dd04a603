/*
 * Checks writing and reading back the fitted values of the columns in use. printsitecorr produces
 * SiteL.out for people and SiteL.crypt for the program, both in the working folder, which is why
 * the tests enter a scratch folder first. ReadSiteLikes walks the mask and the lines of
 * SiteL.crypt side by side, stores rate, frequency and log likelihood, and compares the residue
 * split with the one in memory instead of loading it. Bad input ends the process with exit code 1,
 * so those cases run as death tests. ReadRates is the looser reader, which takes only the rates.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "base/limits.h"
#include "base/alphabet.h"
#include "alignment/alignstate.h"
#include "sitemodel/site_fixture.h"
#include "sitemodel/siteresults.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

// Three columns, 0 and 2 in use, with fitted values carrying more than six
// decimals.
class SiteResultsTest : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    NumSites = 3;
    // One flag per column: a value above 0 means in use, 0 means skipped, and -1 ends the mask.
    useMask[0] = 1, useMask[1] = 0, useMask[2] = 2, useMask[3] = -1;
    SetSplit(0, "GA", "KR");
    SetSplit(2, "LIV", "DE");
    Fill(0, 1.23456789, 0.3333333333, -7.123456789);
    Fill(2, 0.5, 0.9876543219, -11.0000004);
  }

  // Clears the whole row first, so no state from an earlier split survives for a letter that is
  // not named now.
  void SetSplit(int c, const std::string& one, const std::string& two) {
    for (int r = 0; r < NUMRES; ++r) siteSplit[c][r] = 0;
    for (char letter : one) siteSplit[c][frombase(letter)] = 1;
    for (char letter : two) siteSplit[c][frombase(letter)] = 2;
  }

  void Fill(int c, double rate, double freq, double lnL) {
    siteRate[c] = rate;
    siteFreq[c][0] = freq;
    // Only the first frequency is written to the files; the second is its complement here and
    // again after reading.
    siteFreq[c][1] = 1 - freq;
    siteLnL[c] = lnL;
  }

  void Write() { printsitecorr(siteSplit, siteRate, siteFreq, siteLnL, 0, NumSites, useMask); }
  void Read() { ReadSiteLikes(useMask, siteFreq, siteLnL, siteRate, siteSplit, NumSites); }

  testutil::ScratchDir dir;
};

TEST_F(SiteResultsTest, WritesBothFilesInTheirFormats) {
  InFolder in(dir.path());
  Write();
  EXPECT_EQ(testutil::read_file("SiteL.out"),
            "\nSite 0; Split GA KR; Rate 1.234568; Freq 0.333333; LnL -7.123457;"
            "\nSite 2; Split VLI DE; Rate 0.500000; Freq 0.987654; LnL -11.000000;\n");
  EXPECT_EQ(testutil::read_file("SiteL.crypt"),
            "0 1.234568 0.333333 -7.123457 GA KR\n"
            "2 0.500000 0.987654 -11.000000 VLI DE\n");
  // Nothing but the two files is left behind.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 2);
}

TEST_F(SiteResultsTest, EmptyMaskWritesALineEndAndAnEmptyFileAndReadsBack) {
  // The end mark in first place hides column 2 as well, although its own flag is still set.
  useMask[0] = -1;
  InFolder in(dir.path());
  Write();
  EXPECT_EQ(testutil::read_file("SiteL.out"), "\n");
  EXPECT_EQ(testutil::read_file("SiteL.crypt"), "");
  testing::internal::CaptureStderr();
  Read();
  // The number is NumSites, not the count of columns in use, so it stays 3 even with nothing to
  // read.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Reading Site Likes 3.\n");
}

TEST_F(SiteResultsTest, ReadingBackRestoresTheValuesAsWritten) {
  InFolder in(dir.path());
  Write();
  // The values as rounded in the file. Parsing the same decimals gives the same doubles as these
  // literals, so exact comparison works.
  const double written[3][3] = {{1.234568, 0.333333, -7.123457}, {}, {0.5, 0.987654, -11.0}};
  // Wipes the fitted values but not the splits, which the reader needs for its comparison.
  for (int c : {0, 2}) Fill(c, 0.0, 0.0, 0.0);
  Fill(1, 42.0, 0.25, -3.0);  // not in the mask: untouched
  testing::internal::CaptureStderr();
  Read();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Reading Site Likes 3.\n");
  for (int c : {0, 2}) {
    EXPECT_EQ(siteRate[c], written[c][0]) << c;
    EXPECT_EQ(siteFreq[c][0], written[c][1]) << c;
    // The complement is taken from the rounded value, so column 0 gets 1 - 0.333333 and not the
    // original 0.6666666667.
    EXPECT_EQ(siteFreq[c][1], 1 - written[c][1]) << c;
    EXPECT_EQ(siteLnL[c], written[c][2]) << c;
  }
  EXPECT_EQ(siteRate[1], 42.0);
  EXPECT_EQ(siteFreq[1][1], 0.75);
}

TEST_F(SiteResultsTest, SplitMismatchesAreCountedAndStopTheRun) {
  const struct {
    const char* what;
    const char* crypt;
    const char* messages;  // regular expression over standard error
  } cases[] = {
      {"another split", "0 1.0 0.5 -2.0 GK AR\n2 1.0 0.5 -2.0 VLI DE\n",
       "Mismatching first ressplit to read:  1 1 A K GK\\.\n"
       "Mismatching second ressplit to read:  2 0 K A AR\\.\n"
       "2 errors while reading site likelihoods\\.  Program Terminated\\.\n"},
      {"missing letter shifts the rest", "0 1.0 0.5 -2.0 GA KR\n2 1.0 0.5 -2.0 VI DE\n",
       "Mismatching first ressplit to read:  1 1 L I VI\\.\n"
       "Mismatching first ressplit to read:  1 2 I   VI\\.\n"
       "2 errors while reading"},
      {"surplus letter", "0 1.0 0.5 -2.0 GA KRH\n2 1.0 0.5 -2.0 VLI DE\n",
       "Extra second ressplit  read:  0 2 2   H KRH\\.\n1 errors while reading"},
  };
  InFolder in(dir.path());
  for (const auto& tc : cases) {
    dir.write("SiteL.crypt", tc.crypt);
    // The read runs in a child process, so its exit does not end the test; the pattern is searched
    // for in what that process wrote to standard error.
    EXPECT_EXIT(Read(), testing::ExitedWithCode(1), tc.messages) << tc.what;
  }
}

TEST_F(SiteResultsTest, MalformedLinesStopTheRunNamingTheLine) {
  const struct {
    // A std::string because one case contains a NUL byte, its 27th character. The explicit length
    // of 30 carries the text past it, where a plain C string would end.
    std::string crypt;
    const char* message;
  } cases[] = {
      {"0 1.0 0.5 -2.0 GA KR\n2 1.0 0.5 -2.0 VLI\n", "kovscan: SiteL.crypt: line 2: missing fields"},
      {"0 1.0 0.5 -2.0 GA KR x\n", "kovscan: SiteL.crypt: line 1: more than six fields"},
      {"0 1.0 abc -2.0 GA KR\n", "kovscan: SiteL.crypt: line 1: the frequency is not a number"},
      {"0x 1.0 0.5 -2.0 GA KR\n", "kovscan: SiteL.crypt: line 1: the column number is not a number"},
      {"0 1.0 0.5 -2.0 GA KR\n\n2 1,5 0.5 -2.0 VLI DE\n", "line 3: the rate is not a number"},
      {"0 1.0 0.5 - GA KR\n", "line 1: the log likelihood is not a number"},
      {"0 1.0 0.5 -2.0 GAVLIMFPSTCNQYWDEHKRGA KR\n", "line 1: split word longer than 20 letters"},
      {"0 1.0 0.5 -2.0 GA KR\n", "line 2: the file ends before the line for column 2"},
      // Values a fit cannot give, and lines of another alignment.
      {"0 1.0 0.5 -2.0 GA KR\n7 3.0 0.25 -4.0 VLI DE\n",
       "line 2: the column number 7 \\(field 1\\) is not column 2"},
      {"0 0 0.5 -2.0 GA KR\n2 1.0 0.5 -2.0 VLI DE\n", "line 1: the rate 0 \\(field 2\\) is not a positive finite"},
      {"0 -1.5 0.5 -2.0 GA KR\n2 1.0 0.5 -2.0 VLI DE\n", "line 1: the rate -1.5 \\(field 2\\)"},
      {"0 1.0 0.5 -2.0 GA KR\n2 inf 0.5 -2.0 VLI DE\n", "line 2: the rate inf \\(field 2\\)"},
      {"0 nan 0.5 -2.0 GA KR\n2 1.0 0.5 -2.0 VLI DE\n", "line 1: the rate nan \\(field 2\\)"},
      {"0 1.0 1.5 -2.0 GA KR\n2 1.0 0.5 -2.0 VLI DE\n", "line 1: the frequency 1.5 \\(field 3\\) is not between"},
      {"0 1.0 -0.1 -2.0 GA KR\n2 1.0 0.5 -2.0 VLI DE\n", "line 1: the frequency -0.1 \\(field 3\\)"},
      {"0 1.0 0.5 -2.0 GA KR\n2 1.0 0.5 -2.0 VLI DE\n\n3 1.0 0.5 -2.0 G A\n", "line 4: a line after the last column"},
      {std::string("0 1.0 0.5 -2.0 GA KR\n2 1.0\0 0.5", 30), "line 2: a NUL byte"},
      {std::string(600, ' ') + "0 1.0 0.5 -2.0 GA KR\n", "line 1: the line is too long"},
  };
  InFolder in(dir.path());
  for (const auto& tc : cases) {
    dir.write("SiteL.crypt", tc.crypt);
    EXPECT_EXIT(Read(), testing::ExitedWithCode(1), tc.message) << tc.crypt;
  }
}

TEST_F(SiteResultsTest, MissingFileStopsTheRun) {
  InFolder in(dir.path());
  // The progress message is expected even though the file is absent, so it has to be written
  // before the run stops.
  EXPECT_EXIT(Read(), testing::ExitedWithCode(1), "Reading Site Likes 3");
}

TEST_F(SiteResultsTest, ReadRatesStoresAtTheColumnEachLineNames) {
  InFolder in(dir.path());
  // The splits XX and YY match nothing in memory and no line exists for column 0, yet ReadRates
  // accepts both. Column 0 then keeps its marker of -1.
  dir.write("SiteL.crypt", "2 3.5 0.5 -2.0 XX YY\n999 7.0 0.5 -2.0 G A\n");
  siteRate[0] = siteRate[2] = -1.0;
  testing::internal::CaptureStderr();
  ReadRates(useMask, siteRate);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Reading Site Rates\n");
  EXPECT_EQ(siteRate[2], 3.5);
  EXPECT_EQ(siteRate[0], -1.0);
}

TEST_F(SiteResultsTest, AFileThatCannotBeCreatedStopsTheRun) {
  // The working folder disappears under the writer.
  testutil::ScratchDir gone;
  InFolder in(gone.path());
  fs::remove_all(gone.path());
  // The empty pattern matches any message, so only the exit code is checked.
  EXPECT_EXIT(Write(), testing::ExitedWithCode(1), "");
}

TEST_F(SiteResultsTest, AFailedWriteLeavesTheEarlierFileComplete) {
  InFolder in(dir.path());
  dir.write("SiteL.crypt", "0 1.0 0.5 -2.0 GA KR\n");
  fs::create_directory(dir / "SiteL.out");  // SiteL.out cannot be replaced
  // SiteL.crypt must not be replaced before SiteL.out has succeeded, or the two files would come
  // from different runs; the old single line still being there shows this.
  EXPECT_EXIT(Write(), testing::ExitedWithCode(1), "kovscan: SiteL.out: cannot write the file");
  EXPECT_EQ(testutil::read_file("SiteL.crypt"), "0 1.0 0.5 -2.0 GA KR\n");
  // No temporary file is left behind.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename());
  // SiteL.out in this set is the blocking folder; a leftover temporary file would appear as a
  // third name.
  EXPECT_EQ(names, (std::set<std::string>{"SiteL.crypt", "SiteL.out"}));
}

}  // namespace
