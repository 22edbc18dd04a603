// The files of a finished kovscan run, read for its report: control_file,
// the alignment it names, SiteL.out, corrs.out, pairs.tsv and, when present,
// the prepared folder's columns.tsv and names.tsv; and the table that
// kovscan-structure writes. Readers throw Failure (base/failure.h) naming
// the file; they never end the process.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "runfiles/controlfile.h"
#include "base/failure.h"
#include "runfiles/corrsout.h"
#include "runfiles/pairstsv.h"

struct Sequence_ {
  std::string name;
  std::string residues;
};

// kovscan-structure's table, one row per measured pair. A distance that
// cannot be measured ("-", "NA" or any other text) is NaN.
struct StructureRow_ {
  int i = 0, j = 0;
  std::string resI, resJ, aaI, aaJ;
  std::string caText, minHeavyText;  // the distances as written
  double caDist = 0, minHeavyDist = 0, delta = 0;
};

// The prepared folder's column map: the user's column and the reference
// residue of each column of the written alignment ("NA" when none).
struct ColumnLabel_ {
  std::string userColumn, refResidue;
};

struct RunData_ {
  std::filesystem::path folder;
  std::optional<ControlFile_> control;   // absent when missing or not readable
  std::vector<Sequence_> sequences;  // empty when the alignment is not readable
  int alignmentColumns = 0;
  int columnsFitted = -1;            // records of SiteL.out, -1 when absent
  std::vector<CorrsLine_> corrs;
  std::optional<PairsTable_> pairs;  // absent after a --no-table run
  std::map<int, ColumnLabel_> columnLabels;           // columns.tsv
  std::map<std::string, std::string> originalNames;   // names.tsv
  // The pairs-table options run.finished records (bootstrap, bootstrap-top,
  // null-pairs, ...); empty for a run without the mark.
  std::map<std::string, long> tableOptions;
  // Seconds between the first and the last result file written, from the
  // files' modification times; negative when not known.
  double runSeconds = -1;
  std::vector<std::string> notes;  // what the page should say about missing files
};

// Reads the run of folder. A folder without corrs.out, or a corrs.out or
// pairs.tsv that cannot be read, throws; the other files are optional and
// their absence becomes a note. A pair whose columns are not in the
// alignment throws, and so do files of two runs side by side, or of a run
// that has not finished (runfiles/finished.h). Only regular files are read, and
// only those of the folder.
RunData_ ReadRun(const std::filesystem::path& folder);

// The PIR records of text, read as kovscan reads them (alignment/pirread.h);
// throws naming source and the line when kovscan would refuse the file.
std::vector<Sequence_> ParsePir(const std::string& text, const std::string& source);

std::vector<StructureRow_> ParseStructureTable(const std::string& text, const std::string& source);
std::vector<StructureRow_> ReadStructureTable(const std::filesystem::path& file);

// Refuses a structure table (read from source) that is not the run's: a row
// whose pair is not in corrs.out or whose DeltaLnL is neither corrs.out's
// (the climb's) nor pairs.tsv's refined delta_lnl (the table of another
// run), a pair given twice, or fewer pairs than corrs.out holds (a table cut
// with --top).
void RequireStructureOfRun(const std::vector<StructureRow_>& rows, const std::string& source, const RunData_& run);

// Largest file read: far beyond any file of a run (pairs.tsv of 1000
// columns, every pair fitted, is about 200 MB).
constexpr uintmax_t REPORT_FILE_MAX = uintmax_t{1} << 30;

// The whole file; throws naming it when it is not a regular file, is larger
// than REPORT_FILE_MAX or cannot be read.
std::string ReadWholeFile(const std::filesystem::path& file);
