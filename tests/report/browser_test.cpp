// The report page in a real browser: headless Chromium loads it from a
// file with no console message and no other file or network request, its
// script runs (the dumped DOM is the page after scripts) and sorts the
// table on a click, and a screenshot is taken.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "report/report_support.h"

namespace fs = std::filesystem;
using reporttest::BrowserRun;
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

  // The table the browser holds is the first rows of pairs.tsv by q_bh.
  const reporttest::Tsv pairs = reporttest::read_tsv(read_file(dir_ / "pairs.tsv"));
  const auto ranked = reporttest::ranked_rows(pairs, "q_bh");
  const reporttest::PageTable table = read_page_table(run.out);
  ASSERT_EQ(table.rows.size(), 50u);
  for (size_t r = 0; r < table.rows.size(); r++)
    for (const char* key : {"col_i", "col_j", "q_bh", "delta_lnl", "p_chisq", "p_boot", "mi_apc"})
      EXPECT_EQ(table.value(r, key), ranked[r][pairs.index(key)]) << r << " " << key;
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
  EXPECT_NE(first.out.find("data-key=\"mi_apc\" title=\"pairs.tsv: mi_apc\" data-dir=\"up\""), std::string::npos);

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
