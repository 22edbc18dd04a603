/*
 * Turns the command line into the run's settings. TakeOptions has ParseCli sort the arguments by
 * the option table, applies the options found to the caller's Options_ and returns the other words
 * as text for the positional values. The table and apply are tied together by the options' long
 * names, so a new option needs an entry in one and a test in the other. ResumeCommand goes the
 * opposite way and builds, from the raw arguments, a shell command that goes on with the same run.
 */
#include "driver/options.h"

#include <cstdio>
#include <cstring>

#include "base/cmdline.h"

namespace {

// Also stands in as the command word of ResumeCommand when argv is empty.
constexpr const char* kProgram = "kovscan";

// Every option of the program (-h/--help and --version are the layer's own).
constexpr CliOption_ kOptions[] = {
    {"threads", 'T', "N",
     "worker threads of the column fits and the pair scan (default: every hardware thread;\n"
     "at most 256); the results are the same for any number"},
    {"stats", 0, nullptr, "write the scan statistics and each phase's work and processor time on standard error"},
    {"resume", 0, nullptr,
     "go on with an interrupted run: keep the complete lines of corrs.out and records of\n"
     "pairs.checkpoint (each checked against this run) and compute only what is missing"},
    {"no-table", 0, nullptr, "write neither pairs.tsv nor its summary"},
    {"no-refine", 0, nullptr, "pairs.tsv holds the climb's fits (delta_lnl NA) instead of the refined maxima"},
    {"null-pairs", 0, "N",
     "simulated independent pairs of the run-level null behind p_null and q_bh (default: four times the run's "
     "pairs, at least 500 and at most 2000; 0: none, q_bh then from p_chisq; none with --no-refine)"},
    {"bootstrap", 0, "N", "parametric bootstrap replicates per pair in pairs.tsv, at most (default 100; 0: none)"},
    {"bootstrap-top", 0, "N", "pairs bootstrapped, those of largest refined DeltaLnL (default 0: none)"},
    {"no-potts", 0, nullptr, "fit no Potts model: plm_apc of pairs.tsv is NA"},
    {"plm-lambda-h", 0, "X", "L2 penalty of the Potts model's fields (default 0.01)"},
    {"plm-lambda-j", 0, "X",
     "L2 penalty of the Potts model's couplings, times (q - 1)(L - 1) / 2 per column\n"
     "      (q = 21 states, L modelled columns; default 0.01)"},
    {"plm-identity", 0, "F",
     "sequences at least this identical share one weight in the Potts model (default 0.8)"},
    {"rank", 0, "KEY",
     "the summary's ranking of the pairs: q_bh (default: smallest q-value first) or plm_apc\n"
     "      (largest first)"},
};

// The defaults given here for the positional values repeat those in DoCommands (2, 0, 0, 0) and
// must change together with them.
const char* const kAbout =
    "Runs in a working folder holding control_file, the tree and alignment files it names\n"
    "and splitdef; writes tree.out, seq.out, SiteL.out, SiteL.crypt, corrs.out and pairs.tsv there,\n"
    "and pairs.checkpoint (the table's records, for --resume) until pairs.tsv is written.\n"
    "Options may stand anywhere on the command line.\n\n"
    "Positional values (whole numbers, each optional, in this order):\n"
    "  resmax    largest number of distinct residues of a column in the two-residue\n"
    "            record (the TwoResidueSites lines of standard output and the second\n"
    "            alignment of seq.out); the columns in use do not depend on it (default 2)\n"
    "  seqprint  seq.out: 0 input order, 1 tree order, other values nothing (default 0)\n"
    "  showpdb   echoed only (default 0)\n"
    "  loudness  diagnostic noise level; above 0 the scan pauses after each line (default 0)\n";

// Fields 7 to 11 become restrictions[0] to restrictions[4] in ReadControl, so field 9, one rate at
// column B, is restrictions[2].
const char* const kFields =
    "control_file: twelve whitespace-separated fields, in this order (line breaks are free):\n"
    "  1  tree file name (Newick, with branch lengths)\n"
    "  2  alignment file name (PIR)\n"
    "  3  test column: the one column fitted when loudness is above 0\n"
    "  4  starting rate of the single-column fits, at least 0.01 and below 10\n"
    "  5  factor: echoed only\n"
    "  6  random seed: the subsample of run modes 4 and above, the null and the bootstrap of pairs.tsv\n"
    "  7-11 restriction flags of the pair model (1 on, 0 off), in order:\n"
    "     frequencies independent at each column (Pi0/Pi1 = Pi2/Pi3); one rate at column A\n"
    "     (R0 = R3); one rate at column B (R1 = R2); every rate the same; no rate change\n"
    "     from the single-column fits\n"
    "  12 run mode: which column pairs the scan fits (i < j, both columns in use):\n"
    "     0  every pair whose property correlation (BASIC) exceeds 0.2 in magnitude\n"
    "     1  as 0, partners j up to i + 5 only (neighbours)\n"
    "     2  every pair\n"
    "     3  every pair with j up to i + 5 (neighbours)\n"
    "     4  a random 5% of every pair (drawn from the seed)\n"
    "     5 and above: a random 5% of the pairs whose correlation exceeds 0.2\n"
    "     negative: the single-column fits are read back from SiteL.crypt of an earlier\n"
    "     run instead of being fitted, then the scan runs as for the mode's magnitude\n";

// The same description goes to ParseCli and to the value checks below.
const CliProgram_ kProgramLine = {kProgram, "[options] [resmax] [seqprint] [showpdb] [loudness]", kAbout, kOptions,
                                  kFields};

// Serves both penalties of the Potts model; name is passed in so that the message gives the option
// at fault. Zero is accepted and leaves that term without a penalty.
double non_negative(const std::string& name, const char* text) {
  const double value = CliReal(kProgramLine, name.c_str(), text);
  if (value < 0.0) CliUsageError(kProgramLine, "--%s needs a number of at least 0, not '%s'", name.c_str(), text);
  return value;
}

// Each worker holds its own scratch tables, so the count is capped; the
// results do not depend on it.
int capped_threads(const char* text) {
  // A count above the cap does not stop the run: it is lowered to MAX_THREADS with a note on
  // standard error, which is harmless because the results are the same for any number of threads.
  const int threads = CliWholeNumber(kProgramLine, "threads", text, 1);
  if (threads <= MAX_THREADS) return threads;
  std::fprintf(stderr, "kovscan: --threads %d is more than %d; %d worker threads are used\n", threads, MAX_THREADS,
               MAX_THREADS);
  return MAX_THREADS;
}

// Sets the field of one option. The match is on the table's long name, so -T arrives here as
// "threads" as well. The names differ, so one test at most holds per call, and an option applied
// again overwrites its earlier value. A name that matches no test changes nothing.
void apply(const CliGiven_& given, Options_& options) {
  const std::string name = given.option->name;
  const char* value = given.value.c_str();
  if (name == "threads") options.threads = capped_threads(value);
  if (name == "stats") options.stats = true;
  if (name == "resume") options.resume = true;
  if (name == "no-table") options.table = false;
  if (name == "no-refine") options.refine = false;
  // For this and the next two counts 0 is a meaningful value: no simulated pairs, no replicates,
  // or no pairs bootstrapped.
  if (name == "null-pairs") options.nullPairs = CliWholeNumber(kProgramLine, "null-pairs", value, 0);
  if (name == "bootstrap") options.bootstrap = CliWholeNumber(kProgramLine, "bootstrap", value, 0);
  if (name == "bootstrap-top") options.bootstrapTop = CliWholeNumber(kProgramLine, "bootstrap-top", value, 0);
  if (name == "no-potts") options.potts = false;
  if (name == "plm-lambda-h") options.plm.lambdaH = non_negative(name, value);
  if (name == "plm-lambda-j") options.plm.lambdaJ = non_negative(name, value);
  if (name == "plm-identity") {
    options.plm.identity = CliReal(kProgramLine, "plm-identity", value);
    // The range test is negated as a whole so that a NaN, for which each comparison is false, is
    // refused too. 0 is refused and 1 accepted; at 1 only fully identical sequences share a
    // weight.
    if (!(options.plm.identity > 0.0 && options.plm.identity <= 1.0))
      CliUsageError(kProgramLine, "--plm-identity needs a fraction above 0 and at most 1, not '%s'", value);
  }
  if (name == "rank") {
    options.rank = SummaryRankNamed(value);
    // A retired key is told apart from an unknown one so that its message can name the key to use
    // instead.
    if (options.rank == SummaryRank::Retired)
      CliUsageError(kProgramLine, "--rank %s was retired: plm_apc ranks contacts better; use --rank plm_apc", value);
    if (options.rank == SummaryRank::Unknown)
      CliUsageError(kProgramLine, "--rank needs q_bh or plm_apc, not '%s'", value);
  }
}

}  // namespace

