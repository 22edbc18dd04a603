// kovscan-structure: the column pairs of a finished run measured on a protein
// structure. Reads a PDB file, the run's PIR alignment and its corrs.out,
// matches a chain of the structure to a sequence of the alignment, and prints
// for each pair the two residues and their distances; writes a RasMol script
// and a PDB copy that mark the residues of the reported pairs.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "alignment/masks.h"
#include "alignment/pir.h"
#include "base/alloc.h"
#include "base/cmdline.h"
#include "base/files.h"
#include "base/limits.h"
#include "base/strformat.h"
#include "alignment/alignstate.h"
#include "structure/contacts.h"
#include "structure/pdb.h"
#include "structure/pdbwrite.h"
#include "structure/structmask.h"

namespace {

constexpr const char* kProgram = "kovscan-structure";

constexpr CliOption_ kOptions[] = {
    {"chain", 0, "C", "use chain C of the structure (default: the first chain\n"
                      "                       that matches a sequence)"},
    {"seq", 0, "NAME", "use the alignment sequence NAME (default: the matching\n"
                       "                       sequence that covers most of the chain)"},
    {"top", 0, "N", "report only the N pairs with the largest DeltaLnL"},
    {"out", 0, "PREFIX", "names of the written files (default: contacts)"},
};

const CliProgram_ kProgramLine = {
    kProgram, "[options] PDB ALIGNMENT CORRS",
    "Measures the column pairs of a kovscan run (CORRS, its corrs.out) on a\n"
    "protein structure (PDB). The structure's chain is matched to a sequence of\n"
    "the run's PIR alignment; each pair's columns are mapped to residues of the\n"
    "chain. The table goes to standard output, sorted by DeltaLnL, largest first:\n"
    "  col_i col_j res_i aa_i res_j aa_j ca_dist min_heavy_dist delta_lnl\n"
    "followed by a summary line. PREFIX.pdb (occupancy 1 on the residues of the\n"
    "reported pairs, 0 elsewhere) and PREFIX.ras (a RasMol script defining them\n"
    "as the set theset) are written too.\n",
    kOptions};

struct Options {
  int chain = -1;  // chain identifier, -1 for any
  std::string seqName;
  int top = -1;
  std::string prefix = "contacts";
  std::string pdbPath, alignmentPath, corrsPath;
};

Options parse_options(int argc, char** argv) {
  const CliArgs_ cli = ParseCli(kProgramLine, argc, argv);
  Options o;
  for (const CliGiven_& given : cli.given) {
    const std::string name = given.option->name;
    const char* value = given.value.c_str();
    if (name == "chain") {
      if (std::strlen(value) != 1) CliUsageError(kProgramLine, "--chain takes one character, not '%s'", value);
      o.chain = static_cast<unsigned char>(value[0]);
    }
    if (name == "seq") o.seqName = value;
    if (name == "top") o.top = CliWholeNumber(kProgramLine, "top", value, 1);
    if (name == "out") {
      o.prefix = value;
      if (o.prefix.empty()) CliUsageError(kProgramLine, "--out takes a non-empty prefix");
      if (o.prefix.find('"') != std::string::npos)
        CliUsageError(kProgramLine, "--out: the prefix must not hold a double quote");
    }
  }
  if (cli.operands.size() != 3)
    CliUsageError(kProgramLine, "expected PDB ALIGNMENT CORRS, got %zu file names", cli.operands.size());
  o.pdbPath = cli.operands[0];
  o.alignmentPath = cli.operands[1];
  o.corrsPath = cli.operands[2];
  return o;
}

// Prints "kovscan-structure: " and the message on standard error and ends
// the process with status 1.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void fail(const char* format, ...) {
  std::string message;
  va_list args;
  va_start(args, format);
  vappendf(message, format, args);
  va_end(args);
  CliFailure(kProgram, "%s", message.c_str());
}

FILE* open_or_fail(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (!f) fail("%s: cannot open the file: %s", path, std::strerror(errno));
  return f;
}

