/*
 * Loads a finished run's folder into one RunData_ and reads the structure table that may go with
 * it. ReadRun fills the struct step by step, and later steps lean on earlier ones: the control
 * file names the alignment, and the alignment's width bounds the column numbers of the pairs. A
 * missing pairs.tsv, control file or alignment becomes a note for the page, while malformed tables
 * and files that do not belong together throw Failure. RequireStructureOfRun needs the RunData_
 * that ReadRun returns, and compares the structure table with it pair by pair.
 */
#include "report/rundata.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "alignment/pirread.h"
#include "base/files.h"
#include "runfiles/finished.h"
#include "base/limits.h"
#include "runfiles/controlfile.h"
#include "runfiles/prepfiles.h"
#include "runfiles/textfields.h"

namespace fs = std::filesystem;

namespace {

// The value of a table field: a number, or NaN for NA and other text.
double field_value(const std::string& field) {
  // strtod would read an empty field as 0 with nothing left over, so it has to be caught first.
  if (field.empty()) return std::nan("");
  char* end = nullptr;
  double v = std::strtod(field.c_str(), &end);
  // The whole field must be a number: "NA" and "1.5x" leave text behind and become NaN. strtod
  // also accepts "inf", which passes here as infinity.
  return *end == '\0' ? v : std::nan("");
}

// Being noreturn lets the header lookup in ParseStructureTable end in this call without a return
// value.
[[noreturn]] void refuse(const std::string& source, int line, const std::string& what) {
  throw Failure(source, line, what);
}

// control_file, when it is there and reads as kovscan reads it; otherwise
// a note says why the settings are not shown.
std::optional<ControlFile_> read_control(const fs::path& file, std::vector<std::string>& notes) {
  if (!fs::exists(file)) {
    notes.push_back("control_file is missing: the settings are not shown.");
    return std::nullopt;
  }
  ControlFile_ control;
  // A fault is turned into a note instead of an exception: the page can do without settings, but
  // ReadRun then skips the alignment too.
  if (const ControlFault_ fault = ReadControlText(ReadWholeFile(file), control)) {
    notes.push_back("control_file cannot be read (" + fault.message + "): the settings are not shown.");
    return std::nullopt;
  }
  return control;
}

int count_site_records(const std::string& text) {
  int records = 0;
  // rfind with position 0 tests the start of the line only, so "Site " further along a line does
  // not count.
  for (const std::string& line : TextLines(text)) records += line.rfind("Site ", 0) == 0;
  return records;
}

// Seconds from the earliest of the first written files to the latest of
// the last ones, by modification time; negative when unknown.
double run_seconds(const fs::path& folder) {
  std::error_code error;
  std::optional<fs::file_time_type> first, last;
  for (const char* name : {"tree.out", "seq.out", "SiteL.out"}) {
    // The error_code form reports a missing file through error instead of throwing, so such a file
    // is passed over.
    auto t = fs::last_write_time(folder / name, error);
    if (!error && (!first || t < *first)) first = t;
  }
  for (const char* name : {CORRS_FILE, PAIRS_FILE}) {
    auto t = fs::last_write_time(folder / name, error);
    if (!error && (!last || t > *last)) last = t;
  }
  // With no file in one of the groups, or the last older than the first, there is no usable span.
  // Otherwise, tree.out at 10:00:00 as the earliest and pairs.tsv at 10:02:00 as the latest give
  // 120 seconds.
  if (!first || !last || *last < *first) return -1;
  return std::chrono::duration<double>(*last - *first).count();
}

// Labels are keyed by the run's own column number; if a column came twice, the later row would
// replace the earlier.
void read_columns_tsv(RunData_& run, const fs::path& file) {
  for (const ColumnRow_& row : ParseColumnsTable(ReadWholeFile(file), file.string()))
    run.columnLabels[row.column] = {std::to_string(row.userColumn), row.refResidue};
}

void read_names_tsv(RunData_& run, const fs::path& file) {
  for (const NameRow_& row : ParseNamesTable(ReadWholeFile(file), file.string()))
    run.originalNames[row.name] = row.originalName;
}

// The alignment named in control_file, when it is a file of the run's
// folder: a name outside the folder (an absolute path, "..") is not read, so
// that the page shows only the run's own files.
void read_alignment(RunData_& run, const fs::path& folder) {
  // Normalising first brings any climb out of the folder to the front: "a/../../x" becomes "../x"
  // and is refused below, while "a/../x" becomes "x" and is read.
  const fs::path name = fs::path(run.control->alignmentName).lexically_normal();
  if (name.is_absolute() || name.empty() || *name.begin() == "..") {
    run.notes.push_back("The alignment " + run.control->alignmentName +
                        " is outside the run's folder and is not read: residues per column are not shown.");
    return;
  }
  const fs::path alignmentFile = folder / name;
  if (!fs::exists(alignmentFile)) {
    run.notes.push_back("The alignment " + run.control->alignmentName +
                        " is not in the folder: residues per column are not shown.");
    return;
  }
  run.sequences = ParsePir(ReadWholeFile(alignmentFile), alignmentFile.string());
  // The longest row sets the width. It stays 0 when no alignment is read, which
  // require_columns_in_range takes as the sign to use MAXSITES.
  for (const Sequence_& s : run.sequences)
    run.alignmentColumns = std::max(run.alignmentColumns, static_cast<int>(s.residues.size()));
}

// Refuses a pair whose columns are not two columns of the alignment, the
// first before the second (any column below kovscan's limit when the
// alignment is not read).
void require_pair_columns(int i, int j, int columns, const std::string& source, int line) {
  if (i >= 0 && i < j && j < columns) return;
  refuse(source, line,
         "the columns " + std::to_string(i) + " and " + std::to_string(j) + " are not two columns from 0 to " +
             std::to_string(columns - 1) + ", the first before the second");
}

void require_columns_in_range(const RunData_& run, const fs::path& corrsFile, const fs::path& pairsFile) {
  const int columns = run.alignmentColumns > 0 ? run.alignmentColumns : MAXSITES;
  for (size_t n = 0; n < run.corrs.size(); n++)
    require_pair_columns(run.corrs[n].i, run.corrs[n].j, columns, corrsFile.string(), static_cast<int>(n + 1));
  if (!run.pairs) return;
  for (size_t n = 0; n < run.pairs->values.size(); n++)
    require_pair_columns(static_cast<int>(run.pairs->values[n][0]), static_cast<int>(run.pairs->values[n][1]),
                         columns, pairsFile.string(), static_cast<int>(n + 2));
}

// Refuses the files of two runs side by side, and a run still going or
// interrupted (run.finished, written when a run ends, ties them).
void require_one_run(const fs::path& folder, const fs::path& pairsFile) {
  const RunCheck_ check = CheckRunFolder(folder.string(), pairsFile.string());
  if (check.state == RunState::Unfinished || check.state == RunState::Mixed) throw Failure("", 0, check.message);
}

}  // namespace

