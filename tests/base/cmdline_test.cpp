// The command-line layer every program shares: how words are read, and the
// same answers from each built program to help, version, an unknown option
// and a missing file.
#include "base/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::RunResult;
using testutil::ScratchDir;

// Three shapes of option: a value with a short letter, a flag (no value name), and a value without
// a short letter whose help text runs over two lines.
constexpr CliOption_ kOptions[] = {
    {"threads", 'T', "N", "workers"},
    {"stats", 0, nullptr, "statistics"},
    {"name", 0, "TEXT", "a name\n  on two lines"},
};
const CliProgram_ kProgram = {"prog", "[options] FILE", nullptr, kOptions};

// Parses words as a program's arguments. The words are taken by value because argv needs writable
// characters, and "prog" is inserted before any pointer is taken, since the insertion may move the
// strings.
CliArgs_ parse(std::vector<std::string> words) {
  words.insert(words.begin(), "prog");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  return ParseCli(kProgram, static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, OptionsAnywhereAndOperandsInOrder) {
  // Operands keep their order wherever options stand between them. A lone "-" and words such as
  // "-1" and "-.5" are operands, and after "--" even "--stats" and "-T" are, so that row expects
  // no thread value and no statistics.
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> operands;
    const char* threads;  // nullptr when not given
    bool stats;
  } cases[] = {
      {{"a", "--threads", "3", "b"}, {"a", "b"}, "3", false},
      {{"--threads=4", "a"}, {"a"}, "4", false},
      {{"-T", "2", "--stats", "-T", "5"}, {}, "5", true},  // the last value holds
      {{"-1", "-.5", "-", "x"}, {"-1", "-.5", "-", "x"}, nullptr, false},
      {{"--", "--stats", "-T"}, {"--stats", "-T"}, nullptr, false},
      {{"--name=", "a"}, {"a"}, nullptr, false},
  };
  for (const auto& c : cases) {
    const CliArgs_ args = parse(c.words);
    EXPECT_EQ(args.operands, c.operands) << c.words[0];
    EXPECT_EQ(args.has("stats"), c.stats) << c.words[0];
    if (c.threads)
      EXPECT_STREQ(args.value("threads"), c.threads);
    else
      EXPECT_EQ(args.value("threads"), nullptr);
  }
  // An empty value must come back as an empty string, not as nullptr, so that a caller can tell
  // "--name=" from an option that was not given.
  EXPECT_STREQ(parse({"--name=", "a"}).value("name"), "");
}

TEST(CommandLine, HelpListsEveryOptionWithItsContinuationLinesAligned) {
  const std::string help = CliHelp(kProgram);
  EXPECT_EQ(help.rfind("Usage: prog [options] FILE\n\nOptions:\n", 0), 0u) << help;
  // Help texts start after 23 characters: here 2 of indent, 17 for "--threads N, -T N" and 4 of
  // padding. The other entries are padded to the same place.
  EXPECT_NE(help.find("  --threads N, -T N    workers\n"), std::string::npos) << help;
  EXPECT_NE(help.find("  --name TEXT          a name\n                       on two lines\n"), std::string::npos) << help;
  EXPECT_NE(help.find("  --help, -h           "), std::string::npos) << help;
  EXPECT_NE(help.find("  --version            "), std::string::npos) << help;
}

// Every program, the same conventions. missing: operands naming a file that
// does not exist (run in an empty folder).
TEST(CommandLine, EveryProgramAnswersTheSameWay) {
  const struct {
    const char* name;
    const char* exe;
    std::vector<std::string> missing;
    const char* missingFile;  // the file its message names
  } programs[] = {
      {"kovscan", KOVSCAN_EXE, {}, "control_file"},
      {"kovscan-structure", KOVSCAN_STRUCTURE_EXE, {"none.pdb", "none.pir", "none.out"}, "none.pdb"},
      {"kovscan-simulate", KOVSCAN_SIMULATE_EXE, {"--tree", "none.txt", "--out", "x.pir"}, "none.txt"},
      {"kovscan-report", KOVSCAN_REPORT_EXE, {"none"}, "none"},
      {"kovscan-prep", KOVSCAN_PREP_EXE, {"none.fasta", "none.nwk", "out"}, "none.fasta"},
  };
  for (const auto& p : programs) {
    // A new empty folder for each program guarantees that the operands in missing name nothing,
    // and that no program finds files left by the one before.
    ScratchDir dir;
    for (const char* help : {"-h", "--help"}) {
      RunResult run = testutil::run_program(p.exe, dir.path(), {help});
      EXPECT_EQ(run.status, 0) << p.name << " " << help;
      // Help that was asked for is a result, so it goes to standard output with status 0 and
      // leaves standard error empty.
      EXPECT_EQ(run.out.rfind(std::string("Usage: ") + p.name + " ", 0), 0u) << p.name << " " << help;
      EXPECT_NE(run.out.find("--version"), std::string::npos) << p.name;
      EXPECT_EQ(run.err, "") << p.name;
    }
    RunResult version = testutil::run_program(p.exe, dir.path(), {"--version"});
    EXPECT_EQ(version.status, 0) << p.name;
    EXPECT_EQ(version.out.rfind(std::string(p.name) + " 0.", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("\nbuild: "), std::string::npos) << version.out;

    RunResult unknown = testutil::run_program(p.exe, dir.path(), {"--no-such-option"});
    EXPECT_EQ(unknown.status, 2) << p.name;
    // Comparing the whole of standard error also rules out extra messages. A usage error has
    // status 2, whereas the missing input below has status 1.
    EXPECT_EQ(unknown.err, std::string(p.name) + ": unknown option '--no-such-option'\n(try '" + p.name + " --help')\n");

    RunResult missing = testutil::run_program(p.exe, dir.path(), p.missing);
    EXPECT_EQ(missing.status, 1) << p.name << ": " << missing.err;
    // The text after the file name is left open, since the reason may differ between programs.
    EXPECT_NE(missing.err.find(std::string(p.name) + ": " + p.missingFile + ": "), std::string::npos) << missing.err;
  }
}

}  // namespace
