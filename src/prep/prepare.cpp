#include "prep/prepare.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "alignment/pirread.h"
#include "runfiles/controlfile.h"
#include "base/failure.h"
#include "base/limits.h"
#include "base/strformat.h"
#include "prep/fasttree.h"
#include "prep/runcost.h"
#include "prep/usertree.h"
#include "runfiles/controlfile.h"
#include "runfiles/prepfiles.h"
#include "prep/scales.h"
#include "prep/textfile.h"
#include "prep/usertree.h"
#include "scan/pairplan.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPirLine = 60;    // residues on a line of the written alignment
constexpr size_t kPirTitle = 99;  // kovscan's longest line

// The name with every character kovscan cannot hold in a name (blanks,
// quotes, the tree's punctuation, control and non-ASCII bytes) made "_".
std::string safe_name(const std::string& name) {
  std::string safe;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    safe += (u > ' ' && u < 127 && !std::strchr("'\"(),:;[]", c)) ? c : '_';
  }
  return safe;
}

// "'a', 'b' and 3 more" for the first few names of a list.
std::string name_list(const std::vector<std::string>& names) {
  constexpr size_t kShown = 8;
  std::string text;
  for (size_t k = 0; k < names.size() && k < kShown; k++) text += (k ? ", '" : "'") + names[k] + "'";
  if (names.size() > kShown) appendf(text, " and %zu more", names.size() - kShown);
  return text;
}

// What the checks find: the changes made, for the report, and the problems
// that refuse the input, gathered so that one run names all of them.
struct Checks {
  std::string changes;
  std::vector<Failure> problems;

  void problem(const std::string& source, const char* format, ...) __attribute__((format(printf, 3, 4))) {
    std::string message;
    va_list args;
    va_start(args, format);
    vappendf(message, format, args);
    va_end(args);
    problems.emplace_back(source, 0, std::move(message));
  }

  // Refuses the input when there is any problem: the first, followed by a
  // line for each of the others.
  void refuse_if_any() const {
    if (problems.empty()) return;
    std::string message = problems.front().message;
    for (size_t k = 1; k < problems.size(); k++) message += std::string("\n") + problems[k].what();
    throw Failure(problems.front().source, problems.front().line, message);
  }
};

PrepTree_ read_tree(const PrepOptions_& o, const Msa_& msa) {
  if (!o.treePath.empty()) return ParseNewick(ReadTextFile(o.treePath), o.treePath);
  if (o.treeBuilder == "fasttree") return BuildTreeWithFastTree(msa);
  Fail(o.alignmentPath, 0, "no tree: give a TREE file, or build one with --tree-builder fasttree");
}

Scale_ read_scale(const PrepOptions_& o) {
  if (!o.scaleFile.empty()) return ParseScale(ReadTextFile(o.scaleFile), o.scaleFile);
  Scale_ scale{};
  BuiltinScale(o.scale, &scale);
  return scale;
}

// Which sequences (by record) and tips (by node) match by name; the others
// are refused or, with --drop-unmatched, dropped.
struct Matching {
  std::vector<int> tipOfRecord;  // node index, or -1
  std::vector<char> keepTip;     // by node index
};

// The tree's name in messages.
std::string tree_source(const PrepOptions_& o) { return o.treePath.empty() ? "the tree FastTree built" : o.treePath; }

