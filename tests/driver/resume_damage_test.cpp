// A resumed run keeps no line of corrs.out and no record of the checkpoint
// that this run does not compute: a damaged one is refused with the file,
// line and field, status 1, and both files left as they are.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::read_file;
using testutil::RunResult;
using testutil::ScratchDir;

const std::vector<std::string> kTable = {"--null-pairs", "20", "--bootstrap", "3", "--bootstrap-top", "3"};

// Line n (from 1) of text, without its line end, and text with it replaced.
std::string LineOf(const std::string& text, int n) {
  size_t at = 0;
  for (int k = 1; k < n; k++) at = text.find('\n', at) + 1;
  return text.substr(at, text.find('\n', at) - at);
}

std::string WithLine(const std::string& text, int n, const std::string& line) {
  size_t at = 0;
  for (int k = 1; k < n; k++) at = text.find('\n', at) + 1;
  return text.substr(0, at) + line + text.substr(text.find('\n', at));
}

// A corrs.out line with the number after label (the k-th after it, from 0)
// changed by change, or replaced by text when change is empty.
std::string ChangeNumber(const std::string& line, const std::string& label, int k,
                         const std::function<std::string(const std::string&)>& change) {
  size_t at = line.find(label) + label.size();
  for (int n = 0; n < k; n++) at = line.find(' ', at + 1) + 1;
  while (line[at] == ' ') at++;
  const size_t end = line.find_first_of(" ;", at);
  return line.substr(0, at) + change(line.substr(at, end - at)) + line.substr(end);
}

std::string Plus(const std::string& number, double d) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", std::strtod(number.c_str(), nullptr) + d);
  return text;
}

// A checkpoint record with its field k (from 1, after the record's kind) changed.
std::string ChangeField(const std::string& record, int k,
                        const std::function<std::string(const std::string&)>& change) {
  size_t at = 0;
  for (int n = 0; n < k; n++) at = record.find('\t', at) + 1;
  const size_t end = record.find('\t', at);
  return record.substr(0, at) + change(record.substr(at, end - at)) +
         (end == std::string::npos ? "" : record.substr(end));
}

std::string Scaled(const std::string& hex, double factor) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", std::strtod(hex.c_str(), nullptr) * factor);
  return text;
}

std::string NextUp(const std::string& hex) {
  char text[64];
  const double v = std::strtod(hex.c_str(), nullptr);
  std::snprintf(text, sizeof text, "%a", std::nextafter(v, INFINITY));
  return text;
}

struct Damage {
  const char* file;                                       // the file damaged
  int line;                                               // its line damaged
  std::function<std::string(const std::string&)> change;  // of that line
  const char* refused;                                    // what the message says
};

// The files a run leaves for a resume.
struct RunFiles {
  std::string corrs, checkpoint, fingerprint;
};

// Writes the run's files into a fresh copy of the cut example (mode 2),
// damages one line, resumes with args and expects the refusal.
void ExpectRefused(const RunFiles& run, const std::vector<Damage>& cases, const std::vector<std::string>& args) {
  const std::string& corrs = run.corrs;
  const std::string& checkpoint = run.checkpoint;
  for (const Damage& d : cases) {
    ScratchDir dir;
    testutil::prepare_example(dir, 2);
    dir.write("alignment.pir", read_file(KOVSCAN_DATA("resume/alignment.pir")));
    std::string files[2] = {corrs, checkpoint};
    std::string& damaged = files[std::string(d.file) == "corrs.out" ? 0 : 1];
    damaged = WithLine(damaged, d.line, d.change(LineOf(damaged, d.line)));
    dir.write("corrs.out", files[0]);
    if (!files[1].empty()) dir.write("pairs.checkpoint", files[1]);
    dir.write("corrs.fingerprint", run.fingerprint);
    RunResult resumed = testutil::run_kovscan(dir.path(), args);
    EXPECT_EQ(resumed.status, 1) << d.refused;
    const std::string said = std::string("kovscan: ") + d.file + ": line " + std::to_string(d.line) + ", " + d.refused;
    EXPECT_NE(resumed.err.find(said), std::string::npos)
        << said << "\n" << resumed.err.substr(resumed.err.rfind("Pairwise"));
    EXPECT_EQ(read_file(dir / "corrs.out"), files[0]) << d.refused;
    if (!files[1].empty()) {
      EXPECT_EQ(read_file(dir / "pairs.checkpoint"), files[1]) << d.refused;
    }
    EXPECT_FALSE(testutil::file_exists(dir / "pairs.tsv")) << d.refused;
  }
}

