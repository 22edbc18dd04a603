// kovscan-structure: the column pairs of a finished run measured on a protein
// structure. Reads a PDB file, the run's PIR alignment and its corrs.out (and
// pairs.tsv and columns.tsv of the run's folder when they are there), aligns the
// chains of the structure to the sequences of the alignment to find the pair
// that belongs together, and prints for each column pair the two residues and
// their distances; writes a RasMol script and a PDB copy that mark the
// residues of the reported pairs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "alignment/masks.h"
#include "alignment/pir.h"
#include "base/alloc.h"
#include "base/cmdline.h"
#include "base/failure.h"
#include "base/files.h"
#include "runfiles/finished.h"
#include "base/gziptext.h"
#include "base/limits.h"
#include "base/strformat.h"
#include "runfiles/corrsout.h"
#include "runfiles/pairstsv.h"
#include "runfiles/prepfiles.h"
#include "alignment/alignstate.h"
#include "structure/chainmatch.h"
#include "structure/contacts.h"
#include "structure/pdb.h"
#include "structure/pdbwrite.h"
#include "structure/runtables.h"
#include "structure/structmask.h"

namespace {

constexpr const char* kProgram = "kovscan-structure";

constexpr CliOption_ kOptions[] = {
    {"chain", 0, "C", "use chain C of the structure (default: the chain with the\n"
                      "                       most residues identical to a sequence's)"},
    {"seq", 0, "NAME", "use the alignment sequence NAME (default: the sequence\n"
                       "                       with the most residues identical to the chain's)"},
    {"min-identity", 0, "P", "go on when the identical residues are at least P percent\n"
                             "                       of the aligned ones (default 90)"},
    {"min-coverage", 0, "P", "go on when the aligned residues are at least P percent\n"
                             "                       of the chain's (default 50)"},
    {"score", 0, "COLUMN", "rank the pairs by that column of pairs.tsv (smaller first\n"
                           "                       for p_... and q_..., larger first otherwise)\n"
                           "                       and append it to the table"},
    {"pairs", 0, "FILE", "the pairs.tsv read for --score (default: pairs.tsv in the\n"
                         "                       folder of CORRS)"},
    {"top", 0, "N", "report only the N best-ranked pairs"},
    {"out", 0, "PREFIX", "names of the written files (default: contacts)"},
};

const CliProgram_ kProgramLine = {
    kProgram, "[options] PDB ALIGNMENT CORRS",
    "Measures the column pairs of a kovscan run (CORRS, its corrs.out) on a\n"
    "protein structure (PDB). The structure's chain is aligned to the sequences\n"
    "of the run's PIR alignment; each pair's columns are mapped to residues of\n"
    "the chain. The table goes to standard output, sorted by DeltaLnL, largest\n"
    "first (or by --score):\n"
    "  col_i col_j res_i aa_i res_j aa_j ca_dist min_heavy_dist delta_lnl\n"
    "where delta_lnl is the refined value of pairs.tsv when the folder of CORRS\n"
    "holds one (or --pairs names it), else the climb's of corrs.out;\n"
    "then user_col_i user_col_j when the folder of CORRS holds columns.tsv, and\n"
    "the --score column; a summary line follows. PREFIX.pdb (occupancy 1 on the\n"
    "residues of the reported pairs, 0 elsewhere) and PREFIX.ras (a RasMol script\n"
    "defining them as the set theset) are written too.\n",
    kOptions};

struct Options {
  int chain = -1;  // chain identifier, -1 for any
  std::string seqName;
  double minIdentity = 90.0, minCoverage = 50.0;
  std::string score, pairsPath;
  int top = -1;
  std::string prefix = "contacts";
  std::string pdbPath, alignmentPath, corrsPath;
};

double percent_option(const char* name, const char* value) {
  double p = CliReal(kProgramLine, name, value);
  if (p < 0.0 || p > 100.0) CliUsageError(kProgramLine, "--%s takes a percentage from 0 to 100, not '%s'", name, value);
  return p;
}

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
    if (name == "min-identity") o.minIdentity = percent_option("min-identity", value);
    if (name == "min-coverage") o.minCoverage = percent_option("min-coverage", value);
    if (name == "score") o.score = value;
    if (name == "pairs") o.pairsPath = value;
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
  if (!o.pairsPath.empty() && o.score.empty()) CliUsageError(kProgramLine, "--pairs is read only with --score");
  if (o.score == "col_i" || o.score == "col_j") CliUsageError(kProgramLine, "--score: %s is not a score", o.score.c_str());
  if (o.score == "combined")
    CliUsageError(kProgramLine, "--score: combined was retired: plm_apc ranks contacts better; use --score plm_apc");
  o.pdbPath = cli.operands[0];
  o.alignmentPath = cli.operands[1];
  o.corrsPath = cli.operands[2];
  return o;
}

