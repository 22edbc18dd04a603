// The checkpoint of a scan with a pairs table, beside corrs.out: a header
// line with the table's options, then one record per fitted pair in scan
// order (its corrs.out values and its row of the table, every number exact,
// so the table and corrs.out can be written again to the same bytes), then
// one record per null pair of the run-level null in its order, then one
// record per bootstrapped pair in the order of the bootstrap. Written
// and flushed record by record like corrs.out; removed when the run is
// complete.
//
// The fields of each kind of record are listed once, in visit_fields of
// checkpoint.cpp; reading and writing both go through that list.
#pragma once

#include <string>

#include "stats/fastlike.h"
#include "table/pairtable.h"

constexpr const char* CHECKPOINT_NAME = "pairs.checkpoint";

// One fitted pair as the scan keeps it.
struct ScanRecord_ {
  int i = 0, j = 0;
  double basicR = 0.0, gobR = 0.0;   // property correlations of kinds 0 and 1
  int basicCount = 0, gobCount = 0;  // and their numbers of terms
  double combo = 0.0;                // the climb's starting log likelihood (Combo LnL)
  double fitted = 0.0;               // its best (New LnL)
  PairParams_ climb{};               // its best point
  std::string extraLog;              // messages of the fit after its starting line (rarely any)
  PairRecord_ table;                 // the pair's row of pairs.tsv
};

// The header line for a table written with settings.
std::string CheckpointHeader(const PairTableSettings_& settings);

// Names the first option where header (a line read back) differs from the
// one settings write, or returns "" when they are the same.
std::string HeaderDifference(const std::string& header, const PairTableSettings_& settings);

// The record line of a fitted pair; the refined values are written when
// refine is set (otherwise the table's values are the climb's).
std::string PairRecordLine(const ScanRecord_& record, bool refine);

// The record line of a bootstrapped pair.
std::string BootRecordLine(const PairRecord_& record);

// Whether line is a bootstrap record (rather than a pair record).
bool IsBootRecord(const std::string& line);

// The record line of a null pair, whether line is one, and reading it back
// (returns "" or the name of the first bad field).
std::string NullRecordLine(const NullRecord_& record);
bool IsNullRecord(const std::string& line);
std::string ReadNullRecord(const std::string& line, NullRecord_& record);

// Reads a line written by PairRecordLine back into record (its table part
// rebuilt as ClimbPairRecord does, then the refined values read when refine
// is set). Returns "" or the name of the first field that is missing or not
// a number.
std::string ReadPairRecord(const std::string& line, bool refine, ScanRecord_& record);

// Reads a line written by BootRecordLine: the pair's columns, p-value and
// replicates. Returns "" or the name of the first bad field.
std::string ReadBootRecord(const std::string& line, int& i, int& j, double& pBoot, int& reps);
