// Helpers of the report tests: the example run's folder, the run's tables
// read and ranked by the tests' own simple code, the top-pairs table read
// back out of a page, and Chromium started without a shell.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace reporttest {

// The bundled example's inputs with the result files of a finished run
// (run mode 0): corrs.out and SiteL.out of the golden files, pairs.tsv and
// the structure table (kovscan-structure on examples/vibrio_alpha.pdb,
// without --top) of tests/data/report/example/.
void prepare_example_run(const testutil::ScratchDir& dir);

// A tab-separated table: header names and rows of fields.
struct Tsv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  size_t index(const std::string& name) const;  // fails the test when absent
  bool has(const std::string& name) const;
};
Tsv read_tsv(const std::string& text);  // skips "#" lines

// Rows of pairs.tsv best first by column: smallest first for p- and
// q-values (p_chisq, p_null, q_bh, p_boot), largest first otherwise, NA last; ties (NA among them) by the
// larger delta_lnl (delta_lnl_climb when it is NA),
// then in file order.
std::vector<std::vector<std::string>> ranked_rows(const Tsv& pairs, const std::string& column);

// A table of the page (by its id): header keys and titles, and each row's
// data-v values.
struct PageTable {
  std::vector<std::string> keys, titles;
  std::vector<std::vector<std::string>> rows;
  std::string value(size_t row, const std::string& key) const;
};
PageTable read_page_table(const std::string& html, const std::string& id = "top-pairs");

struct BrowserRun {
  bool started = false;
  int status = -1;
  std::string out, err;
};
// The text of the element with that id, its tags left out and entities
// read; "" when there is none.
std::string element_text(const std::string& html, const std::string& id);

// How many pairs of pairs.tsv have q_bh below 0.05 and below 0.01.
std::pair<long, long> q_counts(const Tsv& pairs);

// Runs headless Chromium with args (after the flags that keep it off the
// network), standard output and error captured; ended after 120 s.
BrowserRun run_chromium(const std::filesystem::path& workDir, const std::vector<std::string>& args);
bool have_chromium();

testutil::RunResult run_report(const testutil::ScratchDir& dir, const std::vector<std::string>& args);

}  // namespace reporttest
