/*
 * Turns the text tables beside a run's pair list into in-memory values and orders the pairs by
 * them. ReadPairColumn does the parsing for both ReadPairScores and ReadRefinedDeltas, which copy
 * its index-aligned results into the pairs. RankPairsByScore then uses the scores, so they have to
 * be filled in first. Bad input ends in Fail, with the source and, where one is known, the line
 * number.
 */
#include "structure/runtables.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "base/failure.h"
#include "runfiles/pairstsv.h"
#include "runfiles/prepfiles.h"
#include "runfiles/textfields.h"

void ReadPairColumn(FILE* f, const char* source, const std::string& column, const std::vector<CorrPair>& pairs,
                    std::vector<std::string>* texts, std::vector<double>* values) {
  std::string text;
  const char* why = nullptr;
  if (!ReadTextLine(f, &text, &why)) Fail(source, 0, "%s", why ? why : "the file is empty");
  // Keyed by pair because the table's order need not match that of pairs; lines for pairs nobody
  // asked for are ignored.
  std::map<std::pair<int, int>, size_t> lineOf;  // pair -> index into fieldTexts
  std::vector<std::string> fieldTexts;
  std::vector<double> fieldValues;
  int line = 2;
  const std::vector<std::string> header = ReadPairsHeader(text, source);
  const auto at = std::find(header.begin(), header.end(), column);
  if (at == header.end()) Fail(source, 0, "no column named '%s'", column.c_str());
  const size_t scoreAt = static_cast<size_t>(at - header.begin());
  for (; ReadTextLine(f, &text, &why); line++) {
    if (text.empty()) continue;
    const std::vector<double> read = ReadPairsLine(header, text, source, line);
    const std::string field = SplitFields(text)[scoreAt];
    const double value = read[scoreAt];
    if (read[0] < 0 || read[1] < 0) Fail(source, line, "no column pair");
    // NaN stands for a missing value only when the text is exactly NA; other spellings of NaN, and
    // infinities, are refused.
    if (std::isinf(value) || (std::isnan(value) && field != "NA"))
      Fail(source, line, "%s '%s' is neither a number nor NA", column.c_str(), field.c_str());
    // The size before the push is the new entry's index. When a pair occurs twice, the later line
    // wins.
    lineOf[{static_cast<int>(read[0]), static_cast<int>(read[1])}] = fieldTexts.size();
    fieldTexts.push_back(field);
    fieldValues.push_back(value);
  }
  // A null why means the loop ended at the end of the input; otherwise line is still the number of
  // the refused line.
  if (why) Fail(source, line, "%s", why);
  if (std::ferror(f)) Fail(source, 0, "read error");
  texts->clear();
  values->clear();
  for (const CorrPair& pair : pairs) {
    auto at = lineOf.find({pair.colI, pair.colJ});
    if (at == lineOf.end()) Fail(source, 0, "no line for the pair %d %d of corrs.out", pair.colI, pair.colJ);
    texts->push_back(fieldTexts[at->second]);
    values->push_back(fieldValues[at->second]);
  }
}

void ReadPairScores(FILE* f, const char* source, const std::string& column, std::vector<CorrPair>* pairs) {
  std::vector<std::string> texts;
  std::vector<double> values;
  // This throws before the loop starts, so a failure leaves the pairs unchanged.
  ReadPairColumn(f, source, column, *pairs, &texts, &values);
  for (size_t k = 0; k < pairs->size(); k++) {
    (*pairs)[k].scoreText = texts[k];
    (*pairs)[k].score = values[k];
  }
}

void ReadRefinedDeltas(FILE* f, const char* source, std::vector<CorrPair>* pairs) {
  std::vector<std::string> texts;
  std::vector<double> values;
  ReadPairColumn(f, source, "delta_lnl", *pairs, &texts, &values);
  for (size_t k = 0; k < pairs->size(); k++)
    if (!std::isnan(values[k])) (*pairs)[k].deltaLnL = values[k];
}

void RankPairsByScore(std::vector<CorrPair>* pairs, bool smallerFirst, int top) {
  std::stable_sort(pairs->begin(), pairs->end(), [smallerFirst](const CorrPair& a, const CorrPair& b) {
    // NaN compares false with everything, which would break the strict ordering std::stable_sort
    // requires, so it is handled first. With larger first, NaN, 2, 5 becomes 5, 2, NaN.
    if (std::isnan(a.score) || std::isnan(b.score)) return !std::isnan(a.score) && std::isnan(b.score);
    return smallerFirst ? a.score < b.score : a.score > b.score;
  });
  if (top >= 0 && static_cast<size_t>(top) < pairs->size()) pairs->resize(static_cast<size_t>(top));
}

void ReadUserColumns(FILE* f, const char* source, int columns, std::vector<int>* userColumns) {
  std::string text, line;
  const char* why = nullptr;
  int number = 1;
  for (; ReadTextLine(f, &line, &why); number++) text += line + "\n";
  if (why) Fail(source, number, "%s", why);
  if (std::ferror(f)) Fail(source, 0, "read error");
  userColumns->clear();
  const std::vector<ColumnRow_> rows = ParseColumnsTable(text, source);
  for (size_t n = 0; n < rows.size(); n++) {
    if (rows[n].column != static_cast<int>(n))
      Fail(source, static_cast<int>(n + 2), "column %d where %zu was expected", rows[n].column, n);
    userColumns->push_back(rows[n].userColumn);
  }
  if (static_cast<int>(userColumns->size()) != columns)
    Fail(source, 0, "%zu columns where the alignment has %d", userColumns->size(), columns);
}

void ReadRunAlignment(FILE* f, const char* source, std::string* checksum, int* line) {
  std::string text;
  const char* why = nullptr;
  for (*line = 1; ReadTextLine(f, &text, &why); ++*line) {
    // The match must start at position 0. The checksum is taken after the last space, so a name
    // containing spaces does not disturb it.
    if (text.rfind("alignment ", 0) != 0) continue;
    *checksum = text.substr(text.rfind(' ') + 1);
    return;
  }
  if (why) Fail(source, *line, "%s", why);
  Fail(source, 0, "no line names the run's alignment");
}
