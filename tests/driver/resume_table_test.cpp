// A run interrupted at any point of its scan or of its table's null or bootstrap,
// by SIGINT, SIGTERM or SIGKILL, and resumed (with any thread count) ends
// with the corrs.out, pairs.tsv, standard output and standard error of an
// uninterrupted run, and removes its checkpoint.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::read_file;
using testutil::ScratchDir;

constexpr int kNullPairs = 40;
const std::vector<std::string> kTable = {"--null-pairs", std::to_string(kNullPairs), "--bootstrap", "3",
                                         "--bootstrap-top", "3"};

struct Finished {
  bool signalled = false;
  int code = 0;  // the exit status, or the signal that ended the run
  std::string out, err;
};

// Runs kovscan in dir with args, its environment holding testSignal (the
// hook that makes the run signal itself) when not empty.
Finished RunIn(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& testSignal = "") {
  std::string command = "cd '" + dir.path().string() + "' && ";
  if (!testSignal.empty()) command += "KOVSCAN_TEST_SIGNAL='" + testSignal + "' ";
  // Appended piece by piece: GCC 12 warns falsely (-Warray-bounds) on a
  // concatenation of temporaries here.
  command += "exec '";
  command += KOVSCAN_EXE;
  command += "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " </dev/null >.stdout 2>.stderr";
  const int raw = std::system(command.c_str());
  Finished f;
  f.signalled = WIFSIGNALED(raw);
  f.code = f.signalled ? WTERMSIG(raw) : WEXITSTATUS(raw);
  f.out = read_file(dir / ".stdout");
  f.err = read_file(dir / ".stderr");
  return f;
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

int CountLines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// text without its lines that start with prefix.
std::string Without(const std::string& text, const std::string& prefix) {
  std::string kept;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, prefix.size(), prefix) != 0) kept += text.substr(at, end - at);
    at = end;
  }
  return kept;
}

// The cut example (30 columns) for modes 0 and 2, the whole example for
// mode 4, whose random draw keeps one pair in twenty.
void Prepare(const ScratchDir& dir, int runMode) {
  testutil::prepare_example(dir, runMode);
  if (runMode != 4) dir.write("alignment.pir", read_file(KOVSCAN_DATA("resume/alignment.pir")));
}

// The outputs of an uninterrupted run, once per mode and test program.
struct Outputs {
  std::string corrs, table, out, err;
};

const Outputs& Uninterrupted(int runMode) {
  static std::map<int, Outputs> done;
  auto found = done.find(runMode);
  if (found != done.end()) return found->second;
  ScratchDir dir;
  Prepare(dir, runMode);
  Finished f = RunIn(dir, With(kTable, {"-T", "2"}));
  EXPECT_EQ(f.code, 0) << f.err;
  return done[runMode] = {read_file(dir / "corrs.out"), read_file(dir / "pairs.tsv"), f.out, f.err};
}

enum class Tear { None, Corrs, Checkpoint };

struct Case {
  const char* phase;  // scan, null or bootstrap
  int after;          // records of that phase written when the signal comes
  int signal;
  int threadsBefore, threadsAfter;
  Tear tear;  // after SIGKILL: a partial line left at the end of a file
};

