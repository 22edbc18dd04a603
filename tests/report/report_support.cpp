/*
 * Gives the report tests their input, their own expected values and a way to look at the result. A
 * test fills a scratch folder with the example run, starts the report program on it, and reads a
 * page back by plain text search, without an HTML parser. The run's pair table is parsed, ranked
 * and counted by separate code here, so that it can be held against what a page shows. Chromium
 * can be started too; its output goes to files in the work folder, which are read once the process
 * has ended.
 */
#include "report/report_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace reporttest {

namespace {

// Starts with one empty part and adds another at each separator, so empty fields keep their place:
// "a\t\tb" split at tabs gives three parts, and an empty line gives one.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> parts(1);
  for (char c : line) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

std::string unescape(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  // &amp; comes last in the list, so "&amp;lt;" ends as "&lt;" and not as "<". Searching on from
  // at + 1 passes over the character just put in, so an "&" made here is not read as the start of
  // another entity.
  for (const auto& [entity, plain] : entities)
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
      text.replace(at, std::string(entity).size(), plain);
  return text;
}

// The value of attribute name in the tag that starts at from.
std::string attribute(const std::string& html, size_t from, const std::string& name) {
  const size_t end = html.find('>', from);
  // The leading space keeps a name from matching the tail of a longer one, such as title in
  // data-title.
  const size_t at = html.find(" " + name + "=\"", from);
  if (at == std::string::npos || at > end) return "";
  const size_t start = at + name.size() + 3;
  return unescape(html.substr(start, html.find('"', start) - start));
}

}  // namespace

// copy_file refuses to overwrite, so dir must not hold these files yet.
void prepare_example_run(const testutil::ScratchDir& dir) {
  for (const char* name : {"control_file", "tree.txt", "alignment.pir", "splitdef", "vibrio_alpha.pdb"})
    fs::copy_file(fs::path(KOVSCAN_EXAMPLES) / name, dir / name);
  for (const char* name : {"corrs.out", "SiteL.out", "tree.out", "seq.out"})
    fs::copy_file(KOVSCAN_GOLDEN_FILE(std::string("example/") + name), dir / name);
  for (const char* name : {"pairs.tsv", "structure.tsv"})
    fs::copy_file(KOVSCAN_DATA(std::string("report/example/") + name), dir / name);
}

size_t Tsv::index(const std::string& name) const {
  auto at = std::find(header.begin(), header.end(), name);
  EXPECT_NE(at, header.end()) << "no column " << name;
  return static_cast<size_t>(at - header.begin());
}

bool Tsv::has(const std::string& name) const { return std::find(header.begin(), header.end(), name) != header.end(); }

Tsv read_tsv(const std::string& text) {
  Tsv tsv;
  for (const std::string& line : split(text, '\n')) {
    if (line.empty() || line[0] == '#') continue;
    if (tsv.header.empty())
      tsv.header = split(line, '\t');
    else
      tsv.rows.push_back(split(line, '\t'));
  }
  return tsv;
}

std::vector<std::vector<std::string>> ranked_rows(const Tsv& pairs, const std::string& column) {
  const size_t k = pairs.index(column), refined = pairs.index("delta_lnl"), climb = pairs.index("delta_lnl_climb");
  const bool ascending = column == "p_chisq" || column == "p_null" || column == "q_bh" || column == "p_boot";
  std::vector<std::vector<std::string>> rows = pairs.rows;
  auto value = [](const std::string& field) { return field == "NA" ? NAN : std::strtod(field.c_str(), nullptr); };
  auto delta = [&](const std::vector<std::string>& row) {
    return row[refined] == "NA" ? value(row[climb]) : value(row[refined]);
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
    const double x = value(a[k]), y = value(b[k]);
    // Exactly one of the two is NA: the row with the number goes first, whatever the direction.
    if (std::isnan(x) != std::isnan(y)) return std::isnan(y);
    if (!std::isnan(x) && x != y) return ascending ? x < y : x > y;
    return delta(a) > delta(b);
  });
  return rows;
}

