// The report page in a real browser: headless Chromium loads it from a
// file with no console message and no other file or network request, its
// script runs (the dumped DOM is the page after scripts) and sorts the
// table on a click, the page leads with the headline's counts, and a
// screenshot is taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "report/report_support.h"

namespace fs = std::filesystem;
using reporttest::BrowserRun;
using reporttest::element_text;
using reporttest::read_page_table;
using reporttest::run_chromium;
using testutil::read_file;
using testutil::ScratchDir;

namespace {

// Console messages and loads Chromium logged, other than the page's own.
std::vector<std::string> console_and_loads(const std::string& log, const std::string& pageUrl) {
  std::vector<std::string> found;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(":CONSOLE") != std::string::npos) found.push_back(line);
    const size_t load = line.find("URLLoader::Start: ");
    if (load != std::string::npos && line.substr(load + 18) != pageUrl) found.push_back(line);
  }
  return found;
}

class ReportBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!reporttest::have_chromium()) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
    reporttest::prepare_example_run(dir_);
    testutil::RunResult r = reporttest::run_report(dir_, {"--structure", "structure.tsv", "."});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string url(const std::string& name) const { return "file://" + (dir_ / name).string(); }
  ScratchDir dir_;
};

}  // namespace

TEST_F(ReportBrowser, LoadsWithoutConsoleMessagesOrRequestsAndRunsItsScript) {
  BrowserRun run = run_chromium(dir_.path(), {"--enable-logging=stderr", "--v=1", "--dump-dom", url("report.html")});
  ASSERT_TRUE(run.started);
  ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
  // The log names each file the browser loads; the page is one of them.
  ASSERT_NE(run.err.find("URLLoader::Start: " + url("report.html")), std::string::npos);
  EXPECT_EQ(console_and_loads(run.err, url("report.html")), std::vector<std::string>{});
  EXPECT_NE(run.out.find("data-ready=\"yes\""), std::string::npos) << "the page's script did not finish";

  // The page leads with the answer: the headline, counted here from
  // pairs.tsv, comes before the run's facts and the table.
  const reporttest::Tsv pairs = reporttest::read_tsv(read_file(dir_ / "pairs.tsv"));
  const auto [at05, at01] = reporttest::q_counts(pairs);
  EXPECT_EQ(element_text(run.out, "headline").rfind(std::to_string(at05) + " of " + std::to_string(pairs.rows.size()) +
                                                        " pairs at q < 0.05 (" + std::to_string(at01) + " at q < 0.01)",
                                                    0),
            0u)
      << element_text(run.out, "headline");
  EXPECT_LT(run.out.find("id=\"headline\""), run.out.find("id=\"run\""));
  EXPECT_LT(run.out.find("id=\"run\""), run.out.find("id=\"top-pairs\""));

  // The table the browser holds is the first rows of pairs.tsv by q_bh, the
  // ranking score, with plm_apc beside it.
  const auto ranked = reporttest::ranked_rows(pairs, "q_bh");
  const reporttest::PageTable table = read_page_table(run.out);
  ASSERT_EQ(table.rows.size(), 50u);
  for (size_t r = 0; r < table.rows.size(); r++)
    for (const char* key : {"col_i", "col_j", "q_bh", "plm_apc", "delta_lnl", "p_null", "p_chisq", "p_boot", "mi_apc"})
      EXPECT_EQ(table.value(r, key), ranked[r][pairs.index(key)]) << r << " " << key;
  const size_t pNull = static_cast<size_t>(std::find(table.keys.begin(), table.keys.end(), "p_null") - table.keys.begin());
  ASSERT_LT(pNull, table.titles.size());
  EXPECT_EQ(table.titles[pNull],
            "p-value of delta_lnl against this run's own simulated independent pairs (smaller is stronger).");

  // With the structure, a filled precision table: every row and range
  // judged some pairs, and the background is there to compare with.
  const reporttest::PageTable precision = read_page_table(run.out, "precision");
  ASSERT_EQ(precision.rows.size(), 5u);
  for (const auto& row : precision.rows) {
    ASSERT_EQ(row.size(), 5u) << row[0];
    for (size_t k = 1; k < row.size(); k++) {
      const size_t slash = row[k].find('/');
      ASSERT_NE(slash, std::string::npos) << row[0] << " " << row[k];
      EXPECT_GT(std::stoi(row[k].substr(slash + 1)), 0) << row[0] << " " << k;
    }
  }
  EXPECT_EQ(precision.rows.back()[0], "background");
}

