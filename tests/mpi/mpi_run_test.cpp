// kovscan-mpi gives the outputs of one kovscan process for any number of
// ranks, and a job that loses a rank ends at once with whole lines that a
// resumed job, on another number of ranks, completes to the same bytes.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::RunResult;
using testutil::ScratchDir;

// mpirun's options for this machine: more ranks than cores, and the tests
// run as root.
std::vector<std::string> mpirun_args(int ranks, const std::vector<std::string>& options) {
  std::vector<std::string> args = {"-np", std::to_string(ranks), "--oversubscribe", "--allow-run-as-root",
                                   KOVSCAN_MPI_EXE, "--threads", "1"};
  args.insert(args.end(), options.begin(), options.end());
  return args;
}

RunResult run_mpi(const fs::path& folder, int ranks, const std::vector<std::string>& options) {
  return testutil::run_program("mpirun", folder, mpirun_args(ranks, options));
}

// The bundled example, or the benchmark's simulated input, for runMode.
void prepare(const ScratchDir& dir, bool example, int runMode, int columns) {
  if (example) {
    testutil::prepare_example(dir, runMode);
    return;
  }
  const std::string make = "'" KOVSCAN_MAKE_SCAN_INPUT "' --seqs 16 --cols " + std::to_string(columns) +
                           " --seed 3 --mode " + std::to_string(runMode) + " '" + dir.path().string() +
                           "' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
}

// Every file of want's folder is in got's with the same bytes, and no other.
void expect_same_files(const ScratchDir& got, const ScratchDir& want, const std::string& what) {
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(want.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(read_file(got / name), read_file(entry.path())) << name << ", " << what;
    files++;
  }
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(got.path()), fs::directory_iterator())),
            files)
      << what;
}

struct JobCase {
  const char* name;
  bool example;  // the bundled example, else the benchmark's input
  int runMode;
  std::vector<std::string> options;
};
void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

// A small null and a small bootstrap keep the shared null and bootstrap in
// every refined case; the refinement of the pairs (and with it the null) is
// left out where it would take most of the time.
const JobCase kJobCases[] = {
    {"ExampleMode0", true, 0, {"--no-refine", "--bootstrap", "10", "--bootstrap-top", "4"}},
    {"ExampleMode2", true, 2, {"--no-refine", "--bootstrap", "10", "--bootstrap-top", "4"}},
    {"ExampleMode4", true, 4, {"--null-pairs", "30", "--bootstrap", "10", "--bootstrap-top", "4"}},
    {"BenchMode0", false, 0, {"--null-pairs", "30", "--bootstrap", "10", "--bootstrap-top", "4"}},
    {"BenchMode2", false, 2, {"--null-pairs", "30", "--bootstrap", "10", "--bootstrap-top", "4"}},
    {"BenchMode4", false, 4, {"--null-pairs", "30", "--bootstrap", "10", "--bootstrap-top", "4"}},
};

class MpiJob : public testing::TestWithParam<JobCase> {};

TEST_P(MpiJob, EveryOutputIsThatOfOneProcess) {
  const JobCase& c = GetParam();
  ScratchDir one;
  prepare(one, c.example, c.runMode, 20);
  std::vector<std::string> options = {"--threads", "1"};
  options.insert(options.end(), c.options.begin(), c.options.end());
  const RunResult reference = testutil::run_kovscan(one.path(), options);
  ASSERT_EQ(reference.status, 0) << reference.err;
  ASSERT_TRUE(testutil::file_exists(one / "pairs.tsv"));
  for (int ranks : {1, 2, 3}) {
    ScratchDir dir;
    prepare(dir, c.example, c.runMode, 20);
    const RunResult job = run_mpi(dir.path(), ranks, c.options);
    const std::string what = std::to_string(ranks) + " ranks";
    ASSERT_EQ(job.status, 0) << what << "\n" << job.err;
    expect_same_files(dir, one, what);
    EXPECT_EQ(job.out, reference.out) << what;
    EXPECT_EQ(job.err, reference.err) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, MpiJob, testing::ValuesIn(kJobCases),
                         [](const testing::TestParamInfo<JobCase>& info) { return info.param.name; });

// The statistics lines of standard error without their times.
std::string statistics_without_times(const std::string& err) {
  std::string lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.find("statistics:") != std::string::npos)
      lines += std::regex_replace(line, std::regex("seconds [0-9.]+"), "seconds -") + "\n";
  return lines;
}

