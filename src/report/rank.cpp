/*
 * Picks a score column, turns the run's tables into pair views, sorts them and judges the sorted
 * pairs against a structure table. A Score_ from one of the choosers carries the column index into
 * PairViews and the sort direction into RankPairs, so both need the same one. ComputePrecision
 * does not sort: it takes the order of its input as the ranking, so RankPairs has to run first.
 * Missing numbers travel as NaN, and a column of -1 stands for one the run does not have.
 */
#include "report/rank.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

namespace {

// A column can be in the header and still hold only NaN, so the choosers ask for at least one
// number before they settle on it.
bool has_value(const PairsTable_& table, int column) {
  for (const std::vector<double>& row : table.values)
    if (!std::isnan(row[static_cast<size_t>(column)])) return true;
  return false;
}

double value_at(const PairsTable_& table, size_t row, int column) {
  return column < 0 ? std::nan("") : table.values[row][static_cast<size_t>(column)];
}

}  // namespace

Score_ ChooseScore(const RunData_& run, const std::string& requested) {
  if (!run.pairs) {
    if (!requested.empty() && requested != "delta_lnl_climb")
      throw Failure("", 0, "--score " + requested + " needs pairs.tsv, which this run did not write");
    return {"DeltaLnL", false, -1};
  }
  const PairsTable_& table = *run.pairs;
  if (requested.empty()) {
    for (const char* name : {"q_bh", "delta_lnl", "delta_lnl_climb"}) {
      int column = table.column(name);
      if (column >= 0 && has_value(table, column)) return {name, SmallerFirst(name), column};
    }
    // Reached when none of the three has a value. The column may then be -1, which gives each pair
    // a NaN score and leaves the order to DeltaLnL.
    return {"delta_lnl_climb", false, table.column("delta_lnl_climb")};
  }
  const int column = table.column(requested);
  // Below 2 covers both a name that is not found and the first two columns, which hold the pair's
  // own column numbers and not a score.
  if (column < 2) {
    std::string names;
    for (size_t k = 2; k < table.header.size(); k++) names += (k > 2 ? ", " : "") + table.header[k];
    throw Failure("--score " + requested, 0, "not a score column of pairs.tsv (" + names + ")");
  }
  return {requested, SmallerFirst(requested), column};
}

Score_ ChooseContactScore(const RunData_& run, const std::string& requested) {
  if (requested.empty() && run.pairs) {
    const int column = run.pairs->column("plm_apc");
    if (column >= 0 && has_value(*run.pairs, column)) return {"plm_apc", false, column};
  }
  return ChooseScore(run, requested);
}

Score_ MapScore(const RunData_& run) {
  if (run.pairs) {
    const int column = run.pairs->column("q_bh");
    if (column >= 0 && has_value(*run.pairs, column)) return {"q_bh", true, column};
  }
  // Without q-values the default score is a DeltaLnL: refined, else the climb's.
  return ChooseScore(run, "");
}

std::vector<PairView_> PairViews(const RunData_& run, const Score_& score) {
  std::vector<PairView_> pairs;
  if (!run.pairs) {
    for (size_t n = 0; n < run.corrs.size(); n++) {
      const CorrsLine_& c = run.corrs[n];
      // Without a table the DeltaLnL of corrs.out serves as both score and delta; score.column is
      // not consulted.
      pairs.push_back({c.i, c.j, c.delta, c.delta, std::nan(""), n});
    }
    return pairs;
  }
  const PairsTable_& table = *run.pairs;
  const int refined = table.column("delta_lnl"), climb = table.column("delta_lnl_climb"),
            p = table.column("p_chisq");
  for (size_t n = 0; n < table.values.size(); n++) {
    const std::vector<double>& v = table.values[n];
    double delta = value_at(table, n, refined);
    // The fallback is made pair by pair, so one table can mix refined and climb values in delta.
    if (std::isnan(delta)) delta = value_at(table, n, climb);
    pairs.push_back({static_cast<int>(v[0]), static_cast<int>(v[1]), value_at(table, n, score.column), delta,
                     value_at(table, n, p), n});
  }
  return pairs;
}

std::vector<PairView_> RankPairs(std::vector<PairView_> pairs, const Score_& score) {
  std::stable_sort(pairs.begin(), pairs.end(), [&](const PairView_& a, const PairView_& b) {
    const bool aNa = std::isnan(a.score), bNa = std::isnan(b.score);
    // When just one score is NaN, a goes first exactly if b is the NaN one, whichever direction
    // the score sorts in.
    if (aNa != bNa) return bNa;
    if (!aNa && a.score != b.score) return score.smallerBetter ? a.score < b.score : a.score > b.score;
    if (a.delta != b.delta) return a.delta > b.delta;
    return false;
  });
  return pairs;
}