// The sequence to use for a chain: the named one, or among those whose
// residues equal the chain's sequence from its start, the one that covers
// most of it (the first in alignment order among equals). -1 when none.
int choose_sequence(const char* chainSeq, char** seqs, int named) {
  if (named >= 0) return chain_match_length(seqs[named], chainSeq) >= 0 ? named : -1;
  int best = -1, bestLength = -1;
  for (int s = 0; s < NumSeqs; s++) {
    int length = chain_match_length(seqs[s], chainSeq);
    if (length > bestLength) {
      best = s;
      bestLength = length;
    }
  }
  return bestLength > 0 ? best : -1;
}

std::string chain_label(char id) { return id == ' ' ? std::string("(blank)") : std::string(1, id); }

// A copy of chain that write_pdb can write alone: its own atoms, the
// elements of its chain identifier and the hydrogen bonds among its atoms,
// taken from the first chain of the structure.
Chain_ standalone_copy(const Chain_& chain, const Chain_& first) {
  Chain_ copy = chain;
  copy.atoms = static_cast<PdbAtom*>(std::malloc(sizeof(PdbAtom) * static_cast<size_t>(chain.numAtoms)));
  copy.elements = static_cast<SecElement*>(std::malloc(sizeof(SecElement) * static_cast<size_t>(first.numElements + 1)));
  copy.hbonds = static_cast<HBond*>(std::malloc(sizeof(HBond) * static_cast<size_t>(first.numHbonds + 1)));
  if (!copy.atoms || !copy.elements || !copy.hbonds) fail("out of memory");
  std::memcpy(copy.atoms, chain.atoms, sizeof(PdbAtom) * static_cast<size_t>(chain.numAtoms));
  copy.numElements = 0;
  for (int e = 0; e < first.numElements; e++)
    if (first.elements[e].chainId == chain.chainId) copy.elements[copy.numElements++] = first.elements[e];
  std::set<int> indices;
  for (int a = 0; a < chain.numAtoms; a++) indices.insert(chain.atoms[a].serial - 1);
  copy.numHbonds = 0;
  for (int h = 0; h < first.numHbonds; h++) {
    HBond b = first.hbonds[h];
    if (!indices.count(b.atom)) continue;
    if (!indices.count(b.hbondA)) b.hbondA = -1;
    if (!indices.count(b.hbondB)) b.hbondB = -1;
    copy.hbonds[copy.numHbonds++] = b;
  }
  return copy;
}

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse_options(argc, argv);

  // The alignment.
  std::ifstream alignment(o.alignmentPath);
  if (!alignment) fail("%s: cannot open the file: %s", o.alignmentPath.c_str(), std::strerror(errno));
  char** seqs = cmat(MAXSEQS, MAXSITES);
  char** names = cmat(MAXSEQS, MAXNAME);
  if (Read_PIR(alignment, seqs, names, o.alignmentPath.c_str()) != 0 || NumSeqs == 0)
    fail("%s: no PIR alignment could be read", o.alignmentPath.c_str());
  int columns = column_count(seqs);
  int named = -1;
  if (!o.seqName.empty()) {
    for (int s = 0; s < NumSeqs && named < 0; s++)
      if (std::strcmp(names[s], o.seqName.c_str()) == 0) named = s;
    if (named < 0) fail("%s: no sequence named '%s'", o.alignmentPath.c_str(), o.seqName.c_str());
  }

  // The pairs.
  FILE* corrs = open_or_fail(o.corrsPath.c_str());
  std::vector<CorrPair> pairs;
  if (!read_corrs(corrs, o.corrsPath.c_str(), columns, &pairs)) std::exit(1);
  std::fclose(corrs);
  rank_pairs(&pairs, o.top);

  // The structure and the chain matched to a sequence.
  FILE* pdb = open_or_fail(o.pdbPath.c_str());
  static Chain_ chains[MAXCHAINS];
  int numChains = GetStruct(pdb, chains, o.pdbPath.c_str());
  std::fclose(pdb);
  if (numChains < 0) std::exit(1);
  if (numChains == 0) fail("%s: no amino-acid ATOM records", o.pdbPath.c_str());
  bool chainSeen = false;
  int chosen = -1, sequence = -1;
  for (int c = 0; c < numChains && chosen < 0; c++) {
    if (o.chain >= 0 && chains[c].chainId != o.chain) continue;
    chainSeen = true;
    char* chainSeq = pdb_seq(&chains[c]);
    sequence = choose_sequence(chainSeq, seqs, named);
    std::free(chainSeq);
    if (sequence >= 0) chosen = c;
  }
  if (!chainSeen) fail("%s: no chain '%c' with amino-acid atoms", o.pdbPath.c_str(), o.chain);
  if (chosen < 0) {
    std::string which = o.chain >= 0 ? "chain " + chain_label(static_cast<char>(o.chain)) : "any chain";
    if (named >= 0)
      fail("%s: sequence '%s' of %s does not match %s", o.pdbPath.c_str(), o.seqName.c_str(), o.alignmentPath.c_str(), which.c_str());
    fail("%s: no sequence of the alignment %s matches %s", o.pdbPath.c_str(), o.alignmentPath.c_str(), which.c_str());
  }
  Chain_& chain = chains[chosen];
  for (int s = 0; s < NumSeqs; s++) SeqsInTree[s] = s == sequence;
  std::vector<int> mask(MAXSITES + 2, -1);
  std::free(PdbMask(mask.data(), &chain, seqs));
  std::fprintf(stderr, "kovscan-structure: chain %s of %s matched to sequence %s\n",
               chain_label(chain.chainId).c_str(), o.pdbPath.c_str(), names[sequence]);

  std::vector<ResidueSpan> spans = residue_spans(chain);
  std::vector<ContactRow> rows = measure_pairs(chain, spans, mask.data(), pairs);

  // Columns of the reported pairs, marked 2 (0 elsewhere): iOccColor scaled by
  // 2 gives their residues occupancy 1 in the PDB copy, and PrintRasScript
  // takes the entries above 1 into the script's set. RasMol selects residues
  // by the numbers of the file, so the script's mask holds the residues' PDB
  // numbers.
  std::vector<int> marks(MAXSITES + 2, 0);
  for (const ContactRow& row : rows) {
    if (row.resI > 0) marks[static_cast<size_t>(row.pair.colI)] = 2;
    if (row.resJ > 0) marks[static_cast<size_t>(row.pair.colJ)] = 2;
  }
  std::vector<int> rasMask(MAXSITES + 2, -1);
  for (int j = 0; j <= MAXSITES && mask[static_cast<size_t>(j)] >= 0; j++) {
    int res = mask[static_cast<size_t>(j)];
    rasMask[static_cast<size_t>(j)] = res > 0 ? chain.atoms[spans[static_cast<size_t>(res - 1)].first].resSeq : 0;
    if (rasMask[static_cast<size_t>(j)] < 0) rasMask[static_cast<size_t>(j)] = 0;
  }

  Chain_ copy = standalone_copy(chain, chains[0]);
  for (int a = 0; a < copy.numAtoms; a++) copy.atoms[a].occupancy = 0.0f;
  iOccColor(&copy, mask.data(), marks.data(), 2);
  std::string pdbOut = o.prefix + ".pdb", rasOut = o.prefix + ".ras";
  // Both files are written under temporary names and renamed only when both
  // are complete.
  StagedFile stagedPdb, stagedRas;
  FILE* pdbFile = open_staged(stagedPdb, pdbOut.c_str());
  FILE* rasFile = open_staged(stagedRas, rasOut.c_str());
  StructOut(pdbFile, &copy, base_name(o.prefix).c_str(), 0);
  PrintRasScript(rasFile, &copy, rasMask.data(), marks.data(), pdbOut.c_str());
  std::fputc('\n', rasFile);
  commit_staged(stagedPdb);
  commit_staged(stagedRas);

  print_contacts(stdout, chain, spans, rows);
  remove_chain(&copy);
  for (int c = 0; c < numChains; c++) remove_chain(&chains[c]);
  freecmat(seqs, MAXSEQS, MAXSITES);
  freecmat(names, MAXSEQS, MAXNAME);
  std::fflush(stdout);
  return std::ferror(stdout) ? 1 : 0;
}