// --stats counts the work of every rank: the climbs, the refinements, the
// null's pairs, draws and evaluations and the bootstrap's pairs,
// replicates and evaluations are those of one process.
TEST(MpiJob, StatisticsCountTheWorkOfEveryRank) {
  const std::vector<std::string> options = {"--stats", "--null-pairs", "30", "--bootstrap", "10", "--bootstrap-top", "4"};
  ScratchDir one, dir;
  testutil::prepare_example(one, 4);
  testutil::prepare_example(dir, 4);
  std::vector<std::string> single = {"--threads", "1"};
  single.insert(single.end(), options.begin(), options.end());
  const RunResult reference = testutil::run_kovscan(one.path(), single);
  ASSERT_EQ(reference.status, 0) << reference.err;
  const RunResult job = run_mpi(dir.path(), 3, options);
  ASSERT_EQ(job.status, 0) << job.err;
  const std::string want = statistics_without_times(reference.err);
  ASSERT_NE(want.find("phase statistics: bootstrap evaluations"), std::string::npos) << want;
  ASSERT_NE(want.find("phase statistics: null evaluations"), std::string::npos) << want;
  EXPECT_EQ(statistics_without_times(job.err), want);
}

// Runs that end early end the job as they end one process: the same status,
// the same standard output, and one process's last message on standard
// error (mpirun may add its own after it).
TEST(MpiJob, EndsEarlyAsOneProcessDoes) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* removed;  // an input left out of the example, or null
  };
  const Case cases[] = {
      {"--version", {"--version"}, nullptr},
      {"--help", {"--help"}, nullptr},
      {"a bad option", {"--threads", "0"}, nullptr},
      {"a missing tree", {}, "tree.txt"},
  };
  for (const Case& c : cases) {
    ScratchDir one, dir;
    for (const ScratchDir* d : {&one, &dir}) {
      testutil::prepare_example(*d, 0);
      if (c.removed) fs::remove(*d / c.removed);
    }
    const RunResult reference = testutil::run_kovscan(one.path(), c.args);
    ASSERT_NE(reference.status, -1) << c.what;
    std::vector<std::string> args = {"-np", "2", "--oversubscribe", "--allow-run-as-root", KOVSCAN_MPI_EXE};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult job = testutil::run_program("mpirun", dir.path(), args);
    EXPECT_EQ(job.status, reference.status) << c.what << "\n" << job.err;
    EXPECT_EQ(job.out, reference.out) << c.what;
    const size_t lastLine = reference.err.size() < 2 ? 0 : reference.err.rfind('\n', reference.err.size() - 2) + 1;
    const std::string last = reference.err.substr(lastLine);
    EXPECT_NE(job.err.find(last), std::string::npos) << c.what << ": no '" << last << "' in\n" << job.err;
  }
}

// A rank that fails where rank 0 does not (here its folder lacks the
// inputs, as a folder not shared with its node would) ends the job and
// shows its own message.
TEST(MpiJob, ARankThatFailsAloneShowsItsMessage) {
  ScratchDir dir, empty;
  testutil::prepare_example(dir, 0);
  const RunResult job = testutil::run_program(
      "mpirun", dir.path(),
      {"--oversubscribe", "--allow-run-as-root", "-np", "1", KOVSCAN_MPI_EXE, "--threads", "1", ":", "-np", "1",
       "-wdir", empty.path().string(), KOVSCAN_MPI_EXE, "--threads", "1"});
  EXPECT_NE(job.status, 0);
  const size_t heading = job.err.find("kovscan-mpi: rank 1 stopped on its own; its last lines:\n");
  ASSERT_NE(heading, std::string::npos) << job.err;
  EXPECT_NE(job.err.find("kovscan: control_file: No such file or directory", heading), std::string::npos)
      << job.err;
}

// The process of rank rank running in folder, or 0.
pid_t rank_process(const fs::path& folder, int rank) {
  const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "cwd", error) != folder || error) continue;
    const std::string environ = read_file(entry.path() / "environ");
    for (size_t at = 0; at < environ.size(); at = environ.find('\0', at) + 1) {
      if (environ.compare(at, wanted.size() + 1, wanted + '\0') == 0) return static_cast<pid_t>(std::stol(name));
      if (environ.find('\0', at) == std::string::npos) break;
    }
  }
  return 0;
}