double ScoreStrength(const Score_& score, double value) {
  if (std::isnan(value)) return value;
  if (!score.smallerBetter) return value;
  // The floor keeps the logarithm finite: a q-value of 0 gives 300, while 0.01 gives 2.
  return -std::log10(std::max(value, 1e-300));
}

bool ResidueNumber(const std::string& label, int& number) {
  size_t k = 0;
  if (k < label.size() && label[k] == '-') k++;
  // A lone "-" or a leading letter stops here with number left unset; "-5" passes and gives -5.
  if (k == label.size() || !std::isdigit(static_cast<unsigned char>(label[k]))) return false;
  number = std::atoi(label.c_str());
  return true;
}

bool Measured(const StructureRow_& row) {
  int a, b;
  return ResidueNumber(row.resI, a) && ResidueNumber(row.resJ, b) && std::isfinite(row.minHeavyDist);
}

double ContactCount_::fraction() const {
  return taken > 0 ? static_cast<double>(contacts) / taken : std::nan("");
}

namespace {

// A ranked pair the structure measures: its separation and whether it is a
// contact.
struct Judged_ {
  std::pair<int, int> pair;
  int separation = 0;
  bool contact = false;
};

std::vector<Judged_> judged_pairs(const std::vector<PairView_>& ranked, const std::vector<StructureRow_>& structure,
                                  int& unmeasured) {
  std::map<std::pair<int, int>, const StructureRow_*> byPair;
  // Rows that cannot be judged stay out of the map, so their pairs count as unmeasured below. The
  // pointers refer into structure, which outlives this call.
  for (const StructureRow_& row : structure)
    if (Measured(row)) byPair[{row.i, row.j}] = &row;
  std::vector<Judged_> judged;
  unmeasured = 0;
  for (const PairView_& pair : ranked) {
    auto found = byPair.find({pair.i, pair.j});
    if (found == byPair.end()) {
      unmeasured++;
      continue;
    }
    // The results can be ignored because Measured has already parsed both labels. Separation comes
    // from residue numbers, not alignment columns: "36A" and "48" are 12 apart.
    int a = 0, b = 0;
    ResidueNumber(found->second->resI, a);
    ResidueNumber(found->second->resJ, b);
    judged.push_back({{pair.i, pair.j}, std::abs(a - b), found->second->minHeavyDist < CONTACT_ANGSTROM});
  }
  return judged;
}

// Contacts among the first `asked` judged pairs of range (all of them for
// asked < 0).
ContactCount_ count_contacts(const std::vector<Judged_>& judged, const Separation_& range, int asked) {
  ContactCount_ count;
  for (const Judged_& j : judged) {
    // Only pairs inside the range count towards asked, so the loop walks past others until it has
    // enough or the list ends; taken may stay below asked.
    if (asked >= 0 && count.taken == asked) break;
    if (!range.holds(j.separation)) continue;
    count.taken++;
    count.contacts += j.contact;
  }
  return count;
}

}  // namespace

Precision_ ComputePrecision(const std::vector<PairView_>& ranked, const std::vector<StructureRow_>& structure,
                            int length) {
  Precision_ result;
  result.length = length;
  const std::vector<Judged_> judged = judged_pairs(ranked, structure, result.unmeasured);
  for (int r = 0; r < SEPARATION_COUNT; r++) result.background[r] = count_contacts(judged, SEPARATIONS[r], -1);
  const int L = length;
  // Integer division rounds down and the floor of 1 keeps short proteins from asking for no pairs:
  // L = 75 asks for 7, 15 and 37, L = 8 for 1, 1 and 4.
  const std::pair<const char*, int> asks[] = {
      {"top 10", 10}, {"top L/10", std::max(1, L / 10)}, {"top L/5", std::max(1, L / 5)}, {"top L/2", std::max(1, L / 2)}};
  for (const auto& [label, asked] : asks) {
    PrecisionRow_ row{label, asked, {}};
    for (int r = 0; r < SEPARATION_COUNT; r++) row.range[r] = count_contacts(judged, SEPARATIONS[r], asked);
    result.rows.push_back(row);
  }
  const Separation_& all = SEPARATIONS[SEPARATION_COUNT - 1];
  const int fifth = std::max(1, L / 5);
  // Selects by the same rule as the "all" range of the "top L/5" row, so the listed pairs are the
  // ones that row counts.
  for (const Judged_& j : judged) {
    if (static_cast<int>(result.topFifth.size()) == fifth) break;
    if (all.holds(j.separation)) result.topFifth.push_back({j.pair, j.contact});
  }
  return result;
}