Matching match_names(const Msa_& msa, const PrepTree_& tree, const PrepOptions_& o, Checks& checks) {
  std::map<std::string, int> recordOfKey;
  for (size_t r = 0; r < msa.records.size(); r++) {
    auto [at, added] = recordOfKey.emplace(safe_name(msa.records[r].name), static_cast<int>(r));
    if (!added)
      Fail(o.alignmentPath, 0, "the names '%s' and '%s' are the same once blanks and punctuation become '_'",
                  msa.records[static_cast<size_t>(at->second)].name.c_str(), msa.records[r].name.c_str());
  }
  Matching m;
  m.tipOfRecord.assign(msa.records.size(), -1);
  m.keepTip.assign(tree.nodes.size(), 0);
  std::vector<std::string> tipsAlone, sequencesAlone;
  std::set<std::string> tipKeys;
  for (int tip : TreeTips(tree)) {
    const std::string& name = tree.nodes[static_cast<size_t>(tip)].name;
    const std::string key = safe_name(name);
    if (!tipKeys.insert(key).second)
      Fail(tree_source(o), 0, "two tips are named '%s' once blanks and punctuation become '_'", key.c_str());
    auto found = recordOfKey.find(key);
    if (found == recordOfKey.end()) {
      tipsAlone.push_back(name);
      continue;
    }
    m.tipOfRecord[static_cast<size_t>(found->second)] = tip;
    m.keepTip[static_cast<size_t>(tip)] = 1;
  }
  for (size_t r = 0; r < msa.records.size(); r++)
    if (m.tipOfRecord[r] < 0) sequencesAlone.push_back(msa.records[r].name);
  if (tipsAlone.empty() && sequencesAlone.empty()) return m;
  std::string lists;
  if (!sequencesAlone.empty())
    appendf(lists, "%zu sequences not on the tree: %s", sequencesAlone.size(), name_list(sequencesAlone).c_str());
  if (!tipsAlone.empty())
    appendf(lists, "%s%zu tips without a sequence: %s", lists.empty() ? "" : "; ", tipsAlone.size(),
            name_list(tipsAlone).c_str());
  if (o.dropUnmatched)
    appendf(checks.changes, "  names: dropped (--drop-unmatched) %s\n", lists.c_str());
  else
    checks.problem(o.alignmentPath, "the alignment and the tree do not match: %s (leave them out with --drop-unmatched)",
                   lists.c_str());
  return m;
}

// The sequences to keep (records in file order): the matched ones, reduced
// with --max-seqs to that many spread over the tree, from the reference
// sequence when there is one on the tree.
std::vector<int> choose_sequences(const Msa_& msa, PrepTree_& tree, Matching& m, int reference,
                                  const PrepOptions_& o, Checks& checks) {
  int matched = static_cast<int>(std::count(m.keepTip.begin(), m.keepTip.end(), 1));
  if (o.maxSeqs > 0 && matched > o.maxSeqs) {
    const PrepTree_ pruned = KeepTips(tree, m.keepTip);
    int first = -1;
    const int referenceTip = reference >= 0 ? m.tipOfRecord[static_cast<size_t>(reference)] : -1;
    for (size_t n = 0; n < pruned.nodes.size() && referenceTip >= 0; n++)
      if (pruned.nodes[n].tip() && pruned.nodes[n].name == tree.nodes[static_cast<size_t>(referenceTip)].name)
        first = static_cast<int>(n);
    const std::vector<char> spread = SpreadTips(pruned, o.maxSeqs, first);
    std::set<std::string> kept;
    for (size_t n = 0; n < pruned.nodes.size(); n++)
      if (spread[n]) kept.insert(pruned.nodes[n].name);
    for (int tip : TreeTips(tree))
      m.keepTip[static_cast<size_t>(tip)] = kept.count(tree.nodes[static_cast<size_t>(tip)].name) > 0;
    appendf(checks.changes, "  sequences: %d of %d kept, spread over the tree (--max-seqs %d)\n", o.maxSeqs, matched,
            o.maxSeqs);
    matched = o.maxSeqs;
  }
  if (matched > MAXSEQS)
    checks.problem(o.alignmentPath,
                   "%d sequences: kovscan takes at most %d, %d too many (keep %d spread over the tree with --max-seqs %d)",
                   matched, MAXSEQS, matched - MAXSEQS, MAXSEQS, MAXSEQS);
  if (matched < 3) {
    checks.problem(o.alignmentPath, "%d sequences on the tree: kovscan needs at least three", matched);
    checks.refuse_if_any();
  }
  tree = KeepTips(tree, m.keepTip);
  std::vector<int> records;
  for (size_t r = 0; r < msa.records.size(); r++)
    if (m.tipOfRecord[r] >= 0 && m.keepTip[static_cast<size_t>(m.tipOfRecord[r])]) records.push_back(static_cast<int>(r));
  return records;
}

