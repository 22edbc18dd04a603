/*
 * Converts the rows of the pairs table to tab-separated text and back. One function visits the
 * fields of a row in line order, and the column names, the line writer and the rebuilding of a row
 * all run through it, so they agree on order and type. Parsing splits the text into lines, checks
 * the header first, since the fields of a line are judged by the column above them, and then
 * stores every line both as text and as doubles. A row struct is built from those doubles when it
 * is asked for.
 */
#include "runfiles/pairstsv.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "base/failure.h"
#include "base/strformat.h"
#include "runfiles/textfields.h"

namespace {

enum class Rank { LargerFirst, SmallerFirst };

// Every column, in the order of the line, with the direction it ranks in.
template <typename Row, typename Visit>
void visit_pairs_fields(Row& r, Visit&& visit) {
  constexpr Rank larger = Rank::LargerFirst, smaller = Rank::SmallerFirst;
  visit("col_i", r.i, larger);
  visit("col_j", r.j, larger);
  visit("delta_lnl_climb", r.deltaClimb, larger);
  visit("delta_lnl", r.delta, larger);
  visit("lnl_independent", r.lnlIndependent, larger);
  visit("lnl_dependent", r.lnlDependent, larger);
  visit("lrt", r.lrt, larger);
  visit("p_chisq", r.pChisq, smaller);
  visit("q_bh", r.qBh, smaller);
  visit("p_boot", r.pBoot, smaller);
  visit("boot_reps", r.bootReps, larger);
  visit("delta_lnl_apc", r.deltaApc, larger);
  visit("mi_apc", r.miApc, larger);
  visit("basic_r", r.basicR, larger);
  visit("gob_r", r.gobR, larger);
  static const char* const kFreqs[4] = {"freq_aa", "freq_ab", "freq_ba", "freq_bb"};
  static const char* const kRates[4] = {"rate_0", "rate_1", "rate_2", "rate_3"};
  for (int k = 0; k < 4; k++) visit(kFreqs[k], r.freqs[k], larger);
  for (int k = 0; k < 4; k++) visit(kRates[k], r.rates[k], larger);
  visit("plm_apc", r.plmApc, larger);
  visit("p_null", r.pNull, smaller);
}

// Whether each defined column holds whole numbers, and its direction.
struct Column_ {
  std::string name;
  bool whole = false;
  Rank rank = Rank::LargerFirst;
};

// Built on first use by visiting a throwaway row, from which the names, types and ranks are taken
// and the values ignored.
const std::vector<Column_>& columns() {
  static const std::vector<Column_> list = [] {
    std::vector<Column_> found;
    PairsRow_ row;
    visit_pairs_fields(row, [&](const char* name, auto& value, Rank rank) {
      // value is bound by reference, so decltype gives int& or double&; without decay_t the
      // comparison with int would fail for every column.
      found.push_back({name, std::is_same_v<std::decay_t<decltype(value)>, int>, rank});
    });
    return found;
  }();
  return list;
}

// The pointer leads into the static list and stays valid; null means a name the list does not
// have, which the line reader accepts as a foreign column.
const Column_* defined(const std::string& name) {
  for (const Column_& c : columns())
    if (c.name == name) return &c;
  return nullptr;
}

struct Writer_ {
  std::string& line;
  bool first = true;
  // The tab goes before a field rather than after it, so a line has no trailing tab, which
  // SplitFields would read as one more, empty field.
  void separate() {
    if (!first) line += '\t';
    first = false;
  }
  void operator()(const char*, int v, Rank) {
    separate();
    appendf(line, "%d", v);
  }
  void operator()(const char*, double v, Rank) {
    separate();
    AppendRealOrNA(line, v);
  }
};

}  // namespace

const std::vector<std::string>& PairsColumnNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const Column_& c : columns()) list.push_back(c.name);
    return list;
  }();
  return names;
}

std::string PairsHeaderLine() {
  std::string line;
  for (const std::string& name : PairsColumnNames()) line += (line.empty() ? "" : "\t") + name;
  return line + "\n";
}

