#include "scan/resume.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/files.h"
#include "base/ordered.h"
#include "base/strformat.h"
#include "pairmodel/pairfit.h"
#include "scan/corrsfile.h"
#include "scan/fingerprint.h"
#include "runfiles/corrsout.h"
#include "scan/pairscan.h"
#include "table/bootstrap.h"

namespace {

constexpr int kBlock = 4096;
// Half a unit of the sixth decimal, the rounding of every printed number.
constexpr double kHalfUnit = 0.5e-6;
// Room for the arithmetic on numbers read back from their printed text.
constexpr double kSlack = 1e-9;
// The field named when New LnL is not the likelihood at the printed point.
constexpr const char* kAtItsPoint = "New LnL (at its Freqs and Rates)";
// How far the likelihood at a line's printed frequencies and rates may lie
// from its New LnL without a closer look: the rounding of eight printed
// parameters moves it by a few units of the sixth decimal where the fit's
// maximum is flat, as it is for nearly every pair.
constexpr double kNearlyEveryLine = 20 * kHalfUnit;

// Why a kept line whose checksum differs is refused.
constexpr const char* kChanged =
    "changed since the run wrote it (its checksum in corrs.fingerprint differs)";

[[noreturn]] void refuse(const char* file, long line, const std::string& field, const char* why) {
  std::fflush(stdout);
  std::fprintf(stderr,
               "kovscan: %s: line %ld, %s: %s; the files are left as they are (run without --resume to start "
               "the scan again)\n",
               file, line, field.c_str(), why);
  stop_run();
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The largest change of the pair likelihood when each printed frequency and
// rate moves by the rounding of its last digit, one at a time: how far the
// likelihood at the printed point may lie from the one at the fitted point.
double rounding_sensitivity(const ScanInput_& in, PairWork_& work, const PairParams_& p, double at) {
  double bound = 0.0;
  for (int k = 0; k < 8; k++) {
    double largest = 0.0;
    for (double sign : {-1.0, 1.0}) {
      PairParams_ moved = p;
      double& v = k < 4 ? moved.pi[k] : moved.rate[k - 4];
      v += sign * kHalfUnit;
      const double lnl = PairLnlAt(in, work, moved);
      largest = std::isnan(lnl) ? INFINITY : std::max(largest, std::fabs(lnl - at));
    }
    bound += largest;
  }
  return bound;
}

// The field of a line (kept without a record, in a scan without a table)
// that this run does not compute; "" when the line passes. record receives
// the pair's columns, correlations and starting likelihood.
std::string check_line(const ScanInput_& in, const PairTask_& pair, const std::string& line, PairWork_& work,
                       ScanRecord_& record) {
  PairCorrelations(in, pair, record);
  record.combo = StartingLnl(in, pair, work);
  ScanRecord_ head = record;
  head.fitted = head.combo;  // a line without frequencies and rates
  const std::string expected = CorrsLineOf(head);
  const size_t tailAt = expected.find("DeltaLnL ");
  std::string field = CorrsFieldDiffering(expected.substr(0, tailAt), line.substr(0, std::min(tailAt, line.size())));
  if (!field.empty()) return field;
  // The head is this run's; the rest is read as corrs.out's writer writes it.
  CorrsLine_ tail;
  field = ReadCorrsLine(line, tail);
  if (!field.empty()) return field;
  std::string combo, expectedCombo;
  appendf(combo, "%lf", tail.combo);
  appendf(expectedCombo, "%lf", record.combo);
  if (combo != expectedCombo) return "Combo LnL";
  // Each of the three printed numbers is within half a unit of its value.
  if (std::fabs(tail.delta - (tail.fitted - tail.combo)) > 3 * kHalfUnit + kSlack) return "DeltaLnL";
  if (!tail.hasModel) return tail.delta == 0.0 && tail.fitted == tail.combo ? "" : "DeltaLnL";
  if (tail.delta < 0.0) return "DeltaLnL";
  PairParams_ params{};
  for (int k = 0; k < 4; k++) {
    params.pi[k] = tail.freqs[k];
    params.rate[k] = tail.rates[k];
  }
  const double lnl = PairLnlAt(in, work, params);
  // The climb never reports a value below its floor.
  if (tail.fitted == PAIRFIT_START_LNL && !(lnl > PAIRFIT_START_LNL)) return "";
  if (std::isnan(lnl)) return kAtItsPoint;
  const double off = std::fabs(lnl - tail.fitted);
  if (off <= kNearlyEveryLine) return "";
  // Further off: allow for the rounding of the printed point, measured
  // where the line's likelihood is (a rate or frequency near its bound
  // makes it steep).
  if (off <= rounding_sensitivity(in, work, params, lnl) + kHalfUnit + kSlack) return "";
  return kAtItsPoint;
}

// The field of a checkpoint record that this run does not compute; "" when
// the record passes.
std::string check_record(const ScanInput_& in, const PairTask_& pair, const ScanRecord_& r, PairWork_& work,
                         TableWork_& tableWork, bool refine) {
  if (r.i != pair.i) return "col_i";
  if (r.j != pair.j) return "col_j";
  ScanRecord_ own;
  PairCorrelations(in, pair, own);
  if (!same(r.basicR, own.basicR)) return "basic_r";
  if (r.basicCount != own.basicCount) return "basic_terms";
  if (!same(r.gobR, own.gobR)) return "gob_r";
  if (r.gobCount != own.gobCount) return "gob_terms";
  if (!same(r.combo, StartingLnl(in, pair, work))) return "combo_lnl";
  const double lnl = PairLnlAt(in, work, r.climb);
  const bool floor = r.fitted == PAIRFIT_START_LNL && !(lnl > PAIRFIT_START_LNL);
  if (!same(lnl, r.fitted) && !floor) return "new_lnl (at freq_aa..rate_3)";
  if (refine) {
    const char* field = CheckRefinedRecord(*in.table, tableWork, r.table, r.climb, r.fitted);
    if (field) return field;
  }
  return "";
}

// One kept pair: its checkpoint record and its corrs.out line, either may be missing.
struct KeptPair_ {
  std::optional<std::string> recordLine;
  std::optional<std::string> corrsLine;
  long recordNumber = 0;  // line numbers in the files
  long corrsNumber = 0;
  bool refit = false;            // the line is fitted again whole
  const std::string* sum = nullptr;  // the checksum written with the line
  // Filled by the check:
  ScanRecord_ record;
  const char* file = nullptr;  // where the check failed
  long number = 0;
  std::string field;
  const char* why = "not what this run computes there";
};

// Reads one pair's lines; false when both files are at their end.
bool read_kept(LineReader_& corrs, LineReader_* checkpoint, std::string& firstAfter, KeptPair_& kept) {
  kept = KeptPair_();
  std::string line;
  if (checkpoint && firstAfter.empty() && NextLine(*checkpoint, line)) {
    if (IsBootRecord(line) || IsNullRecord(line)) {
      firstAfter = line;
    } else {
      kept.recordLine = line;
      kept.recordNumber = checkpoint->number;
    }
  }
  if (NextLine(corrs, line)) {
    kept.corrsLine = line;
    kept.corrsNumber = corrs.number;
  }
  return kept.recordLine || kept.corrsLine;
}

void check_kept(const ScanInput_& in, const PairTask_& pair, bool refine, PairWork_& work, TableWork_& tableWork,
                KeptPair_& kept) {
  auto fail = [&](const char* file, long number, std::string field) {
    kept.file = file;
    kept.number = number;
    kept.field = std::move(field);
  };
  // After the checks by the line's own numbers, which name the field.
  auto check_sum = [&] {
    if (kept.sum && LineSum(*kept.corrsLine) != *kept.sum) {
      fail(CORRS_FILE, kept.corrsNumber, "the whole line");
      kept.why = kChanged;
    }
  };
  if (kept.recordLine) {
    std::string field = ReadPairRecord(*kept.recordLine, refine, kept.record);
    if (field.empty()) field = check_record(in, pair, kept.record, work, tableWork, refine);
    if (!field.empty()) return fail(CHECKPOINT_NAME, kept.recordNumber, "field " + field);
    if (kept.corrsLine) {
      field = CorrsFieldDiffering(CorrsLineOf(kept.record), *kept.corrsLine);
      if (!field.empty()) return fail(CORRS_FILE, kept.corrsNumber, "field " + field);
      check_sum();
    }
    return;
  }
  if (in.table) return check_sum();  // fitted again by the scan, and compared then
  std::string field = check_line(in, pair, *kept.corrsLine, work, kept.record);
  if (field.empty() && kept.refit) {
    // The last line, and any line without its checksum, is fitted again
    // whole: its fit is this run's.
    std::string log;
    if (FitPairRecord(in, pair, work, nullptr, kept.record, &log) != 0) field = "New LnL";
    if (field.empty()) field = CorrsFieldDiffering(CorrsLineOf(kept.record), *kept.corrsLine);
  }
  if (!field.empty()) return fail(CORRS_FILE, kept.corrsNumber, "field " + field);
  check_sum();
}

// The null records after the pair records: each must be the next null pair,
// drawn from the columns this run draws it from, with a finite DeltaLnL and
// a rise of at least 0. Returns the first line after them ("" at the end).
std::string read_nulls(const ScanInput_& in, Resumed_& resumed, LineReader_& checkpoint, std::string line,
                       size_t pairs, const PairTableSettings_& table) {
  if (!IsNullRecord(line)) return line;
  NullSampler_ sampler(*in.table, *in.null, table.seed);
  for (int k = 0; !line.empty() && IsNullRecord(line); k++) {
    NullRecord_ r;
    std::string field = ReadNullRecord(line, r);
    if (field.empty() && (resumed.restored.size() != pairs || k >= NullPairsFor(table, pairs)))
      field = "the record's kind (no null pair is due here)";
    if (field.empty()) {
      const std::pair<int, int> drawn = NullPairColumns(sampler, k);
      if (r.i != drawn.first) field = "col_i";
      if (field.empty() && r.j != drawn.second) field = "col_j";
    }
    if (field.empty() && !std::isfinite(r.delta)) field = "delta_lnl";
    if (field.empty() && !(std::isfinite(r.rise) && r.rise >= 0.0)) field = "rise";
    if (!field.empty())
      refuse(CHECKPOINT_NAME, checkpoint.number, "field " + field, "not what this run computes there");
    resumed.nulls.push_back(r);
    if (!NextLine(checkpoint, line)) line.clear();
  }
  return line;
}

// The bootstrap records after the null records: each must be the next pair
// of the bootstrap's order, with a number of replicates and a p-value that
// this run's sequential bootstrap can give.
void read_boots(Resumed_& resumed, LineReader_& checkpoint, std::string line, size_t pairs,
                const PairTableSettings_& table) {
  std::vector<PairRecord_> records;
  for (const ScanRecord_& r : resumed.restored) records.push_back(r.table);
  const std::vector<size_t> order = BootstrapOrder(records, table.bootstrapTop);
  for (size_t n = 0; !line.empty(); n++) {
    int i = 0, j = 0, reps = 0;
    double p = 0.0;
    std::string field = ReadBootRecord(line, i, j, p, reps);
    if (field.empty() && (resumed.restored.size() != pairs || n >= order.size()))
      field = "the record's kind (no bootstrap is due here)";
    if (field.empty() && (i != records[order[n]].i)) field = "col_i";
    if (field.empty() && (j != records[order[n]].j)) field = "col_j";
    if (field.empty() && !(reps >= 1 && reps <= table.bootstrap)) field = "boot_reps";
    if (field.empty() && !IsSequentialPValue(p, reps, table.bootstrap)) field = "p_boot";
    if (!field.empty())
      refuse(CHECKPOINT_NAME, checkpoint.number, "field " + field, "not what this run computes there");
    resumed.boots.push_back({order[n], p, reps});
    if (!NextLine(checkpoint, line)) line.clear();
  }
}

}  // namespace

std::string CorrsFieldDiffering(const std::string& expected, const std::string& line) {
  if (expected == line) return "";
  size_t at = 0;
  while (at < expected.size() && at < line.size() && expected[at] == line[at]) at++;
  // The last field whose label starts at or before the first difference.
  const std::vector<std::string>& labels = CorrsFieldLabels();
  std::string field = labels[0];  // the columns, which have no label
  for (size_t k = 1; k < labels.size(); k++) {
    const size_t where = expected.find(labels[k]);
    if (where != std::string::npos && where <= at) field = labels[k];
  }
  return field;
}

Resumed_ ReadResumed(const ScanInput_& in, const std::vector<PairTask_>& pairs, const PairTableSettings_& table,
                     const std::string& fingerprintHeader, int threads) {
  Resumed_ resumed;
  const KeptSums_ sums = ReadFingerprint(fingerprintHeader, pairs.size());
  LineReader_ corrs, checkpoint;
  OpenLineReader(corrs, CORRS_FILE);
  LineReader_* records = nullptr;
  if (in.table && OpenLineReader(checkpoint, CHECKPOINT_NAME)) {
    std::string header;
    if (NextLine(checkpoint, header)) {
      // A file converted to CRLF line ends differs from every run's header
      // by its "\r" alone (the line keeps its end): say so rather than name
      // an option.
      if (header.size() >= 2 && header.compare(header.size() - 2, 2, "\r\n") == 0)
        refuse(CHECKPOINT_NAME, 1, "the line end",
               "CRLF line ends (the file was converted after the run wrote it; convert it back, with dos2unix)");
      const std::string option = HeaderDifference(header, table);
      if (!option.empty())
        refuse(CHECKPOINT_NAME, 1, option,
               "written by a run with other pairs-table options; resume with the options of that run");
      records = &checkpoint;
    }
  }
  // The last line of corrs.out is known once the next read finds the end.
  std::vector<PairWork_> works(static_cast<size_t>(std::max(1, threads)));
  std::vector<TableWork_> tableWorks(works.size());
  if (in.table)
    for (TableWork_& w : tableWorks) MakeTableWork(w, *in.table);
  std::string firstAfter;
  std::vector<KeptPair_> block;
  KeptPair_ next;
  bool more = read_kept(corrs, records, firstAfter, next);
  if (more) RequireFingerprint(sums);
  for (size_t base = 0; more; base += block.size()) {
    block.clear();
    while (more && block.size() < kBlock) {
      const size_t k = base + block.size();
      if (next.corrsLine) {
        next.sum = k < sums.sums.size() ? &sums.sums[k] : nullptr;
        next.refit = !next.sum;
      }
      block.push_back(std::move(next));
      more = read_kept(corrs, records, firstAfter, next);
    }
    if (!more) block.back().refit = block.back().corrsLine.has_value();
    for (size_t n = 0; n < block.size(); n++) {
      if (base + n < pairs.size()) continue;
      const KeptPair_& k = block[n];
      if (k.recordLine) refuse(CHECKPOINT_NAME, k.recordNumber, "field col_i", "more records than this run has pairs");
      refuse(CORRS_FILE, k.corrsNumber, "field the columns", "more lines than this run has pairs");
    }
    RunOrdered(
        static_cast<int>(block.size()), std::max(1, threads),
        [&](int task, int worker) {
          check_kept(in, pairs[base + static_cast<size_t>(task)], table.refine, works[static_cast<size_t>(worker)],
                     tableWorks[static_cast<size_t>(worker)], block[static_cast<size_t>(task)]);
        },
        [&](int task) {
          KeptPair_& k = block[static_cast<size_t>(task)];
          if (k.file) refuse(k.file, k.number, k.field, k.why);
          if (k.recordLine || !in.table) resumed.restored.push_back(std::move(k.record));
          if (in.table && !k.recordLine) resumed.unrecorded.push_back(*k.corrsLine);
          return true;
        });
  }
  resumed.linesInFile = static_cast<size_t>(corrs.number);
  resumed.corrsBytes = corrs.complete;
  if (sums.found && sums.differingLine == 0) {
    // Checksums beyond the kept lines (their lines lost in a power cut) are dropped.
    resumed.sumsInFile = std::min(sums.sums.size(), resumed.linesInFile);
    resumed.sumsBytes = sums.bytes;
    for (size_t k = resumed.sumsInFile; k < sums.sums.size(); k++)
      resumed.sumsBytes -= static_cast<long>(sums.sums[k].size());
  }
  if (records) {
    resumed.recordsInFile = resumed.restored.size();
    const std::string firstBoot =
        firstAfter.empty() ? firstAfter : read_nulls(in, resumed, checkpoint, firstAfter, pairs.size(), table);
    if (!firstBoot.empty()) read_boots(resumed, checkpoint, firstBoot, pairs.size(), table);
    resumed.checkpointBytes = checkpoint.complete;
  }
  return resumed;
}

void RequireSameLine(const Resumed_& resumed, size_t k, const std::string& line) {
  const std::string& kept = resumed.unrecorded[k - resumed.recordsInFile];
  const std::string field = CorrsFieldDiffering(line, kept);
  if (!field.empty())
    refuse(CORRS_FILE, static_cast<long>(k) + 1, "field " + field, "not what this run computes there");
}