// The user's columns (0-based) to keep: those within --max-gap, then the
// least gapped until kovscan's limit.
std::vector<int> choose_columns(const Msa_& msa, const std::vector<int>& records, const PrepOptions_& o,
                                Checks& checks) {
  std::vector<int> gaps(static_cast<size_t>(msa.columns), 0);
  for (int r : records) {
    const std::string& row = msa.records[static_cast<size_t>(r)].row;
    for (int c = 0; c < msa.columns; c++) gaps[static_cast<size_t>(c)] += row[static_cast<size_t>(c)] == '-';
  }
  std::vector<int> columns;
  const double n = static_cast<double>(records.size());
  for (int c = 0; c < msa.columns; c++)
    if (o.maxGap < 0 || gaps[static_cast<size_t>(c)] / n <= o.maxGap) columns.push_back(c);
  if (o.maxGap >= 0 && static_cast<int>(columns.size()) < msa.columns)
    appendf(checks.changes, "  columns: %d with a gap fraction above %g dropped (--max-gap)\n",
            msa.columns - static_cast<int>(columns.size()), o.maxGap);
  if (columns.size() > static_cast<size_t>(MAXSITES)) {
    // The gappiest go first; of equally gapped columns, the later.
    std::vector<int> order = columns;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      return gaps[static_cast<size_t>(a)] != gaps[static_cast<size_t>(b)] ? gaps[static_cast<size_t>(a)] > gaps[static_cast<size_t>(b)] : a > b;
    });
    const size_t drop = columns.size() - MAXSITES;
    std::vector<int> kept(order.begin() + static_cast<long>(drop), order.end());
    std::sort(kept.begin(), kept.end());
    appendf(checks.changes, "  columns: %zu more than kovscan's %d; the %zu gappiest dropped (%d to %d gaps in %zu sequences)\n",
            drop, MAXSITES, drop, gaps[static_cast<size_t>(order[0])], gaps[static_cast<size_t>(order[drop - 1])],
            records.size());
    columns = kept;
  }
  if (columns.empty()) checks.problem(o.alignmentPath, "no column left (every column has more gaps than --max-gap)");
  return columns;
}

// kovscan's names for the records: the safe name, cut to 30 characters
// where longer, with "_2", "_3", ... where a cut name is taken.
std::vector<std::string> short_names(const Msa_& msa, const std::vector<int>& records, Checks& checks) {
  std::vector<std::string> names(records.size());
  std::set<std::string> taken;
  for (size_t k = 0; k < records.size(); k++) {
    names[k] = safe_name(msa.records[static_cast<size_t>(records[k])].name);
    if (names[k].size() <= MAXNAME) taken.insert(names[k]);
  }
  int shortened = 0;
  std::vector<std::string> renamed;
  for (size_t k = 0; k < records.size(); k++) {
    if (names[k].size() <= MAXNAME) continue;
    shortened++;
    std::string candidate = names[k].substr(0, MAXNAME);
    for (int n = 2; taken.count(candidate); n++) {
      std::string suffix(1, '_');
      suffix += std::to_string(n);
      candidate.assign(names[k], 0, MAXNAME - suffix.size());
      candidate.append(suffix);
    }
    if (candidate.size() == MAXNAME && candidate != names[k].substr(0, MAXNAME)) renamed.push_back(candidate);
    taken.insert(candidate);
    names[k] = candidate;
  }
  if (shortened)
    appendf(checks.changes, "  names: %d longer than %d characters shortened (names.tsv maps them back)\n", shortened, MAXNAME);
  if (!renamed.empty())
    appendf(checks.changes, "  names: %zu the same as another once shortened, made unique: %s\n", renamed.size(),
            name_list(renamed).c_str());
  return names;
}

// How each run mode chooses its pairs, for the report.
constexpr const char* kModeRules[PLANNED_MODES] = {
    "every pair with |correlation| > 0.2",
    "pairs at most 5 columns apart with |correlation| > 0.2",
    "every pair",
    "pairs at most 5 columns apart",
    "a random twentieth of every pair, drawn from seed",
};