FILE* open_or_fail(const char* path) {
  std::string why;
  FILE* f = open_regular(path, why);
  if (!f) Fail(path, 0, "cannot open the file: %s", why.c_str());
  return f;
}

// Most text of a gzip-compressed PDB file once decompressed: far beyond
// the largest structure in the PDB format.
constexpr size_t kPdbTextMax = size_t{1} << 30;

bool starts_with_gzip_magic(FILE* f) {
  const int first = std::fgetc(f), second = std::fgetc(f);
  std::rewind(f);
  return first == 0x1f && second == 0x8b;
}

// The PDB file, ready to be read from its start more than once: a gzip file
// is decompressed into a temporary file first.
FILE* open_pdb(const char* path) {
  FILE* f = open_or_fail(path);
  if (!starts_with_gzip_magic(f)) return f;
  std::fclose(f);
  const GzipText read = ReadGzipText(path, kPdbTextMax);
  switch (read.status) {
    case GzipStatus::Ok:
      break;
    case GzipStatus::CannotOpen:
    case GzipStatus::ReadFailed:
      Fail(path, 0, "cannot read the file: %s", std::strerror(read.errorNumber));
    case GzipStatus::TooLarge:
      Fail(path, 0, "more than %zu MB of text once decompressed", kPdbTextMax >> 20);
    case GzipStatus::CutShort:
      Fail(path, 0, "the gzip file is cut short (zlib: %s): it was not copied or downloaded whole",
           read.reason.c_str());
    case GzipStatus::Damaged:
      Fail(path, 0, "cannot read the file: zlib: %s", read.reason.c_str());
  }
  FILE* text = std::tmpfile();
  if (!text || std::fwrite(read.text.data(), 1, read.text.size(), text) != read.text.size() || std::fflush(text) != 0)
    Fail(path, 0, "cannot decompress into a temporary file: %s", std::strerror(errno));
  std::rewind(text);
  return text;
}

std::string chain_label(char id) { return id == ' ' ? std::string("(blank)") : std::string(1, id); }

// A table of the run's folder (the folder of CORRS).
std::string beside_corrs(const std::string& corrsPath, const char* name) {
  return (std::filesystem::path(corrsPath).parent_path() / name).string();
}

// The pairs table read: the one --pairs names, or pairs.tsv of the run's
// folder; "" when neither --score asks for one nor the folder holds one.
std::string pairs_table_path(const Options& o) {
  if (!o.pairsPath.empty()) return o.pairsPath;
  const std::string beside = beside_corrs(o.corrsPath, PAIRS_FILE);
  if (!o.score.empty() || std::filesystem::exists(beside)) return beside;
  return "";
}

// Refuses the run when its fingerprint file, beside CORRS, names
// another alignment than ALIGNMENT (by the checksum of its bytes). A run
// without the file (an older kovscan) is not checked.
void require_run_alignment(const Options& o) {
  const std::string path = beside_corrs(o.corrsPath, "corrs.fingerprint");
  if (!std::filesystem::exists(path)) return;
  FILE* f = open_or_fail(path.c_str());
  std::string kept;
  int line = 0;
  ReadRunAlignment(f, path.c_str(), &kept, &line);
  std::fclose(f);
  uint64_t sum = 0;
  if (!FileChecksum(o.alignmentPath.c_str(), sum))
    Fail(o.alignmentPath, 0, "cannot read the file");
  if (ChecksumText(sum) != kept)
    Fail(path, line, "%s was computed from another alignment than %s (its checksum %s there, %s here)",
         o.corrsPath.c_str(), o.alignmentPath.c_str(), kept.c_str(), ChecksumText(sum).c_str());
}

// Refuses CORRS, a run's corrs.out, when it is of a run that has not
// finished, or the pairs table read is not of that run (the run's
// run.finished ties them; see runfiles/finished.h).
void require_one_run(const Options& o) {
  if (std::filesystem::path(o.corrsPath).filename() != CORRS_FILE) return;
  const RunCheck_ check =
      CheckRunFolder(std::filesystem::path(o.corrsPath).parent_path().string(), pairs_table_path(o));
  if (check.state == RunState::Unfinished || check.state == RunState::Mixed) throw Failure("", 0, check.message);
}

