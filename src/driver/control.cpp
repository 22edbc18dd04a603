#include "driver/control.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "base/files.h"
#include "base/noise.h"

namespace {

constexpr const char* CONTROL_FILE = "control_file";
constexpr size_t LONGEST_WORD = 4095;

// Reads the next whitespace-separated word; false at end of file.
bool read_word(FILE* from, std::string& word) {
  word.clear();
  int c;
  do {
    c = std::fgetc(from);
  } while (c != EOF && std::isspace(c));
  while (c != EOF && !std::isspace(c)) {
    if (word.size() == LONGEST_WORD) input_error(CONTROL_FILE, "a field is longer than %zu characters", LONGEST_WORD);
    word.push_back(static_cast<char>(c));
    c = std::fgetc(from);
  }
  return !word.empty();
}

std::string next_field(FILE* from, const char* what) {
  std::string word;
  if (!read_word(from, word)) input_error(CONTROL_FILE, "the file ends before the %s", what);
  return word;
}

int int_field(FILE* from, const char* what) {
  std::string word = next_field(from, what);
  int value;
  if (!parse_int(word.c_str(), &value))
    input_error(CONTROL_FILE, "the %s \"%s\" is not an integer", what, word.c_str());
  return value;
}

double real_field(FILE* from, const char* what) {
  std::string word = next_field(from, what);
  char* end = nullptr;
  double value = std::strtod(word.c_str(), &end);
  if (*end != '\0') input_error(CONTROL_FILE, "the %s \"%s\" is not a number", what, word.c_str());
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
  int value;
  if (*counter < argc && std::sscanf(argv[*counter], "%d", &value) == 1) return value;
  return dflt;
}

double Get_dCommand(int* counter, char** argv, int argc, double dflt) {
  ++*counter;
  double value;
  if (*counter < argc && std::sscanf(argv[*counter], "%lf", &value) == 1) return value;
  return dflt;
}

void DoCommands(int argc, char** argv, int* resmax, int* seqprint, int* showpdb, int* noise) {
  int counter = 0;
  *resmax = Get_iCommand(&counter, argv, argc, 2);
  *seqprint = Get_iCommand(&counter, argv, argc, 0);
  *showpdb = Get_iCommand(&counter, argv, argc, 0);
  *noise = Get_iCommand(&counter, argv, argc, 0);
  std::fprintf(stderr, "Format: kovscan [resmax] [seqprint] [showpdb] [loudness]\n");
  std::fprintf(stderr, "variables read in order; subsequent variables are optional.\n");
  std::fprintf(stderr, "kovscan defaults (chosen value): \n");
  std::fprintf(stderr, "\tMaximum Number Residues in Alignment to Consider: %d (%d)\n", 2, *resmax);
  std::fprintf(stderr, "\tPrint sequences as input, or by tree order: %d (%d)\n", 0, *seqprint);
  std::fprintf(stderr, "\tShow pdb file using plotfold?: %d (%d)\n", 0, *showpdb);
  std::fprintf(stderr, "\tNoise level (debugging): %d (%d)\n", 0, *noise);
}

FILE* GetFileName(FILE* from, std::string& name) {
  name = next_field(from, "tree file name");
  FILE* handle = open_input(name.c_str());
  if (loudness > 0) std::fprintf(stderr, "%s, %d", name.c_str(), fileno(handle));
  return handle;
}

void ReadControl(ControlValues& control, int* restrictions) {
  FILE* file = open_input(CONTROL_FILE);
  control.tree = GetFileName(file, control.treeName);
  std::fprintf(stderr, "\nTreefile: %s\n", control.treeName.c_str());

  control.alignmentName = next_field(file, "alignment file name");
  control.alignment.open(control.alignmentName);
  std::fprintf(stderr, "Sequence File: %s\n", control.alignmentName.c_str());

  open_staged(control.treeOut, "tree.out");
  open_staged(control.seqOut, "seq.out");

  control.testSite = int_field(file, "test site");
  control.startRate = real_field(file, "starting rate");
  control.rateFactor = real_field(file, "factor");
  control.seed = int_field(file, "random seed");
  std::fprintf(stderr, "Test Site: %d   Starting Rate: %lf  Factor: %lf  Random Seed: %d\n", control.testSite,
               control.startRate, control.rateFactor, control.seed);
  print_model_table();

  for (int flag = 0; flag < 5; ++flag) restrictions[flag] = int_field(file, "restriction flags");
  std::fprintf(stderr,
               "Restrictions: Frequencies independent at each site, Pi0/Pi1=Pi2/Pi3 (%d)\n"
               "1 rate at site A, R0=R3 (%d) 1 rate at site b, R1=R2 (%d) All sites with same rate (%d) "
               "No rate improvement from single sites (%d)\n\n",
               restrictions[0], restrictions[1], restrictions[2], restrictions[3], restrictions[4]);

  control.runMode = int_field(file, "run mode");
  // A negative mode is used by its magnitude, which must be an int too.
  if (control.runMode == INT_MIN) input_error(CONTROL_FILE, "the run mode %d is out of range", control.runMode);
  std::fclose(file);
}