// Interrupts a run of mode by the case's signal, then resumes it.
void InterruptAndResume(int mode, const Case& c) {
  const Outputs& full = Uninterrupted(mode);
  const std::string what =
      std::string(c.phase) + " " + std::to_string(c.after) + ", signal " + std::to_string(c.signal) + ": ";
  ScratchDir dir;
  Prepare(dir, mode);
  const std::string hook = std::string(c.phase) + " " + std::to_string(c.after) + " " + std::to_string(c.signal);
  Finished stopped = RunIn(dir, With(kTable, {"-T", std::to_string(c.threadsBefore)}), hook);
  ASSERT_TRUE(stopped.signalled) << what << stopped.err;
  EXPECT_EQ(stopped.code, c.signal) << what;
  const bool scan = std::string(c.phase) == "scan";
  const bool null = std::string(c.phase) == "null";
  const std::string corrs = read_file(dir / "corrs.out");
  const std::string checkpoint = read_file(dir / "pairs.checkpoint");
  const int pairs = CountLines(full.corrs);
  // The checkpoint's header, then a record per pair, per null pair, per
  // bootstrapped pair.
  EXPECT_EQ(CountLines(checkpoint), 1 + (scan ? c.after : null ? pairs + c.after : pairs + kNullPairs + c.after))
      << what;
  // SIGKILL comes between a pair's record and its line; the others wait for both.
  EXPECT_EQ(CountLines(corrs), scan ? c.after - (c.signal == SIGKILL ? 1 : 0) : pairs) << what;
  EXPECT_EQ(full.corrs.compare(0, corrs.size(), corrs), 0) << what;
  EXPECT_FALSE(testutil::file_exists(dir / "pairs.tsv")) << what;
  if (c.signal != SIGKILL) {
    const std::string said = "kovscan: interrupted after " + std::to_string(c.after) + " of " +
                             std::to_string(scan ? pairs : null ? kNullPairs : 3) +
                             (scan ? " pairs" : null ? " null pairs" : " bootstrapped pairs");
    EXPECT_NE(stopped.err.find(said), std::string::npos) << what << stopped.err;
    EXPECT_NE(stopped.err.find("kovscan --resume --null-pairs " + std::to_string(kNullPairs) +
                               " --bootstrap 3 --bootstrap-top 3 -T " + std::to_string(c.threadsBefore)),
              std::string::npos)
        << what;
  }
  if (c.tear == Tear::Corrs) dir.write("corrs.out", corrs + full.corrs.substr(corrs.size(), 40));
  if (c.tear == Tear::Checkpoint)
    dir.write("pairs.checkpoint", checkpoint + (scan ? "pair\t3\t4\t-0x1.77a" : null ? "null\t3\t1" : "boot\t2"));

  Finished resumed = RunIn(dir, With(kTable, {"--resume", "-T", std::to_string(c.threadsAfter)}));
  ASSERT_FALSE(resumed.signalled) << what;
  ASSERT_EQ(resumed.code, 0) << what << resumed.err;
  EXPECT_EQ(read_file(dir / "corrs.out"), full.corrs) << what;
  EXPECT_EQ(read_file(dir / "pairs.tsv"), full.table) << what;
  EXPECT_EQ(resumed.out, full.out) << what;
  EXPECT_EQ(Without(resumed.err, "Resuming after "), full.err) << what;
  EXPECT_NE(resumed.err.find("Resuming after " + std::to_string(scan ? c.after : pairs) + " of "), std::string::npos)
      << what;
  EXPECT_FALSE(testutil::file_exists(dir / "pairs.checkpoint")) << what;
}

// Mode 2 has 45 pairs, mode 0 33, mode 4 47; 40 null pairs are fitted and
// three pairs bootstrapped.
TEST(Interrupted, Mode2ResumesToTheOutputsOfAnUninterruptedRun) {
  for (const Case& c :
       {Case{"scan", 1, SIGTERM, 2, 1, Tear::None}, Case{"scan", 20, SIGINT, 1, 2, Tear::None},
        Case{"scan", 30, SIGKILL, 2, 2, Tear::Corrs}, Case{"scan", 45, SIGKILL, 2, 1, Tear::Checkpoint},
        Case{"null", 1, SIGINT, 2, 1, Tear::None}, Case{"null", 25, SIGKILL, 1, 2, Tear::Checkpoint},
        Case{"bootstrap", 1, SIGTERM, 2, 2, Tear::None}, Case{"bootstrap", 3, SIGKILL, 1, 2, Tear::None}})
    InterruptAndResume(2, c);
}

TEST(Interrupted, Mode0ResumesToTheOutputsOfAnUninterruptedRun) {
  for (const Case& c : {Case{"scan", 10, SIGINT, 2, 1, Tear::None}, Case{"scan", 33, SIGTERM, 1, 2, Tear::None},
                        Case{"null", 40, SIGTERM, 1, 2, Tear::None}, Case{"bootstrap", 2, SIGKILL, 2, 1, Tear::Checkpoint}})
    InterruptAndResume(0, c);
}

TEST(Interrupted, Mode4ResumesToTheOutputsOfAnUninterruptedRun) {
  for (const Case& c : {Case{"scan", 20, SIGTERM, 2, 2, Tear::None}, Case{"scan", 5, SIGKILL, 1, 2, Tear::Corrs},
                        Case{"null", 12, SIGTERM, 2, 2, Tear::None}, Case{"bootstrap", 2, SIGINT, 2, 1, Tear::None}})
    InterruptAndResume(4, c);
}

}  // namespace
