#include "structure/runtables.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <map>
#include <utility>

#include "base/failure.h"
#include "base/strformat.h"
#include "runfiles/pairstsv.h"
#include "runfiles/prepfiles.h"
#include "runfiles/textfields.h"

namespace {

bool table_error(const char* source, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool table_error(const char* source, const char* format, ...) {
  std::string message;
  va_list args;
  va_start(args, format);
  vappendf(message, format, args);
  va_end(args);
  std::fprintf(stderr, "kovscan-structure: %s: %s\n", source, message.c_str());
  return false;
}

// Prints a refusal of the run's readers as this program's other messages.
bool print_failure(const Failure& failure) {
  std::fprintf(stderr, "kovscan-structure: %s\n", failure.what());
  return false;
}

}  // namespace

bool read_pair_column(FILE* f, const char* source, const std::string& column, const std::vector<CorrPair>& pairs,
                      std::vector<std::string>* texts, std::vector<double>* values) {
  std::string text;
  const char* why = nullptr;
  if (!read_text_line(f, &text, &why)) return table_error(source, "%s", why ? why : "the file is empty");
  std::map<std::pair<int, int>, size_t> lineOf;  // pair -> index into fieldTexts
  std::vector<std::string> fieldTexts;
  std::vector<double> fieldValues;
  int line = 2;
  try {
    const std::vector<std::string> header = ReadPairsHeader(text, source);
    const auto at = std::find(header.begin(), header.end(), column);
    if (at == header.end()) return table_error(source, "no column named '%s'", column.c_str());
    const size_t scoreAt = static_cast<size_t>(at - header.begin());
    for (; read_text_line(f, &text, &why); line++) {
      if (text.empty()) continue;
      const std::vector<double> read = ReadPairsLine(header, text, source, line);
      const std::string field = SplitFields(text)[scoreAt];
      const double value = read[scoreAt];
      if (read[0] < 0 || read[1] < 0) return table_error(source, "line %d: no column pair", line);
      if (std::isinf(value) || (std::isnan(value) && field != "NA"))
        return table_error(source, "line %d: %s '%s' is neither a number nor NA", line, column.c_str(), field.c_str());
      lineOf[{static_cast<int>(read[0]), static_cast<int>(read[1])}] = fieldTexts.size();
      fieldTexts.push_back(field);
      fieldValues.push_back(value);
    }
  } catch (const Failure& failure) {
    return print_failure(failure);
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
  std::string text, line;
  const char* why = nullptr;
  int number = 1;
  for (; read_text_line(f, &line, &why); number++) text += line + "\n";
  if (why) return table_error(source, "line %d: %s", number, why);
  if (std::ferror(f)) return table_error(source, "read error");
  userColumns->clear();
  try {
    const std::vector<ColumnRow_> rows = ParseColumnsTable(text, source);
    for (size_t n = 0; n < rows.size(); n++) {
      if (rows[n].column != static_cast<int>(n))
        return table_error(source, "line %zu: column %d where %zu was expected", n + 2, rows[n].column, n);
      userColumns->push_back(rows[n].userColumn);
    }
  } catch (const Failure& failure) {
    return print_failure(failure);
  }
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