// The shape of the run of mode: its pairs, and the pairs its null draws
// from (the mode's pairs before the correlation filter).
RunShape_ run_shape(const PairPlan_& plan, int mode) {
  RunShape_ shape;
  shape.tips = plan.sequences;
  shape.scanned = plan.scanned;
  shape.pairs = plan.pairs[mode];
  shape.filtered = mode == 0 || mode == 1;
  shape.nullCandidates = mode == 1 || mode == 3 ? plan.pairs[3] : plan.pairs[2];
  return shape;
}

void report_plan(const PairPlan_& plan, const std::string& scaleName, const PrepOptions_& o, std::string& report) {
  appendf(report, "%d columns in use with the %s scale (no gap, no X, residues of different value)", plan.inUse,
          scaleName.c_str());
  appendf(report, "; %d of one state only, in no pair: %d columns in pairs\n", plan.oneState, plan.scanned);
  appendf(report,
          "pairs each run mode fits, and the processor time of its run, estimated (user + system of every thread: "
          "the scan, then the table pairs.tsv with kovscan's defaults):\n");
  for (int mode = 0; mode < PLANNED_MODES; mode++) {
    std::string rule = kModeRules[mode];
    if (mode == 4) rule += " " + std::to_string(o.seed);
    const RunCost_ cost = EstimateRunCost(run_shape(plan, mode));
    appendf(report, "  %d: %lld pairs (%s); scan %s, table %s%s\n", mode, plan.pairs[mode],
            rule.c_str(), DurationText(cost.scanSeconds).c_str(), DurationText(cost.tableSeconds).c_str(),
            mode == o.runMode ? "  <- control_file's run mode" : "");
  }
}

// The title lines of alignment.pir: the description, else the user's name,
// cut to kovscan's longest line. Titles kovscan's reader would refuse become
// the record's kovscan name: a whole sequence ended by '*', and every title
// when all of them read as sequence.
std::vector<std::string> pir_titles(const Msa_& msa, const std::vector<int>& records,
                                    const std::vector<std::string>& names, Checks& checks) {
  std::vector<std::string> titles;
  bool allReadAsSequence = true;
  for (size_t k = 0; k < records.size(); k++) {
    const MsaRecord_& r = msa.records[static_cast<size_t>(records[k])];
    titles.push_back((r.description.empty() ? r.name : r.description).substr(0, kPirTitle));
    allReadAsSequence = allReadAsSequence && PirTitleReadsAsSequence(titles.back(), names[k]);
  }
  std::vector<std::string> replaced;
  for (size_t k = 0; k < titles.size(); k++) {
    if (!allReadAsSequence && !PirTitleIsWholeSequence(titles[k])) continue;
    replaced.push_back(names[k]);
    titles[k] = names[k];
  }
  if (!replaced.empty())
    appendf(checks.changes, "  titles: %zu that kovscan would read as sequence written as the name instead: %s\n",
            replaced.size(), name_list(replaced).c_str());
  return titles;
}

std::string pir_text(const std::vector<std::string>& titles, const std::vector<std::string>& rows,
                     const std::vector<std::string>& names) {
  std::string text;
  for (size_t k = 0; k < rows.size(); k++) {
    text += ">P1;" + names[k] + "\n" + titles[k] + "\n";
    const std::string& row = rows[k];
    for (size_t at = 0; at < row.size(); at += kPirLine) {
      text += row.substr(at, kPirLine);
      text += at + kPirLine >= row.size() ? "*\n" : "\n";
    }
  }
  return text;
}

// Refuses the alignment when the written rows leave kovscan no column to
// fit, with the reason kovscan would give.
void require_columns_in_use(const PairPlan_& plan, const std::string& source) {
  if (plan.inUse > 0) return;
  const char* why = plan.noneInUse == NoColumnInUse::OneValue
                        ? "every value of the scale is the same, so no column splits into two states"
                    : plan.noneInUse == NoColumnInUse::AllGapped
                        ? "every column holds a gap or X in some sequence"
                        : "every column without gaps holds residues of one value on the scale only";
  Fail(source, 0, "no column is in use, so kovscan has nothing to fit: %s", why);
}