// The files of a run of the cut example (mode 2) stopped by SIGTERM after
// `after` records of phase.
void Interrupted(const std::string& phase, int after, RunFiles& files) {
  ScratchDir dir;
  testutil::prepare_example(dir, 2);
  dir.write("alignment.pir", read_file(KOVSCAN_DATA("resume/alignment.pir")));
  std::string command = "cd '" + dir.path().string() + "' && KOVSCAN_TEST_SIGNAL='" + phase + " " +
                        std::to_string(after) + " 15' '" + KOVSCAN_EXE + "' --null-pairs 20 --bootstrap 3 --bootstrap-top 3 " +
                        "</dev/null >/dev/null 2>&1";
  ASSERT_NE(std::system(command.c_str()), 0);
  files = {read_file(dir / "corrs.out"), read_file(dir / "pairs.checkpoint"), read_file(dir / "corrs.fingerprint")};
}

TEST(DamagedResults, KeptLinesWithoutARecordAreCheckedByTheirOwnNumbers) {
  ScratchDir dir;
  testutil::prepare_example(dir, 2);
  dir.write("alignment.pir", read_file(KOVSCAN_DATA("resume/alignment.pir")));
  ASSERT_EQ(testutil::run_kovscan(dir.path(), {"--no-table"}).status, 0);
  const RunFiles files{read_file(dir / "corrs.out"), "", read_file(dir / "corrs.fingerprint")};
  const char* atPoint = "field New LnL (at its Freqs and Rates)";
  auto replace = [](const char* text) { return [text](const std::string&) { return std::string(text); }; };
  ExpectRefused(
      files,
      {{"corrs.out", 1, [&](const std::string& l) { return ChangeNumber(l, "DeltaLnL ", 0, replace("9.999999")); },
        "field DeltaLnL"},
       // New LnL and DeltaLnL moved together: the likelihood at the printed point tells.
       {"corrs.out", 2,
        [&](const std::string& l) {
          auto up = [](const std::string& n) { return Plus(n, 0.001); };
          return ChangeNumber(ChangeNumber(l, "New LnL ", 0, up), "DeltaLnL ", 0, up);
        },
        atPoint},
       {"corrs.out", 3,
        [&](const std::string& l) {
          return ChangeNumber(l, "Freqs: ", 1, [](const std::string& n) { return Plus(n, 0.01); });
        },
        atPoint},
       {"corrs.out", 4,
        [&](const std::string& l) {
          return ChangeNumber(l, "Rates: ", 0, [](const std::string& n) { return Plus(n, 0.5); });
        },
        atPoint},
       {"corrs.out", 5, [&](const std::string& l) { return l.substr(0, l.find("New LnL ") + 12); }, "field New LnL"},
       {"corrs.out", 6,
        [&](const std::string& l) {
          return ChangeNumber(l, "Combo LnL ", 0, [](const std::string& n) { return Plus(n, 1e-6); });
        },
        "field Combo LnL"},
       {"corrs.out", 7,
        [&](const std::string& l) {
          return ChangeNumber(l, "GOB ", 0, [](const std::string& n) { return Plus(n, 0.1); });
        },
        "field GOB"},
       {"corrs.out", 8, [&](const std::string& l) { return ChangeNumber(l, "BASIC ", 1, replace("14")); },
        "field BASIC"},
       {"corrs.out", 9, [&](const std::string& l) { return l.substr(0, 40); }, "field Distance"}},
      {"--resume", "--no-table"});
}