std::string ReadWholeFile(const fs::path& file) {
  // Checked before opening, because a named pipe could block the open or the read.
  const std::string kind = NotARegularFile(file.c_str());
  if (!kind.empty()) throw Failure(file.string(), 0, "cannot open the file: " + kind + ", not a regular file");
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure(file.string(), 0, std::string("cannot open the file: ") + std::strerror(errno));
  std::error_code error;
  const uintmax_t size = fs::file_size(file, error);
  // The early size check avoids loading a huge file into memory. A size that cannot be had is let
  // through, since the text is measured again after reading.
  if (!error && size > REPORT_FILE_MAX)
    throw Failure(file.string(), 0,
                  std::to_string(size) + " bytes, more than the " + std::to_string(REPORT_FILE_MAX) +
                      " any file of a run can hold");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw Failure(file.string(), 0, "cannot read the file");
  // Catches a file that grew after the first check. For an empty file the copy sets the fail state
  // of text and tellp gives -1, so the test passes and an empty string is returned.
  if (text.tellp() > static_cast<std::streamoff>(REPORT_FILE_MAX))
    throw Failure(file.string(), 0,
                  "more than the " + std::to_string(REPORT_FILE_MAX) + " bytes any file of a run can hold");
  return text.str();
}

std::vector<Sequence_> ParsePir(const std::string& text, const std::string& source) {
  std::istringstream in(text);
  PirAlignment_ alignment;
  if (const PirFault_ fault = ReadPirAlignment(in, alignment))
    throw Failure(source, 0, fault.message + " (not read as kovscan reads a PIR alignment)");
  std::vector<Sequence_> sequences;
  // The rows are moved out of alignment, which is local and not used again; only the name and
  // residues are kept.
  for (PirRecord_& record : alignment.records) sequences.push_back({record.name, std::move(record.row)});
  return sequences;
}