// The pairs of corrs.out with the refined DeltaLnL of the pairs table when
// there is one, ranked by DeltaLnL or by the --score column of the table,
// the first --top of them.
std::vector<CorrPair> ranked_pairs(const Options& o, int columns) {
  FILE* corrs = open_or_fail(o.corrsPath.c_str());
  std::vector<CorrPair> pairs;
  ReadCorrs(corrs, o.corrsPath.c_str(), columns, &pairs);
  std::fclose(corrs);
  const std::string path = pairs_table_path(o);
  if (!path.empty()) {
    FILE* table = open_or_fail(path.c_str());
    ReadRefinedDeltas(table, path.c_str(), &pairs);
    std::fclose(table);
  }
  if (o.score.empty()) {
    RankPairsByDelta(&pairs, o.top);
    return pairs;
  }
  FILE* table = open_or_fail(path.c_str());
  ReadPairScores(table, path.c_str(), o.score, &pairs);
  std::fclose(table);
  RankPairsByScore(&pairs, SmallerFirst(o.score), o.top);
  return pairs;
}

// The extra columns of the table: the user's columns when the run's folder
// holds columns.tsv, and the --score column under its name in pairs.tsv
// (pairs_delta_lnl for pairs.tsv's delta_lnl, which would repeat the name of
// corrs.out's).
ExtraColumns extra_columns(const Options& o, int columns) {
  ExtraColumns extra;
  const std::string path = beside_corrs(o.corrsPath, COLUMNS_FILE);
  if (std::filesystem::exists(path)) {
    FILE* f = open_or_fail(path.c_str());
    ReadUserColumns(f, path.c_str(), columns, &extra.userColumns);
    std::fclose(f);
  }
  extra.scoreHeader = o.score == "delta_lnl" ? "pairs_delta_lnl" : o.score;
  return extra;
}