TEST(DamagedResults, KeptLinesAndRecordsAreCheckedAgainstEachOtherAndTheData) {
  RunFiles files;
  Interrupted("scan", 12, files);
  ASSERT_EQ(std::count(files.checkpoint.begin(), files.checkpoint.end(), '\n'), 13);
  auto field = [](int k, std::function<std::string(const std::string&)> change) {
    return [k, change](const std::string& record) { return ChangeField(record, k, change); };
  };
  auto scaled = [](double f) { return [f](const std::string& v) { return Scaled(v, f); }; };
  ExpectRefused(
      files,
      {{"corrs.out", 3,
        [&](const std::string& l) {
          return ChangeNumber(l, "DeltaLnL ", 0, [](const std::string& n) { return Plus(n, 1e-6); });
        },
        "field DeltaLnL"},
       {"corrs.out", 4,
        [&](const std::string& l) {
          return ChangeNumber(l, "Freqs: ", 2, [](const std::string& n) { return Plus(n, 1e-6); });
        },
        "field Freqs"},
       {"corrs.out", 5,
        [&](const std::string& l) {
          return ChangeNumber(l, "Rates: ", 3, [](const std::string& n) { return Plus(n, 1e-6); });
        },
        "field Rates"},
       {"corrs.out", 6, [&](const std::string& l) { return l.substr(0, l.find("Rates:") + 10); }, "field Rates"},
       {"pairs.checkpoint", 2, field(2, [](const std::string&) { return std::string("5"); }), "field col_j"},
       {"pairs.checkpoint", 3, field(7, NextUp), "field combo_lnl"},
       {"pairs.checkpoint", 4, field(8, NextUp), "field new_lnl (at freq_aa..rate_3)"},
       {"pairs.checkpoint", 5, field(10, scaled(1.01)), "field new_lnl (at freq_aa..rate_3)"},
       {"pairs.checkpoint", 6, field(17, NextUp), "field lnl_independent"},
       {"pairs.checkpoint", 7, field(18, NextUp), "field lnl_dependent"},
       {"pairs.checkpoint", 8, field(24, scaled(1.01)), "field lnl_dependent (at the refined frequencies and rates)"},
       // Cut after its correlations: the first field missing is named.
       {"pairs.checkpoint", 9,
        [](const std::string& r) {
          size_t at = 0;
          for (int n = 0; n < 7; n++) at = r.find('\t', at) + 1;
          return r.substr(0, at - 1);
        },
        "field combo_lnl"},
       {"pairs.checkpoint", 10, field(3, [](const std::string&) { return std::string("0.3x"); }), "field basic_r"},
       // Converted to CRLF line ends: named as such, not as other options.
       {"pairs.checkpoint", 1, [](const std::string& h) { return h + "\r"; }, "the line end: CRLF line ends"}},
      {"--resume", "--null-pairs", "20", "--bootstrap", "3", "--bootstrap-top", "3"});
  // Another bootstrap than the interrupted run's.
  ExpectRefused(files,
                {{"pairs.checkpoint", 1, [](const std::string& h) { return h; },
                  "bootstrap: written by a run with other pairs-table options"}},
                {"--resume", "--null-pairs", "20", "--bootstrap", "4", "--bootstrap-top", "3"});
}

TEST(DamagedResults, BootstrapRecordsAreCheckedForTheirPairAndReplicates) {
  RunFiles files;
  Interrupted("bootstrap", 2, files);
  const int first = 1 + 1 + 45 + 20;  // the header, the pair and null records, then the bootstrap's
  ExpectRefused(
      files,
      {{"pairs.checkpoint", first,
        [](const std::string& r) { return ChangeField(r, 3, [](const std::string& v) { return Scaled(v, 0.99); }); },
        "field p_boot"},
       {"pairs.checkpoint", first + 1,
        [](const std::string& r) { return ChangeField(r, 4, [](const std::string&) { return std::string("4"); }); },
        "field boot_reps"},
       {"pairs.checkpoint", first + 1,
        [](const std::string& r) { return ChangeField(r, 1, [](const std::string&) { return std::string("0"); }); },
        "field col_i"}},
      {"--resume", "--null-pairs", "20", "--bootstrap", "3", "--bootstrap-top", "3"});
}

// A null record must be the next null pair this run draws, with a finite
// DeltaLnL and a rise of at least 0; another null size is another run.
TEST(DamagedResults, NullRecordsAreCheckedForTheirDrawAndValues) {
  RunFiles files;
  Interrupted("null", 10, files);
  const int first = 1 + 1 + 45;  // the header, the pair records, then the null's
  auto set = [](int k, const char* value) {
    return [k, value](const std::string& r) {
      return ChangeField(r, k, [value](const std::string&) { return std::string(value); });
    };
  };
  auto other = [](const std::string& r) {
    return ChangeField(r, 1, [](const std::string& v) { return std::to_string(std::stoi(v) == 3 ? 4 : 3); });
  };
  ExpectRefused(files,
                {{"pairs.checkpoint", first, other, "field col_i"},
                 {"pairs.checkpoint", first + 3, set(3, "inf"), "field delta_lnl"},
                 {"pairs.checkpoint", first + 4, set(3, "0x1.8p"), "field delta_lnl"},
                 {"pairs.checkpoint", first + 5, set(4, "-0x1p-3"), "field rise"},
                 {"pairs.checkpoint", first + 9, [](const std::string& r) { return r.substr(0, r.rfind('\t')); },
                  "field rise"}},
                {"--resume", "--null-pairs", "20", "--bootstrap", "3", "--bootstrap-top", "3"});
  ExpectRefused(files,
                {{"pairs.checkpoint", 1, [](const std::string& h) { return h; },
                  "null-pairs: written by a run with other pairs-table options"}},
                {"--resume", "--null-pairs", "30", "--bootstrap", "3", "--bootstrap-top", "3"});
}

}  // namespace
