#include "driver/control.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/noise.h"
#include "sitemodel/sitefit.h"

namespace {

constexpr const char* CONTROL_FILE = "control_file";
constexpr size_t LONGEST_WORD = 4095;

// The open control file and the line of the field read last.
struct ControlReader_ {
  FILE* file = nullptr;
  int line = 1;      // line of the character read last
  int wordLine = 1;  // line of the last word read
};

// Closes the control file however ReadControl is left (a refusal may be
// turned into an exception by a stop handler, see base/files.h).
struct ClosesFile_ {
  FILE* file;
  ~ClosesFile_() { std::fclose(file); }
};

std::string next_field(ControlReader_& from, const char* what) {
  std::string word;
  switch (read_word(from.file, word, &from.line, LONGEST_WORD)) {
    case WordRead::Word:
      from.wordLine = from.line;
      return word;
    case WordRead::End:
      input_error(CONTROL_FILE, "line %d: the file ends before the %s", from.wordLine, what);
    case WordRead::TooLong:
      input_error(CONTROL_FILE, "line %d: a field is longer than %zu characters", from.line, LONGEST_WORD);
    case WordRead::Binary:
      input_error(CONTROL_FILE, "line %d: a NUL byte; this is a binary file", from.line);
  }
  return word;
}

int int_field(ControlReader_& from, const char* what) {
  std::string word = next_field(from, what);
  int value;
  if (!parse_int(word.c_str(), &value))
    input_error(CONTROL_FILE, "line %d: the %s \"%s\" is not a whole number in the int range", from.line, what,
                word.c_str());
  return value;
}

double real_field(ControlReader_& from, const char* what) {
  std::string word = next_field(from, what);
  double value;
  if (!parse_real(word.c_str(), &value))
    input_error(CONTROL_FILE, "line %d: the %s \"%s\" is not a number", from.line, what, word.c_str());
  return value;
}

void print_model_table() {
  std::fprintf(stderr, "Structure of the Model:\n\t\tAa\tAb\tBa\tBb\n");
  std::fprintf(stderr, "\tAa\t~\tR0*Pi1\tR1*Pi2\t~\n");
  std::fprintf(stderr, "\tAb\tR0*Pi0\t~\t~\tR2*Pi3\n");
  std::fprintf(stderr, "\tBa\tR1*Pi0\t~\t~\tR3*PI3\n");
  std::fprintf(stderr, "\tBb\t~\tR2*Pi1\tR3*Pi2\t~\n");
}

}  // namespace

int Get_iCommand(int* counter, char** argv, int argc, int dflt) {
  ++*counter;
  if (*counter >= argc) return dflt;
  int value;
  if (!parse_int(argv[*counter], &value)) {
    // A word where a number belongs is most often a folder given as for
    // other programs; kovscan reads its files in the current folder.
    const char first = argv[*counter][0];
    const bool word = !std::isdigit(static_cast<unsigned char>(first)) && !std::strchr("+-.", first);
    input_error("command line", "value %d \"%s\" is not a whole number in the int range%s", *counter,
                argv[*counter],
                word ? "; kovscan takes no folder or file names: it runs inside the folder of its files (cd there "
                       "first)"
                     : "");
  }
  return value;
}

double Get_dCommand(int* counter, char** argv, int argc, double dflt) {
  ++*counter;
  if (*counter >= argc) return dflt;
  double value;
  if (!parse_real(argv[*counter], &value) || !std::isfinite(value))
    input_error("command line", "value %d \"%s\" is not a finite number", *counter, argv[*counter]);
  return value;
}

void DoCommands(int argc, char** argv, int* resmax, int* seqprint, int* showpdb, int* noise) {
  int counter = 0;
  *resmax = Get_iCommand(&counter, argv, argc, 2);
  *seqprint = Get_iCommand(&counter, argv, argc, 0);
  *showpdb = Get_iCommand(&counter, argv, argc, 0);
  *noise = Get_iCommand(&counter, argv, argc, 0);
  if (*seqprint < 0 || *seqprint > 2)
    input_error("command line", "seqprint (value 2) is %d; it must be 0 (input order), 1 (tree order) or 2 (no "
                "seq.out)", *seqprint);
  std::fprintf(stderr, "Format: kovscan [resmax] [seqprint] [showpdb] [loudness]\n");
  std::fprintf(stderr, "variables read in order; subsequent variables are optional.\n");
  std::fprintf(stderr, "kovscan defaults (chosen value): \n");
  std::fprintf(stderr, "\tMaximum Number Residues in Alignment to Consider: %d (%d)\n", 2, *resmax);
  std::fprintf(stderr, "\tPrint sequences as input, or by tree order: %d (%d)\n", 0, *seqprint);
  std::fprintf(stderr, "\tShow pdb file using plotfold?: %d (%d)\n", 0, *showpdb);
  std::fprintf(stderr, "\tNoise level (debugging): %d (%d)\n", 0, *noise);
}

