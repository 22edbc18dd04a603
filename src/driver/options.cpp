#include "driver/options.h"

#include <cstdio>
#include <cstring>

#include "base/cmdline.h"

namespace {

constexpr const char* kProgram = "kovscan";

// Every option of the program (-h/--help and --version are the layer's own).
constexpr CliOption_ kOptions[] = {
    {"threads", 'T', "N",
     "worker threads of the column fits and the pair scan (default: every hardware thread);\n"
     "      the results are the same for any number"},
    {"stats", 0, nullptr, "after the pair scan, write one line of scan statistics on standard error"},
    {"resume", 0, nullptr,
     "go on with an interrupted pair scan: keep the complete lines of corrs.out when they are\n"
     "      the first lines this run writes (checked), and fit the pairs after them"},
    {"no-table", 0, nullptr, "write neither pairs.tsv nor its summary"},
    {"no-refine", 0, nullptr, "pairs.tsv holds the climb's fits (delta_lnl NA) instead of the refined maxima"},
    {"bootstrap", 0, "N", "parametric bootstrap replicates per pair in pairs.tsv (default 100; 0: none)"},
    {"bootstrap-top", 0, "N", "pairs bootstrapped, those of largest refined DeltaLnL (default 20; 0: none)"},
};

const char* const kAbout =
    "Runs in a working folder holding control_file, the tree and alignment files it names\n"
    "and splitdef; writes tree.out, seq.out, SiteL.out, SiteL.crypt, corrs.out and pairs.tsv there.\n"
    "Options may stand anywhere on the command line.\n\n"
    "Positional values (whole numbers, each optional, in this order):\n"
    "  resmax    largest number of distinct residues of a column in use (default 2)\n"
    "  seqprint  seq.out: 0 input order, 1 tree order, other values nothing (default 0)\n"
    "  showpdb   echoed only (default 0)\n"
    "  loudness  diagnostic noise level; above 0 the scan pauses after each line (default 0)\n";

const CliProgram_ kProgramLine = {kProgram, "[options] [resmax] [seqprint] [showpdb] [loudness]", kAbout, kOptions};

void apply(const CliGiven_& given, Options_& options) {
  const std::string name = given.option->name;
  const char* value = given.value.c_str();
  if (name == "threads") options.threads = CliWholeNumber(kProgramLine, "threads", value, 1);
  if (name == "stats") options.stats = true;
  if (name == "resume") options.resume = true;
  if (name == "no-table") options.table = false;
  if (name == "no-refine") options.refine = false;
  if (name == "bootstrap") options.bootstrap = CliWholeNumber(kProgramLine, "bootstrap", value, 0);
  if (name == "bootstrap-top") options.bootstrapTop = CliWholeNumber(kProgramLine, "bootstrap-top", value, 0);
}

}  // namespace

std::vector<std::string> TakeOptions(int argc, char** argv, Options_& options) {
  CliArgs_ args = ParseCli(kProgramLine, argc, argv);
  for (const CliGiven_& given : args.given) apply(given, options);
  return args.operands;
}

namespace {

// word as one word for a POSIX shell.
std::string shell_word(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_=./,:+@%") ==
                           std::string::npos)
    return word;
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

}  // namespace

std::string ResumeCommand(int argc, char** argv) {
  std::string command = shell_word(argc > 0 ? argv[0] : kProgram);
  command += " --resume";
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--resume") == 0) continue;
    command += ' ';
    command += shell_word(argv[a]);
  }
  return command;
}
