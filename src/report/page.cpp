/*
 * Builds the whole HTML report of one run as a single string, with the style sheet, the sorting
 * script, the SVG figures and the table download embedded in it. The constructor of the page
 * object ranks the pairs, collects the columns they use, indexes the structure table and computes
 * the contact precision; the section methods then read those results and append HTML to one shared
 * output string in page order. The choice of table columns and the filling of cells are tied
 * together by string keys, which name a pairs.tsv column, a corrs.out value or something the page
 * derives itself. Optional inputs decide what appears: without pairs.tsv the values come from
 * corrs.out, and without a structure table the precision and distance parts are left out.
 */
#include "report/page.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "base/cmdline.h"
#include "base/strformat.h"
#include "report/figures.h"
#include "report/rank.h"

namespace {

// The class names here are a contract with the markup below: table.pairs, table.grid, table.facts,
// .headline, .note and a.button are written by the section methods, so a rename has to be made in
// both places. The arrows beside a header depend on the data-dir attribute, which kScript sets on
// the clicked header and removes from the others.
constexpr const char* kStyle = R"(
body { font: 14px/1.4 sans-serif; margin: 1.5em auto; max-width: 1100px; padding: 0 1em; color: #222; }
h1 { font-size: 1.6em; } h2 { font-size: 1.25em; border-bottom: 1px solid #ccc; margin-top: 2em; }
.note { background: #fff6d5; border-left: 4px solid #e0b000; padding: .4em .8em; }
table { border-collapse: collapse; }
table.facts th { text-align: left; padding: 2px 12px 2px 0; font-weight: normal; color: #555; vertical-align: top; }
table.pairs { font-size: 12.5px; }
table.pairs th, table.pairs td { border-bottom: 1px solid #e3e3e3; padding: 3px 6px; text-align: right; white-space: nowrap; }
table.pairs th { background: #f0f3f7; cursor: pointer; position: sticky; top: 0; }
table.pairs th[data-dir="down"]::after { content: " \25BC"; } table.pairs th[data-dir="up"]::after { content: " \25B2"; }
table.pairs td.text { text-align: left; font-family: monospace; }
.scroll { max-height: 36em; overflow: auto; border: 1px solid #ddd; }
.figure { font: 11px sans-serif; margin: .5em 1em .5em 0; vertical-align: top; }
.figure .axis { fill: none; stroke: #444; } .figure .label { font-size: 12px; }
.figure .bar { fill: #8fb3d9; } .figure .bar:hover, .figure rect:hover { stroke: #d62728; stroke-width: 1.5; }
.figure .reference { fill: none; stroke: #d62728; stroke-width: 2; stroke-dasharray: 6 3; }
.figure .mapground { fill: #fafafa; stroke: #bbb; } .figure .contact { fill: #9a9a9a; } .figure .measured { fill: #ececec; }
.figure .hit { fill: #d62728; } .figure .dot { fill: #777; fill-opacity: .6; }
.figure .predhit { fill: #1b9e4b; stroke: #fff; stroke-width: .8; } .figure .predmiss { fill: none; stroke: #d62728; stroke-width: 1.5; }
.figure .keyframe { fill: none; stroke: #999; }
.headline { font-size: 1.2em; background: #eef4fb; border-left: 4px solid #2171b5; padding: .5em .8em; }
table.grid th, table.grid td { border-bottom: 1px solid #e3e3e3; padding: 3px 10px; text-align: right; }
table.grid th { background: #f0f3f7; } table.grid td.text { text-align: left; }
table.grid td.above { font-weight: bold; } table.grid tr.background td { border-top: 2px solid #bbb; color: #555; }
a.button { display: inline-block; margin: .5em 0; padding: .3em .8em; background: #2171b5; color: #fff; text-decoration: none; border-radius: 3px; }
)";

// Sorts a table by the clicked header: numbers by value, NA and text after
// them; a second click reverses the order.
constexpr const char* kScript = R"(
(function () {
  function key(cell) { var v = parseFloat(cell.getAttribute('data-v')); return isNaN(v) ? null : v; }
  document.querySelectorAll('table.pairs').forEach(function (table) {
    table.querySelectorAll('th').forEach(function (th, column) {
      th.addEventListener('click', function () {
        var up = th.getAttribute('data-dir') !== 'up';
        table.querySelectorAll('th').forEach(function (other) { other.removeAttribute('data-dir'); });
        th.setAttribute('data-dir', up ? 'up' : 'down');
        var body = table.tBodies[0], rows = Array.prototype.slice.call(body.rows);
        rows.sort(function (a, b) {
          var x = key(a.cells[column]), y = key(b.cells[column]);
          if (x === null || y === null) {
            if (x !== y) return x === null ? 1 : -1;
            x = a.cells[column].getAttribute('data-v'); y = b.cells[column].getAttribute('data-v');
            return x < y ? -1 : x > y ? 1 : 0;
          }
          return up ? x - y : y - x;
        });
        rows.forEach(function (row) { body.appendChild(row); });
      });
    });
  });
  document.documentElement.setAttribute('data-ready', 'yes');
})();
)";

// Indexed by the same k as the control file's restrictions in run_section, so the order of the
// names must follow the order of those flags.
const char* const kRestrictionNames[5] = {"frequencies independent at each site (Pi0/Pi1 = Pi2/Pi3)",
                                          "one rate at site A (R0 = R3)", "one rate at site B (R1 = R2)",
                                          "all sites with the same rate", "no rate improvement from single sites"};

// The size of mode picks the pairs and its sign tells where the column fits came from, so the two
// are described separately. Mode -2 gives "-2: every pair of columns; column fits read from
// SiteL.crypt". Mode 0 has no negative form, and a size of 5 or more gets the last text.
std::string run_mode_text(int mode) {
  std::string text = std::to_string(mode) + ": ";
  const int m = std::abs(mode);
  if (m == 0) text += "every later column, pairs with |BASIC r| > 0.2";
  else if (m == 1) text += "the next five columns, pairs with |BASIC r| > 0.2";
  else if (m == 2) text += "every pair of columns";
  else if (m == 3) text += "the next five columns";
  else if (m == 4) text += "a random 5% of every pair of columns";
  else text += "a random 5% of the pairs with |BASIC r| > 0.2";
  if (mode < 0) text += "; column fits read from SiteL.crypt";
  return text;
}

// Keeps only letters, digits and the four marks that a URI may hold unescaped, and writes every
// other byte as % and two hex digits: a tab becomes %09, a line feed %0A. The loop variable is
// unsigned because std::isalnum is undefined for negative values, which bytes of UTF-8 text would
// have as signed char. Quotes and ampersands are encoded too, so the result can stand in an HTML
// attribute without EscapeXml.
std::string percent_encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
      out += static_cast<char>(c);
    else
      appendf(out, "%%%02X", c);
  }
  return out;
}

// One column of the top-pairs table.
struct TableColumn_ {
  // Also the data-key of the header and the string by which cell() decides where the value comes
  // from, so a new key needs a source there and a tooltip in column_title.
  std::string key;    // pairs.tsv's name, or the page's own
  std::string title;  // tooltip of the header
  bool text = false;  // left-aligned text rather than a number
};

// A table cell: the value as the files write it, and as shown.
struct Cell_ {
  // raw goes into the data-v attribute, which the script sorts by, and becomes the tooltip when it
  // differs from shown. Sorting therefore uses the full value even where two rounded numbers look
  // the same.
  std::string raw, shown;
};

// The first count words of text, and " ..." when there are more.
std::string first_words(const std::string& text, int count) {
  // Each pass moves to the next space, so the count-th space marks the cut. For "A5 G3 S1" and a
  // count of 2 the spaces are found at 2 and 5, giving "A5 G3 ..."; with a count of 3 the third
  // search fails and the text comes back whole. The npos test in the loop condition matters: npos
  // + 1 wraps to 0 and would start the search again from the front.
  size_t at = 0;
  for (int k = 0; k < count && at != std::string::npos; k++) at = text.find(' ', at + 1);
  return at == std::string::npos ? text : text.substr(0, at) + " ...";
}

// How the run bootstrapped its pairs: as run.finished records the options
// (asked), else as the table shows it (pairs with replicates, the most
// replicates any pair drew).
struct Bootstrap_ {
  long pairs = 0;       // pairs bootstrapped
  long replicates = 0;  // B: replicates per pair at most
  long asked = 0;       // --bootstrap-top
  // True only when both options were found in the run's record. Otherwise replicates is merely the
  // largest number seen in the table, and bootstrap_text words it as "at least".
  bool recorded = false;
};

// Keeps references to the run and the settings and pointers into the structure table, so all of
// them must outlive the object. The section methods are meant to run once each, from html(), since
// they append to out_ and nothing clears it.
class Page_ {
 public:
  // The order of the body matters: ranked_ has to exist before columns_ can be filled from it, and
  // columns_ must be complete before its size is passed to ComputePrecision as the length behind
  // fractions such as the top L/5.
  Page_(const RunData_& run, const ReportSettings_& settings)
      : run_(run),
        settings_(settings),
        score_(ChooseScore(run, settings.score)),
        contactScore_(ChooseContactScore(run, settings.score)),
        mapScore_(MapScore(run)) {
    ranked_ = RankPairs(PairViews(run, score_), score_);
    for (const PairView_& p : ranked_) {
      columns_.insert(p.i);
      columns_.insert(p.j);
    }
    if (settings.structure) {
      // Stores addresses of rows inside the settings' vector, which must not be changed or moved
      // while the page is being built. If two rows name the same pair, the later one wins.
      for (const StructureRow_& r : *settings.structure) structureByPair_[{r.i, r.j}] = &r;
      // Precision needs a ranking of its own, because the contact score may differ from the score
      // that orders the top-pairs table.
      const std::vector<PairView_> byContactScore = RankPairs(PairViews(run, contactScore_), contactScore_);
      precision_ = ComputePrecision(byContactScore, *settings.structure, static_cast<int>(columns_.size()));
    }
    boot_ = bootstrap();
  }

  // Appends the page from top to bottom and returns a copy of out_. Call it once per object: a
  // second call would add a second document after the first.
  std::string html() {
    out_ += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    appendf(out_, "<title>kovscan report: %s</title>\n<style>%s</style>\n</head>\n<body>\n",
            EscapeXml(run_.folder.filename().string()).c_str(), kStyle);
    out_ += "<h1>kovscan report</h1>\n";
    headline();
    appendf(out_, "<p>Run folder <code>%s</code>; pairs ranked by <b>%s</b>%s.</p>\n",
            EscapeXml(run_.folder.string()).c_str(), EscapeXml(score_.name).c_str(),
            score_.smallerBetter ? " (smallest first, ties by larger DeltaLnL)" : " (largest first)");
    for (const std::string& note : run_.notes) appendf(out_, "<p class=\"note\">%s</p>\n", EscapeXml(note).c_str());
    run_section();
    top_pairs_section();
    map_section();
    distribution_section();
    if (settings_.structure) distance_section();
    appendf(out_, "<p><small>Written by %s from the files of the run folder.</small></p>\n", version().c_str());
    appendf(out_, "<script>%s</script>\n</body>\n</html>\n", kScript);
    return out_;
  }

 private:
  // Keeps the first line of the version text. Without a line feed, find returns npos and substr
  // keeps everything.
  static std::string version() {
    const std::string v = CliVersion("kovscan-report");
    return v.substr(0, v.find('\n'));
  }

  // value is inserted as HTML, which lets callers pass <code> elements; text that comes from files
  // must go through EscapeXml before it gets here.
  void fact(const char* name, const std::string& value) {
    appendf(out_, "<tr><th>%s</th><td>%s</td></tr>\n", name, value.c_str());
  }

  // Gives the user's own column number when columns.tsv supplied one, else the run's number
  // counted from 0. The label is not escaped here; map_section does that.
  std::string column_label(int column) const {
    auto found = run_.columnLabels.find(column);
    return found == run_.columnLabels.end() ? std::to_string(column) : found->second.userColumn;
  }

  // Whether pairs.tsv's q-values come from the run's null (p_null) rather
  // than from chi-squared.
  bool q_by_null() const {
    // One p_null value that is not NaN is enough to answer yes. The headline, the table summary
    // and the q_bh tooltip all ask here, so they name the same source for the q-values.
    if (!run_.pairs) return false;
    const int pNull = run_.pairs->column("p_null");
    if (pNull < 0) return false;
    for (const std::vector<double>& v : run_.pairs->values)
      if (!std::isnan(v[static_cast<size_t>(pNull)])) return true;
    return false;
  }

  // Counts the rows with replicates first, then lets the recorded options replace asked and
  // replicates, while pairs stays as counted. With 20 such rows, a largest boot_reps of 480 and
  // recorded options of 25 pairs and 999 replicates, the result is pairs 20, asked 25, replicates
  // 999; without the options it is 20, 20 and 480.
  Bootstrap_ bootstrap() const {
    Bootstrap_ b;
    if (!run_.pairs) return b;
    const int reps = run_.pairs->column("boot_reps");
    // An NA is NaN here, and NaN > 0 is false, so pairs without a bootstrap are passed over
    // without a separate test.
    for (const std::vector<double>& v : run_.pairs->values)
      if (reps >= 0 && v[static_cast<size_t>(reps)] > 0) {
        b.pairs++;
        b.replicates = std::max(b.replicates, std::lround(v[static_cast<size_t>(reps)]));
      }
    b.asked = b.pairs;
    const auto top = run_.tableOptions.find("bootstrap-top"), reps_ = run_.tableOptions.find("bootstrap");
    if (top != run_.tableOptions.end() && reps_ != run_.tableOptions.end()) {
      b.asked = top->second;
      b.replicates = reps_->second;
      b.recorded = true;
    }
    return b;
  }

  // What p_boot is, for the header's tooltip and the text above the table.
  std::string bootstrap_text() const {
    // The floor follows from boot_.replicates: B = 999 gives 1/1000. The text is plain and
    // unescaped, and it serves both as the header's tooltip and as the note above the table, so
    // each caller escapes it.
    std::string text;
    appendf(text,
            "p_boot: parametric bootstrap p-value of delta_lnl, computed only for the %ld pairs of largest delta_lnl "
            "asked for with --bootstrap-top %ld (NA for every other pair), with %s%ld replicates each. Its floor is "
            "1/(B+1) = %s: a pair that no replicate reached gets the floor, and its p-value may be smaller still. "
            "It is not adjusted for the choice of those pairs (smaller is stronger).",
            boot_.asked, boot_.asked, boot_.recorded ? "up to B = " : "up to B = at least ", boot_.replicates,
            DisplayNumber(1.0 / static_cast<double>(boot_.replicates + 1)).c_str());
    return text;
  }

  // The control file is consulted twice so that the tree and alignment lead the table and the
  // settings follow the counts. A negative columnsFitted means there is no count to show and drops
  // the row, while a negative runSeconds keeps the row and says the time is not known.
  void run_section() {
    out_ += "<h2 id=\"run\">The run</h2>\n<table class=\"facts\">\n";
    if (run_.control) {
      const ControlFile_& c = *run_.control;
      fact("Tree", "<code>" + EscapeXml(c.treeName) + "</code>");
      std::string alignment = "<code>" + EscapeXml(c.alignmentName) + "</code>";
      if (!run_.sequences.empty())
        appendf(alignment, ": %zu sequences, %d columns", run_.sequences.size(), run_.alignmentColumns);
      fact("Alignment", alignment);
    }
    if (run_.columnsFitted >= 0) fact("Columns fitted (SiteL.out)", std::to_string(run_.columnsFitted));
    fact("Columns in pairs", std::to_string(columns_.size()));
    fact("Pairs fitted (corrs.out)", std::to_string(run_.corrs.size()));
    if (run_.pairs) fact(PAIRS_FILE, table_summary());
    if (run_.control) {
      const ControlFile_& c = *run_.control;
      // These are the control file's entries as strings, shown without reformatting. The positions
      // 2 to 5 are tied to the labels beside them.
      fact("Settings (control_file)", "test column " + EscapeXml(c.written[2]) + ", starting rate " +
                                          EscapeXml(c.written[3]) + ", factor " + EscapeXml(c.written[4]) +
                                          ", seed " + EscapeXml(c.written[5]));
      std::string restrictions;
      for (int k = 0; k < 5; k++)
        if (c.restrictions[k]) restrictions += (restrictions.empty() ? "" : "; ") + std::string(kRestrictionNames[k]);
      fact("Model restrictions", restrictions.empty() ? "none" : restrictions);
      fact("Run mode", run_mode_text(c.runMode));
    }
    fact("Threads", "not recorded in the run's files (the results are the same for any number)");
    fact("Version", "not recorded in the run's files; this page: " + EscapeXml(version()));
    std::string time = "not known (the files' times do not bracket a run)";
    if (run_.runSeconds >= 0)
      time = "about " + DisplayNumber(run_.runSeconds) + " s, from the first result file to the last (file times)";
    fact("Run time", time);
    if (settings_.structure)
      fact("Structure table", "<code>" + EscapeXml(settings_.structureName) + "</code>: " +
                                  std::to_string(settings_.structure->size()) + " pairs");
    out_ += "</table>\n";
    sequences_list();
  }

  // How many pairs pass q < 0.05 and q < 0.01, and by which p-values.
  void headline() {
    if (!run_.pairs) return;
    const PairsTable_& t = *run_.pairs;
    const int q = t.column("q_bh");
    if (q < 0) return;
    // Adding a comparison adds 0 or 1. A NaN q-value fails both comparisons, so such a pair is in
    // the total but in neither count, and a q of 0.005 is in both.
    long at05 = 0, at01 = 0;
    for (const std::vector<double>& v : t.values) {
      at05 += v[static_cast<size_t>(q)] < 0.05;
      at01 += v[static_cast<size_t>(q)] < 0.01;
    }
    appendf(out_, "<p id=\"headline\" class=\"headline\"><b>%ld of %zu pairs at q &lt; 0.05</b> (%ld at q &lt; 0.01), "
                  "%s.</p>\n",
            at05, t.values.size(), at01,
            q_by_null() ? "q-values by the run's own null of simulated independent pairs (p_null)"
                        : "q-values by chi-squared, 3 df (p_chisq), which is conservative on small trees");
  }

  // Dereferences run_.pairs without a test, so call it only when pairs.tsv was read, as
  // run_section does.
  std::string table_summary() const {
    const PairsTable_& t = *run_.pairs;
    std::string text = std::to_string(t.values.size()) + " pairs";
    // column() gives a negative index for a missing column. A table without delta_lnl, or with
    // nothing but NA in it, is therefore described as holding the climb's values.
    const int refined = t.column("delta_lnl");
    bool anyRefined = false;
    for (const std::vector<double>& v : t.values)
      if (refined >= 0 && !std::isnan(v[static_cast<size_t>(refined)])) anyRefined = true;
    text += anyRefined ? ", refined maxima" : ", the climb's values (not refined)";
    const auto nullPairs = run_.tableOptions.find("null-pairs");
    // A run that sized its null by its pairs records -1.
    if (q_by_null())
      text += nullPairs == run_.tableOptions.end() ? ", p_null from the run's null"
              : nullPairs->second < 0
                  ? ", p_null from the run's null of simulated pairs (four per pair of the run, 500 to 2000)"
                  : ", p_null from the run's null of " + std::to_string(nullPairs->second) + " simulated pairs";
    if (boot_.pairs)
      appendf(text, ", %ld pairs bootstrapped with up to %ld replicates", boot_.pairs, boot_.replicates);
    else
      text += ", no bootstrap";
    return text;
  }

  // A sequence is listed under the name the run used, with the original name in brackets only
  // where the two differ.
  void sequences_list() {
    if (run_.sequences.empty()) return;
    appendf(out_, "<details><summary>Sequences (%zu)</summary>\n<table class=\"facts\">\n", run_.sequences.size());
    for (const Sequence_& s : run_.sequences) {
      auto original = run_.originalNames.find(s.name);
      std::string shown = EscapeXml(s.name);
      if (original != run_.originalNames.end() && original->second != s.name)
        shown += " <small>(" + EscapeXml(original->second) + ")</small>";
      appendf(out_, "<tr><td>%s</td></tr>\n", shown.c_str());
    }
    out_ += "</table>\n</details>\n";
  }

  // Residues of a column with their counts, most frequent first.
  std::string residues(int column) const {
    // column counts from 0. A sequence too short to reach it is passed over, so the counts may add
    // up to less than the number of sequences.
    std::map<char, int> counts;
    for (const Sequence_& s : run_.sequences)
      if (column < static_cast<int>(s.residues.size())) counts[s.residues[static_cast<size_t>(column)]]++;
    std::vector<std::pair<int, char>> order;
    // Storing the negative count lets a plain ascending sort put the most frequent residue first
    // and order ties by letter. Counts of A 5, G 3 and S 5 sort as (-5, A), (-5, S), (-3, G) and
    // print as "A5 S5 G3".
    for (const auto& [residue, count] : counts) order.push_back({-count, residue});
    std::sort(order.begin(), order.end());
    std::string text;
    for (const auto& [count, residue] : order) appendf(text, "%s%c%d", text.empty() ? "" : " ", residue, -count);
    return text;
  }

  // The header's tooltip: what the column holds and which way is better.
  std::string column_title(const std::string& key) const {
    // The titles of rank, q_bh and p_boot depend on the run and are built on each call, outside
    // the map. An unknown key gets a generic title instead of failing. The result is plain text,
    // to be escaped by the caller.
    if (key == "rank")
      return "Rank of the pair by " + score_.name + (score_.smallerBetter ? ", smallest first" : ", largest first") +
             " (1 is the strongest).";
    // Built once and shared by every later page in the process, so only text that does not depend
    // on the run may go in here.
    static const std::map<std::string, std::string> titles = {
        {"col_i", "Column i of the run's alignment, numbered from 0 as in corrs.out and pairs.tsv."},
        {"col_j", "Column j of the run's alignment, numbered from 0 as in corrs.out and pairs.tsv."},
        {"user_i", "Column i of your own alignment, numbered from 1 (columns.tsv)."},
        {"user_j", "Column j of your own alignment, numbered from 1 (columns.tsv)."},
        {"ref_i", "Residue of the reference sequence at column i (columns.tsv)."},
        {"ref_j", "Residue of the reference sequence at column j (columns.tsv)."},
        {"residues_i", "Residues seen in column i with their counts, most frequent first."},
        {"residues_j", "Residues seen in column j with their counts, most frequent first."},
        {"res_i", "Residue of the structure's chain at column i: its number in the PDB file and its name."},
        {"res_j", "Residue of the structure's chain at column j: its number in the PDB file and its name."},
        {"min_heavy_dist",
         "Distance in Å between the closest heavy atoms of the two residues on the structure; under 8 Å is a "
         "contact (smaller is closer)."},
        {"ca_dist", "Distance in Å between the alpha carbons of the two residues on the structure (smaller is closer)."},
        {"delta_lnl_climb",
         "Log-likelihood gain of the dependent pair model over two independent columns, as the scan's climb found "
         "it (corrs.out's DeltaLnL; larger is stronger)."},
        {"delta_lnl",
         "Log-likelihood gain of the dependent pair model over two independent columns, at the refined maxima "
         "(larger is stronger)."},
        {"p_chisq",
         "p-value of delta_lnl when 2 delta_lnl follows chi-squared with 3 degrees of freedom; conservative on small "
         "trees (smaller is stronger)."},
        {"p_null",
         "p-value of delta_lnl against this run's own simulated independent pairs (smaller is stronger)."},
        {"delta_lnl_apc",
         "delta_lnl with the average-product correction, which removes the gain a column shows with every partner "
         "(larger is stronger)."},
        {"mi_apc",
         "Mutual information of the residues of the two columns with the average-product correction (larger is "
         "stronger)."},
        {"plm_apc",
         "Coupling of the two columns in a Potts model of the alignment fitted by pseudo-likelihood, with the "
         "average-product correction; the usual score for residues in contact (larger is stronger)."},
        {"basic_r",
         "Correlation of the property values of the two columns' residues over the sequences (corrs.out's BASIC; "
         "farther from 0 is stronger)."},
        {"gob_r",
         "Correlation of the property differences between sequences at the two columns (corrs.out's GOB; farther "
         "from 0 is stronger)."},
        {"DeltaLnL", "Log-likelihood gain of the dependent pair model over two independent columns, as the climb "
                     "found it (larger is stronger)."},
        {"Combo_LnL", "Log likelihood of the two columns fitted as independent (larger is better fitted)."},
        {"New_LnL", "Log likelihood of the two columns fitted with the dependent pair model (larger is better "
                    "fitted)."},
        {"BASIC", "Correlation of the property values of the two columns' residues over the sequences (farther "
                  "from 0 is stronger)."},
        {"GOB", "Correlation of the property differences between sequences at the two columns (farther from 0 is "
                "stronger)."},
    };
    if (key == "q_bh")
      return std::string("Benjamini-Hochberg q-value over all pairs of the run, from ") +
             (q_by_null() ? "p_null" : "p_chisq") +
             ": the expected share of independent pairs among the pairs at or below it (smaller is stronger).";
    if (key == "p_boot") return bootstrap_text();
    auto found = titles.find(key);
    return found == titles.end() ? "pairs.tsv: " + key : found->second;
  }

  // Whether a pairs.tsv column has a value for some pair.
  bool has_values(const std::string& key) const {
    // Needs pairs.tsv to have been read; table_columns calls it only inside that branch.
    const int k = run_.pairs->column(key);
    if (k < 0) return false;
    for (const std::vector<double>& v : run_.pairs->values)
      if (!std::isnan(v[static_cast<size_t>(k)])) return true;
    return false;
  }

  // The columns of the top-pairs table: the pair, the structure's residues
  // and distances, the ranking score, q_bh, delta_lnl and plm_apc, the
  // other values, and the residues of the columns. A column without a
  // value for any pair is left out.
  std::vector<TableColumn_> table_columns() const {
    // The flag beside each key marks text columns, which are aligned left. The order in this list
    // is the order on the page.
    std::vector<std::pair<std::string, bool>> keys = {{"rank", false}, {"col_i", false}, {"col_j", false}};
    if (!run_.columnLabels.empty()) {
      bool anyReference = false;
      // The reference residues are shown only if some column has one; a labels file with NA
      // throughout would otherwise add two empty columns.
      for (const auto& [column, label] : run_.columnLabels) anyReference = anyReference || label.refResidue != "NA";
      keys.insert(keys.end(), {{"user_i", false}, {"user_j", false}});
      if (anyReference) keys.insert(keys.end(), {{"ref_i", true}, {"ref_j", true}});
    }
    if (settings_.structure)
      keys.insert(keys.end(), {{"res_i", true}, {"res_j", true}, {"min_heavy_dist", false}, {"ca_dist", false}});
    if (run_.pairs) {
      // The ranking score always comes first, without the has_values test, and the loop skips it
      // by name so that it is not shown twice. Ranked by plm_apc, for example, the columns start
      // plm_apc, q_bh, delta_lnl, as far as the last two have values.
      std::vector<std::string> values = {score_.name};
      for (const char* key : {"q_bh", "delta_lnl", "plm_apc", "p_null", "p_chisq", "p_boot", "delta_lnl_climb",
                              "delta_lnl_apc", "mi_apc", "basic_r", "gob_r"})
        if (key != score_.name && has_values(key)) values.push_back(key);
      for (const std::string& key : values) keys.push_back({key, false});
    } else {
      // These names are matched literally at the end of cell(), where a name it does not recognise
      // would be given the GOB value.
      for (const char* key : {"DeltaLnL", "Combo_LnL", "New_LnL", "BASIC", "GOB"}) keys.push_back({key, false});
    }
    if (!run_.sequences.empty()) keys.insert(keys.end(), {{"residues_i", true}, {"residues_j", true}});
    std::vector<TableColumn_> columns;
    for (const auto& [key, text] : keys) columns.push_back({key, column_title(key), text});
    return columns;
  }

  // A NaN is written as "nan", which parseFloat in the script cannot read, so such a cell sorts
  // after the numbers in either direction.
  static Cell_ number(double value) {
    char raw[32];
    std::snprintf(raw, sizeof raw, "%.6f", value);
    return {raw, DisplayNumber(value)};
  }

  // Tries the page's own keys first and treats what is left as a column of pairs.tsv or, without
  // that table, as a value of corrs.out. rank is the position in ranked_ counted from 1, not
  // something stored in the pair.
  Cell_ cell(const TableColumn_& column, const PairView_& pair, int rank) const {
    const std::string& key = column.key;
    if (key == "rank") return {std::to_string(rank), std::to_string(rank)};
    if (key == "col_i") return {std::to_string(pair.i), std::to_string(pair.i)};
    if (key == "col_j") return {std::to_string(pair.j), std::to_string(pair.j)};
    if (key == "user_i" || key == "user_j" || key == "ref_i" || key == "ref_j") {
      auto found = run_.columnLabels.find(key.back() == 'i' ? pair.i : pair.j);
      if (found == run_.columnLabels.end()) return {"NA", "NA"};
      // The first letter tells user_ from ref_ and the last one tells i from j, so one branch
      // serves four keys.
      const std::string& v = key[0] == 'u' ? found->second.userColumn : found->second.refResidue;
      return {v, v};
    }
    if (key == "residues_i" || key == "residues_j") {
      const std::string all = residues(key.back() == 'i' ? pair.i : pair.j);
      // Only the six most frequent residues are shown; the full list stays in raw and appears on
      // hovering.
      return {all, first_words(all, 6)};
    }
    if (key == "res_i" || key == "res_j" || key == "min_heavy_dist" || key == "ca_dist") {
      // The lookup uses (i, j) in that order, so the structure table must name a pair the same way
      // round as the run does. A pair without a row there shows NA in all four columns.
      auto found = structureByPair_.find({pair.i, pair.j});
      if (found == structureByPair_.end()) return {"NA", "NA"};
      const StructureRow_& r = *found->second;
      if (key == "res_i") return {r.resI, r.resI + " " + r.aaI};
      if (key == "res_j") return {r.resJ, r.resJ + " " + r.aaJ};
      if (key == "ca_dist") return {r.caText, DisplayNumber(r.caDist)};
      return {r.minHeavyText, DisplayNumber(r.minHeavyDist)};
    }
    if (run_.pairs) {
      // pair.row indexes the rows of pairs.tsv here. The key must be one of its columns, because a
      // negative k is used as an index without a test. raw is the field as the file writes it, so
      // nothing is lost to parsing and printing again.
      const int k = run_.pairs->column(key);
      return {run_.pairs->field(pair.row, k), DisplayNumber(run_.pairs->values[pair.row][static_cast<size_t>(k)])};
    }
    // Without the table, pair.row indexes the lines of corrs.out instead.
    const CorrsLine_& c = run_.corrs[pair.row];
    const double value = key == "DeltaLnL" ? c.delta : key == "Combo_LnL" ? c.combo : key == "New_LnL" ? c.fitted
                         : key == "BASIC" ? c.basicR : c.gobR;
    return number(value);
  }

  // The top pairs as a TSV file: pairs.tsv's header and rows, full values
  // (or corrs.out's numbers without a table).
  std::string download_tsv(size_t rows) const {
    // rows must not exceed ranked_.size(). The lines of pairs.tsv are copied unchanged, in rank
    // order rather than file order, so every column is in the download, including those the page
    // leaves out.
    std::string tsv;
    if (run_.pairs) {
      for (size_t k = 0; k < run_.pairs->header.size(); k++) tsv += (k ? "\t" : "") + run_.pairs->header[k];
      tsv += '\n';
      for (size_t n = 0; n < rows; n++) tsv += run_.pairs->lines[ranked_[n].row] + '\n';
      return tsv;
    }
    // The header uses names in the style of pairs.tsv, although the values come from corrs.out and
    // the page's own headers keep that file's names.
    tsv = "col_i\tcol_j\tdelta_lnl_climb\tcombo_lnl\tnew_lnl\tbasic_r\tgob_r\n";
    for (size_t n = 0; n < rows; n++) {
      const CorrsLine_& c = run_.corrs[ranked_[n].row];
      appendf(tsv, "%d\t%d\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\n", c.i, c.j, c.delta, c.combo, c.fitted, c.basicR, c.gobR);
    }
    return tsv;
  }

  void top_pairs_section() {
    // Asking for more pairs than there are shows them all. The heading, the table and the download
    // share this count and ranked_, so they hold the same pairs in the same order.
    const size_t rows = std::min(ranked_.size(), static_cast<size_t>(settings_.top));
    const std::vector<TableColumn_> columns = table_columns();
    appendf(out_, "<h2 id=\"top-pairs-title\">Top %zu pairs by %s</h2>\n", rows, EscapeXml(score_.name).c_str());
    out_ += "<p>Hover a header for what its column holds; click it to sort. Numbers are rounded for display; the "
            "download holds the full values";
    out_ += run_.pairs ? " (the rows of pairs.tsv).</p>\n" : " of corrs.out.</p>\n";
    // The note depends on the columns actually chosen, so it appears only when the p_boot column
    // is in the table.
    for (const TableColumn_& c : columns)
      if (c.key == "p_boot") appendf(out_, "<p id=\"p-boot-note\">%s</p>\n", EscapeXml(bootstrap_text()).c_str());
    // The file travels inside the link as a data URI, so the download works from the saved page
    // alone, without a server or the run folder.
    appendf(out_,
            "<a class=\"button\" id=\"download-tsv\" download=\"top_pairs.tsv\" "
            "href=\"data:text/tab-separated-values;charset=utf-8,%s\">Download the table (TSV)</a>\n",
            percent_encoded(download_tsv(rows)).c_str());
    out_ += "<div class=\"scroll\"><table class=\"pairs\" id=\"top-pairs\">\n<thead><tr>";
    for (const TableColumn_& c : columns)
      appendf(out_, "<th data-key=\"%s\" title=\"%s\">%s</th>", c.key.c_str(), EscapeXml(c.title).c_str(),
              c.key.c_str());
    out_ += "</tr></thead>\n<tbody>\n";
    for (size_t n = 0; n < rows; n++) {
      out_ += "<tr>";
      for (const TableColumn_& c : columns) {
        const Cell_ v = cell(c, ranked_[n], static_cast<int>(n + 1));
        // A cell shortened for display shows its whole value on hovering.
        const std::string title = v.shown == v.raw ? "" : " title=\"" + EscapeXml(v.raw) + "\"";
        // Both strings are escaped, since data-v stands in a quoted attribute and the cell text in
        // HTML. Without the raw value in data-v the script would have nothing to sort by.
        appendf(out_, "<td%s%s data-v=\"%s\">%s</td>", c.text ? " class=\"text\"" : "", title.c_str(),
                EscapeXml(v.raw).c_str(), EscapeXml(v.shown).c_str());
      }
      out_ += "</tr>\n";
    }
    out_ += "</tbody></table></div>\n";
  }

  void map_section() {
    PairMapInput_ in;
    // A std::set iterates in increasing order, which PairMapInput_ requires of its axes.
    in.columns.assign(columns_.begin(), columns_.end());
    for (int c : in.columns) in.labels[c] = EscapeXml(column_label(c));
    // The views are made again with mapScore_, because the map's colours may show a different
    // score from the one that ranks the table.
    in.pairs = PairViews(run_, mapScore_);
    in.score = mapScore_;
    if (settings_.structure) {
      // Points into the settings and is used only during the PairMapSvg call below, so nothing is
      // copied.
      in.structure = &*settings_.structure;
      in.marked = precision_.topFifth;
      in.markedBy = contactScore_.name;
    }
    const std::string mapScore = EscapeXml(mapScore_.name);
    out_ += settings_.structure ? "<h2 id=\"map\">Contact map</h2>\n<p>" : "<h2 id=\"map\">Pair map</h2>\n<p>";
    appendf(out_, "Above the diagonal: %s of each pair, on a fixed scale (white at %s; the key below the map)",
            mapScore.c_str(), mapScore_.smallerBetter ? "q = 1" : "0");
    if (settings_.structure)
      appendf(out_,
              "; below it: the pairs' residues on the structure (grey: a contact, closest heavy atoms under 8 Å; "
              "light: farther). The top L/5 pairs by %s at least %d residues apart are marked above the diagonal: "
              "green when they are in contact, a red ring when they are not",
              EscapeXml(contactScore_.name).c_str(), MIN_SEQUENCE_SEPARATION);
    appendf(out_, ". Axes: the %zu columns in pairs, %s.", columns_.size(),
            run_.columnLabels.empty() ? "numbered from 0 as in corrs.out" : "numbered as in your alignment (from 1)");
    // Exactly MAP_MAX_CELLS columns still get a cell each, so the sentence starts at one more.
    if (columns_.size() > static_cast<size_t>(MAP_MAX_CELLS))
      appendf(out_, " With more than %d columns, neighbouring columns share a cell, which shows its best pair.",
              MAP_MAX_CELLS);
    out_ += " Hover a cell for its pair and numbers.</p>\n";
    out_ += PairMapSvg(in);
    if (settings_.structure) precision_table();
  }

  // One cell of the precision table: the fraction with its count.
  static std::string precision_cell(const ContactCount_& count, const ContactCount_& background) {
    // Bold needs both fractions to be defined and the cell's to be strictly larger. 12 of 20
    // against a background of 300 of 2000 compares 0.6 with 0.15 and is bold; a fraction equal to
    // the background is not.
    const double fraction = count.fraction();
    const bool above = !std::isnan(fraction) && !std::isnan(background.fraction()) && fraction > background.fraction();
    std::string cell;
    appendf(cell, "<td data-v=\"%d/%d\"%s>%s <small>(%d/%d)</small></td>", count.contacts, count.taken,
            above ? " class=\"above\"" : "", DisplayNumber(fraction).c_str(), count.contacts, count.taken);
    return cell;
  }

  void precision_table() {
    // Makes sense only with a structure table, since the constructor fills precision_ in that case
    // alone. The cells of a row are matched to the headers by position, so range and background
    // must follow the order of SEPARATIONS.
    const Precision_& p = precision_;
    appendf(out_,
            "<h3 id=\"precision-title\">Precision of the top pairs by %s as contacts</h3>\n<p>The fraction of the "
            "best pairs by %s that are in contact on the structure, a contact being closest heavy atoms under 8 Å "
            "(the min_heavy_dist of kovscan-structure). Each range of sequence separation, by the residues' numbers "
            "in the PDB file, takes its own best pairs: short 6 to 11 apart, medium 12 to 23, long 24 or more, all 6 "
            "or more. L = %d, the columns in pairs. The last row is the background: the fraction of all the run's "
            "pairs on the structure in contact; a precision in bold is above it. Pairs the structure does not "
            "measure (a column without a residue) are not counted: %d of the ranked pairs.</p>\n",
            EscapeXml(contactScore_.name).c_str(), EscapeXml(contactScore_.name).c_str(), p.length, p.unmeasured);
    out_ += "<table class=\"grid\" id=\"precision\">\n<thead><tr><th data-key=\"pairs\">pairs</th>";
    for (const Separation_& range : SEPARATIONS) {
      // A negative high marks a range without an upper end: 6 and 11 give "6-11", while a low of
      // 24 with a negative high gives "24 or more".
      std::string bounds = std::to_string(range.low) + (range.high < 0 ? " or more" : "-" + std::to_string(range.high));
      appendf(out_, "<th data-key=\"%s\">%s <small>(%s apart)</small></th>", range.name, range.name, bounds.c_str());
    }
    out_ += "</tr></thead>\n<tbody>\n";
    for (const PrecisionRow_& r : p.rows) {
      appendf(out_, "<tr><td class=\"text\" data-v=\"%s\">%s (%d)</td>", r.label.c_str(), r.label.c_str(), r.asked);
      for (int k = 0; k < SEPARATION_COUNT; k++) out_ += precision_cell(r.range[k], p.background[k]);
      out_ += "</tr>\n";
    }
    // The background is the yardstick for the bold cells, so its own cells are written in the same
    // layout but without that mark.
    out_ += "<tr class=\"background\"><td class=\"text\" data-v=\"background\">background (all pairs)</td>";
    for (int k = 0; k < SEPARATION_COUNT; k++)
      appendf(out_, "<td data-v=\"%d/%d\">%s <small>(%d/%d)</small></td>", p.background[k].contacts,
              p.background[k].taken, DisplayNumber(p.background[k].fraction()).c_str(), p.background[k].contacts,
              p.background[k].taken);
    out_ += "</tr>\n</tbody></table>\n";
  }

  void distribution_section() {
    // Pairs without a p-value are left out of ps but kept in deltas, so the two histograms may
    // cover different numbers of pairs. With no p-value at all, the second figure is dropped and
    // the text says so.
    std::vector<double> deltas, ps;
    for (const PairView_& p : ranked_) {
      deltas.push_back(p.delta);
      if (!std::isnan(p.p)) ps.push_back(p.p);
    }
    out_ += "<h2 id=\"distributions\">Distributions</h2>\n";
    out_ += "<p>DeltaLnL of every pair with the counts expected when 2 DeltaLnL follows chi-squared with 3 "
            "degrees of freedom (dashed). ";
    if (!ps.empty())
      out_ += "Right: p_chisq; a flat histogram (dashed line) is the sign of a well-calibrated test, a peak "
              "near 0 the sign of pairs that change together (or of a test that is too liberal).";
    else
      out_ += "No p-values without pairs.tsv.";
    out_ += "</p>\n<div>\n" + DeltaHistogramSvg(deltas);
    if (!ps.empty()) out_ += PValueHistogramSvg(ps);
    out_ += "</div>\n";
  }

  void distance_section() {
    // Indexes the run's DeltaLnL by pair, so that each structure row finds its value without a
    // search through ranked_.
    std::map<std::pair<int, int>, double> deltaOf;
    for (const PairView_& v : ranked_) deltaOf[{v.i, v.j}] = v.delta;
    std::vector<std::pair<double, double>> points;
    long notFinite = 0;  // one infinite or NaN value would make every point's place NaN
    for (const StructureRow_& r : *settings_.structure) {
      if (!Measured(r)) continue;
      auto found = deltaOf.find({r.i, r.j});
      // The run's own value comes first; the one stored in the structure table is used only for a
      // pair the run does not hold.
      const double delta = found == deltaOf.end() ? r.delta : found->second;
      // Rows without a measured distance were already passed over silently above, so notFinite
      // counts only measured pairs with an unusable number.
      if (!std::isfinite(delta) || !std::isfinite(r.minHeavyDist)) {
        notFinite++;
        continue;
      }
      points.push_back({r.minHeavyDist, delta});
    }
    out_ += "<h2 id=\"structure\">DeltaLnL and distance on the structure</h2>\n";
    out_ += "<p>DeltaLnL against the distance of the closest heavy atoms (red: under 8 Å)";
    if (notFinite > 0) appendf(out_, "; %ld pairs whose DeltaLnL is not a finite number are left out", notFinite);
    out_ += ".</p>\n";
    out_ += DistanceScatterSvg(points);
  }

  const RunData_& run_;
  const ReportSettings_& settings_;
  // Members are initialised in the order they are declared, so run_ and settings_ must stay above
  // these scores, which are computed from them.
  Score_ score_, contactScore_, mapScore_;
  // Strongest pair first by score_. The position gives the rank, and each entry's row leads back
  // to its line in pairs.tsv or corrs.out.
  std::vector<PairView_> ranked_;
  std::set<int> columns_;
  std::map<std::pair<int, int>, const StructureRow_*> structureByPair_;
  // Left as constructed when there is no structure table; the code that reads it checks
  // settings_.structure first.
  Precision_ precision_;
  Bootstrap_ boot_;
  std::string out_;
};

}  // namespace

// The page object lives only for this expression and html() returns its own string, so run and
// settings need to stay valid just for the call. Nothing is written to disk here; the caller gets
// the text.
std::string MakeReportPage(const RunData_& run, const ReportSettings_& settings) {
  return Page_(run, settings).html();
}
