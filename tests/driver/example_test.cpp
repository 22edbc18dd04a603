// The bundled example run end to end, compared byte for byte with its golden
// outputs, and rerun from its own SiteL.crypt. These runs leave out pairs.tsv
// and its summary (tested in pairtable_run_test.cpp), whose refinement and
// bootstrap would multiply their time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::read_file;
using testutil::RunResult;
using testutil::ScratchDir;

const char* OUTPUTS[] = {"tree.out", "seq.out", "SiteL.out", "SiteL.crypt", "corrs.out"};

// The column pairs of corrs.out, in file order.
std::vector<std::string> PairsOf(const std::string& corrs) {
  std::vector<std::string> pairs;
  size_t start = 0;
  while (start < corrs.size()) {
    size_t end = corrs.find('\n', start);
    std::string line = corrs.substr(start, end - start);
    size_t second = line.find(' ', line.find(' ') + 1);
    pairs.push_back(line.substr(0, second));
    start = end == std::string::npos ? corrs.size() : end + 1;
  }
  return pairs;
}

class BundledExample : public testing::TestWithParam<std::pair<int, const char*>> {};

TEST_P(BundledExample, OutputsMatchGoldenFiles) {
  const auto& [runMode, golden] = GetParam();
  ScratchDir dir;
  testutil::prepare_example(dir, runMode);
  RunResult run = testutil::run_kovscan(dir.path(), {"--no-table"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::filesystem::path expected = KOVSCAN_GOLDEN_FILE(golden);
  for (const char* name : OUTPUTS) EXPECT_EQ(read_file(dir / name), read_file(expected / name)) << name;
  EXPECT_EQ(run.out, read_file(expected / "stdout"));
  EXPECT_EQ(run.err, read_file(expected / "stderr"));
}

INSTANTIATE_TEST_SUITE_P(RunModes, BundledExample,
                         testing::Values(std::pair{0, "example"}, std::pair{2, "example-mode2"}),
                         [](const testing::TestParamInfo<std::pair<int, const char*>>& info) {
                           return "Mode" + std::to_string(info.param.first);
                         });

TEST(BundledExampleRerun, NegativeRunModeReadsSiteResultsAndFitsTheSamePairs) {
  ScratchDir dir;
  testutil::prepare_example(dir, 2);
  ASSERT_EQ(testutil::run_kovscan(dir.path(), {"--no-table"}).status, 0);
  std::string siteOut = read_file(dir / "SiteL.out");
  std::string siteCrypt = read_file(dir / "SiteL.crypt");
  std::vector<std::string> fitted = PairsOf(read_file(dir / "corrs.out"));
  ASSERT_EQ(fitted.size(), 820u);

  testutil::prepare_example(dir, -2);
  RunResult rerun = testutil::run_kovscan(dir.path(), {"--no-table"});
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_EQ(PairsOf(read_file(dir / "corrs.out")), fitted);
  // The rerun reads the single-column results and leaves their files alone.
  EXPECT_EQ(read_file(dir / "SiteL.out"), siteOut);
  EXPECT_EQ(read_file(dir / "SiteL.crypt"), siteCrypt);
  EXPECT_EQ(rerun.err.find("LikeChange Calculated."), std::string::npos);
  EXPECT_NE(rerun.err.find("Simple Model done.\n"), std::string::npos);
}

TEST(BundledExampleRerun, SiteResultsFromAnotherPropertyScaleStopTheRun) {
  ScratchDir dir;
  testutil::prepare_example(dir, 0);
  ASSERT_EQ(testutil::run_kovscan(dir.path(), {"--no-table"}).status, 0);
  testutil::prepare_example(dir, -1);
  // Negating the scale keeps the mask in use but swaps every column's states.
  dir.write("splitdef",
            "G A V L I M F P S T C N Q Y W D E H K R\n"
            "0.4 -1.8 -4.2 -3.8 -4.5 -1.9 -2.8 1.6 0.8 0.7 -2.5 3.5 3.5 1.3 0.9 3.5 3.5 3.2 3.9 4.5\n");
  RunResult rerun = testutil::run_kovscan(dir.path(), {"--no-table"});
  EXPECT_EQ(rerun.status, 1);
  EXPECT_NE((rerun.out + rerun.err).find("errors while reading site likelihoods.  Program Terminated."),
            std::string::npos);
}

}  // namespace