std::vector<std::string> TakeOptions(int argc, char** argv, Options_& options) {
  // The operands are not converted or checked here; they go back to the caller as the words that
  // were typed.
  CliArgs_ args = ParseCli(kProgramLine, argc, argv);
  for (const CliGiven_& given : args.given) apply(given, options);
  return args.operands;
}

namespace {

// word as one word for a POSIX shell.
std::string shell_word(const std::string& word) {
  // Words made up only of these characters stay as they are, which keeps the usual command
  // readable. Any other character, such as a space, $ or *, leads to quoting. An empty word is
  // quoted as well, since unquoted it would vanish from the command and shift the values after it.
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_=./,:+@%") ==
                           std::string::npos)
    return word;
  std::string quoted = "'";
  for (char c : word) {
    // Nothing can be escaped inside single quotes, so a quote in the word closes the quoted part,
    // adds an escaped quote and opens a new part: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

}  // namespace

// Works from the arguments as typed, not from the parsed options, so that options and positional
// values are repeated unchanged: kovscan -T 4 2 1 gives kovscan --resume -T 4 2 1. Each word is
// quoted for the shell where it needs it, so the line can be pasted as it is.
std::string ResumeCommand(int argc, char** argv) {
  std::string command = shell_word(argc > 0 ? argv[0] : kProgram);
  // Directly after the program name it cannot be taken for the value of an option before it.
  command += " --resume";
  for (int a = 1; a < argc; ++a) {
    // Already added above; without this, resuming a resumed run would repeat the option each time.
    if (std::strcmp(argv[a], "--resume") == 0) continue;
    command += ' ';
    command += shell_word(argv[a]);
  }
  return command;
}
