// The pair scan: the corrs.out line layout, the partner ranges, the pairs
// each run mode fits on the bundled example, and a pair's task and outcome
// as text for another process.
#include "scan/pairscan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pairmodel/pair_fixture.h"
#include "propcorr/propcorr.h"
#include "support/scripted_context.h"

namespace {

using pairtest::Example;
using pairtest::InFolder;
using pairtest::Silence;
using Pair = std::pair<int, int>;

// The four frequencies and rates replace what makepairmodel set, so the printed tail is known to
// the last digit. The caller must pass the model to freepairmodel.
Model_* line_model() {
  const int flags[5] = {0, 0, 0, 0, 0};
  Model_* m = makepairmodel(flags, 0.5, 0.5, 1.0, 1.0);
  const double pi[4] = {0.3, 0.2, 0.1, 0.4};
  const double rate[4] = {1.5, 0.75, 0.75, 1.5};
  for (int k = 0; k < 4; k++) {
    m->pi[k] = pi[k];
    m->rate[k] = rate[k];
  }
  return m;
}

// Compares the whole line, spaces included. The gain 1.25 is -49.25 minus -50.5, and being
// positive it brings the Freqs and Rates tail.
TEST(PrintCorrs, WritesTheLineWithFittedParametersWhenDeltaIsPositive) {
  Model_* m = line_model();
  testutil::CaptureFile out;
  printcorrs(out.get(), 3, 17, 0, 0, 0, 0, 0.0, 0.5, 40, -0.25, 1600, 0.9, 12, 1.25, -50.5, -49.25, m);
  EXPECT_EQ(out.text(),
            "3 17 fstp 0 0; secp 0 0; Distance 0.000000;BASIC 0.500000 40; GOB -0.250000 1600; DeltaLnL 1.250000; "
            "Combo LnL -50.500000; New LnL -49.250000; Freqs: 0.300000 0.200000 0.100000 0.400000 ;Rates: 1.500000 "
            "0.750000 0.750000 1.500000; \n");
  freepairmodel(m);
}

TEST(PrintCorrs, EndsAfterNewLnLWhenNothingWasGained) {
  Model_* m = line_model();
  testutil::CaptureFile out;
  printcorrs(out.get(), 1, 2, 0, 0, 0, 0, 0.0, -0.3, 15, 0.1, 225, 0.0, 0, 0.0, -12.0, -12.0, m);
  EXPECT_EQ(out.text(),
            "1 2 fstp 0 0; secp 0 0; Distance 0.000000;BASIC -0.300000 15; GOB 0.100000 225; DeltaLnL 0.000000; "
            "Combo LnL -12.000000; New LnL -12.000000; \n");
  printcorrs2(out.get(), 1, 2, 0, 0, 0, 0, 0.0, 0.5, -12.0, -11.5, m);
  // The capture still holds the line from printcorrs, so the second layout is searched for within
  // the text.
  EXPECT_NE(out.text().find("\n1-2  fstP 0 0; secP 0 0; Distance 0.000000; DeltaLnL 0.500000; Combo LnL -12.000000; "
                            "New LnL -11.500000\n"),
            std::string::npos);
  freepairmodel(m);
}

// The limit is the smaller of i + 5 and NumSites in modes 1 and 3, and NumSites in the other modes
// listed. Column 3 gives 8, while 18 and 16 would give 23 and 21 and are cut to 20.
TEST(PairPartnerLast, ModesOneAndThreeLookFiveColumnsAhead) {
  // NumSites is global and must be put back; an ASSERT below would return before that.
  const int keep = NumSites;
  NumSites = 20;
  struct Case {
    int i, mode, last;
  } cases[] = {{0, 0, 20}, {0, 1, 5}, {0, 2, 20}, {3, 3, 8}, {0, 4, 20}, {18, 1, 20}, {16, 3, 20}, {0, 5, 20}, {0, 9, 20}};
  for (const Case& c : cases) EXPECT_EQ(PairPartnerLast(c.i, c.mode), c.last) << c.i << " mode " << c.mode;
  NumSites = keep;
}

// The pairs in corrs.out, in file order.
std::vector<Pair> read_pairs(const std::filesystem::path& file) {
  // Only the two leading integers of a line count. A line without them still adds a pair, with 0
  // for what could not be read, and so shows up as a mismatch.
  std::vector<Pair> out;
  std::istringstream in(testutil::read_file(file));
  std::string line;
  while (std::getline(in, line)) {
    Pair p;
    std::istringstream words(line);
    words >> p.first >> p.second;
    out.push_back(p);
  }
  return out;
}

// Compares the pairs GetPairwiseLikes writes with lists worked out apart from it by expected and
// subsample. All of them keep scan order, so comparing the vectors also checks the order of the
// lines.
class PairScanExample : public pairtest::ExampleSuite {
 protected:
  // Runs the scan in runMode in a fresh folder, after seeding the generator.
  std::vector<Pair> scan(int runMode, unsigned seed = 12345) {
    testutil::ScratchDir dir;
    InFolder in(dir.path());
    // Seeding comes before the scan because modes 4 and above draw from random(); subsample starts
    // from the same seed to get the same draws.
    srandom(seed);
    {
      Silence quiet(2);
      GetPairwiseLikes(ex->root, ex->useMask, ex->seqs, ex->siteSplit, ex->siteFreq, &ex->startRate, ex->siteRate,
                       ex->siteLnL, ex->restrictions, runMode, ex->splitDef);
    }
    return read_pairs(dir / "corrs.out");
  }

