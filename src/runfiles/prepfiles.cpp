/*
 * Writes and reads two small tab-separated tables with shared machinery. Each row type has one
 * function that visits its fields in line order; Writer_ makes a header or a line from such a
 * visit, and Reader_ fills a row from split fields. parse_table insists on exactly the header the
 * writer produces, and after that reads the fields by position, not by name.
 */
#include "runfiles/prepfiles.h"

#include "base/failure.h"
#include "runfiles/textfields.h"

namespace {

// The fields in the order of the line; a whole number with the smallest
// value it may take.
template <typename Row, typename Visit>
void visit_column_fields(Row& r, Visit&& visit) {
  visit("column", r.column, 0);
  visit("user_column", r.userColumn, 1);
  visit("ref_residue", r.refResidue);
}

template <typename Row, typename Visit>
void visit_name_fields(Row& r, Visit&& visit) {
  visit("name", r.name);
  visit("original_name", r.originalName);
}

struct Writer_ {
  std::string& line;
  // Chooses what put appends, the field names or their values, so that one visit order serves both
  // kinds of line.
  bool header = false;
  bool first = true;
  void put(const char* name, const std::string& text) {
    if (!first) line += '\t';
    first = false;
    line += header ? std::string(name) : text;
  }
  void operator()(const char* name, int v, int /*lowest*/) { put(name, std::to_string(v)); }
  void operator()(const char* name, const std::string& text) { put(name, text); }
};

// Fills a row from the fields of a line; throws naming the first bad one.
struct Reader_ {
  const std::vector<std::string>& fields;
  const std::string& source;
  int number;
  size_t next = 0;
  void operator()(const char* name, int& v, int lowest) {
    // next is not checked against the size here: parse_table has already compared the line's width
    // with a header that names exactly the visited fields.
    const std::string& text = fields[next++];
    // The range is tested after the text has been read; a user_column of "0" is a whole number but
    // fails, as its lowest value is 1.
    if (!ReadWhole(text, v) || v < lowest)
      Fail(source, number, "%s '%s' is not a whole number from %d", name, text.c_str(), lowest);
  }
  void operator()(const char*, std::string& text) { text = fields[next++]; }
};

template <typename Row, typename Visitor>
std::string header_of(Visitor visitor) {
  std::string line;
  Row row;
  visitor(row, Writer_{line, true, true});
  return line + "\n";
}

template <typename Row, typename Visitor>
std::vector<Row> parse_table(const std::string& text, const std::string& source, Visitor visitor) {
  const std::vector<std::string> lines = TextLines(text);
  const std::string header = header_of<Row>(visitor);
  // TextLines has taken the line end off, so it is put back for the comparison. Empty text gives
  // no lines, which must be tested before lines[0].
  if (lines.empty() || lines[0] + "\n" != header) {
    std::string names;
    // The line end is cut off first, or the last name in the message would carry it.
    for (const std::string& name : SplitFields(header.substr(0, header.size() - 1)))
      names += (names.empty() ? "" : ", ") + name;
    Fail(source, 1, "the header is not %s", names.c_str());
  }
  const size_t width = SplitFields(lines[0]).size();
  std::vector<Row> rows;
  for (size_t n = 1; n < lines.size(); n++) {
    const std::vector<std::string> fields = SplitFields(lines[n]);
    const int number = static_cast<int>(n + 1);
    if (fields.size() != width) Fail(source, number, "%zu fields where the header has %zu", fields.size(), width);
    Row row;
    visitor(row, Reader_{fields, source, number});
    rows.push_back(row);
  }
  return rows;
}

// A function template cannot be passed as an argument without fixing its types; the generic lambda
// can, and it hands visit on by reference, so the visitor's position lasts through the visit.
const auto kColumnFields = [](auto& row, auto&& visit) { visit_column_fields(row, visit); };
const auto kNameFields = [](auto& row, auto&& visit) { visit_name_fields(row, visit); };

}  // namespace

std::string ColumnsHeaderLine() { return header_of<ColumnRow_>(kColumnFields); }

std::string ColumnsLine(const ColumnRow_& row) {
  std::string line;
  visit_column_fields(row, Writer_{line});
  return line + "\n";
}

std::string NamesHeaderLine() { return header_of<NameRow_>(kNameFields); }

std::string NamesLine(const NameRow_& row) {
  std::string line;
  visit_name_fields(row, Writer_{line});
  return line + "\n";
}

std::vector<ColumnRow_> ParseColumnsTable(const std::string& text, const std::string& source) {
  return parse_table<ColumnRow_>(text, source, kColumnFields);
}

std::vector<NameRow_> ParseNamesTable(const std::string& text, const std::string& source) {
  return parse_table<NameRow_>(text, source, kNameFields);
}