std::string PageTable::value(size_t row, const std::string& key) const {
  auto at = std::find(keys.begin(), keys.end(), key);
  EXPECT_NE(at, keys.end()) << "no column " << key;
  if (at == keys.end() || row >= rows.size()) return "";
  return rows[row][static_cast<size_t>(at - keys.begin())];
}

PageTable read_page_table(const std::string& html, const std::string& id) {
  PageTable table;
  const size_t start = html.find("id=\"" + id + "\"");
  if (start == std::string::npos) return table;
  const size_t end = html.find("</table>", start);
  // "<th" also starts "<thead", hence the four-character check below. A search that finds nothing
  // gives npos, the largest size_t, which ends the loop.
  for (size_t th = html.find("<th", start); th < end; th = html.find("<th", th + 1))
    if (html.compare(th, 4, "<th ") == 0 || html.compare(th, 4, "<th>") == 0) {
      table.keys.push_back(attribute(html, th, "data-key"));
      table.titles.push_back(attribute(html, th, "title"));
    }
  const size_t body = html.find("<tbody>", start);
  // Starting at tbody leaves the header row out. Cells are kept in column order, so that value()
  // can use a key's position as the cell's.
  for (size_t tr = html.find("<tr", body); tr < end; tr = html.find("<tr", tr + 1)) {
    const size_t rowEnd = html.find("</tr>", tr);
    std::vector<std::string> cells;
    for (size_t td = html.find("<td", tr); td < rowEnd; td = html.find("<td", td + 1))
      cells.push_back(attribute(html, td, "data-v"));
    table.rows.push_back(cells);
  }
  return table;
}

std::string element_text(const std::string& html, const std::string& id) {
  const size_t at = html.find("id=\"" + id + "\"");
  if (at == std::string::npos) return "";
  const size_t open = html.rfind('<', at);
  const std::string tag = html.substr(open + 1, html.find_first_of(" >", open) - open - 1);
  // Ends at the first closing tag of this name, so the element must hold no other of the same
  // kind.
  const size_t start = html.find('>', at) + 1, end = html.find("</" + tag + ">", start);
  std::string text;
  bool inTag = false;
  for (size_t k = start; k < end; k++) {
    if (html[k] == '<') inTag = true;
    if (!inTag) text += html[k];
    if (html[k] == '>') inTag = false;
  }
  // Entities are read after the tags are dropped, so a "<" written as &lt; stays in the text.
  return unescape(text);
}

std::pair<long, long> q_counts(const Tsv& pairs) {
  const size_t q = pairs.index("q_bh");
  long at05 = 0, at01 = 0;
  for (const auto& row : pairs.rows) {
    // strtod would read NA as 0 and count it below both limits.
    if (row[q] == "NA") continue;
    const double value = std::strtod(row[q].c_str(), nullptr);
    // A q of 0.03 adds to at05 alone, 0.005 to both.
    at05 += value < 0.05;
    at01 += value < 0.01;
  }
  return {at05, at01};
}

bool have_chromium() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

BrowserRun run_chromium(const fs::path& workDir, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                    "--no-first-run", "--disable-background-networking",
                                    "--disable-component-update", "--disable-sync",
                                    "--user-data-dir=" + (workDir / "chromium-profile").string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into words, so words must not change from here until the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const fs::path outFile = workDir / "chromium.out", errFile = workDir / "chromium.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Files rather than pipes: the child cannot block on a full pipe while the loop below waits for
  // it.
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  BrowserRun run;
  run.started = posix_spawnp(&pid, "chromium", &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!run.started) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int raw = 0;
  while (waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // This second, blocking wait reaps the killed child. Its raw status is then a signal and not
      // an exit, so run.status stays -1.
      waitpid(pid, &raw, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  run.out = testutil::read_file(outFile);
  run.err = testutil::read_file(errFile);
  return run;
}

testutil::RunResult run_report(const testutil::ScratchDir& dir, const std::vector<std::string>& args) {
  return testutil::run_program(KOVSCAN_REPORT_EXE, dir.path(), args);
}

}  // namespace reporttest
