// kovscan-report as a user runs it: the page of the example run, its table
// against pairs.tsv, its precision figures against the structure table,
// the runs without pairs.tsv, the user's columns, and refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <map>
#include <set>

#include "base/files.h"
#include "report/report_support.h"
#include "runfiles/corrsout.h"
#include "runfiles/pairstsv.h"

namespace fs = std::filesystem;
using reporttest::prepare_example_run;
using reporttest::read_page_table;
using reporttest::read_tsv;
using reporttest::run_report;
using testutil::read_file;
using testutil::RunResult;
using testutil::ScratchDir;

namespace {

std::string percent_decoded(const std::string& text) {
  std::string out;
  for (size_t k = 0; k < text.size(); k++) {
    if (text[k] == '%' && k + 2 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(k + 1, 2).c_str(), nullptr, 16));
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

// The page's top-pairs table holds the first rows of pairs.tsv ranked by
// column, each pairs.tsv field as written, with the ranking column, q_bh,
// delta_lnl and plm_apc whenever the table has values of them.
void expect_table_is_ranking(const std::string& html, const std::string& pairsText, const std::string& column,
                             size_t rows) {
  const reporttest::Tsv pairs = read_tsv(pairsText);
  const auto ranked = reporttest::ranked_rows(pairs, column);
  const reporttest::PageTable table = read_page_table(html);
  ASSERT_EQ(table.rows.size(), rows);
  std::vector<std::string> wanted = {column, "q_bh", "delta_lnl", "plm_apc"};
  for (const std::string& key : wanted) {
    if (!pairs.has(key)) continue;
    bool anyValue = false;
    for (const auto& row : pairs.rows) anyValue = anyValue || row[pairs.index(key)] != "NA";
    if (anyValue) {
      EXPECT_NE(std::find(table.keys.begin(), table.keys.end(), key), table.keys.end()) << "no column " << key;
    }
  }
  size_t compared = 0;
  for (size_t r = 0; r < rows; r++) {
    EXPECT_EQ(table.value(r, "rank"), std::to_string(r + 1));
    for (const std::string& key : table.keys) {
      if (!pairs.has(key)) continue;
      EXPECT_EQ(table.value(r, key), ranked[r][pairs.index(key)]) << "row " << r << " " << key;
      compared++;
    }
  }
  EXPECT_GE(compared, rows * 5);
}

// A ranked pair on the structure: its residues' separation and whether it
// is a contact.
struct Judged {
  int separation;
  bool contact;
};

// The precision table computed from the two tables as "contacts/taken" for
// each row label and range (short 6-11, medium 12-23, long 24 and more, all
// 6 and more): pairs ranked by score, measured pairs only, a contact under
// 8 A between the closest heavy atoms, L the columns in pairs.
std::map<std::string, std::vector<std::string>> independent_precision(const std::string& pairsText,
                                                                      const std::string& structureText,
                                                                      const std::string& score) {
  const reporttest::Tsv pairs = read_tsv(pairsText), structure = read_tsv(structureText);
  std::map<std::pair<std::string, std::string>, Judged> measured;
  for (const auto& row : structure.rows) {
    const std::string ri = row[structure.index("res_i")], rj = row[structure.index("res_j")];
    const std::string d = row[structure.index("min_heavy_dist")];
    if (ri == "-" || rj == "-" || ri == "NA" || rj == "NA" || d == "-" || d == "NA") continue;
    measured[{row[0], row[1]}] = {std::abs(std::atoi(ri.c_str()) - std::atoi(rj.c_str())),
                                  std::strtod(d.c_str(), nullptr) < 8.0};
  }
  std::vector<Judged> judged;
  std::set<std::string> columns;
  for (const auto& row : reporttest::ranked_rows(pairs, score)) {
    columns.insert(row[0]);
    columns.insert(row[1]);
    auto found = measured.find({row[0], row[1]});
    if (found != measured.end()) judged.push_back(found->second);
  }
  const int ranges[4][2] = {{6, 11}, {12, 23}, {24, 1 << 30}, {6, 1 << 30}};
  auto count = [&](const int range[2], int asked) {
    int taken = 0, contacts = 0;
    for (const Judged& j : judged)
      if (j.separation >= range[0] && j.separation <= range[1] && taken < asked) {
        taken++;
        contacts += j.contact;
      }
    return std::to_string(contacts) + "/" + std::to_string(taken);
  };
  const int L = static_cast<int>(columns.size());
  std::map<std::string, std::vector<std::string>> result;
  for (auto [label, k] : std::vector<std::pair<std::string, int>>{{"top 10", 10},
                                                                  {"top L/10", std::max(1, L / 10)},
                                                                  {"top L/5", std::max(1, L / 5)},
                                                                  {"top L/2", std::max(1, L / 2)},
                                                                  {"background", 1 << 30}})
    for (const auto& range : ranges) result[label].push_back(count(range, k));
  return result;
}

// The page's precision table equals the one computed from the tables.
void expect_precision(const std::string& html, const std::map<std::string, std::vector<std::string>>& expected) {
  const reporttest::PageTable table = read_page_table(html, "precision");
  EXPECT_EQ(table.keys, (std::vector<std::string>{"pairs", "short", "medium", "long", "all"}));
  ASSERT_EQ(table.rows.size(), 5u);
  for (const auto& row : table.rows) {
    ASSERT_EQ(row.size(), 5u);
    ASSERT_TRUE(expected.count(row[0])) << row[0];
    EXPECT_EQ(std::vector<std::string>(row.begin() + 1, row.end()), expected.at(row[0])) << row[0];
  }
}

}  // namespace

TEST(ReportCommand, ExamplePageHoldsTheRankedTableAndNothingFromOutside) {
  ScratchDir dir;
  prepare_example_run(dir);
  RunResult r = run_report(dir, {"."});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = read_file(dir / "report.html");
  const std::string pairs = read_file(dir / "pairs.tsv");
  expect_table_is_ranking(html, pairs, "q_bh", 50);

  // Residues of column 10 of the example alignment, counted here: each
  // record is a header, a description line, then residues up to "*".
  std::map<char, int> counts;
  const std::string pir = read_file(dir / "alignment.pir");
  for (size_t at = pir.find(">P1;"); at != std::string::npos; at = pir.find(">P1;", at + 1)) {
    const size_t start = pir.find('\n', pir.find('\n', at) + 1) + 1;
    std::string seq;
    for (size_t k = start; pir[k] != '*'; k++)
      if (!std::isspace(static_cast<unsigned char>(pir[k]))) seq += pir[k];
    counts[seq[10]]++;
  }
  const reporttest::PageTable table = read_page_table(html);
  for (size_t row = 0; row < table.rows.size(); row++) {
    if (table.value(row, "col_i") != "10") continue;
    for (const auto& [residue, count] : counts)
      EXPECT_NE(table.value(row, "residues_i").find(std::string(1, residue) + std::to_string(count)),
                std::string::npos)
          << table.value(row, "residues_i");
  }

  // Nothing is fetched: no URL but in-page data, no external script or style.
  for (const char* outside : {"http:", "https:", "<link", "@import", "url(", "<script src", "<iframe", "<img"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  for (const char* attribute : {" src=\"", " href=\""})
    for (size_t at = html.find(attribute); at != std::string::npos; at = html.find(attribute, at + 1))
      EXPECT_EQ(html.compare(at + std::strlen(attribute), 5, "data:"), 0) << html.substr(at, 60);

  // The download holds pairs.tsv's header and the same rows in full.
  const std::string link = "href=\"data:text/tab-separated-values;charset=utf-8,";
  const size_t data = html.find(link);
  ASSERT_NE(data, std::string::npos);
  const size_t start = data + link.size();
  const std::string encoded = html.substr(start, html.find('"', start) - start);
  const reporttest::Tsv downloaded = read_tsv(percent_decoded(encoded));
  const reporttest::Tsv original = read_tsv(pairs);
  EXPECT_EQ(downloaded.header, original.header);
  auto ranked = reporttest::ranked_rows(original, "q_bh");
  ranked.resize(50);
  EXPECT_EQ(downloaded.rows, ranked);
}

TEST(ReportCommand, ScoreAndTopChooseTheRows) {
  ScratchDir dir;
  prepare_example_run(dir);
  const std::string pairs = read_file(dir / "pairs.tsv");
  for (const char* score : {"plm_apc", "p_null", "mi_apc", "p_boot", "delta_lnl_climb", "gob_r"}) {
    SCOPED_TRACE(score);
    RunResult r = run_report(dir, {"--score", score, "--top", "30", "-o", "page.html", "."});
    ASSERT_EQ(r.status, 0) << r.err;
    expect_table_is_ranking(read_file(dir / "page.html"), pairs, score, 30);
  }
}

TEST(ReportCommand, PrecisionEqualsTheOneComputedFromTheTables) {
  ScratchDir dir;
  prepare_example_run(dir);
  const std::string pairs = read_file(dir / "pairs.tsv"), structure = read_file(dir / "structure.tsv");
  // By plm_apc unless a score is named.
  for (const char* score : {"", "q_bh", "mi_apc"}) {
    SCOPED_TRACE(score);
    std::vector<std::string> args = {"--structure", "structure.tsv", "."};
    if (*score) args.insert(args.begin(), {"--score", score});
    RunResult r = run_report(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string html = read_file(dir / "report.html");
    expect_precision(html, independent_precision(pairs, structure, *score ? score : "plm_apc"));
    EXPECT_NE(html.find("Precision of the top pairs by " + std::string(*score ? score : "plm_apc")),
              std::string::npos);
  }
  // The table gains the residues and distances of the structure, right
  // after the pair's columns.
  const std::string html = read_file(dir / "report.html");
  const reporttest::PageTable top = read_page_table(html);
  EXPECT_EQ(std::vector<std::string>(top.keys.begin(), top.keys.begin() + 8),
            (std::vector<std::string>{"rank", "col_i", "col_j", "res_i", "res_j", "min_heavy_dist", "ca_dist",
                                      "mi_apc"}));
  const reporttest::Tsv measured = read_tsv(structure);
  bool found = false;
  for (const auto& row : measured.rows)
    if (row[0] == top.value(0, "col_i") && row[1] == top.value(0, "col_j")) {
      found = true;
      EXPECT_EQ(top.value(0, "res_i"), row[2]);
      EXPECT_EQ(top.value(0, "min_heavy_dist"), row[measured.index("min_heavy_dist")]);
      EXPECT_EQ(top.value(0, "ca_dist"), row[measured.index("ca_dist")]);
    }
  EXPECT_TRUE(found);
}

TEST(ReportCommand, PrecisionOnTheProteaseFamilysStructure) {
  // Pairs of a real family with climb values only, on a real structure; no
  // control file or alignment in the folder; a table of an earlier kovscan,
  // without plm_apc, so that q_bh ranks the contacts too.
  ScratchDir dir;
  for (const char* name : {"corrs.out", "pairs.tsv", "structure.tsv"})
    fs::copy_file(KOVSCAN_DATA(std::string("report/protease/") + name), dir / name);
  RunResult r = run_report(dir, {"--structure", "structure.tsv", "."});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = read_file(dir / "report.html");
  EXPECT_NE(html.find("control_file is missing"), std::string::npos);
  expect_table_is_ranking(html, read_file(dir / "pairs.tsv"), "q_bh", 50);
  const auto expected = independent_precision(read_file(dir / "pairs.tsv"), read_file(dir / "structure.tsv"), "q_bh");
  expect_precision(html, expected);
  EXPECT_NE(expected.at("top 10")[3][0], '0');  // the family's best pairs include contacts
}

TEST(ReportCommand, UnmeasuredDistancesAndExtraColumnsOfTheStructureTable) {
  ScratchDir dir;
  prepare_example_run(dir);
  // The table as a later kovscan-structure may write it: NA distances and a
  // score column appended at the end.
  const reporttest::Tsv structure = read_tsv(read_file(dir / "structure.tsv"));
  std::string text = "col_i\tcol_j\tres_i\taa_i\tres_j\taa_j\tca_dist\tmin_heavy_dist\tdelta_lnl\textra\n";
  for (size_t n = 0; n < structure.rows.size(); n++) {
    std::vector<std::string> row = structure.rows[n];
    if (n % 2 == 0) row[6] = row[7] = "NA";
    for (const std::string& f : row) text += f + "\t";
    text += "0.5\n";
  }
  text += "# summary\n";
  dir.write("structure-na.tsv", text);
  RunResult r = run_report(dir, {"--structure", "structure-na.tsv", "."});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = read_file(dir / "report.html");
  // Half the pairs measured: the background counts only them.
  expect_precision(html, independent_precision(read_file(dir / "pairs.tsv"), text, "plm_apc"));
  const auto full = independent_precision(read_file(dir / "pairs.tsv"), read_file(dir / "structure.tsv"), "plm_apc");
  const reporttest::PageTable table = read_page_table(html, "precision");
  EXPECT_NE(table.rows[4][4], full.at("background")[3]);
}

// kovscan-structure gives pairs.tsv's refined delta_lnl when the run's folder
// holds the table, and corrs.out's without it (or by an earlier version):
// both tables are of the run.
TEST(ReportCommand, StructureTableWithRefinedOrClimbValues) {
  ScratchDir dir;
  prepare_example_run(dir);
  const std::vector<std::string> measure = {"vibrio_alpha.pdb", "alignment.pir", "corrs.out"};
  RunResult refined = testutil::run_program(KOVSCAN_STRUCTURE_EXE, dir.path(), measure);
  ASSERT_EQ(refined.status, 0) << refined.err;
  fs::rename(dir / "pairs.tsv", dir / "pairs.kept");
  RunResult climb = testutil::run_program(KOVSCAN_STRUCTURE_EXE, dir.path(), measure);
  ASSERT_EQ(climb.status, 0) << climb.err;
  fs::rename(dir / "pairs.kept", dir / "pairs.tsv");
  EXPECT_NE(refined.out.find("\t5.902344\n"), std::string::npos);  // 10 45: pairs.tsv's 5.9023438...
  EXPECT_NE(climb.out.find("\t5.902342\n"), std::string::npos);    // corrs.out's 5.902342
  for (const RunResult* table : {&refined, &climb}) {
    dir.write("measured.tsv", table->out);
    RunResult r = run_report(dir, {"--structure", "measured.tsv", "."});
    EXPECT_EQ(r.status, 0) << r.err;
  }
}

TEST(ReportCommand, RunWithoutPairsTableGivesPageFromCorrsAlone) {
  ScratchDir dir;
  prepare_example_run(dir);
  fs::remove(dir / "pairs.tsv");
  RunResult r = run_report(dir, {"--top", "5", "."});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = read_file(dir / "report.html");
  EXPECT_NE(html.find("No pairs.tsv in the folder"), std::string::npos);
  // Ranked by corrs.out's DeltaLnL, largest first.
  const reporttest::PageTable table = read_page_table(html);
  ASSERT_EQ(table.rows.size(), 5u);
  EXPECT_EQ(table.value(0, "col_i") + " " + table.value(0, "col_j"), "10 45");
  EXPECT_EQ(table.value(0, "DeltaLnL"), "5.902342");
  for (size_t row = 1; row < 5; row++)
    EXPECT_GE(std::stod(table.value(row - 1, "DeltaLnL")), std::stod(table.value(row, "DeltaLnL")));
  EXPECT_EQ(html.find("p_chisq</text>"), std::string::npos);  // no p-value histogram

  RunResult scored = run_report(dir, {"--score", "q_bh", "."});
  EXPECT_EQ(scored.status, 1);
  EXPECT_NE(scored.err.find("needs pairs.tsv"), std::string::npos) << scored.err;
}

namespace {

// run.finished for the run's files as they are, with the pairs table's
// options (tab-separated names and values).
void mark_finished(const ScratchDir& dir, const std::string& tableOptions) {
  dir.write("corrs.fingerprint", "kovscan resume fingerprint 1\n");
  auto sum = [&](const char* name) {
    uint64_t hash = 0;
    EXPECT_TRUE(FileChecksum((dir / name).c_str(), hash)) << name;
    return ChecksumText(hash);
  };
  dir.write("run.finished", "kovscan finished run 1\ncorrs.fingerprint " + sum("corrs.fingerprint") + "\ncorrs.out " +
                                sum("corrs.out") + "\npairs.tsv " + sum("pairs.tsv") + "\ntable kovscan-checkpoint\t1\t" +
                                tableOptions + "\n");
}

// pairs.tsv with no pair bootstrapped: p_boot NA and boot_reps 0 throughout.
void drop_bootstrap(const ScratchDir& dir) {
  const reporttest::Tsv pairs = read_tsv(read_file(dir / "pairs.tsv"));
  std::string text;
  for (size_t k = 0; k < pairs.header.size(); k++) text += (k ? "\t" : "") + pairs.header[k];
  text += "\n";
  for (std::vector<std::string> row : pairs.rows) {
    row[pairs.index("p_boot")] = "NA";
    row[pairs.index("boot_reps")] = "0";
    for (size_t k = 0; k < row.size(); k++) text += (k ? "\t" : "") + row[k];
    text += "\n";
  }
  dir.write("pairs.tsv", text);
}

}  // namespace

// Each header says what its column holds and which way is stronger; a
// column without a value for any pair is left out; where p_boot is shown,
// the page says which pairs were bootstrapped and the p-value's floor,
// from run.finished when the run left it, else from the table.
TEST(ReportCommand, ColumnsExplainThemselvesAndTheBootstrapIsStated) {
  const struct {
    const char* what;
    std::function<void(const ScratchDir&)> change;
    std::vector<std::string> shown, left;  // columns shown, left out
    std::vector<std::string> said;         // in the note above the table
  } cases[] = {
      {"the example",
       nullptr,
       {"p_boot", "q_bh", "delta_lnl", "plm_apc", "p_null", "mi_apc"},
       {"delta_lnl_apc", "user_i", "ref_i", "combined"},  // delta_lnl_apc: NA outside run mode 2
       {"the 20 pairs of largest delta_lnl asked for with --bootstrap-top 20", "up to B = at least 100 replicates",
        "1/(B+1) = 0.009901"}},
      {"run.finished gives the options",
       [](const ScratchDir& d) { mark_finished(d, "refine\t1\tnull-pairs\t2000\tbootstrap\t200\tbootstrap-top\t25"); },
       {"p_boot"},
       {},
       {"the 25 pairs of largest delta_lnl asked for with --bootstrap-top 25", "up to B = 200 replicates",
        "1/(B+1) = 0.004975"}},
      {"no bootstrap", drop_bootstrap, {"q_bh"}, {"p_boot"}, {}},
      {"columns.tsv without reference residues",
       [](const ScratchDir& d) {
         std::string columns = "column\tuser_column\tref_residue\n";
         for (int c = 0; c < 112; c++) columns += std::to_string(c) + "\t" + std::to_string(c + 1) + "\tNA\n";
         d.write("columns.tsv", columns);
       },
       {"user_i", "user_j"},
       {"ref_i", "ref_j"},
       {"1/(B+1) = 0.009901"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    prepare_example_run(dir);
    if (c.change) c.change(dir);
    RunResult r = run_report(dir, {"."});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string html = read_file(dir / "report.html");
    const reporttest::PageTable table = read_page_table(html);
    for (const std::string& key : c.shown)
      EXPECT_NE(std::find(table.keys.begin(), table.keys.end(), key), table.keys.end()) << key;
    for (const std::string& key : c.left)
      EXPECT_EQ(std::find(table.keys.begin(), table.keys.end(), key), table.keys.end()) << key;
    // A sentence for every header, saying which way is stronger for a score.
    for (size_t k = 0; k < table.keys.size(); k++) {
      const std::string& title = table.titles[k];
      EXPECT_GT(title.size(), 30u) << table.keys[k] << ": " << title;
      EXPECT_EQ(title.back(), '.') << table.keys[k] << ": " << title;
      if (table.keys[k].rfind("p_", 0) == 0 || table.keys[k] == "q_bh") {
        EXPECT_NE(title.find("(smaller is stronger)."), std::string::npos) << title;
      }
    }
    const std::string note = reporttest::element_text(html, "p-boot-note");
    EXPECT_EQ(note.empty(), c.said.empty()) << note;
    for (const std::string& words : c.said) EXPECT_NE(note.find(words), std::string::npos) << words << "\n" << note;
    const auto pBoot = std::find(table.keys.begin(), table.keys.end(), "p_boot");
    if (pBoot != table.keys.end()) {
      EXPECT_EQ(table.titles[static_cast<size_t>(pBoot - table.keys.begin())], note);
    }
  }
}

// The run's facts give the null's size as the run recorded it: a number
// given with --null-pairs, or the rule of a run that sized it by its pairs.
TEST(ReportCommand, RunFactsGiveTheNullsSize) {
  const struct {
    const char* nullPairs;
    const char* said;
  } cases[] = {{"2000", "p_null from the run's null of 2000 simulated pairs"},
               {"-1", "p_null from the run's null of simulated pairs (four per pair of the run, 500 to 2000)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nullPairs);
    ScratchDir dir;
    prepare_example_run(dir);
    mark_finished(dir, std::string("refine\t1\tnull-pairs\t") + c.nullPairs + "\tbootstrap\t100\tbootstrap-top\t20");
    RunResult r = run_report(dir, {"."});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string html = read_file(dir / "report.html");
    EXPECT_NE(html.find(c.said), std::string::npos);
    EXPECT_EQ(html.find("null of -1"), std::string::npos);
  }
}

TEST(ReportCommand, UserColumnsAndNamesOfThePreparedFolder) {
  ScratchDir dir;
  prepare_example_run(dir);
  std::string columns = "column\tuser_column\tref_residue\n";
  for (int c = 0; c < 112; c++)
    columns += std::to_string(c) + "\t" + std::to_string(c + 101) + "\t" + (c % 3 ? std::to_string(c + 1) : "NA") + "\n";
  dir.write("columns.tsv", columns);
  dir.write("names.tsv", "name\toriginal_name\nVibrio_alpha\tVibrio alpha strain 12 chromosome I\n");
  RunResult r = run_report(dir, {"."});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = read_file(dir / "report.html");
  const reporttest::PageTable table = read_page_table(html);
  ASSERT_FALSE(table.rows.empty());
  for (size_t row = 0; row < table.rows.size(); row++) {
    const int i = std::stoi(table.value(row, "col_i"));
    EXPECT_EQ(table.value(row, "user_i"), std::to_string(i + 101));
    EXPECT_EQ(table.value(row, "ref_i"), i % 3 ? std::to_string(i + 1) : "NA");
  }
  EXPECT_NE(html.find("Vibrio alpha strain 12 chromosome I"), std::string::npos);

  dir.write("columns.tsv", "col\tuser\n0\t1\n");
  RunResult bad = run_report(dir, {"."});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("columns.tsv: line 1"), std::string::npos) << bad.err;
}

TEST(ReportCommand, LargeRunMapIsThinnedButTheTableIsNot) {
  ScratchDir dir;
  // 300 columns, every pair: the map gets at most 100 x 100 cells.
  std::string corrs, pairs = read_file(KOVSCAN_DATA("report/example/pairs.tsv"));
  pairs = pairs.substr(0, pairs.find('\n') + 1);
  int n = 0;
  for (int i = 0; i < 300; i++)
    for (int j = i + 1; j < 300; j++, n++) {
      const double delta = (n % 997) / 100.0;
      CorrsLine_ c;
      c.i = i;
      c.j = j;
      c.basicR = c.gobR = 0.1;
      c.basicCount = 15;
      c.gobCount = 225;
      c.delta = delta;
      c.combo = -20.0;
      c.fitted = -20.0 + delta;
      corrs += CorrsLineText(c);
      PairsRow_ p;
      p.i = i;
      p.j = j;
      p.deltaClimb = p.delta = delta;
      p.lnlIndependent = -20.0;
      p.lnlDependent = -20.0 + delta;
      p.lrt = 2 * delta;
      p.pChisq = p.pNull = 0.5;
      p.qBh = 1.0 - delta / 10.0;
      p.pBoot = p.deltaApc = std::nan("");
      p.miApc = p.basicR = p.gobR = p.plmApc = 0.1;
      for (int k = 0; k < 4; k++) {
        p.freqs[k] = 0.25;
        p.rates[k] = 1.0;
      }
      pairs += PairsLine(p);
    }
  dir.write("corrs.out", corrs);
  dir.write("pairs.tsv", pairs);
  RunResult r = run_report(dir, {"--top", "120", "."});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = read_file(dir / "report.html");
  const size_t mapStart = html.find("aria-label=\"pair map\""), mapEnd = html.find("</svg>", mapStart);
  const std::string map = html.substr(mapStart, mapEnd - mapStart);
  size_t cells = 0;
  for (size_t at = map.find("<title>"); at != std::string::npos; at = map.find("<title>", at + 1)) cells++;
  EXPECT_LE(cells, 100u * 101u / 2u);
  EXPECT_GT(cells, 1000u);
  EXPECT_NE(map.find("pairs, best pair"), std::string::npos);
  expect_table_is_ranking(html, pairs, "q_bh", 120);
}

// The first line of file whose text starts with from, starting with to instead.
void replace_line_start(const ScratchDir& dir, const char* file, const std::string& from, const std::string& to) {
  std::string text = read_file(dir / file);
  const size_t found = text.rfind(from, 0) == 0 ? 0 : text.find("\n" + from);
  ASSERT_NE(found, std::string::npos) << file << " has no line starting " << from;
  text.replace(found == 0 ? 0 : found + 1, from.size(), to);
  dir.write(file, text);
}

// file replaced by a FIFO that nothing ever writes.
void make_fifo(const ScratchDir& dir, const char* file) {
  fs::remove(dir / file);
  ASSERT_EQ(mkfifo((dir / file).c_str(), 0600), 0);
}

// The header and the first rows of the structure table, as --top 5 prints them.
void cut_structure_table(const ScratchDir& dir) {
  std::string text = read_file(dir / "structure.tsv"), cut;
  for (int lines = 0; lines < 6; lines++) {
    const size_t end = text.find('\n');
    cut += text.substr(0, end + 1);
    text.erase(0, end + 1);
  }
  dir.write("structure.tsv", cut);
}

struct Refusal {
  std::vector<std::string> args;
  int status;
  const char* message;
  std::function<void(const ScratchDir&)> damage = nullptr;  // applied to the example run first
};

TEST(ReportCommand, Refusals) {
  const std::string structure = "--structure";
  const Refusal cases[] = {
      {{}, 2, "expected one WORKDIR"},
      {{".", "other"}, 2, "expected one WORKDIR"},
      {{"--top", "0", "."}, 2, "--top"},
      {{"--top", "x", "."}, 2, "--top"},
      {{"--bogus", "."}, 2, "--bogus"},
      {{"--score", "col_i", "."}, 1, "not a score column of pairs.tsv"},
      {{"--score", "nonesuch", "."}, 1, "nonesuch"},
      // A ranking that pairs.tsv no longer has.
      {{"--score", "combined", "."}, 2, "--score: combined was retired: plm_apc ranks contacts better; use --score plm_apc"},
      {{"missing-folder"}, 1, "missing-folder: not a folder"},
      {{"--structure", "nothere.tsv", "."}, 1, "nothere.tsv: cannot open the file"},
      {{"-o", "no/such/dir/page.html", "."}, 1, "no/such/dir/page.html: cannot write the file"},
      // Columns outside the alignment, which the residues cell would read
      // outside its arrays.
      {{"."}, 1, "corrs.out: line 1: the columns -1 and 4 are not two columns from 0 to 111",
       [](const ScratchDir& d) { replace_line_start(d, "corrs.out", "3 4 ", "-1 4 "); }},
      {{"."}, 1, "pairs.tsv: line 2: the columns -100000000 and",
       [](const ScratchDir& d) { replace_line_start(d, "pairs.tsv", "3\t", "-100000000\t"); }},
      {{"."}, 1, "corrs.out: line 1: the columns 3 and 112 are not two columns",
       [](const ScratchDir& d) { replace_line_start(d, "corrs.out", "3 4 ", "3 112 "); }},
      // Inputs that are not regular files are refused before they are read.
      {{"."}, 1, "pairs.tsv: cannot open the file: a FIFO (named pipe), not a regular file",
       [](const ScratchDir& d) { make_fifo(d, "pairs.tsv"); }},
      {{"."}, 1, "names.tsv: cannot open the file: a FIFO", [](const ScratchDir& d) { make_fifo(d, "names.tsv"); }},
      {{"."}, 1, "columns.tsv: cannot open the file: a FIFO",
       [](const ScratchDir& d) { make_fifo(d, "columns.tsv"); }},
      {{"."}, 1, "SiteL.out: cannot open the file: a FIFO", [](const ScratchDir& d) { make_fifo(d, "SiteL.out"); }},
      {{"."}, 1, "alignment.pir: cannot open the file: a FIFO",
       [](const ScratchDir& d) { make_fifo(d, "alignment.pir"); }},
      {{"."}, 1, "control_file: cannot open the file: a FIFO",
       [](const ScratchDir& d) { make_fifo(d, "control_file"); }},
      // An alignment kovscan's own reader refuses is not read another way.
      {{"."}, 1, "alignment.pir: line 3, column 9: sequence 1 (Vibrio_alpha) holds the digit '1'",
       [](const ScratchDir& d) { replace_line_start(d, "alignment.pir", "MSKGEELFT", "MSKGEELF1"); }},
      {{"."}, 1, "pairs.tsv: cannot open the file: a device",
       [](const ScratchDir& d) {
         fs::remove(d / "pairs.tsv");
         fs::create_symlink("/dev/zero", d / "pairs.tsv");
       }},
      {{structure, "structure.tsv", "."}, 1, "structure.tsv: cannot open the file: a FIFO",
       [](const ScratchDir& d) { make_fifo(d, "structure.tsv"); }},
      // A structure table that is not of this run.
      {{structure, "structure.tsv", "."}, 1, "structure.tsv: the pair 900 901 is not a pair of ",
       [](const ScratchDir& d) {
         d.write("structure.tsv", read_file(d / "structure.tsv") + "900\t901\t5\tALA\t60\tGLY\t4.0\t3.0\t1.0\n");
       }},
      {{structure, "structure.tsv", "."}, 1, "has another DeltaLnL than in ",
       [](const ScratchDir& d) { replace_line_start(d, "structure.tsv", "10\t45\t11\tVAL\t46\tPHE\t15.300\t13.566\t5.902344",
                                                    "10\t45\t11\tVAL\t46\tPHE\t15.300\t13.566\t5.912344"); }},
      {{structure, "structure.tsv", "."}, 1, "structure.tsv: 5 of the 544 pairs of ",
       [](const ScratchDir& d) { cut_structure_table(d); }},
      // Files of two runs, or of a run that has not finished.
      {{"."}, 1, "corrs.out: the run that writes it has not finished",
       [](const ScratchDir& d) { d.write("corrs.fingerprint", "kovscan resume fingerprint 1\n"); }},
      {{"."}, 1, "and pairs.checkpoint holds its pairs so far",
       [](const ScratchDir& d) {
         d.write("corrs.fingerprint", "kovscan resume fingerprint 1\n");
         d.write("pairs.checkpoint", "kovscan-checkpoint\t1\n");
       }},
      {{"."}, 1, "./corrs.fingerprint: not the file its run left when it finished (./run.finished, written when the run of ./corrs.out finished, gives corrs.fingerprint the checksum 0",
       [](const ScratchDir& d) {
         d.write("corrs.fingerprint", "kovscan resume fingerprint 1\n");
         d.write("run.finished", "kovscan finished run 1\ncorrs.fingerprint 0\ncorrs.out 0\npairs.tsv none\n");
       }},
  };
  for (const Refusal& c : cases) {
    ScratchDir dir;
    prepare_example_run(dir);
    if (c.damage) c.damage(dir);
    RunResult r = run_report(dir, c.args);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kovscan-report: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "report.html"));
  }
}

// control_file is read as kovscan reads it: one kovscan refuses gives no
// settings, and the page says why.
TEST(ReportCommand, AControlFileKovscanRefusesLeavesOutTheSettingsWithTheReason) {
  ScratchDir dir;
  prepare_example_run(dir);
  dir.write("control_file", "tree.txt\nalignment.pir\n0 0.001 1.0 12345\n0 0 0 0 0\n0\n");
  const RunResult r = run_report(dir, {"."});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = read_file(dir / "report.html");
  EXPECT_NE(html.find("control_file cannot be read (line 3: the starting rate 0.001 (field 4) must be at least "
                      "0.01 and below 10"),
            std::string::npos);
  EXPECT_EQ(html.find("Settings (control_file)"), std::string::npos);
}

TEST(ReportCommand, FolderWithoutCorrsOutIsRefusedNamingIt) {
  ScratchDir dir;
  prepare_example_run(dir);
  fs::remove(dir / "corrs.out");
  RunResult r = run_report(dir, {"."});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("corrs.out: no such file"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "report.html"));

  dir.write("corrs.out", "3 4 fstp 0 0; secp 0 0; garbage\n");
  r = run_report(dir, {"."});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("corrs.out: line 1: field Distance: not a line of corrs.out"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "report.html"));
}

TEST(ReportCommand, HelpAndVersion) {
  ScratchDir dir;
  RunResult help = run_report(dir, {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--output", "--structure", "--score", "--top", "WORKDIR"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  RunResult version = run_report(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("kovscan-report ", 0), 0u) << version.out;
}

namespace {

// Runs kovscan in dir, its environment holding testSignal ("scan N S": the
// run signals itself after N pairs) when not empty; returns the shell's
// status (128 + the signal for a run the signal ended).
int run_kovscan_in(const ScratchDir& dir, const std::string& args, const std::string& testSignal = "") {
  std::string command = "cd '" + dir.path().string() + "' && ";
  if (!testSignal.empty()) command += "KOVSCAN_TEST_SIGNAL='" + testSignal + "' ";
  command += "'";
  command += KOVSCAN_EXE;
  command += "' " + args + " </dev/null >.stdout 2>.stderr";
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

// The page is made of one finished run's files only: a later run removes the
// earlier pairs.tsv before its first result, a pairs.tsv copied back beside
// it is refused naming both files, an interrupted run is called unfinished,
// and --resume of a finished run changes nothing.
TEST(ReportCommand, FilesOfTwoRunsOrOfAnUnfinishedRunAreRefused) {
  ScratchDir dir;
  testutil::prepare_example(dir, 3);
  ASSERT_EQ(run_kovscan_in(dir, "--bootstrap 0"), 0) << read_file(dir / ".stderr");
  const std::string firstPairs = read_file(dir / "pairs.tsv");
  ASSERT_EQ(run_report(dir, {"."}).status, 0);

  // A second run without the table, of another run mode.
  testutil::prepare_example(dir, 1);
  ASSERT_EQ(run_kovscan_in(dir, "--no-table"), 0) << read_file(dir / ".stderr");
  EXPECT_FALSE(fs::exists(dir / "pairs.tsv"));
  RunResult r = run_report(dir, {"."});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read_file(dir / "report.html").find("No pairs.tsv in the folder"), std::string::npos);

  dir.write("pairs.tsv", firstPairs);
  fs::remove(dir / "report.html");
  r = run_report(dir, {"."});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("./pairs.tsv is not of the run of ./corrs.out: that run wrote no pairs table"),
            std::string::npos)
      << r.err;
  // The same table beside a run that wrote one of its own.
  ASSERT_EQ(run_kovscan_in(dir, "--bootstrap 0"), 0) << read_file(dir / ".stderr");
  dir.write("pairs.tsv", firstPairs);
  r = run_report(dir, {"."});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("./pairs.tsv and ./corrs.out are not of one run (./run.finished"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "report.html"));

  // A run with the table, interrupted by SIGINT after 3 pairs, then resumed.
  testutil::prepare_example(dir, 3);
  EXPECT_EQ(run_kovscan_in(dir, "--bootstrap 0", "scan 3 2"), 130);
  EXPECT_FALSE(fs::exists(dir / "pairs.tsv"));
  r = run_report(dir, {"."});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("./corrs.out: the run that writes it has not finished"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("pairs.checkpoint holds its pairs so far"), std::string::npos) << r.err;
  ASSERT_EQ(run_kovscan_in(dir, "--bootstrap 0 --resume"), 0) << read_file(dir / ".stderr");
  EXPECT_EQ(read_file(dir / "pairs.tsv"), firstPairs);
  EXPECT_EQ(run_report(dir, {"."}).status, 0);

  // --resume of the finished run says so and writes nothing.
  std::map<std::string, std::string> before;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string()[0] != '.') before[entry.path().filename()] = read_file(entry.path());
  ASSERT_EQ(run_kovscan_in(dir, "--bootstrap 0 --resume"), 0) << read_file(dir / ".stderr");
  EXPECT_NE(read_file(dir / ".stderr").find("kovscan: the run in this folder has finished"), std::string::npos);
  std::map<std::string, std::string> after;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string()[0] != '.') after[entry.path().filename()] = read_file(entry.path());
  EXPECT_EQ(after, before);
  EXPECT_FALSE(fs::exists(dir / ".kovscan.lock"));

  // Results of the first run's corrs.out edited by hand after it finished.
  std::string corrs = read_file(dir / "corrs.out");
  corrs.replace(corrs.find("DeltaLnL ") + 9, 1, "9");
  dir.write("corrs.out", corrs);
  r = run_report(dir, {"."});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("./corrs.out: not the file its run left when it finished"), std::string::npos)
      << r.err;
}