// The share of the alignment's residues that are nucleotide letters (A, C,
// G, T, U, N); 0 for an alignment of gaps only.
double nucleotide_share(const Msa_& msa) {
  long residues = 0, nucleotides = 0;
  for (const MsaRecord_& r : msa.records)
    for (char c : r.row) {
      if (c == '-') continue;
      residues++;
      nucleotides += std::strchr("ACGTUN", c) != nullptr;
    }
  return residues ? static_cast<double>(nucleotides) / static_cast<double>(residues) : 0.0;
}

// A DNA or RNA alignment would be read as the amino acids A, C, G, T: refused.
void refuse_nucleotides(const Msa_& msa, const std::string& source, Checks& checks) {
  constexpr double kNucleotideShare = 0.9;
  const double share = nucleotide_share(msa);
  if (share >= kNucleotideShare)
    checks.problem(source,
                   "reads as DNA or RNA: %.0f%% of its residues are A, C, G, T, U or N; kovscan compares amino-acid "
                   "sequences (translate the alignment to protein first)",
                   100.0 * share);
}

// Reads the written alignment back with kovscan's own PIR reader, so that
// no folder is called ready that kovscan refuses.
PirAlignment_ read_back_alignment(const std::string& pir) {
  std::istringstream in(pir);
  PirAlignment_ alignment;
  if (const PirFault_ fault = ReadPirAlignment(in, alignment))
    Fail("alignment.pir", 0, "kovscan cannot read the alignment as written: %s", fault.message.c_str());
  return alignment;
}

std::string control_text(const PrepOptions_& o) {
  ControlFile_ control;
  control.treeName = "tree.txt";
  control.alignmentName = "alignment.pir";
  control.testSite = 0;
  control.startRate = 1.0;
  control.factor = 1.0;
  control.seed = o.seed;
  for (int k = 0; k < 5; k++) control.restrictions[k] = o.restrictions[k];
  control.runMode = o.runMode;
  return ControlFileText(control);
}

// Reads the written control_file back with kovscan's own reader.
void check_control_reads(const std::string& control) {
  ControlFile_ fields;
  if (const ControlFault_ fault = ReadControlText(control, fields))
    Fail(CONTROL_FILE, 0, "kovscan cannot read the file as written: %s", fault.message.c_str());
}

// The scale as kovscan's property vector (splitdef), indexed as AA_List.
std::vector<double> property_vector(const Scale_& scale) {
  std::vector<double> vector(scale.begin(), scale.end());
  vector.push_back(0.0);  // the entry of characters outside the alphabet
  return vector;
}

}  // namespace