// A copy of chain that write_pdb can write alone: its own atoms, the
// elements of its chain identifier and the hydrogen bonds among its atoms,
// taken from the first chain of the structure.
Chain_ standalone_copy(const Chain_& chain, const Chain_& first) {
  Chain_ copy = chain;
  copy.atoms = static_cast<PdbAtom*>(std::malloc(sizeof(PdbAtom) * static_cast<size_t>(chain.numAtoms)));
  copy.elements = static_cast<SecElement*>(std::malloc(sizeof(SecElement) * static_cast<size_t>(first.numElements + 1)));
  copy.hbonds = static_cast<HBond*>(std::malloc(sizeof(HBond) * static_cast<size_t>(first.numHbonds + 1)));
  if (!copy.atoms || !copy.elements || !copy.hbonds) Fail("", 0, "out of memory");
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

// What the start of an alignment file that is not PIR looks like ("" when
// it may be PIR): the run's alignment is the PIR file its control_file
// names, never the user's own FASTA, Clustal or compressed file.
std::string not_pir(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char start[2] = {0, 0};
  in.read(start, 2);
  if (static_cast<unsigned char>(start[0]) == 0x1f && static_cast<unsigned char>(start[1]) == 0x8b)
    return "gzip-compressed data";
  in.clear();
  in.seekg(0);
  std::string line;
  while (std::getline(in, line) && line.find_first_not_of(" \t\r") == std::string::npos) {
  }
  if (line.rfind("CLUSTAL", 0) == 0 || line.rfind("MUSCLE", 0) == 0) return "a Clustal alignment";
  if (line.rfind("# STOCKHOLM", 0) == 0) return "a Stockholm alignment";
  if (!line.empty() && line[0] == '>' && (line.size() < 4 || line[3] != ';')) return "a FASTA file";
  return "";
}

// Refuses the match when the matched chain and sequence are further apart
// than --min-identity and --min-coverage allow.
void check_match(const Options& o, const ChainMatch& match, const Chain_* chains, char** names) {
  if (match.identity() >= o.minIdentity && match.coverage() >= o.minCoverage) return;
  std::string which = o.chain >= 0 ? "chain " + chain_label(static_cast<char>(o.chain)) : "any chain";
  std::string numbers;
  appendf(numbers,
          "sequence %s on chain %s has identity %.1f%% and coverage %.1f%%, where %.4g%% and %.4g%% are needed "
          "(--min-identity and --min-coverage lower them)",
          names[match.sequence], chain_label(chains[match.chain].chainId).c_str(), match.identity(),
          match.coverage(), o.minIdentity, o.minCoverage);
  if (!o.seqName.empty())
    Fail(o.pdbPath, 0, "sequence '%s' of %s does not match %s: %s", o.seqName.c_str(), o.alignmentPath.c_str(),
         which.c_str(), numbers.c_str());
  Fail(o.pdbPath, 0, "no sequence of the alignment %s matches %s: the closest, %s", o.alignmentPath.c_str(),
       which.c_str(), numbers.c_str());
}

// Fills mask with the chain residue of every column of the matched sequence
// and reports the match on standard error. A sequence whose residues are the
// chain's from its start is mapped and reported as PdbMask does; any other is
// mapped through the alignment, reported with its identity and coverage.
void map_columns(int* mask, const Options& o, const ChainMatch& match, const Chain_& chain, char** seqs,
                 char** names) {
  char* chainSeq = pdb_seq(&chain);
  const bool prefix = chain_match_length(seqs[match.sequence], chainSeq) >= 0;
  std::free(chainSeq);
  if (prefix) {
    for (int s = 0; s < NumSeqs; s++) SeqsInTree[s] = s == match.sequence;
    std::free(PdbMask(mask, &chain, seqs));
    std::fprintf(stderr, "kovscan-structure: chain %s of %s matched to sequence %s\n",
                 chain_label(chain.chainId).c_str(), o.pdbPath.c_str(), names[match.sequence]);
    return;
  }
  AlignmentMask(mask, seqs[match.sequence], match.alignment);
  const ChainRowAlignment& a = match.alignment;
  const int rowLength = static_cast<int>(a.rowToChain.size());
  std::fprintf(stderr,
               "kovscan-structure: chain %s of %s aligned to sequence %s: identity %.1f%% (%d of %d aligned "
               "residues), coverage %.1f%% (of the chain's %d residues); %d of the sequence's %d residues have no "
               "residue in the chain\n",
               chain_label(chain.chainId).c_str(), o.pdbPath.c_str(), names[match.sequence], match.identity(),
               a.identical, a.aligned, match.coverage(), match.chainLength, rowLength - a.aligned, rowLength);
}

// The chains of the structure, in the static array chains; its skipped
// records are shown as warnings. Refuses a structure without amino-acid
// atoms, or without the chain --chain names.
int read_structure(const Options& o, Chain_* chains) {
  FILE* pdb = open_pdb(o.pdbPath.c_str());
  std::vector<std::string> warnings;
  const int numChains = GetStruct(pdb, chains, o.pdbPath.c_str(), warnings);
  std::fclose(pdb);
  for (const std::string& warning : warnings) std::fprintf(stderr, "%s: %s\n", kProgram, warning.c_str());
  if (numChains == 0) Fail(o.pdbPath, 0, "no amino-acid ATOM records");
  bool chainSeen = o.chain < 0;
  for (int c = 0; c < numChains; c++) chainSeen = chainSeen || chains[c].chainId == o.chain;
  if (!chainSeen) Fail(o.pdbPath, 0, "no chain '%c' with amino-acid atoms", o.chain);
  return numChains;
}

// The run's PIR alignment: its rows and names (released with freecmat), its
// number of columns, and the row --seq names (-1 without --seq).
struct RunAlignment_ {
  char** seqs = nullptr;
  char** names = nullptr;
  int columns = 0;
  int named = -1;
};

RunAlignment_ read_alignment(const Options& o) {
  const std::string kind = NotARegularFile(o.alignmentPath.c_str());
  if (!kind.empty()) Fail(o.alignmentPath, 0, "cannot open the file: %s, not a regular file", kind.c_str());
  std::ifstream alignment(o.alignmentPath);
  if (!alignment) Fail(o.alignmentPath, 0, "cannot open the file: %s", std::strerror(errno));
  if (const std::string kind = not_pir(o.alignmentPath); !kind.empty())
    Fail(o.alignmentPath, 0,
         "%s, not the PIR alignment of a run: give the alignment the run's control_file names (alignment.pir "
         "in a folder kovscan-prep wrote)",
         kind.c_str());
  PirAlignment_ records;
  if (const PirFault_ fault = ReadPirAlignment(alignment, records))
    Fail(o.alignmentPath, 0, "%s: not a PIR alignment kovscan reads", fault.message.c_str());
  RunAlignment_ run;
  run.seqs = cmat(MAXSEQS, MAXSITES);
  run.names = cmat(MAXSEQS, MAXNAME);
  StorePirAlignment(records, run.seqs, run.names);
  run.columns = column_count(run.seqs);
  if (!o.seqName.empty()) {
    for (int s = 0; s < NumSeqs && run.named < 0; s++)
      if (std::strcmp(run.names[s], o.seqName.c_str()) == 0) run.named = s;
    if (run.named < 0) Fail(o.alignmentPath, 0, "no sequence named '%s'", o.seqName.c_str());
  }
  return run;
}

// The residues the written files mark: a copy of chain with occupancy 1 on
// the atoms of the reported pairs' residues (0 elsewhere), and the PDB
// residue numbers of those residues for the RasMol set (RasMol selects
// residues by the numbers of the file).
struct MarkedResidues_ {
  Chain_ copy;
  std::vector<int> rasSet;
};

MarkedResidues_ mark_residues(const Chain_& chain, const Chain_& first, const std::vector<ResidueSpan>& spans,
                              const std::vector<int>& mask, const std::vector<ContactRow>& rows) {
  // Columns of the reported pairs, marked 2 (0 elsewhere): PrintRasScript
  // takes the entries above 1 into the script's set.
  std::vector<int> marks(MAXSITES + 2, 0);
  MarkedResidues_ marked{standalone_copy(chain, first), {}};
  Chain_& copy = marked.copy;
  for (int a = 0; a < copy.numAtoms; a++) copy.atoms[a].occupancy = 0.0f;
  for (const ContactRow& row : rows)
    for (const auto& [column, residue] : {std::pair{row.pair.colI, row.resI}, std::pair{row.pair.colJ, row.resJ}}) {
      if (residue <= 0) continue;
      marks[static_cast<size_t>(column)] = 2;
      const ResidueSpan& span = spans[static_cast<size_t>(residue - 1)];
      for (int a = span.first; a < span.end; a++) copy.atoms[a].occupancy = 1.0f;
    }
  for (int j = 0; j <= MAXSITES && mask[static_cast<size_t>(j)] >= 0; j++) {
    const int res = mask[static_cast<size_t>(j)];
    if (res > 0 && marks[static_cast<size_t>(j)] > 1)
      marked.rasSet.push_back(chain.atoms[spans[static_cast<size_t>(res - 1)].first].resSeq);
  }
  return marked;
}

// Writes PREFIX.pdb and PREFIX.ras under temporary names, renamed only when
// both are complete.
void write_marked_files(const Options& o, MarkedResidues_& marked) {
  const std::string pdbOut = o.prefix + ".pdb", rasOut = o.prefix + ".ras";
  StagedFile stagedPdb, stagedRas;
  FILE* pdbFile = OpenStaged(stagedPdb, pdbOut);
  FILE* rasFile = OpenStaged(stagedRas, rasOut);
  StructOut(pdbFile, &marked.copy, base_name(o.prefix).c_str(), 0);
  PrintRasSet(rasFile, marked.rasSet, pdbOut.c_str());
  std::fputc('\n', rasFile);
  CommitStaged(stagedPdb);
  CommitStaged(stagedRas);
}

// Measures the pairs on the structure, writes the marked files and prints
// the table; the exit status.
int measure_run(const Options& o) {
  static Chain_ chains[MAXCHAINS];
  const int numChains = read_structure(o, chains);
  const RunAlignment_ alignment = read_alignment(o);

  const std::vector<CorrPair> pairs = ranked_pairs(o, alignment.columns);
  require_run_alignment(o);
  require_one_run(o);
  const ExtraColumns extra = extra_columns(o, alignment.columns);

  // The chain and sequence that belong together, and the chain's residue of
  // each column.
  const ChainMatch match =
      BestChainMatch(chains, numChains, o.chain, alignment.seqs, NumSeqs, alignment.named);
  check_match(o, match, chains, alignment.names);
  const Chain_& chain = chains[match.chain];
  std::vector<int> mask(MAXSITES + 2, -1);
  map_columns(mask.data(), o, match, chain, alignment.seqs, alignment.names);

  const std::vector<ResidueSpan> spans = ResidueSpans(chain);
  const std::vector<ContactRow> rows = MeasurePairs(chain, spans, mask.data(), pairs);
  MarkedResidues_ marked = mark_residues(chain, chains[0], spans, mask, rows);
  write_marked_files(o, marked);

  PrintContacts(stdout, chain, spans, rows, extra);
  remove_chain(&marked.copy);
  for (int c = 0; c < numChains; c++) remove_chain(&chains[c]);
  freecmat(alignment.seqs, MAXSEQS, MAXSITES);
  freecmat(alignment.names, MAXSEQS, MAXNAME);
  std::fflush(stdout);
  return std::ferror(stdout) ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  SetProgramName(kProgram);
  const Options o = parse_options(argc, argv);
  try {
    return measure_run(o);
  } catch (const Failure& failure) {
    return PrintFailure(kProgram, failure);
  }
}