  // The pairs of eligible columns in scan order, within the partner range
  // of mode 1 and 3 when near is set, and with |kind 0 correlation| > 0.2
  // when threshold is set.
  static std::vector<Pair> expected(bool near, bool threshold) {
    std::vector<Pair> out;
    const std::vector<int> cols = ex->eligible();
    for (size_t a = 0; a < cols.size(); a++)
      for (size_t b = a + 1; b < cols.size(); b++) {
        const int i = cols[a], j = cols[b];
        // The fifth column ahead still belongs to the range: for i = 3 the pair with 8 stays and
        // the one with 9 is dropped.
        if (near && j > i + 5) continue;
        double r0 = 0.0;
        Calc_Corr3(i, j, ex->seqs, 0, &r0, ex->splitDef);
        // The negated comparison also leaves out a correlation that is not a number, and one of
        // exactly 0.2.
        if (threshold && !(std::fabs(r0) > 0.2)) continue;
        out.emplace_back(i, j);
      }
    return out;
  }

  // The pairs the subsample keeps: one draw per eligible pair in scan order.
  static std::vector<Pair> subsample(unsigned seed, bool threshold) {
    srandom(seed);
    std::vector<Pair> out;
    for (const Pair& p : expected(false, false)) {
      // random() runs from 0 to 2147483647, so the quotient lies between 0 and 1 and about one
      // pair in twenty is kept. The draw is made whatever the correlation: skipping it for weak
      // pairs would shift every later draw.
      const bool drawn = random() / 2147483647.0 < 0.05;
      double r0 = 0.0;
      Calc_Corr3(p.first, p.second, ex->seqs, 0, &r0, ex->splitDef);
      if (drawn && (!threshold || std::fabs(r0) > 0.2)) out.push_back(p);
    }
    return out;
  }

};

TEST_F(PairScanExample, ModeTwoFitsEveryEligiblePair) {
  const size_t n = ex->eligible().size();
  const std::vector<Pair> pairs = scan(2);
  EXPECT_EQ(pairs.size(), n * (n - 1) / 2);
  EXPECT_EQ(pairs, expected(false, false));
}

TEST_F(PairScanExample, ModesZeroOneAndThreeFollowRangeAndThreshold) {
  const std::vector<Pair> mode0 = expected(false, true);
  const std::vector<Pair> mode1 = expected(true, true);
  const std::vector<Pair> mode3 = expected(true, false);
  // Without these two checks the equalities below could hold even if the scan ignored threshold or
  // range, should the example have nothing to exclude.
  EXPECT_LT(mode0.size(), expected(false, false).size()) << "the threshold must exclude some pair";
  EXPECT_LT(mode3.size(), expected(false, false).size());
  EXPECT_EQ(scan(0), mode0);
  EXPECT_EQ(scan(1), mode1);
  EXPECT_EQ(scan(3), mode3);
}

TEST_F(PairScanExample, ModeFourSubsampleDependsOnlyOnTheSeed) {
  const std::vector<Pair> first = scan(4, 7);
  EXPECT_EQ(first, subsample(7, false));
  // Two empty lists would compare equal, so the seed must keep at least one pair for the test to
  // say anything.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(scan(4, 7), first);
  // Modes above 4 draw as mode 4 over all later columns and keep the
  // correlation threshold of modes 0 and 1.
  EXPECT_EQ(scan(5, 7), subsample(7, true));
}

TEST_F(PairScanExample, LinesCarryTheFitOfEachPair) {
  testutil::ScratchDir dir;
  InFolder in(dir.path());
  {
    Silence quiet(2);
    GetPairwiseLikes(ex->root, ex->useMask, ex->seqs, ex->siteSplit, ex->siteFreq, &ex->startRate, ex->siteRate,
                     ex->siteLnL, ex->restrictions, 1, ex->splitDef);
  }
  std::istringstream in2(testutil::read_file(dir / "corrs.out"));
  std::string line;
  int lines = 0;
  while (std::getline(in2, line)) {
    double delta, combo, fitted;
    const size_t at = line.find("DeltaLnL ");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(std::sscanf(line.c_str() + at, "DeltaLnL %lf; Combo LnL %lf; New LnL %lf;", &delta, &combo, &fitted), 3);
    EXPECT_GE(delta, 0.0);
    // Each of the three values is rounded to six decimals and may be off by 5e-7, together 1.5e-6,
    // which 2e-6 covers.
    EXPECT_NEAR(delta, fitted - combo, 2e-6);
    EXPECT_EQ(line.find("Freqs:") != std::string::npos, delta > 0) << line;
    lines++;
  }
  EXPECT_GT(lines, 0);
}

TEST_F(PairScanExample, UncreatableCorrsStopsBeforeAnyFit) {
  testutil::ScratchDir dir;
  // A directory of that name makes creating the file fail, and the error must directly follow the
  // heading.
  std::filesystem::create_directory(dir / "corrs.out");
  InFolder in(dir.path());
  EXPECT_EXIT(GetPairwiseLikes(ex->root, ex->useMask, ex->seqs, ex->siteSplit, ex->siteFreq, &ex->startRate,
                               ex->siteRate, ex->siteLnL, ex->restrictions, 2, ex->splitDef),
              testing::ExitedWithCode(1), "Pairwise Likelihoods.\nkovscan: corrs.out: cannot create the file: ");
}

// At loudness 1 the scan reads a character after each line; at end of
// input it goes on.
TEST_F(PairScanExample, PauseDoesNotWaitAtEndOfInput) {
  testutil::ScratchDir dir;
  InFolder in(dir.path());
  // The block runs in a child process, so the redirected stdin and the changed loudness do not
  // reach other tests. Exit status 3 means stdin could not be redirected, 4 that the pairs differ.
  EXPECT_EXIT(
      {
        if (!std::freopen("/dev/null", "r", stdin)) std::exit(3);
        loudness = 1;
        GetPairwiseLikes(ex->root, ex->useMask, ex->seqs, ex->siteSplit, ex->siteFreq, &ex->startRate, ex->siteRate,
                         ex->siteLnL, ex->restrictions, 1, ex->splitDef);
        std::exit(read_pairs(dir / "corrs.out") == expected(true, true) ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}

// A pair's task and outcome read back as written, a fitted one with its
// record and a failed one with its messages.
TEST(PairMessages, TaskAndOutcomeReadBackAsWritten) {
  const PairTask_ task = PairTaskOfText(PairTaskText({3, 7}));
  EXPECT_EQ(task.i, 3);
  EXPECT_EQ(task.j, 7);

  PairOutcome_ fitted;
  fitted.evaluations = 120;
  fitted.refinementEvaluations = 340;
  fitted.record.i = 3;
  fitted.record.j = 7;
  fitted.record.combo = -20.25;
  fitted.record.fitted = -15.5;
  fitted.record.table.lnlDependent = -14.75;
  PairOutcome_ failed;
  failed.status = 1;
  // The log holds spaces, semicolons and a line break, so reading it back shows that none of them
  // cuts the message short.
  failed.log = "3 7: ; Starting Pairwise Likelihood: -20.250000.\n";
  for (const PairOutcome_& sent : {fitted, failed}) {
    PairOutcome_ read;
    ReadOutcome(OutcomeText(sent, true), true, read);
    EXPECT_EQ(read.status, sent.status);
    EXPECT_EQ(read.evaluations, sent.evaluations);
    EXPECT_EQ(read.refinementEvaluations, sent.refinementEvaluations);
    EXPECT_EQ(read.log, sent.log);
    EXPECT_EQ(CorrsLineOf(read.record), CorrsLineOf(sent.record));
    EXPECT_EQ(read.record.table.lnlDependent, sent.record.table.lnlDependent);
  }
}

// A damaged task or outcome status stops the run rather than fitting or
// writing another pair than the one sent.
TEST(PairMessagesDeathTest, DamagedTaskOrStatusStopsTheRun) {
  for (const std::string& text : testutil::GarbledMessages("3 7"))
    EXPECT_EXIT(PairTaskOfText(text), testing::ExitedWithCode(1),
                "kovscan: a pair task from another process cannot be read")
        << '"' << text << '"';
  PairOutcome_ fitted;
  const std::string sent = OutcomeText(fitted, true);
  // The status is the outcome's first line. Only that part is damaged and the rest is put back
  // from the line break on, so the error comes from the status alone.
  const size_t end = sent.find('\n');
  for (const std::string& status : testutil::GarbledMessages(sent.substr(0, end))) {
    PairOutcome_ read;
    EXPECT_EXIT(ReadOutcome(status + sent.substr(end), true, read), testing::ExitedWithCode(1),
                "kovscan: the status of a pair's result from another process cannot be read")
        << '"' << status << '"';
  }
}

}  // namespace