namespace {

FILE* open_named_file(ControlReader_& from, std::string& name) {
  name = next_field(from, "tree file name");
  FILE* handle = open_input(name.c_str());
  if (loudness > 0) std::fprintf(stderr, "%s, %d", name.c_str(), fileno(handle));
  return handle;
}

// Lowest starting rate of the column fits. The rate climb's first step is
// a fifth of the rate, so from low starts it needs many cycles to reach a
// column's maximum: on the bundled example every column reaches it from 0.008
// up, while from 0.005 some fall 0.2 short in log likelihood and from below
// 5e-06 (a first step under the climb's smallest) the rate never moves.
constexpr double LOWEST_START_RATE = 0.01;

// The starting rate of the column fits: from LOWEST_START_RATE up to, not
// including, the climb's upper bound, at which it cannot step.
double read_start_rate(ControlReader_& from) {
  double rate = real_field(from, "starting rate");
  if (!(rate > 0.0) || !std::isfinite(rate))
    input_error(CONTROL_FILE, "line %d: the starting rate %g (field 4) must be a positive finite number", from.line,
                rate);
  if (!(rate >= LOWEST_START_RATE && rate < CLIMB_RATE_HIGH))
    input_error(CONTROL_FILE, "line %d: the starting rate %g (field 4) must be at least %g and below %g; from "
                "outside that range the rate fits do not reach their maxima", from.line, rate, LOWEST_START_RATE,
                CLIMB_RATE_HIGH);
  return rate;
}

// Nothing may follow the run mode but a comment on its own line: with line
// breaks free, a field too many (a sixth restriction flag, say) would shift
// the meaning of the fields after it without a word. A number after the run
// mode, or anything on a later line, is such a field.
void refuse_extra_field(ControlReader_& from) {
  const int modeLine = from.line;
  std::string word;
  const WordRead read = read_word(from.file, word, &from.line, LONGEST_WORD);
  double number;
  if (read == WordRead::End || (read == WordRead::Word && from.line == modeLine && !parse_real(word.c_str(), &number)))
    return;
  input_error(CONTROL_FILE, "line %d: \"%.40s\" follows the run mode; control_file holds 12 fields, the run mode "
              "is the last", from.line, word.c_str());
}

}  // namespace

FILE* GetFileName(FILE* from, std::string& name) {
  ControlReader_ reader{from};
  return open_named_file(reader, name);
}

void ReadControl(ControlValues& control, int* restrictions) {
  ControlReader_ from{open_input(CONTROL_FILE)};
  ClosesFile_ closes{from.file};
  control.tree = open_named_file(from, control.treeName);
  std::fprintf(stderr, "\nTreefile: %s\n", control.treeName.c_str());

  control.alignmentName = next_field(from, "alignment file name");
  // Opening a FIFO would wait for a writer; the reader refuses the rest.
  const std::string kind = NotARegularFile(control.alignmentName.c_str());
  if (!kind.empty()) input_error(control.alignmentName.c_str(), "%s, not a regular file", kind.c_str());
  control.alignment.open(control.alignmentName);
  std::fprintf(stderr, "Sequence File: %s\n", control.alignmentName.c_str());

  open_staged(control.treeOut, "tree.out");
  open_staged(control.seqOut, "seq.out");

  control.testSite = int_field(from, "test site");
  control.testSiteLine = from.line;
  if (control.testSite < 0)
    input_error(CONTROL_FILE, "line %d: the test site %d (field 3) is negative", from.line, control.testSite);
  control.startRate = read_start_rate(from);
  control.rateFactor = real_field(from, "factor");
  control.seed = int_field(from, "random seed");
  std::fprintf(stderr, "Test Site: %d   Starting Rate: %lf  Factor: %lf  Random Seed: %d\n", control.testSite,
               control.startRate, control.rateFactor, control.seed);
  print_model_table();

  for (int flag = 0; flag < 5; ++flag) {
    restrictions[flag] = int_field(from, "restriction flags");
    if (restrictions[flag] != 0 && restrictions[flag] != 1)
      input_error(CONTROL_FILE, "line %d: restriction flag %d (field %d) is %d; it must be 0 or 1", from.line,
                  flag + 1, flag + 7, restrictions[flag]);
  }
  std::fprintf(stderr,
               "Restrictions: Frequencies independent at each site, Pi0/Pi1=Pi2/Pi3 (%d)\n"
               "1 rate at site A, R0=R3 (%d) 1 rate at site b, R1=R2 (%d) All sites with same rate (%d) "
               "No rate improvement from single sites (%d)\n\n",
               restrictions[0], restrictions[1], restrictions[2], restrictions[3], restrictions[4]);

  control.runMode = int_field(from, "run mode");
  // A negative mode is used by its magnitude, which must be an int too.
  if (control.runMode == INT_MIN)
    input_error(CONTROL_FILE, "line %d: the run mode %d is out of range", from.line, control.runMode);
  refuse_extra_field(from);
}

void CheckTestSite(const ControlValues& control, int columns) {
  if (control.testSite >= columns)
    input_error(CONTROL_FILE, "line %d: the test site %d (field 3) is not a column of %s, which has %d columns",
                control.testSiteLine, control.testSite, control.alignmentName.c_str(), columns);
}
