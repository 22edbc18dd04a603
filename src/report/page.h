// The report page of a finished run: one self-contained HTML file with the
// run's inputs and settings, a sortable table of the top pairs, the pair
// map, the DeltaLnL and p-value distributions and, with a structure table,
// the precision of the top pairs as contact predictions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/rundata.h"

struct ReportSettings_ {
  std::string score;  // pairs.tsv column to rank by; empty for the default
  int top = 50;       // rows of the top-pairs table
  std::optional<std::vector<StructureRow_>> structure;
  std::string structureName;  // the structure table's file name, for the page
};

// The page; throws Failure when the settings do not fit the run (a
// score column the run does not have).
std::string MakeReportPage(const RunData_& run, const ReportSettings_& settings);
