// The run's outputs do not depend on the number of worker threads, and the
// long options are read wherever they stand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::read_file;
using testutil::RunResult;
using testutil::ScratchDir;

// Compared byte for byte between runs, so anything that varies with thread timing must stay out of
// these files.
const char* OUTPUTS[] = {"tree.out", "seq.out", "SiteL.out", "SiteL.crypt", "corrs.out"};

// The parameter is the run mode, not the number of threads, which varies inside the test.
class ThreadCounts : public testing::TestWithParam<int> {};

// A run with one thread in its own folder is the reference. Each other spelling then runs in a
// fresh copy of the same example, so no run can see the output of another.
TEST_P(ThreadCounts, EveryOutputIsTheSameAsWithOneThread) {
  const int runMode = GetParam();
  ScratchDir one;
  testutil::prepare_example(one, runMode);
  RunResult reference = testutil::run_kovscan(one.path(), {"--threads", "1", "--no-table"});
  ASSERT_EQ(reference.status, 0) << reference.err;
  // The three spellings of the option, with 2 and 3 workers.
  const std::vector<std::vector<std::string>> runs = {{"-T", "2"}, {"--threads=3"}, {"--threads", "2", "2", "0"}};
  for (const auto& args : runs) {
    ScratchDir dir;
    testutil::prepare_example(dir, runMode);
    std::vector<std::string> withoutTable = args;
    withoutTable.push_back("--no-table");
    RunResult run = testutil::run_kovscan(dir.path(), withoutTable);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : OUTPUTS) EXPECT_EQ(read_file(dir / name), read_file(one / name)) << name << " " << args[0];
    EXPECT_EQ(run.out, reference.out) << args[0];
    // Standard error is compared too, so without --stats nothing printed there may depend on the
    // number of threads.
    EXPECT_EQ(run.err, reference.err) << args[0];
  }
}

// The generator turns the parameter into the end of the test name, for example Mode2 for run mode
// 2.
INSTANTIATE_TEST_SUITE_P(RunModes, ThreadCounts, testing::Values(0, 2, 4),
                         [](const testing::TestParamInfo<int>& info) { return "Mode" + std::to_string(info.param); });

// The benchmark's simulated input, small: 16 sequences, 30 columns.
TEST(ThreadCounts, SimulatedInputGivesTheSameOutputsInEveryRunMode) {
  for (int runMode : {0, 2, 4}) {
    // One entry per thread count in the order of the loop below: index 0 is the single-threaded
    // reference, and index k belongs to k + 1 threads.
    std::vector<std::string> err, out, corrs, sites;
    for (const char* threads : {"1", "2", "3"}) {
      ScratchDir dir;
      // The input is made anew in each folder, and the fixed seed keeps it the same for each
      // thread count. The single quotes keep the paths whole when the shell splits the command.
      const std::string make = "'" KOVSCAN_MAKE_SCAN_INPUT "' --seqs 16 --cols 30 --seed 3 --mode " +
                               std::to_string(runMode) + " '" + dir.path().string() + "' >/dev/null";
      ASSERT_EQ(std::system(make.c_str()), 0);
      RunResult run = testutil::run_kovscan(dir.path(), {"--threads", threads, "--no-table"});
      ASSERT_EQ(run.status, 0) << run.err;
      err.push_back(run.err);
      out.push_back(run.out);
      corrs.push_back(read_file(dir / "corrs.out"));
      sites.push_back(read_file(dir / "SiteL.out"));
    }
    // Without this check, runs that all wrote nothing would compare equal and pass.
    EXPECT_FALSE(corrs[0].empty()) << "mode " << runMode;
    for (int k = 1; k < 3; ++k) {
      EXPECT_EQ(corrs[k], corrs[0]) << "mode " << runMode << ", " << k + 1 << " threads";
      EXPECT_EQ(sites[k], sites[0]) << "mode " << runMode << ", " << k + 1 << " threads";
      EXPECT_EQ(out[k], out[0]) << "mode " << runMode << ", " << k + 1 << " threads";
      EXPECT_EQ(err[k], err[0]) << "mode " << runMode << ", " << k + 1 << " threads";
    }
  }
}

// The 3 and the 1 are the first and second positional values although options stand between them,
// while the 2 after --threads belongs to that option. The expected lines show the given values in
// brackets, 2 (3) and 0 (1), so a 2 wrongly taken as positional would change the second line.
TEST(LongOptions, StandAnywhereAndLeaveThePositionalValuesInPlace) {
  ScratchDir dir;
  testutil::prepare_example(dir, 3);
  RunResult run = testutil::run_kovscan(dir.path(), {"3", "--threads", "2", "1", "--stats", "--no-table"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("\tMaximum Number Residues in Alignment to Consider: 2 (3)\n"), std::string::npos);
  EXPECT_NE(run.err.find("\tPrint sequences as input, or by tree order: 0 (1)\n"), std::string::npos);
  EXPECT_NE(run.err.find("\nscan statistics: pairs "), std::string::npos);
  EXPECT_NE(run.err.find(" threads 2\n"), std::string::npos);
}

// The folder holds no input, so a status of 0 shows that the program stopped before it tried to
// read one. The 2 before --help checks that a positional value does not start the run.
TEST(LongOptions, HelpAndVersionPrintAndStop) {
  ScratchDir dir;  // no control_file: nothing of the run may start
  RunResult help = testutil::run_kovscan(dir.path(), {"2", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--threads N, -T N", "--stats", "--help", "--version", "resmax", "loudness"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  RunResult version = testutil::run_kovscan(dir.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("kovscan ", 0), 0u) << version.out;
  EXPECT_NE(version.out.find("\nbuild: "), std::string::npos) << version.out;
  EXPECT_FALSE(testutil::file_exists(dir / "corrs.out"));
}

// The first case also shows that a shortened name such as --thread is not accepted for --threads.
TEST(LongOptions, BadOptionsAreRefusedBeforeTheRun) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--thread", "2"}, "unknown option '--thread'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--threads", "0"}, "--threads needs a whole number of at least 1, not '0'"},
      {{"--threads=abc"}, "not 'abc'"},
      {{"-T"}, "the option '-T' needs a value"},
      {{"--stats=1"}, "the option '--stats=1' takes no value"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // A complete example is set up so that the option is the only reason to stop, and a missing
    // tree.out then means the run never began.
    testutil::prepare_example(dir, 0);
    RunResult run = testutil::run_kovscan(dir.path(), c.args);
    EXPECT_EQ(run.status, 2) << c.args[0];
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(testutil::file_exists(dir / "tree.out")) << c.args[0];
  }
}

}  // namespace
