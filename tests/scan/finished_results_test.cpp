// Finished results are never lost: corrs.out is checked on every write, cut
// back to whole lines when a write fails, kept until the first new line, held
// by one run per folder, and an interrupted scan resumes to the same file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::read_file;
using testutil::RunResult;
using testutil::ScratchDir;

// corrs.out of an uninterrupted run in mode runMode, and the fingerprint
// file written with it (when fingerprint is given).
std::string FullCorrs(int runMode, std::string* fingerprint = nullptr) {
  // Runs in a scratch folder of its own, so the result serves as the reference that cut and
  // resumed files are compared with. The fingerprint comes from the same run as the lines.
  ScratchDir dir;
  testutil::prepare_example(dir, runMode);
  RunResult run = testutil::run_kovscan(dir.path(), {"--no-table"});
  EXPECT_EQ(run.status, 0) << run.err;
  if (fingerprint) *fingerprint = read_file(dir / "corrs.fingerprint");
  return read_file(dir / "corrs.out");
}

// The first n lines of text.
std::string FirstLines(const std::string& text, int n) {
  size_t end = 0;
  // end moves to just past the next newline, so n = 0 gives an empty string. text must have at
  // least n newlines, because npos + 1 wraps round to 0.
  for (int k = 0; k < n; ++k) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

int CountLines(const std::string& text) {
  int n = 0;
  // A last line without its newline is not counted, so the result is the number of whole lines.
  for (char c : text) n += c == '\n';
  return n;
}

// text with the digit after the first (or last) occurrence of marker changed.
std::string ChangeDigitAfter(std::string text, const std::string& marker, bool last) {
  const size_t at = (last ? text.rfind(marker) : text.find(marker)) + marker.size();
  // A 1 becomes 2 and anything else becomes 1, so the text differs from before. marker must occur
  // in it.
  text[at] = text[at] == '1' ? '2' : '1';
  return text;
}

// Runs a shell command line in folder and returns its exit status.
int Shell(const ScratchDir& dir, const std::string& line) {
  const std::string command = "cd '" + dir.path().string() + "' && " + line;
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

const std::string kExe = std::string("'") + KOVSCAN_EXE + "'";

TEST(FinishedResults, AFailedWriteIsReportedAndLeavesWholeLines) {
  const std::string full = FullCorrs(2);
  struct Case {
    const char* what;
    const char* setup;   // shell text before the run
    const char* reason;  // in the message
  } cases[] = {
      {"full disk", "ln -s /dev/full corrs.out && ", "No space left on device"},
      {"file-size limit", "ulimit -f 20 && ", "File too large"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    testutil::prepare_example(dir, 2);
    // ulimit holds for the shell and for what it turns into; exec puts kovscan in the shell's
    // place, so the status returned is that of kovscan.
    const int status = Shell(dir, std::string(c.setup) + "exec " + kExe + " --no-table </dev/null >out 2>err");
    EXPECT_EQ(status, 1) << c.what;
    const std::string err = read_file(dir / "err");
    EXPECT_NE(err.find("kovscan: corrs.out: cannot write the file: " + std::string(c.reason)), std::string::npos)
        << c.what << ": " << err.substr(err.size() > 300 ? err.size() - 300 : 0);
    // Left out for the full-disk case: there corrs.out is a link to /dev/full, which reads as
    // endless zero bytes.
    if (std::string(c.what) == "file-size limit") {
      const std::string kept = read_file(dir / "corrs.out");
      ASSERT_FALSE(kept.empty());
      EXPECT_EQ(kept.back(), '\n') << "a line cut in the middle";
      // compare gives 0 when kept is a prefix of full, so the lines written before the failure
      // must be intact and in order.
      EXPECT_EQ(full.compare(0, kept.size(), kept), 0) << "not the start of the full file";
    }
  }
}

TEST(FinishedResults, AnEarlierCorrsOutStaysWhenTheRunStopsBeforeItsFirstLine) {
  ScratchDir dir;
  testutil::prepare_example(dir, 2);
  dir.write("corrs.out", "earlier results\n");
  // A splitdef that cannot be read stops the run before there is a result line to write.
  dir.write("splitdef", "not a property scale\n");
  RunResult run = testutil::run_kovscan(dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(read_file(dir / "corrs.out"), "earlier results\n");
}

TEST(FinishedResults, ASecondRunInTheSameFolderIsRefused) {
  ScratchDir dir;
  testutil::prepare_example(dir, 2);
  // This test process holds the lock, as a run in progress does.
  const int fd = open((dir / ".kovscan.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // The lock lasts until fd is closed, so the close has to come after the run.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  RunResult run = testutil::run_kovscan(dir.path());
  close(fd);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("another kovscan run is writing in this folder"), std::string::npos) << run.err;
  // No tree.out either: the refusal has to come before the first result file is written.
  EXPECT_FALSE(testutil::file_exists(dir / "tree.out"));
  EXPECT_FALSE(testutil::file_exists(dir / "corrs.out"));
}

class Resume : public testing::TestWithParam<int> {};

TEST_P(Resume, GoesOnAfterTheCompleteLinesToTheSameFile) {
  const int runMode = GetParam();
  std::string fingerprint;
  const std::string full = FullCorrs(runMode, &fingerprint);
  const int lines = CountLines(full);
  // More than four lines keep the five cut points below apart: 5 lines give 0, 1, 2, 4 and 5.
  ASSERT_GT(lines, 4);
  // Cut after k whole lines and part of the next, as an interrupted run can
  // leave it; also the whole file and none of it.
  for (int k : {0, 1, lines / 2, lines - 1, lines}) {
    ScratchDir dir;
    testutil::prepare_example(dir, runMode);
    std::string cut = FirstLines(full, k);
    // 17 characters of the next line with no newline, as a write stopped midway leaves them; the
    // resumed run has to drop or complete them for the files to match.
    if (k < lines) cut += full.substr(cut.size(), 17);
    dir.write("corrs.out", cut);
    dir.write("corrs.fingerprint", fingerprint);
    // -T 2 here and no -T in FullCorrs: the file must come out the same either way.
    RunResult run = testutil::run_kovscan(dir.path(), {"--resume", "--no-table", "-T", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir / "corrs.out"), full) << "mode " << runMode << ", " << k << " lines kept";
  }
}

// GoogleTest lists these under RunModes/Resume, apart from the plain Resume tests below; the
// lambda gives names such as Mode2.
INSTANTIATE_TEST_SUITE_P(RunModes, Resume, testing::Values(2, 4),
                         [](const testing::TestParamInfo<int>& info) { return "Mode" + std::to_string(info.param); });

TEST(Resume, RefusesTheResultsOfAnotherInputAndLeavesThemAlone) {
  std::string fingerprint;
  const std::string full = FullCorrs(2, &fingerprint);
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"pairs in another order", [&] {
         const std::string one = FirstLines(full, 1), two = FirstLines(full, 2).substr(one.size());
         return two + one;
       }()},
      {"a changed starting likelihood", ChangeDigitAfter(FirstLines(full, 3), "Combo LnL -", false)},
      {"a changed fit on the last line", ChangeDigitAfter(FirstLines(full, 2), "New LnL -", true)},
      {"more lines than pairs", full + FirstLines(full, 1)},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    testutil::prepare_example(dir, 2);
    dir.write("corrs.out", c.text);
    // The fingerprint is the one written with full, so the refusal has to come from the lines
    // themselves.
    dir.write("corrs.fingerprint", fingerprint);
    RunResult run = testutil::run_kovscan(dir.path(), {"--resume", "--no-table"});
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find("kovscan: corrs.out: line "), std::string::npos) << c.what << ": " << run.err;
    EXPECT_EQ(read_file(dir / "corrs.out"), c.text) << c.what;
  }
}

TEST(Resume, AfterSigtermTheResumedFileEqualsAnUninterruptedRun) {
  const std::string full = FullCorrs(2);
  ScratchDir dir;
  testutil::prepare_example(dir, 2);
  // The shell waits for kovscan and records its status.
  Shell(dir, "{ " + kExe + " -T 2 --no-table </dev/null >out 2>err & echo $! >pid; wait $!; echo $? >status; } &");
  // The command ends in &, so Shell returns while kovscan still runs, and the pid is picked up
  // from a file.
  pid_t pid = 0;
  for (int tries = 0; tries < 2000 && pid == 0; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // atoi gives 0 for a file that exists but is still empty, which keeps the loop going.
    if (testutil::file_exists(dir / "pid")) pid = std::atoi(read_file(dir / "pid").c_str());
  }
  ASSERT_GT(pid, 0);
  for (int tries = 0; tries < 4000; ++tries) {
    // Waits for 20 whole lines, or about 20 seconds (4000 tries of 5 ms), so that the signal lands
    // in the middle of the results.
    if (testutil::file_exists(dir / "corrs.out") && CountLines(read_file(dir / "corrs.out")) >= 20) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGTERM);
  for (int tries = 0; tries < 4000 && !testutil::file_exists(dir / "status"); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(testutil::file_exists(dir / "status"));
  const int status = std::atoi(read_file(dir / "status").c_str());
  const std::string kept = read_file(dir / "corrs.out");
  if (kept == full) GTEST_SKIP() << "the run ended before the signal came";
  // A shell reports a child ended by signal n as 128 + n; for SIGTERM, 15, that is 143.
  EXPECT_EQ(status, 128 + SIGTERM);
  const std::string err = read_file(dir / "err");
  EXPECT_NE(err.find("kovscan: interrupted after " + std::to_string(CountLines(kept)) + " of 820 pairs"),
            std::string::npos)
      << err.substr(err.size() > 400 ? err.size() - 400 : 0);
  EXPECT_NE(err.find("--resume -T 2"), std::string::npos);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back(), '\n');
  RunResult resumed = testutil::run_kovscan(dir.path(), {"--resume", "--no-table"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(read_file(dir / "corrs.out"), full);
}

}  // namespace