std::string PairsLine(const PairsRow_& row) {
  std::string line;
  visit_pairs_fields(row, Writer_{line});
  return line + "\n";
}

bool SmallerFirst(const std::string& column) {
  const Column_* c = defined(column);
  return c && c->rank == Rank::SmallerFirst;
}

int PairsTable_::column(const std::string& name) const {
  const auto at = std::find(header.begin(), header.end(), name);
  return at == header.end() ? -1 : static_cast<int>(at - header.begin());
}

// Splits the stored line again on every call. The column must be a real index: the -1 that
// column() gives for an absent name would become a huge size_t here.
std::string PairsTable_::field(size_t row, int column) const {
  return SplitFields(lines[row])[static_cast<size_t>(column)];
}

PairsRow_ PairsTable_::row(size_t n) const {
  PairsRow_ row;
  visit_pairs_fields(row, [&](const char* name, auto& value, Rank) {
    // Looked up by name for each field, so the file's columns may stand in another order than the
    // row's.
    const int at = column(name);
    using Value = std::decay_t<decltype(value)>;
    // Whole columns were read as int and stored as double, which holds them exactly, so the cast
    // back loses nothing; NA cannot occur in them because ReadPairsLine refuses it.
    if (at >= 0)
      value = static_cast<Value>(values[n][static_cast<size_t>(at)]);
    else if constexpr (std::is_same_v<Value, double>)
      value = std::nan("");
    else
      value = 0;
  });
  return row;
}

std::vector<std::string> ReadPairsHeader(const std::string& line, const std::string& source) {
  if (line.empty()) Fail(source, 1, "the header line is empty; pairs.tsv starts with its column names");
  const std::vector<std::string> header = SplitFields(line);
  if (header.size() < 2 || header[0] != "col_i" || header[1] != "col_j")
    Fail(source, 1, "the header does not start with col_i and col_j");
  // Compares each name with those before it, so the second of two equal names is the one reported.
  for (auto at = header.begin(); at != header.end(); ++at)
    if (std::find(header.begin(), at, *at) != at) Fail(source, 1, "the header names the column %s twice", at->c_str());
  return header;
}

std::vector<double> ReadPairsLine(const std::vector<std::string>& header, const std::string& line,
                                  const std::string& source, int number) {
  const std::vector<std::string> fields = SplitFields(line);
  if (fields.size() != header.size())
    Fail(source, number, "%zu fields where the header has %zu", fields.size(), header.size());
  std::vector<double> values(fields.size());
  for (size_t k = 0; k < fields.size(); k++) {
    const Column_* c = defined(header[k]);
    int whole = 0;
    // A column that is not defined has no known type and goes to the branch for real numbers,
    // where a number is kept.
    if (c && c->whole) {
      if (!ReadWhole(fields[k], whole))
        Fail(source, number, "%s '%s' is not a whole number", header[k].c_str(), fields[k].c_str());
      values[k] = whole;
    } else if (!ReadRealOrNA(fields[k], values[k])) {
      if (c) Fail(source, number, "%s '%s' is neither a number nor NA", header[k].c_str(), fields[k].c_str());
      // strtod may have left a partial value, such as 12 from "12abc", so NaN replaces it.
      values[k] = std::nan("");
    }
  }
  return values;
}

PairsTable_ ParsePairsTable(const std::string& text, const std::string& source) {
  PairsTable_ table;
  std::vector<std::string> lines = TextLines(text);
  if (lines.empty()) Fail(source, 1, "the file is empty; a header line is expected");
  table.header = ReadPairsHeader(lines[0], source);
  for (size_t n = 1; n < lines.size(); n++) {
    table.values.push_back(ReadPairsLine(table.header, lines[n], source, static_cast<int>(n + 1)));
    // Moved only after ReadPairsLine has read it; values and lines grow together, so one row index
    // serves both.
    table.lines.push_back(std::move(lines[n]));
  }
  return table;
}
