/*
 * Splits text into lines and fields and reads numbers strictly, accepting a number only when it
 * uses up the whole field.
 */
#include "runfiles/textfields.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/strformat.h"

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines = SplitFields(text, '\n');
  // SplitFields returns at least one field, so back() is valid even for empty text, which ends up
  // with no lines.
  if (lines.back().empty()) lines.pop_back();
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  return lines;
}

std::vector<std::string> SplitFields(const std::string& line, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t at; (at = line.find(separator, start)) != std::string::npos; start = at + 1)
    fields.push_back(line.substr(start, at - start));
  fields.push_back(line.substr(start));
  return fields;
}

bool ReadWhole(const std::string& text, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol reports overflow of long through errno and does not clear it; the INT_MIN and INT_MAX
  // tests matter where long is wider than int.
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

void AppendRealOrNA(std::string& line, double value) {
  if (std::isnan(value))
    line += "NA";
  else
    appendf(line, "%.17g", value);
}

bool ReadRealOrNA(const std::string& text, double& value) {
  if (text == "NA") {
    value = std::nan("");
    return true;
  }
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The text "nan" is refused, which leaves NA as the one spelling of a missing value.
  return *end == '\0' && !std::isnan(value);
}
