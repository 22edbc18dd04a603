#include "structure/runtables.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <map>
#include <utility>

#include "base/failure.h"
#include "base/strformat.h"

namespace {

// Refuses the table: throws Failure naming source.
[[noreturn]] bool table_error(const char* source, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool table_error(const char* source, const char* format, ...) {
  std::string message;
  va_list args;
  va_start(args, format);
  vappendf(message, format, args);
  va_end(args);
  throw Failure(source, 0, message);
}

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

bool parse_whole(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno || v < 0 || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// A finite number, or NaN for "NA"; false for anything else.
bool parse_score(const std::string& text, double* value) {
  if (text == "NA") {
    *value = std::nan("");
    return true;
  }
  if (text.empty()) return false;
  char* end;
  *value = std::strtod(text.c_str(), &end);
  return *end == '\0' && std::isfinite(*value);
}

int field_index(const std::vector<std::string>& header, const std::string& name) {
  auto at = std::find(header.begin(), header.end(), name);
  return at == header.end() ? -1 : static_cast<int>(at - header.begin());
}

}  // namespace

bool smaller_is_better(const std::string& column) {
  return column.rfind("p_", 0) == 0 || column.rfind("q_", 0) == 0;
}

bool read_pair_column(FILE* f, const char* source, const std::string& column, const std::vector<CorrPair>& pairs,
                      std::vector<std::string>* texts, std::vector<double>* values) {
  std::string text;
  const char* why = nullptr;
  if (!read_text_line(f, &text, &why)) return table_error(source, "%s", why ? why : "the file is empty");
  const std::vector<std::string> header = split_tabs(text);
  const int colI = field_index(header, "col_i"), colJ = field_index(header, "col_j");
  const int scoreAt = field_index(header, column);
  if (colI < 0 || colJ < 0) return table_error(source, "the header has no col_i and col_j");
  if (scoreAt < 0) return table_error(source, "no column named '%s'", column.c_str());
  const size_t needed = static_cast<size_t>(std::max({colI, colJ, scoreAt})) + 1;

  std::map<std::pair<int, int>, size_t> lineOf;  // pair -> index into fieldTexts
  std::vector<std::string> fieldTexts;
  std::vector<double> fieldValues;
  int line = 2;
  for (; read_text_line(f, &text, &why); line++) {
    if (text.empty()) continue;
    const std::vector<std::string> fields = split_tabs(text);
    int i, j;
    double value;
    if (fields.size() < needed || !parse_whole(fields[static_cast<size_t>(colI)], &i) ||
        !parse_whole(fields[static_cast<size_t>(colJ)], &j))
      return table_error(source, "line %d: no column pair", line);
    const std::string& field = fields[static_cast<size_t>(scoreAt)];
    if (!parse_score(field, &value))
      return table_error(source, "line %d: %s '%s' is neither a number nor NA", line, column.c_str(), field.c_str());
    lineOf[{i, j}] = fieldTexts.size();
    fieldTexts.push_back(field);
    fieldValues.push_back(value);
  }
  if (why) return table_error(source, "line %d: %s", line, why);
  if (std::ferror(f)) return table_error(source, "read error");
  texts->clear();
  values->clear();
  for (const CorrPair& pair : pairs) {
    auto at = lineOf.find({pair.colI, pair.colJ});
    if (at == lineOf.end()) return table_error(source, "no line for the pair %d %d of corrs.out", pair.colI, pair.colJ);
    texts->push_back(fieldTexts[at->second]);
    values->push_back(fieldValues[at->second]);
  }
  return true;
}

bool read_pair_scores(FILE* f, const char* source, const std::string& column, std::vector<CorrPair>* pairs) {
  std::vector<std::string> texts;
  std::vector<double> values;
  if (!read_pair_column(f, source, column, *pairs, &texts, &values)) return false;
  for (size_t k = 0; k < pairs->size(); k++) {
    (*pairs)[k].scoreText = texts[k];
    (*pairs)[k].score = values[k];
  }
  return true;
}

bool read_refined_deltas(FILE* f, const char* source, std::vector<CorrPair>* pairs) {
  std::vector<std::string> texts;
  std::vector<double> values;
  if (!read_pair_column(f, source, "delta_lnl", *pairs, &texts, &values)) return false;
  for (size_t k = 0; k < pairs->size(); k++)
    if (!std::isnan(values[k])) (*pairs)[k].deltaLnL = values[k];
  return true;
}

void rank_pairs_by_score(std::vector<CorrPair>* pairs, bool smallerFirst, int top) {
  std::stable_sort(pairs->begin(), pairs->end(), [smallerFirst](const CorrPair& a, const CorrPair& b) {
    if (std::isnan(a.score) || std::isnan(b.score)) return !std::isnan(a.score) && std::isnan(b.score);
    return smallerFirst ? a.score < b.score : a.score > b.score;
  });
  if (top >= 0 && static_cast<size_t>(top) < pairs->size()) pairs->resize(static_cast<size_t>(top));
}

bool read_user_columns(FILE* f, const char* source, int columns, std::vector<int>* userColumns) {
  std::string text;
  const char* why = nullptr;
  if (!read_text_line(f, &text, &why) || text != "column\tuser_column\tref_residue")
    return table_error(source, "the first line is not the header column, user_column, ref_residue");
  userColumns->clear();
  int line = 2;
  for (; read_text_line(f, &text, &why); line++) {
    const std::vector<std::string> fields = split_tabs(text);
    int column, user;
    if (fields.size() != 3 || !parse_whole(fields[0], &column) || !parse_whole(fields[1], &user) || user < 1)
      return table_error(source, "line %d: not a column, a user column from 1 and a residue", line);
    if (column != static_cast<int>(userColumns->size()))
      return table_error(source, "line %d: column %d where %zu was expected", line, column, userColumns->size());
    userColumns->push_back(user);
  }
  if (why) return table_error(source, "line %d: %s", line, why);
  if (std::ferror(f)) return table_error(source, "read error");
  if (static_cast<int>(userColumns->size()) != columns)
    return table_error(source, "%zu columns where the alignment has %d", userColumns->size(), columns);
  return true;
}

bool read_run_alignment(FILE* f, const char* source, std::string* checksum, int* line) {
  std::string text;
  const char* why = nullptr;
  for (*line = 1; read_text_line(f, &text, &why); ++*line) {
    if (text.rfind("alignment ", 0) != 0) continue;
    *checksum = text.substr(text.rfind(' ') + 1);
    return true;
  }
  if (why) return table_error(source, "line %d: %s", *line, why);
  return table_error(source, "no line names the run's alignment");
}