// Handled as meant: a DeltaLnL of inf is left out of the distance figure
// (with a count) instead of making every point's place NaN; the page keeps
// the mode of the page it replaces, or the user's umask; an alignment named
// outside the run's folder is not read.
TEST(ReportCommand, PageKeepsItsModeAndItsFiguresFinite) {
  ScratchDir dir;
  prepare_example_run(dir);
  std::string pairs = read_file(dir / "pairs.tsv");
  const size_t row = pairs.find("\n10\t45\t");
  ASSERT_NE(row, std::string::npos);
  const size_t delta = pairs.find('\t', pairs.find('\t', pairs.find('\t', row + 1) + 1) + 1) + 1;
  pairs.replace(delta, pairs.find('\t', delta) - delta, "inf");
  dir.write("pairs.tsv", pairs);
  // The structure table keeps the run's tie through the climb's value.
  replace_line_start(dir, "structure.tsv", "10\t45\t11\tVAL\t46\tPHE\t15.300\t13.566\t5.902344",
                     "10\t45\t11\tVAL\t46\tPHE\t15.300\t13.566\t5.902342");
  RunResult r = run_report(dir, {"--structure", "structure.tsv", "."});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = read_file(dir / "report.html");
  EXPECT_EQ(html.find("nan"), std::string::npos);
  EXPECT_NE(html.find("1 pairs whose DeltaLnL is not a finite number are left out"), std::string::npos);
  EXPECT_EQ(fs::status(dir / "report.html").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  fs::permissions(dir / "report.html", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(run_report(dir, {"."}).status, 0);
  EXPECT_EQ(fs::status(dir / "report.html").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(dir / "report.html");
  const mode_t mask = umask(077);
  r = run_report(dir, {"."});
  umask(mask);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::status(dir / "report.html").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  std::string control = read_file(dir / "control_file");
  control.replace(control.find("alignment.pir"), 13, (dir / "alignment.pir").string());
  dir.write("control_file", control);
  ASSERT_EQ(run_report(dir, {"."}).status, 0);
  EXPECT_NE(read_file(dir / "report.html").find(" folder and is not read: residues per column are not shown"), std::string::npos);
}
