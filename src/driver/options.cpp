#include "driver/options.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/files.h"
#include "base/strformat.h"

namespace {

constexpr const char* kProgram = "kovscan";

enum class Arg { None, Count, Number };

struct OptionSpec_ {
  const char* name;   // long form, without the leading "--"
  char shortName;     // single-letter form, or 0
  Arg arg;
  const char* help;
};

// Every option of the program.
constexpr OptionSpec_ kOptions[] = {
    {"threads", 'T', Arg::Count,
     "worker threads of the column fits and the pair scan (default: every hardware thread);\n"
     "      the results are the same for any number"},
    {"stats", 0, Arg::None, "after the pair scan, write one line of scan statistics on standard error"},
    {"resume", 0, Arg::None,
     "go on with an interrupted run: keep the complete lines of corrs.out and records of\n"
     "      pairs.checkpoint (each checked against this run) and compute only what is missing"},
    {"no-table", 0, Arg::None, "write neither pairs.tsv nor its summary"},
    {"no-refine", 0, Arg::None,
     "pairs.tsv holds the climb's fits (delta_lnl NA) instead of the refined maxima"},
    {"bootstrap", 0, Arg::Number, "parametric bootstrap replicates per pair in pairs.tsv (default 100; 0: none)"},
    {"bootstrap-top", 0, Arg::Number,
     "pairs bootstrapped, those of largest refined DeltaLnL (default 20; 0: none)"},
    {"help", 'h', Arg::None, "print this text and exit"},
    {"version", 0, Arg::None, "print the version and the build and exit"},
};

[[noreturn]] void option_error(const char* format, const char* text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", kProgram);
  std::fprintf(stderr, format, text);
  std::fprintf(stderr, "\n(try '%s --help')\n", kProgram);
  stop_run();
}

const OptionSpec_* find_long(const std::string& name) {
  for (const OptionSpec_& spec : kOptions)
    if (name == spec.name) return &spec;
  return nullptr;
}

const OptionSpec_* find_short(char letter) {
  for (const OptionSpec_& spec : kOptions)
    if (spec.shortName && letter == spec.shortName) return &spec;
  return nullptr;
}

// The whole-number value of an option: at least 1 for a count, at least 0
// for a number.
int whole_value(const OptionSpec_& spec, const char* text) {
  const int least = spec.arg == Arg::Count ? 1 : 0;
  int value = 0;
  if (!text || !parse_int(text, &value) || value < least) {
    std::string what =
        std::string("--") + spec.name + " needs a whole number of at least " + std::to_string(least) + ", not '%s'";
    option_error(what.c_str(), text ? text : "");
  }
  return value;
}

void apply(const OptionSpec_& spec, const char* value, Options_& options) {
  const std::string name = spec.name;
  if (name == "threads") options.threads = whole_value(spec, value);
  if (name == "stats") options.stats = true;
  if (name == "resume") options.resume = true;
  if (name == "no-table") options.table = false;
  if (name == "no-refine") options.refine = false;
  if (name == "bootstrap") options.bootstrap = whole_value(spec, value);
  if (name == "bootstrap-top") options.bootstrapTop = whole_value(spec, value);
  if (name == "help") options.help = true;
  if (name == "version") options.version = true;
}

}  // namespace

std::vector<char*> TakeOptions(int argc, char** argv, Options_& options) {
  std::vector<char*> rest;
  if (argc > 0) rest.push_back(argv[0]);
  for (int a = 1; a < argc; ++a) {
    const char* word = argv[a];
    const OptionSpec_* spec = nullptr;
    const char* value = nullptr;
    bool inlineValue = false;
    if (std::strncmp(word, "--", 2) == 0 && word[2] != '\0') {
      std::string name = word + 2;
      const size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = word + 2 + eq + 1;
        inlineValue = true;
        name.resize(eq);
      }
      spec = find_long(name);
      if (!spec) option_error("unknown option '%s'", word);
    } else if (word[0] == '-' && std::isalpha(static_cast<unsigned char>(word[1])) && word[2] == '\0') {
      spec = find_short(word[1]);
      if (!spec) option_error("unknown option '%s'", word);
    } else {
      rest.push_back(argv[a]);  // a positional value (negative numbers included)
      continue;
    }
    if (spec->arg == Arg::None && inlineValue) option_error("the option '%s' takes no value", word);
    if (spec->arg != Arg::None && !inlineValue) {
      if (a + 1 >= argc) option_error("the option '%s' needs a value", word);
      value = argv[++a];
    }
    apply(*spec, value, options);
  }
  rest.push_back(nullptr);
  return rest;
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

std::string UsageText() {
  std::string text;
  appendf(text, "Usage: %s [options] [resmax] [seqprint] [showpdb] [loudness]\n\n", kProgram);
  text +=
      "Runs in a working folder holding control_file, the tree and alignment files it names\n"
      "and splitdef; writes tree.out, seq.out, SiteL.out, SiteL.crypt, corrs.out and pairs.tsv there,\n"
      "and pairs.checkpoint (the table's records, for --resume) until pairs.tsv is written.\n\n"
      "Positional values (whole numbers, each optional, in this order):\n"
      "  resmax    largest number of distinct residues of a column in use (default 2)\n"
      "  seqprint  seq.out: 0 input order, 1 tree order, other values nothing (default 0)\n"
      "  showpdb   echoed only (default 0)\n"
      "  loudness  diagnostic noise level; above 0 the scan pauses after each line (default 0)\n\n"
      "Options (anywhere on the command line):\n";
  for (const OptionSpec_& spec : kOptions) {
    std::string forms = std::string("--") + spec.name;
    if (spec.arg != Arg::None) forms += " N";
    if (spec.shortName) forms += std::string(", -") + spec.shortName + (spec.arg != Arg::None ? " N" : "");
    appendf(text, "  %-20s %s\n", forms.c_str(), spec.help);
  }
  return text;
}

std::string VersionText() {
  std::string text;
  appendf(text, "%s %s\nbuild: %s\n", kProgram, KOVSCAN_VERSION, KOVSCAN_BUILD);
  return text;
}
