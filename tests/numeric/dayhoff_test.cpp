// Reading the four files of a residue substitution model.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "base/alloc.h"
#include "base/limits.h"
#include "base/alphabet.h"
#include "numeric/dayhoff.h"
#include "support/scoped.h"
#include "support/testutil.h"

namespace {

using testutil::InFolder;

// The residues in an order other than AA_List, so that a reader ignoring
// the letters puts values in the wrong place.
const std::string kOrder = "ARNDCQEGHILKMFPSTWYV";

// "A 0.01\nR 0.02\n..." after a lower-case heading (no residue letters):
// residue kOrder[k] gets (k + 1) * scale.
std::string letter_values(double scale) {
  std::string text = "values of the model:\n";
  for (size_t k = 0; k < kOrder.size(); ++k)
    text += std::string(1, kOrder[k]) + " " + std::to_string((k + 1) * scale) + "\n";
  return text;
}

// The order line with blanks, then value 100 i + j at row i, column j.
std::string eigenvectors(double offset) {
  std::string text;
  for (char c : kOrder) text += std::string(1, c) + " ";
  text += "\n";
  for (int i = 0; i < NUMRES; ++i) {
    for (int j = 0; j < NUMRES; ++j) text += std::to_string(100 * i + j + offset) + " ";
    text += "\n";
  }
  return text;
}

int index_of(char letter) { return static_cast<int>(std::string(AA_List).find(letter)); }

class Dayhoff : public testing::Test {
 protected:
  void SetUp() override {
    evec = dmat(NUMRES, NUMRES);
    ievec = dmat(NUMRES, NUMRES);
    eval = dvec(NUMRES);
    freq = dvec(NUMRES);
    dir.write("reveqps.day", letter_values(0.01));
    dir.write("evalfl.day", letter_values(1.0));
    dir.write("evecfl.day", eigenvectors(0.0));
    dir.write("ievecfl.day", eigenvectors(0.5));
  }
  void TearDown() override {
    freedmat(evec, NUMRES, NUMRES);
    freedmat(ievec, NUMRES, NUMRES);
    freedvec(eval);
    freedvec(freq);
  }

  testutil::ScratchDir dir;
  double** evec = nullptr;
  double** ievec = nullptr;
  double* eval = nullptr;
  double* freq = nullptr;
};

TEST_F(Dayhoff, ValuesGoToTheirResiduesInAlphabetOrder) {
  InFolder inside(dir.path());
  Get_Dayhoff(evec, ievec, eval, freq);
  for (size_t k = 0; k < kOrder.size(); ++k) {
    int r = index_of(kOrder[k]);
    SCOPED_TRACE(kOrder[k]);
    EXPECT_DOUBLE_EQ(freq[r], (k + 1) * 0.01);
    EXPECT_DOUBLE_EQ(eval[r], std::log(k + 1.0));
  }
  EXPECT_EQ(freq[NUMRES], 1.0);
  for (int i = 0; i < NUMRES; ++i)
    for (int j = 0; j < NUMRES; ++j) {
      int r = index_of(kOrder[i]);
      int s = index_of(kOrder[j]);
      EXPECT_EQ(evec[r][s], 100 * i + j) << kOrder[i] << kOrder[j];
      EXPECT_EQ(ievec[r][s], 100 * i + j + 0.5) << kOrder[i] << kOrder[j];
    }
}

TEST_F(Dayhoff, MissingOrShortFilesStopWithAMessageNamingTheFile) {
  const std::string letters = "A R N D C Q E G H I L K M F P S T W Y V\n";
  const struct {
    const char* what;
    const char* file;
    std::string text;  // empty: the file is removed
    const char* message;
  } cases[] = {
      {"no frequency file", "reveqps.day", "", "can't open 'reveqps.day', peabrain\n"},
      {"no eigenvalue file", "evalfl.day", "", "can't open 'evalfl.day', peabrain\n"},
      {"no eigenvector file", "evecfl.day", "", "can't open 'evecfl.day', peabrain\n"},
      {"no inverse file", "ievecfl.day", "", "can't open 'ievecfl.day', peabrain\n"},
      {"five frequencies", "reveqps.day", "A 0.1 R 0.2 N 0.3 D 0.4 C 0.5\n",
       "kovscan: reveqps.day: ends after 5 of the 20 residue values"},
      // A letter followed by something else is skipped like any other
      // character; the file still ends early.
      {"letters without numbers", "evalfl.day", letters,
       "kovscan: evalfl.day: ends after 0 of the 20 residue values"},
      {"short order line", "evecfl.day", "A R N D\n",
       "kovscan: evecfl.day: entry 5 of the order line \\(character code 10\\) is not a residue"},
      {"order line ends", "evecfl.day", "A R N D", "kovscan: evecfl.day: ends after 4 of the 20"},
      {"letter twice", "ievecfl.day", "A A N D C Q E G H I L K M F P S T W Y V\n",
       "kovscan: ievecfl.day: residue A is given twice"},
      {"too few numbers", "ievecfl.day", letters + "1 2 3\n",
       "kovscan: ievecfl.day: value 4 of 400 is missing or not a number"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    testutil::ScratchDir broken;
    broken.copy_from(dir.path());
    if (tc.text.empty())
      std::filesystem::remove(broken / tc.file);
    else
      broken.write(tc.file, tc.text);
    InFolder inside(broken.path());
    // Open failures are reported on standard output; send it where the death
    // test can see it.
    EXPECT_EXIT(
        {
          dup2(2, 1);
          Get_Dayhoff(evec, ievec, eval, freq);
        },
        testing::ExitedWithCode(1), tc.message);
  }
}

}  // namespace
