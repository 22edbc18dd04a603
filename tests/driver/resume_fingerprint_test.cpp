// A resumed run keeps results only when they were computed from its own
// inputs (the fingerprint file beside corrs.out names them) and only lines
// that are what the run wrote (each line's checksum follows it); a line the
// checksums do not cover is fitted again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::read_file;
using testutil::RunResult;
using testutil::ScratchDir;

// The first n lines of text.
std::string FirstLines(const std::string& text, int n) {
  size_t end = 0;
  for (int k = 0; k < n; ++k) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// text with the number after the first occurrence of label in line n (from
// 1) moved by delta.
std::string MoveNumber(const std::string& text, int n, const std::string& label, double delta) {
  const size_t lineAt = FirstLines(text, n - 1).size();
  const size_t at = text.find(label, lineAt) + label.size();
  const size_t end = text.find_first_of(" ;", at);
  char moved[64];
  std::snprintf(moved, sizeof moved, "%f", std::strtod(text.substr(at, end - at).c_str(), nullptr) + delta);
  return text.substr(0, at) + moved + text.substr(end);
}

// The cut example (30 columns, 45 pairs in run mode 2).
void Prepare(const ScratchDir& dir) {
  testutil::prepare_example(dir, 2);
  dir.write("alignment.pir", read_file(KOVSCAN_DATA("resume/alignment.pir")));
}

struct FullRun {
  std::string corrs, fingerprint;
};

const FullRun& Full() {
  static const FullRun full = [] {
    ScratchDir dir;
    Prepare(dir);
    RunResult run = testutil::run_kovscan(dir.path(), {"--no-table"});
    EXPECT_EQ(run.status, 0) << run.err;
    return FullRun{read_file(dir / "corrs.out"), read_file(dir / "corrs.fingerprint")};
  }();
  return full;
}

using Edit = std::function<void(const ScratchDir&)>;

Edit Replace(const std::string& file, const std::string& from, const std::string& to) {
  return [=](const ScratchDir& dir) {
    std::string text = read_file(dir / file);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    dir.write(file, text.replace(at, from.size(), to));
  };
}

struct Refused {
  const char* what;
  Edit edit;  // applied to the folder holding the first 20 lines and the fingerprint
  std::vector<std::string> args;
  const char* said;  // the start of the message
};

TEST(ResumeFingerprint, RefusesResultsOfOtherInputsOrChangedLinesAndLeavesThemAlone) {
  const FullRun& full = Full();
  const std::string kept = FirstLines(full.corrs, 20);
  const Refused cases[] = {
      {"another restriction flag", Replace("control_file", "0 0 0 0 0", "0 1 0 0 0"), {},
       "kovscan: corrs.fingerprint: line 2: the results kept were computed from other input (\"control control_file"},
      {"another branch length", Replace("tree.txt", "Vibrio_beta:0.10", "Vibrio_beta:0.11"), {},
       "kovscan: corrs.fingerprint: line 3: the results kept were computed from other input (\"tree tree.txt"},
      {"another residue", Replace("alignment.pir", "MSKGEELF", "MSKGEDLF"), {},
       "kovscan: corrs.fingerprint: line 4: the results kept were computed from other input (\"alignment "},
      {"another scale value", Replace("splitdef", "-3.2", "-3.3"), {},
       "kovscan: corrs.fingerprint: line 5: the results kept were computed from other input (\"scale splitdef"},
      {"another loudness", [](const ScratchDir&) {}, {"2", "0", "0", "-1"},
       "kovscan: corrs.fingerprint: line 6: the results kept were computed from other input (\"arguments resmax 2 "
       "seqprint 0 showpdb 0 loudness 0\" there, \"arguments resmax 2 seqprint 0 showpdb 0 loudness -1\" for this "
       "run)"},
      {"no fingerprint (an older kovscan)", [](const ScratchDir& dir) { std::remove((dir / "corrs.fingerprint").c_str()); },
       {}, "kovscan: corrs.fingerprint: missing: the results kept in corrs.out"},
      // Moved within what the line's own numbers can tell: only the checksum does.
      {"a rate moved by hand", [&](const ScratchDir& dir) { dir.write("corrs.out", MoveNumber(kept, 5, "Rates: ", 2e-6)); },
       {}, "kovscan: corrs.out: line 5, the whole line: changed since the run wrote it"},
      {"a line moved by hand beyond the checksums",
       [&](const ScratchDir& dir) {
         dir.write("corrs.fingerprint", FirstLines(full.fingerprint, 7 + 10));
         dir.write("corrs.out", MoveNumber(kept, 15, "Rates: ", 2e-6));
       },
       {}, "kovscan: corrs.out: line 15, field Rates"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Prepare(dir);
    dir.write("corrs.out", kept);
    dir.write("corrs.fingerprint", full.fingerprint);
    c.edit(dir);
    const std::string corrs = read_file(dir / "corrs.out");
    const bool hasFingerprint = testutil::file_exists(dir / "corrs.fingerprint");
    const std::string fingerprint = hasFingerprint ? read_file(dir / "corrs.fingerprint") : "";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--resume", "--no-table"});
    RunResult run = testutil::run_kovscan(dir.path(), args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err.substr(run.err.rfind("Pairwise"));
    EXPECT_EQ(read_file(dir / "corrs.out"), corrs);
    EXPECT_EQ(testutil::file_exists(dir / "corrs.fingerprint"), hasFingerprint);
    if (hasFingerprint) {
      EXPECT_EQ(read_file(dir / "corrs.fingerprint"), fingerprint);
    }
  }
}

// Lines whose checksums were lost (a power cut) are fitted again and kept;
// checksums beyond the kept lines are dropped; the finished files are those
// of an uninterrupted run either way.
TEST(ResumeFingerprint, LinesBeyondTheChecksumsAreFittedAgainAndChecksumsBeyondTheLinesDropped) {
  const FullRun& full = Full();
  const int header = 7;
  struct Case {
    const char* what;
    int lines, sums;
  } cases[] = {{"fewer checksums than lines", 20, 12}, {"more checksums than lines", 12, 30}, {"no line", 0, 45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Prepare(dir);
    dir.write("corrs.out", FirstLines(full.corrs, c.lines));
    dir.write("corrs.fingerprint", FirstLines(full.fingerprint, header + c.sums));
    RunResult run = testutil::run_kovscan(dir.path(), {"--resume", "--no-table"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Resuming after " + std::to_string(c.lines) + " of 45 pairs."), std::string::npos);
    EXPECT_EQ(read_file(dir / "corrs.out"), full.corrs);
    EXPECT_EQ(read_file(dir / "corrs.fingerprint"), full.fingerprint);
  }
}

TEST(ResumeFingerprint, AFreshRunReplacesAnotherRunsFingerprint) {
  const FullRun& full = Full();
  ScratchDir dir;
  Prepare(dir);
  dir.write("corrs.out", "earlier results\n");
  dir.write("corrs.fingerprint", "kovscan resume fingerprint 1\nsomething else\n");
  RunResult run = testutil::run_kovscan(dir.path(), {"--no-table"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(dir / "corrs.out"), full.corrs);
  EXPECT_EQ(read_file(dir / "corrs.fingerprint"), full.fingerprint);
}

}  // namespace
