// kovscan-prep: a working folder for kovscan from the files users have, an
// alignment (aligned FASTA, A2M/A3M, Stockholm or Clustal, gzip-compressed
// or not) and a Newick tree (or one built by FastTree).
#include <cstdio>
#include <exception>
#include <string>

#include "base/cmdline.h"
#include "base/failure.h"
#include "base/files.h"
#include "base/limits.h"
#include "prep/prepare.h"
#include "prep/scales.h"

namespace {

// Turns the command line into a PrepOptions_ and runs the preparation from it. kOptions is part of
// kProgramLine, from which ParseCli reads the arguments; parse_options then matches the given
// options by name and checks what can be judged without opening a file. main passes the result
// through CheckOutputFolder, Prepare and WriteFolder in that order. Prepare builds the files'
// texts in memory, so a refusal there leaves no output folder behind. Failures arrive in main as
// exceptions and become the exit status through PrintFailure.
constexpr const char* kProgram = "kovscan-prep";

// The names must equal the strings compared in parse_options: a row without a branch there would
// have no effect. Rows with nullptr in third place are flags, whose value parse_options does not
// use.
constexpr CliOption_ kOptions[] = {
    {"format", 0, "F", "the alignment's format: fasta, a2m (or a3m), stockholm,\n"
                       "clustal (default: found from the content)"},
    {"tree-builder", 0, "fasttree", "without a TREE, build one with FastTree (Debian\n"
                                    "package fasttree)"},
    {"missing-length", 0, "X", "give branches without a length the length X\n"
                               "(default: refuse them)"},
    {"scale", 0, "NAME", "the residue property: hydropathy (Kyte-Doolittle, the\n"
                         "default), volume (Zamyatnin) or charge (net charge)"},
    {"scale-file", 0, "FILE", "the residue property from FILE: twenty letters then\n"
                              "twenty values, or letter-value pairs, any order"},
    {"run-mode", 0, "M", "control_file's run mode, 0 to 4 (default 0)"},
    {"seed", 0, "N", "control_file's random seed (default 12345)"},
    {"independent-freqs", 0, nullptr, "restriction: frequencies independent at each column"},
    {"one-rate-a", 0, nullptr, "restriction: one rate at the first column, R0=R3"},
    {"one-rate-b", 0, nullptr, "restriction: one rate at the second column, R1=R2"},
    {"same-rate", 0, nullptr, "restriction: both columns with the same rate"},
    {"no-rate-improvement", 0, nullptr, "restriction: no rate improvement from single columns"},
    {"max-gap", 0, "F", "drop the columns whose fraction of gaps exceeds F"},
    {"max-seqs", 0, "N", "keep N sequences (at most 300) spread over the tree"},
    {"drop-unmatched", 0, nullptr, "drop sequences not on the tree and tips without a\n"
                                   "sequence (default: refuse them)"},
    {"reference", 0, "NAME", "columns.tsv gives the residue numbers of sequence NAME\n"
                             "(which --max-seqs keeps)"},
};

// The limits 30, 1000 and 300 are spelled out in this text, while the code compares with named
// constants, so a changed limit has to be changed here too.
const CliProgram_ kProgramLine = {
    kProgram, "[options] ALIGNMENT [TREE] OUTDIR",
    "Makes OUTDIR a folder that kovscan runs in, from an alignment in aligned\n"
    "FASTA, A2M/A3M, Stockholm or Clustal format (read directly when .gz) and a\n"
    "Newick tree (quoted labels, support values, comments allowed). It writes\n"
    "alignment.pir, tree.txt, splitdef, control_file, names.tsv (kovscan's name\n"
    "of each sequence and the original), columns.tsv (each column's number in\n"
    "the input alignment and, with --reference, the residue number) and\n"
    "prep.log (the report also printed on standard output).\n"
    "Within kovscan's limits: names over 30 characters are shortened; beyond\n"
    "1000 columns the gappiest are dropped; beyond 300 sequences --max-seqs is\n"
    "needed. OUTDIR must not exist or be empty; nothing is written on refusal.\n",
    kOptions};

// Applies the options in the order of cli.given, so a later value replaces an earlier one for the
// same field. The operand indexing at the end relies on CliUsageError not returning.
PrepOptions_ parse_options(int argc, char** argv) {
  const CliArgs_ cli = ParseCli(kProgramLine, argc, argv);
  PrepOptions_ o;
  // The position here is the index into o.restrictions, which control_text copies one for one into
  // control_file; reordering the names would switch on a different restriction.
  const std::string restrictionFlags[5] = {"independent-freqs", "one-rate-a", "one-rate-b", "same-rate",
                                           "no-rate-improvement"};
  for (const CliGiven_& given : cli.given) {
    const std::string name = given.option->name;
    const std::string& value = given.value;
    if (name == "format" && !ParseMsaFormat(value, &o.format))
      CliUsageError(kProgramLine, "--format takes fasta, a2m, a3m, stockholm or clustal, not '%s'", value.c_str());
    if (name == "tree-builder") {
      if (value != "fasttree") CliUsageError(kProgramLine, "--tree-builder takes fasttree, not '%s'", value.c_str());
      o.treeBuilder = value;
    }
    if (name == "missing-length") {
      // The number serves the range check only; the option keeps the text as typed, which Prepare
      // hands to FillMissingLengths.
      const double length = CliReal(kProgramLine, "missing-length", value.c_str());
      if (length < 0 || length > MAX_BRANCH_LENGTH)
        CliUsageError(kProgramLine, "--missing-length takes a length from 0 to %s, not '%s'", MAX_BRANCH_LENGTH_TEXT,
                      value.c_str());
      o.missingLength = value;
    }
    if (name == "scale") {
      // Only the name is kept. read_scale looks it up again without testing the result, so an
      // unknown name has to be stopped here.
      Scale_ unused;
      if (!BuiltinScale(value, &unused))
        CliUsageError(kProgramLine, "--scale takes hydropathy, volume or charge, not '%s'", value.c_str());
      o.scale = value;
    }
    // read_scale takes the file when both --scale-file and --scale are given.
    if (name == "scale-file") o.scaleFile = value;
    if (name == "run-mode") {
      o.runMode = CliWholeNumber(kProgramLine, "run-mode", value.c_str(), 0);
      if (o.runMode > 4) CliUsageError(kProgramLine, "--run-mode takes 0 to 4, not '%s'", value.c_str());
    }
    if (name == "seed") o.seed = CliWholeNumber(kProgramLine, "seed", value.c_str(), 0);
    for (int k = 0; k < 5; k++)
      if (name == restrictionFlags[k]) o.restrictions[static_cast<size_t>(k)] = 1;
    if (name == "max-gap") {
      // A negative maxGap means no limit to choose_columns, so it cannot be accepted from the
      // user, while 0 is a real limit that keeps only gapless columns. With 0.25 and 8 sequences,
      // a column with 2 gaps stays and one with 3 (0.375) goes.
      o.maxGap = CliReal(kProgramLine, "max-gap", value.c_str());
      if (o.maxGap < 0 || o.maxGap > 1)
        CliUsageError(kProgramLine, "--max-gap takes a fraction from 0 to 1, not '%s'", value.c_str());
    }
    if (name == "max-seqs") {
      // The minimum of 3 agrees with choose_sequences, which refuses fewer than three matched
      // sequences.
      o.maxSeqs = CliWholeNumber(kProgramLine, "max-seqs", value.c_str(), 3);
      if (o.maxSeqs > MAXSEQS) CliUsageError(kProgramLine, "--max-seqs takes 3 to %d, not '%s'", MAXSEQS, value.c_str());
    }
    if (name == "drop-unmatched") o.dropUnmatched = true;
    // Prepare compares this with the names as the alignment gives them, before any shortening or
    // replaced characters.
    if (name == "reference") o.reference = value;
  }
  const size_t n = cli.operands.size();
  if (n < 2 || n > 3) CliUsageError(kProgramLine, "give ALIGNMENT, TREE (or --tree-builder) and OUTDIR");
  o.alignmentPath = cli.operands[0];
  if (n == 3) o.treePath = cli.operands[1];
  // Exactly one source of the tree must be named: two operands need --tree-builder, and three
  // exclude it, since read_tree would otherwise take the file and ignore the builder.
  if (n == 2 && o.treeBuilder.empty())
    CliUsageError(kProgramLine, "no TREE given: name a tree file, or build one with --tree-builder fasttree");
  if (n == 3 && !o.treeBuilder.empty()) CliUsageError(kProgramLine, "give a TREE or --tree-builder, not both");
  o.outDir = cli.operands[n - 1];
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  SetProgramName(kProgram);
  const PrepOptions_ options = parse_options(argc, argv);
  try {
    // Checked before Prepare so that an occupied folder is refused before any parsing or tree
    // building; WriteFolder checks again, as the folder may have changed meanwhile.
    CheckOutputFolder(options.outDir);
    const PrepFolder_ folder = Prepare(options);
    WriteFolder(folder, options.outDir);
    // Printed only once the folder is in place; prep.log holds the same text.
    std::fputs(folder.report.c_str(), stdout);
    std::printf("folder ready: %s (run kovscan there)\n", options.outDir.c_str());
  } catch (const Failure& e) {
    return PrintFailure(kProgram, e);
  } catch (const std::exception& e) {  // a failure of the file system or of memory
    // A standard exception carries no source of its own as Failure does, so the output folder is
    // named instead.
    return PrintFailure(kProgram, Failure(options.outDir, 0, e.what()));
  }
  return 0;
}
