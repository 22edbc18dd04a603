// How each program ends on a bad input and on an output it cannot write:
// a failure status, a message on standard error under the program's own
// name that names the file, and no partial output left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "report/report_support.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using testutil::RunResult;
using testutil::ScratchDir;

using Setup = std::function<void(const ScratchDir&)>;

struct ProgramCase {
  const char* label;
  const char* exe;
  const char* program;  // the name its messages start with
  Setup setup;
  std::vector<std::string> args;
  std::string file;    // the file the message must name
  std::string output;  // what must not exist afterwards ("" when nothing)
};

// A regular file named "blocker": a path under it cannot be written, even by
// root, whom permission bits do not stop.
void add_blocker(const ScratchDir& dir) { dir.write("blocker", "a file, not a folder\n"); }

void tree_and_alignment(const ScratchDir& dir) {
  dir.write("in.fa", ">a\nACDEFG\n>b\nACDEFH\n>c\nACEEFG\n");
  dir.write("in.tree", "((a:0.1,b:0.1):0.1,c:0.1);\n");
  dir.write("bad.tree", "(((\n");
  add_blocker(dir);
}

// The example run in run mode 1, quick to compute.
void example_input(const ScratchDir& dir) {
  testutil::prepare_example(dir, 1);
  dir.write("tree.txt", "(((\n");
}

void example_with_corrs_folder(const ScratchDir& dir) {
  testutil::prepare_example(dir, 1);
  fs::create_directory(dir / "corrs.out");
  dir.write("corrs.out/kept", "");
}

// The example with the golden corrs.out of its run: what kovscan-structure
// and kovscan-report read.
void finished_example(const ScratchDir& dir) {
  reporttest::prepare_example_run(dir);
  add_blocker(dir);
}

const ProgramCase kCases[] = {
    {"kovscan bad tree", KOVSCAN_EXE, "kovscan", example_input, {"--threads", "1"}, "tree.txt", "corrs.out"},
    {"kovscan unwritable corrs.out", KOVSCAN_EXE, "kovscan", example_with_corrs_folder, {"--threads", "1"},
     "corrs.out", ""},
    {"kovscan-prep bad tree", KOVSCAN_PREP_EXE, "kovscan-prep", tree_and_alignment, {"in.fa", "bad.tree", "out"},
     "bad.tree", "out"},
    {"kovscan-prep unwritable folder", KOVSCAN_PREP_EXE, "kovscan-prep", tree_and_alignment,
     {"in.fa", "in.tree", "blocker/out"}, "blocker/out", ""},
    {"kovscan-simulate bad tree", KOVSCAN_SIMULATE_EXE, "kovscan-simulate", tree_and_alignment,
     {"--tree", "bad.tree", "--out", "sim.pir"}, "bad.tree", "sim.pir"},
    {"kovscan-simulate unwritable alignment", KOVSCAN_SIMULATE_EXE, "kovscan-simulate", tree_and_alignment,
     {"--tree", "in.tree", "--out", "blocker/sim.pir"}, "blocker/sim.pir", ""},
    {"kovscan-structure bad structure", KOVSCAN_STRUCTURE_EXE, "kovscan-structure", finished_example,
     {"--out", "marked", "tree.txt", "alignment.pir", "corrs.out"}, "tree.txt", "marked.pdb"},
    {"kovscan-structure unwritable files", KOVSCAN_STRUCTURE_EXE, "kovscan-structure", finished_example,
     {"--out", "blocker/marked", "vibrio_alpha.pdb", "alignment.pir", "corrs.out"}, "blocker/marked.pdb", ""},
    {"kovscan-report bad run folder", KOVSCAN_REPORT_EXE, "kovscan-report", finished_example,
     {"-o", "page.html", "blocker"}, "blocker", "page.html"},
    {"kovscan-report unwritable page", KOVSCAN_REPORT_EXE, "kovscan-report", finished_example,
     {"-o", "blocker/page.html", "."}, "blocker/page.html", ""},
};

// The names of the files and folders under folder that a program left while
// writing: staged files ("x.<pid>.part"), kovscan-prep's folder
// ("out.part-XXXXXX") and the report's temporary page ("page.html.XXXXXX").
std::vector<std::string> temporaries(const fs::path& folder) {
  static const std::regex temporary(R"(.*\.part(-.*)?|page\.html\..*)");
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (std::regex_match(entry.path().filename().string(), temporary)) found.push_back(entry.path().string());
  return found;
}

TEST(ProgramErrors, EachProgramFailsUnderItsOwnNameNamingTheFileAndLeavesNoPartialOutput) {
  // A message line of any of the programs: "kovscan: ...", "kovscan-prep: ".
  static const std::regex labelled(R"(^(kovscan(-[a-z]+)?): )");
  for (const ProgramCase& c : kCases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    c.setup(dir);
    const RunResult r = testutil::run_program(c.exe, dir.path(), c.args);
    EXPECT_NE(r.status, 0);
    bool named = false;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      std::smatch label;
      if (!std::regex_search(line, label, labelled)) continue;
      EXPECT_EQ(label[1].str(), c.program) << line;
      named = named || line.find(c.file) != std::string::npos;
    }
    EXPECT_TRUE(named) << "no message of " << c.program << " names " << c.file << ":\n" << r.err;
    if (!c.output.empty()) {
      EXPECT_FALSE(fs::exists(dir / c.output)) << c.output;
    }
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
