#include "driver/control.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "runfiles/controlfile.h"
#include "base/files.h"
#include "base/noise.h"
#include "sitemodel/sitefit.h"

namespace {

// The control file's upper bound of the starting rate is the climb's: at
// that rate the climb cannot step.
static_assert(CONTROL_START_RATE_HIGH == CLIMB_RATE_HIGH);

// Closes the control file however ReadControl is left (a refusal may be
// turned into an exception by a stop handler, see base/files.h).
struct ClosesFile_ {
  FILE* file;
  ~ClosesFile_() { std::fclose(file); }
};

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

// The file of control_file's field 1, opened (at loudness above 0 its name
// and descriptor are traced).
FILE* open_tree(const std::string& name) {
  FILE* handle = open_input(name.c_str());
  if (loudness > 0) std::fprintf(stderr, "%s, %d", name.c_str(), fileno(handle));
  return handle;
}

// Stops the run with the fault of control_file when it lies in the fields
// up to last: each field's fault is reported where the run uses the field,
// after what the earlier fields made it do.
void require_fields(const ControlFault_& fault, int last) {
  if (fault && fault.field <= last) input_error(CONTROL_FILE, "%s", fault.message.c_str());
}

}  // namespace

void ReadControl(ControlValues& control, int* restrictions) {
  FILE* file = open_input(CONTROL_FILE);
  ClosesFile_ closes{file};
  ControlFile_ fields;
  const ControlFault_ fault = ReadControlFile(file, fields);
  require_fields(fault, 1);
  control.treeName = fields.treeName;
  control.tree = open_tree(control.treeName);
  std::fprintf(stderr, "\nTreefile: %s\n", control.treeName.c_str());

  require_fields(fault, 2);
  control.alignmentName = fields.alignmentName;
  // Opening a FIFO would wait for a writer; the reader refuses the rest.
  const std::string kind = NotARegularFile(control.alignmentName.c_str());
  if (!kind.empty()) input_error(control.alignmentName.c_str(), "%s, not a regular file", kind.c_str());
  control.alignment.open(control.alignmentName);
  std::fprintf(stderr, "Sequence File: %s\n", control.alignmentName.c_str());

  open_staged(control.treeOut, "tree.out");
  open_staged(control.seqOut, "seq.out");

  require_fields(fault, 6);
  control.testSite = fields.testSite;
  control.testSiteLine = fields.testSiteLine;
  control.startRate = fields.startRate;
  control.rateFactor = fields.factor;
  control.seed = fields.seed;
  std::fprintf(stderr, "Test Site: %d   Starting Rate: %lf  Factor: %lf  Random Seed: %d\n", control.testSite,
               control.startRate, control.rateFactor, control.seed);
  print_model_table();

  require_fields(fault, 11);
  for (int flag = 0; flag < 5; ++flag) restrictions[flag] = fields.restrictions[flag];
  std::fprintf(stderr,
               "Restrictions: Frequencies independent at each site, Pi0/Pi1=Pi2/Pi3 (%d)\n"
               "1 rate at site A, R0=R3 (%d) 1 rate at site b, R1=R2 (%d) All sites with same rate (%d) "
               "No rate improvement from single sites (%d)\n\n",
               restrictions[0], restrictions[1], restrictions[2], restrictions[3], restrictions[4]);

  require_fields(fault, 13);
  control.runMode = fields.runMode;
}

void CheckTestSite(const ControlValues& control, int columns) {
  if (control.testSite >= columns)
    input_error(CONTROL_FILE, "line %d: the test site %d (field 3) is not a column of %s, which has %d columns",
                control.testSiteLine, control.testSite, control.alignmentName.c_str(), columns);
}