size_t line_count(const fs::path& file) {
  const std::string text = read_file(file);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A job ended mid-scan by a signal to one of its ranks: a rank lost
// (SIGKILL to rank 1), or rank 0 ended as a scheduler ends a job (SIGTERM).
struct EndedJob {
  const char* name;
  int rank;
  int signal;
};
void PrintTo(const EndedJob& c, std::ostream* os) { *os << c.name; }

class EndedMpiJob : public testing::TestWithParam<EndedJob> {};

TEST_P(EndedMpiJob, EndsWithWholeLinesThatAResumeOnOtherRanksCompletes) {
  const EndedJob& c = GetParam();
  const std::vector<std::string> options = {"--null-pairs", "20", "--bootstrap", "10", "--bootstrap-top", "4"};
  ScratchDir one;
  prepare(one, false, 2, 30);
  std::vector<std::string> single = {"--threads", "1"};
  single.insert(single.end(), options.begin(), options.end());
  const RunResult reference = testutil::run_kovscan(one.path(), single);
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string corrs = read_file(one / "corrs.out");

  ScratchDir dir;
  prepare(dir, false, 2, 30);
  std::string command = "cd '" + dir.path().string() + "' && (mpirun";
  for (const std::string& arg : mpirun_args(3, options)) command += " '" + arg + "'";
  command += " </dev/null >.stdout 2>.stderr; echo $? >.status) &";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The signal comes once the scan is well under way.
  const auto started = std::chrono::steady_clock::now();
  while (line_count(dir / "corrs.out") < 60) {
    ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120)) << "the scan never got going";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const pid_t victim = rank_process(dir.path(), c.rank);
  ASSERT_NE(victim, 0);
  ASSERT_EQ(kill(victim, c.signal), 0);
  const auto signalled = std::chrono::steady_clock::now();
  // The shell makes .status before it writes the status and its line end.
  auto ended = [&] {
    const std::string status = testutil::file_exists(dir / ".status") ? read_file(dir / ".status") : "";
    return !status.empty() && status.back() == '\n';
  };
  while (!ended()) {
    ASSERT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(15)) << "the job did not end";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(std::stoi(read_file(dir / ".status")), 0);
  const std::string err = read_file(dir / ".stderr");
  EXPECT_NE(err.find("mpirun noticed that process rank " + std::to_string(c.rank)), std::string::npos) << err;
  // Rank 0's own message is certain only when the signal ends rank 0: mpirun
  // (Open MPI 4.1) ends the other ranks of a job that lost one with SIGTERM
  // and then SIGKILL a few milliseconds later, so after a lost rank that
  // message depends on rank 0 running within that gap.
  if (c.rank == 0) {
    EXPECT_NE(err.find("kovscan: interrupted after "), std::string::npos) << err;
    EXPECT_NE(err.find("run in this folder: mpirun -np 3 "), std::string::npos) << err;
  }
  // Whole lines, the first of the one-process run's, in its order.
  const std::string kept = read_file(dir / "corrs.out");
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), '\n');
  EXPECT_EQ(corrs.compare(0, kept.size(), kept), 0);
  EXPECT_LT(kept.size(), corrs.size()) << "the job was not stopped in the scan";
  for (const char* name : {".status", ".stdout", ".stderr"}) fs::remove(dir / name);

  std::vector<std::string> resumed = options;
  resumed.push_back("--resume");
  const RunResult job = run_mpi(dir.path(), 2, resumed);
  ASSERT_EQ(job.status, 0) << job.err;
  expect_same_files(dir, one, "resumed on 2 ranks");
  EXPECT_EQ(job.out, reference.out);
}

const EndedJob kEndedJobs[] = {
    {"LostRank1", 1, SIGKILL},
    {"Rank0Terminated", 0, SIGTERM},
};
INSTANTIATE_TEST_SUITE_P(Signals, EndedMpiJob, testing::ValuesIn(kEndedJobs),
                         [](const testing::TestParamInfo<EndedJob>& info) { return info.param.name; });

}  // namespace