PrepFolder_ Prepare(const PrepOptions_& o) {
  std::string report;
  const Msa_ msa = ParseMsa(ReadTextFile(o.alignmentPath), o.alignmentPath, o.format);
  appendf(report, "%s: %s, %zu sequences, %d columns\n", o.alignmentPath.c_str(), MsaFormatName(msa.format),
          msa.records.size(), msa.columns);
  const Scale_ scale = read_scale(o);
  PrepTree_ tree = read_tree(o, msa);
  FillMissingLengths(tree, o.missingLength, tree_source(o));
  appendf(report, "%s: %zu tips\n", tree_source(o).c_str(), TreeTips(tree).size());
  int reference = -1;
  if (!o.reference.empty()) {
    for (size_t r = 0; r < msa.records.size() && reference < 0; r++)
      if (msa.records[r].name == o.reference) reference = static_cast<int>(r);
    if (reference < 0) Fail(o.alignmentPath, 0, "no sequence is named '%s' (--reference)", o.reference.c_str());
  }

  Checks checks;
  refuse_nucleotides(msa, o.alignmentPath, checks);
  Matching matching = match_names(msa, tree, o, checks);
  const std::vector<int> records = choose_sequences(msa, tree, matching, reference, o, checks);
  const std::vector<int> columns = choose_columns(msa, records, o, checks);
  const std::vector<std::string> names = short_names(msa, records, checks);
  const std::vector<std::string> titles = pir_titles(msa, records, names, checks);
  checks.refuse_if_any();
  report += "checks:\n" + (checks.changes.empty() ? "  all within kovscan's limits; nothing changed\n" : checks.changes);

  std::vector<std::string> rows;
  for (int r : records) {
    std::string row;
    for (int c : columns) row += msa.records[static_cast<size_t>(r)].row[static_cast<size_t>(c)];
    rows.push_back(row);
  }
  std::vector<std::string> tipNames(tree.nodes.size());
  std::map<std::string, std::string> nameOfKey;
  for (size_t k = 0; k < records.size(); k++)
    nameOfKey[safe_name(msa.records[static_cast<size_t>(records[k])].name)] = names[k];
  for (size_t n = 0; n < tree.nodes.size(); n++)
    if (tree.nodes[n].tip()) tipNames[n] = nameOfKey.at(safe_name(tree.nodes[n].name));

  appendf(report, "written: %zu sequences, %zu columns\n", records.size(), columns.size());
  const std::string pir = pir_text(titles, rows, names);
  const std::string control = control_text(o);
  check_control_reads(control);
  const PairPlan_ plan = PlanPairs(read_back_alignment(pir), property_vector(scale).data(), o.seed);
  require_columns_in_use(plan, o.alignmentPath);
  report_plan(plan, o.scaleFile.empty() ? o.scale : o.scaleFile, o, report);

  PrepFolder_ folder;
  folder.report = report;
  folder.files.emplace_back("alignment.pir", pir);
  folder.files.emplace_back("tree.txt", WriteNewick(tree, tipNames));
  folder.files.emplace_back("splitdef", SplitdefText(scale));
  folder.files.emplace_back(CONTROL_FILE, control);
  std::string namesTsv = NamesHeaderLine();
  for (size_t k = 0; k < records.size(); k++)
    namesTsv += NamesLine({names[k], msa.records[static_cast<size_t>(records[k])].name});
  folder.files.emplace_back(NAMES_FILE, namesTsv);
  std::vector<int> residue;
  if (reference >= 0) residue = ResidueNumbers(msa.records[static_cast<size_t>(reference)], msa.format);
  std::string columnsTsv = ColumnsHeaderLine();
  for (size_t k = 0; k < columns.size(); k++) {
    const int c = columns[k];
    const int number = reference >= 0 ? residue[static_cast<size_t>(c)] : 0;
    columnsTsv += ColumnsLine({static_cast<int>(k), c + 1, number > 0 ? std::to_string(number) : "NA"});
  }
  folder.files.emplace_back(COLUMNS_FILE, columnsTsv);
  folder.files.emplace_back("prep.log", report);
  return folder;
}

void CheckOutputFolder(const std::string& outDir) {
  std::error_code error;
  const fs::file_status status = fs::status(outDir, error);
  if (!fs::exists(status)) return;
  if (!fs::is_directory(status)) Fail(outDir, 0, "exists and is not a folder");
  if (fs::is_empty(outDir, error)) return;
  // Hidden files too: "ls" shows none of them.
  std::string held;
  int count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(outDir, error))
    if (count++ < 3) held += (held.empty() ? "" : ", ") + entry.path().filename().string();
  if (count > 3) appendf(held, " and %d more", count - 3);
  Fail(outDir, 0, "the folder exists and is not empty (it holds %s)", held.c_str());
}

void WriteFolder(const PrepFolder_& folder, const std::string& outDir) {
  CheckOutputFolder(outDir);
  fs::path target = fs::path(outDir);
  if (!target.has_filename()) target = target.parent_path();  // "out/" names the folder "out"
  std::string temp = target.string() + ".part-XXXXXX";
  if (!mkdtemp(temp.data())) Fail(outDir, 0, "cannot make the folder: %s", std::strerror(errno));
  try {
    for (const auto& [name, text] : folder.files) {
      const fs::path path = fs::path(temp) / name;
      errno = 0;
      FILE* file = std::fopen(path.c_str(), "wb");
      bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
      int error = errno;
      // A full disk often shows only when the buffer is flushed at the
      // close; its reason is read before anything else can change errno.
      if (file && std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
      }
      if (!written) Fail(outDir + "/" + name, 0, "cannot write the file: %s", std::strerror(error ? error : EIO));
    }
    // mkdtemp made the folder private; give it the usual permissions.
    fs::permissions(temp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    if (std::rename(temp.c_str(), target.c_str()) != 0)
      Fail(outDir, 0, "cannot make the folder: %s", std::strerror(errno));
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(temp, ignored);
    throw;
  }
}