// The headline of a run with pairs past q < 0.05 (the protease family's
// pairs) gives the counts of its pairs.tsv.
TEST_F(ReportBrowser, HeadlineCountsThePairsOfTheRun) {
  ScratchDir family;
  for (const char* name : {"corrs.out", "pairs.tsv"})
    fs::copy_file(KOVSCAN_DATA(std::string("report/protease/") + name), family / name);
  ASSERT_EQ(reporttest::run_report(family, {"."}).status, 0);
  BrowserRun run = run_chromium(family.path(), {"--dump-dom", "file://" + (family / "report.html").string()});
  ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
  const reporttest::Tsv pairs = reporttest::read_tsv(read_file(family / "pairs.tsv"));
  const auto [at05, at01] = reporttest::q_counts(pairs);
  ASSERT_GT(at05, at01);
  ASSERT_GT(at01, 0);
  EXPECT_EQ(element_text(run.out, "headline").rfind(std::to_string(at05) + " of " + std::to_string(pairs.rows.size()) +
                                                        " pairs at q < 0.05 (" + std::to_string(at01) + " at q < 0.01)",
                                                    0),
            0u)
      << element_text(run.out, "headline");
}

TEST_F(ReportBrowser, ClickingHeadersSortsTheTable) {
  // The page with clicks added after its own script: once on mi_apc
  // (ascending); and in a second copy also twice on col_j (descending).
  const std::string page = read_file(dir_ / "report.html");
  auto with_clicks = [&](const std::string& clicks) {
    std::string html = page;
    html.replace(html.rfind("</body>"), 7, "<script>" + clicks + "</script>\n</body>");
    return html;
  };
  const std::string miApc = "document.querySelector('th[data-key=\"mi_apc\"]').click();";
  const std::string colJ = "document.querySelector('th[data-key=\"col_j\"]').click();";
  dir_.write("once.html", with_clicks(miApc));
  dir_.write("clicked.html", with_clicks(miApc + colJ + colJ));

  BrowserRun first = run_chromium(dir_.path(), {"--dump-dom", url("once.html")});
  ASSERT_EQ(first.status, 0);
  reporttest::PageTable table = read_page_table(first.out);
  ASSERT_EQ(table.rows.size(), 50u);
  for (size_t r = 1; r < table.rows.size(); r++)
    EXPECT_LE(std::stod(table.value(r - 1, "mi_apc")), std::stod(table.value(r, "mi_apc"))) << r;
  const size_t header = first.out.find("<th data-key=\"mi_apc\"");
  ASSERT_NE(header, std::string::npos);
  EXPECT_NE(first.out.substr(header, first.out.find('>', header) - header).find("data-dir=\"up\""), std::string::npos);

  BrowserRun twice = run_chromium(dir_.path(), {"--dump-dom", url("clicked.html")});
  ASSERT_EQ(twice.status, 0);
  table = read_page_table(twice.out);
  ASSERT_EQ(table.rows.size(), 50u);
  for (size_t r = 1; r < table.rows.size(); r++)
    EXPECT_GE(std::stoi(table.value(r - 1, "col_j")), std::stoi(table.value(r, "col_j"))) << r;
}

TEST_F(ReportBrowser, Screenshot) {
  const fs::path shot = dir_ / "report.png";
  BrowserRun run = run_chromium(dir_.path(), {"--screenshot=" + shot.string(), "--window-size=1200,1600",
                                              url("report.html")});
  ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
  const std::string png = read_file(shot);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Width and height from the IHDR chunk.
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 1200);
  EXPECT_EQ(be32(20), 1600);
  // A page of text and figures compresses far less than a blank one.
  EXPECT_GT(png.size(), 50000u);
}
