/*
 * Builds an artificial alignment from text settings. The parsers check column models and planted
 * pairs, SimulateAlignment draws one state per tip for each column or pair and writes it as that
 * column's residue letter, and FormatPir turns the rows into PIR text. Pairs have to be parsed
 * against the final number of columns, since the simulation indexes its arrays with their column
 * numbers unchecked. One seeded generator serves the whole alignment, so the result depends on the
 * order in which columns are drawn.
 */
#include "stats/simalign.h"

#include <cmath>
#include <random>
#include <sstream>

#include "base/alphabet.h"
#include "stats/simulate.h"

namespace {

// A NaN fails these comparisons too, so it is rejected along with values out of range.
bool in_range(double rate, double freq) { return rate > 0.0 && rate <= 1e6 && freq > 0.0 && freq < 1.0; }

// A column fitted to one state, as SiteL.crypt writes it: frequency 0 or 1.
bool one_state(double rate, double freq) { return rate > 0.0 && rate <= 1e6 && (freq == 0.0 || freq == 1.0); }

// A state's residues as SiteL.crypt writes them: one or more residue letters.
bool residues_ok(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (frombase(c) >= 20) return false;
  return true;
}

}  // namespace

bool ParseColumnModels(const std::string& text, std::vector<SimColumn_>& columns, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    number++;
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.empty()) continue;
    SimColumn_ c;
    // The two first letters have to differ, or both states would be written as the same residue
    // and the column would look constant. The size test comes first because f[4] and f[5] exist
    // only in the six-field form.
    const bool crypt = f.size() == 6 && residues_ok(f[4]) && residues_ok(f[5]) && f[4][0] != f[5][0];
    try {
      if (f.size() == 2) {
        c.rate = std::stod(f[0]);
        c.freq = std::stod(f[1]);
      } else if (crypt) {
        // Each state is rendered by the first residue of its group.
        c.rate = std::stod(f[1]);
        c.freq = std::stod(f[2]);
        c.residue[0] = f[4][0];
        c.residue[1] = f[5][0];
      } else {
        error = "line " + std::to_string(number) + ": expected 'rate freq' or 'column rate freq lnl A B'";
        return false;
      }
    } catch (const std::exception&) {
      error = "line " + std::to_string(number) + ": not a number";
      return false;
    }
    // A frequency of exactly 0 or 1 passes only in the six-field form; the line "1.0 1" is
    // refused.
    if (!in_range(c.rate, c.freq) && !(crypt && one_state(c.rate, c.freq))) {
      error = "line " + std::to_string(number) + ": the rate must be above 0 and the frequency between 0 and 1";
      return false;
    }
    // Models are added behind whatever columns already holds, and those read before a bad line
    // stay there.
    columns.push_back(c);
  }
  if (columns.empty()) {
    error = "no column models";
    return false;
  }
  return true;
}

bool ParsePlantedPair(const std::string& text, int columnCount, SimPair_& pair, std::string& error) {
  std::istringstream in(text);
  double v[8];
  if (!(in >> pair.i >> pair.j)) {
    error = "a planted pair starts with two column numbers";
    return false;
  }
  // The order is four frequencies, then four rates, so v[4 + k] is the rate that goes with
  // frequency v[k].
  for (double& x : v)
    if (!(in >> x)) {
      error = "a planted pair needs four frequencies and four rates";
      return false;
    }
  std::string extra;
  if (in >> extra) {
    error = "a planted pair has ten values, not more";
    return false;
  }
  if (pair.i < 0 || pair.j < 0 || pair.i >= columnCount || pair.j >= columnCount || pair.i == pair.j) {
    error = "planted pair columns must be two different columns from 0 to " + std::to_string(columnCount - 1);
    return false;
  }
  double sum = 0.0;
  for (int k = 0; k < 4; k++) {
    pair.params.pi[k] = v[k];
    pair.params.rate[k] = v[4 + k];
    sum += v[k];
    // Written as a negated comparison so that a NaN is refused as well.
    if (!(v[k] > 0.0) || !(v[4 + k] > 0.0)) {
      error = "planted pair frequencies and rates must be above 0";
      return false;
    }
  }
  if (std::fabs(sum - 1.0) > 1e-6) {
    error = "planted pair frequencies must sum to 1";
    return false;
  }
  return true;
}

void SimulateAlignment(const FastTree_& tree, const std::vector<SimColumn_>& columns,
                       const std::vector<SimPair_>& pairs, unsigned long long seed,
                       std::vector<std::string>& rows) {
  const size_t tips = tree.tipSeqs.size();
  rows.assign(tips, std::string(columns.size(), '-'));
  std::mt19937_64 gen(seed);
  SimWork_ work;
  // Index of the planted pair a column belongs to, -1 for a column simulated on its own. There is
  // room for one pair per column.
  std::vector<int> planted(columns.size(), -1);
  for (size_t p = 0; p < pairs.size(); p++) {
    planted[static_cast<size_t>(pairs[p].i)] = static_cast<int>(p);
    planted[static_cast<size_t>(pairs[p].j)] = static_cast<int>(p);
  }
  std::vector<std::uint8_t> states;
  for (size_t c = 0; c < columns.size(); c++) {
    const int p = planted[c];
    // A pair is drawn once, when the loop reaches its column i, even if j is smaller. With i = 5
    // and j = 2, column 2 is passed over and gets its letters at c = 5.
    if (p >= 0 && static_cast<size_t>(pairs[static_cast<size_t>(p)].i) != c) continue;  // done with its partner
    if (p < 0) {
      // The simulation takes freq as the frequency of code 0, so residue[0] is the letter that
      // freq belongs to.
      SimulateColumn(tree, columns[c].rate, columns[c].freq, gen, work, nullptr, states);
      for (size_t t = 0; t < tips; t++) rows[t][c] = columns[c].residue[states[t]];
      continue;
    }
    const SimPair_& pair = pairs[static_cast<size_t>(p)];
    SimulatePair(tree, pair.params, gen, work, states);
    const SimColumn_& a = columns[static_cast<size_t>(pair.i)];
    const SimColumn_& b = columns[static_cast<size_t>(pair.j)];
    for (size_t t = 0; t < tips; t++) {
      // The joint code is 2 a + b: code 2 gives the second letter in column i and the first in
      // column j.
      rows[t][static_cast<size_t>(pair.i)] = a.residue[states[t] >> 1];
      rows[t][static_cast<size_t>(pair.j)] = b.residue[states[t] & 1];
    }
  }
}

std::string FormatPir(const std::vector<std::string>& names, const std::vector<std::string>& rows) {
  std::string out;
  for (size_t t = 0; t < rows.size(); t++) {
    out += ">P1;" + names[t] + "\n" + names[t] + ", simulated two-state columns\n";
    // The '*' joins the row before it is cut, so it counts towards the 60. A row of 60 residues is
    // followed by a line holding only '*'.
    const std::string row = rows[t] + "*";
    for (size_t k = 0; k < row.size(); k += 60) out += row.substr(k, 60) + "\n";
  }
  return out;
}