// Finds columns by header name, so their order is free and extra columns are allowed, but each
// name looked up below must be present.
std::vector<StructureRow_> ParseStructureTable(const std::string& text, const std::string& source) {
  std::vector<std::string> lines = TextLines(text);
  if (lines.empty()) refuse(source, 1, "the file is empty; a header line is expected");
  std::vector<std::string> header = SplitFields(lines[0]);
  auto index = [&](const char* name) {
    for (size_t k = 0; k < header.size(); k++)
      if (header[k] == name) return k;
    refuse(source, 1, std::string("the header has no column ") + name);
  };
  const size_t ci = index("col_i"), cj = index("col_j"), ri = index("res_i"), rj = index("res_j"),
               ai = index("aa_i"), aj = index("aa_j"), ca = index("ca_dist"), heavy = index("min_heavy_dist"),
               delta = index("delta_lnl");
  std::vector<StructureRow_> rows;
  for (size_t n = 1; n < lines.size(); n++) {
    // Skipped lines still advance n, so the line numbers in messages match the file.
    if (lines[n].empty() || lines[n][0] == '#') continue;
    std::vector<std::string> f = SplitFields(lines[n]);
    StructureRow_ row;
    // The field count is tested first; without that, f[ci] and the other indexes could run past a
    // short line.
    if (f.size() != header.size() || !ReadWhole(f[ci], row.i) || !ReadWhole(f[cj], row.j))
      refuse(source, static_cast<int>(n + 1),
             "expected " + std::to_string(header.size()) + " fields with two column numbers");
    row.resI = f[ri];
    row.resJ = f[rj];
    row.aaI = f[ai];
    row.aaJ = f[aj];
    // The number is for computing and the text for showing: "NA" gives NaN here, while caText
    // keeps what the table printed.
    row.caDist = field_value(f[ca]);
    row.caText = f[ca];
    row.minHeavyDist = field_value(f[heavy]);
    row.minHeavyText = f[heavy];
    row.delta = field_value(f[delta]);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<StructureRow_> ReadStructureTable(const fs::path& file) {
  return ParseStructureTable(ReadWholeFile(file), file.string());
}

// Only corrs.out must exist. The steps run in order of need: control file before alignment, and
// both pair files and the alignment before the column check.
RunData_ ReadRun(const fs::path& folder) {
  RunData_ run;
  run.folder = fs::absolute(folder).lexically_normal();
  if (run.folder.filename().empty()) run.folder = run.folder.parent_path();  // "dir/" -> "dir"
  const fs::path corrsFile = folder / CORRS_FILE;
  if (!fs::exists(corrsFile))
    throw Failure(corrsFile.string(), 0, "no such file; is " + folder.string() + " the folder of a finished run?");
  run.corrs = ReadCorrsText(ReadWholeFile(corrsFile), corrsFile.string());

  const fs::path pairsFile = folder / PAIRS_FILE;
  if (fs::exists(pairsFile))
    run.pairs = ParsePairsTable(ReadWholeFile(pairsFile), pairsFile.string());
  else
    run.notes.push_back("No pairs.tsv in the folder (a --no-table run): the page shows corrs.out alone, "
                        "without refined maxima, p- and q-values, bootstrap or corrected scores.");

  run.control = read_control(folder / CONTROL_FILE, run.notes);
  if (run.control) read_alignment(run, folder);
  // Without SiteL.out, columnsFitted keeps its initial value.
  if (fs::exists(folder / "SiteL.out")) run.columnsFitted = count_site_records(ReadWholeFile(folder / "SiteL.out"));

  if (fs::exists(folder / COLUMNS_FILE)) read_columns_tsv(run, folder / COLUMNS_FILE);
  if (fs::exists(folder / NAMES_FILE)) read_names_tsv(run, folder / NAMES_FILE);
  // These two checks come after the tables are parsed, so a malformed file is reported by its own
  // parser first, and no RunData_ is returned unless both pass.
  require_columns_in_range(run, corrsFile, pairsFile);
  require_one_run(folder, pairsFile);
  run.tableOptions = FinishedTableOptions(folder.string());
  run.runSeconds = run_seconds(folder);
  return run;
}

// Guards against a structure table from another run. Each row must name a pair of corrs.out and
// carry its DeltaLnL, no pair may come twice, and none may be left out.
void RequireStructureOfRun(const std::vector<StructureRow_>& rows, const std::string& source, const RunData_& run) {
  std::map<std::pair<int, int>, double> deltaOf, refinedOf;
  for (const CorrsLine_& row : run.corrs) deltaOf[{row.i, row.j}] = row.delta;
  // Without pairs.tsv or its delta_lnl column refinedOf stays empty, so only the climb's value can
  // match.
  if (run.pairs) {
    const int refined = run.pairs->column("delta_lnl");
    for (const std::vector<double>& v : run.pairs->values)
      if (refined >= 0) refinedOf[{static_cast<int>(v[0]), static_cast<int>(v[1])}] = v[static_cast<size_t>(refined)];
  }
  // The table prints DeltaLnL with six decimals: the climb's of corrs.out
  // (six decimals too), or pairs.tsv's refined value when the run has one.
  auto same = [&](const std::map<std::pair<int, int>, double>& of, const StructureRow_& row) {
    const auto found = of.find({row.i, row.j});
    // The margin allows for rounding to six decimals: 3.1415926 against a printed 3.141593 differs
    // by 0.0000004 and matches, while 3.141595 does not. A NaN on either side fails the
    // comparison, so an NA refined value leaves the match to the climb's.
    return found != of.end() && std::fabs(found->second - row.delta) <= 1.5e-6;
  };
  std::map<std::pair<int, int>, int> seen;
  for (const StructureRow_& row : rows) {
    const auto found = deltaOf.find({row.i, row.j});
    // Either value is enough, and an unknown pair is refused before its DeltaLnL is looked at; the
    // message is worded for whichever case applies.
    if (found == deltaOf.end() || !(same(deltaOf, row) || same(refinedOf, row)))
      throw Failure(source, 0,
                    "the pair " + std::to_string(row.i) + " " + std::to_string(row.j) +
                        (found == deltaOf.end() ? " is not a pair of " : " has another DeltaLnL than in ") +
                        (run.folder / CORRS_FILE).string() + (found == deltaOf.end() ? "" : " and " + std::string(PAIRS_FILE)) +
                        ": the table was made from another run's corrs.out; run kovscan-structure on this one");
    if (++seen[{row.i, row.j}] > 1)
      throw Failure(source, 0, "the pair " + std::to_string(row.i) + " " + std::to_string(row.j) + " is given twice");
  }
  // By now each key in seen is known to be in deltaOf, so a smaller count can only mean pairs are
  // missing, for example 50 rows for a run of 190 pairs.
  if (seen.size() < deltaOf.size())
    throw Failure(source, 0,
                  std::to_string(seen.size()) + " of the " + std::to_string(deltaOf.size()) +
                      " pairs of " + (run.folder / CORRS_FILE).string() +
                      ": the table was cut with --top or made from another run; run kovscan-structure on this "
                      "run's corrs.out without --top");
}
