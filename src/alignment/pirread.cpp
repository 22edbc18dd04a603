#include "alignment/pirread.h"

#include <cctype>
#include <cstdarg>
#include <string>

#include "base/files.h"
#include "base/limits.h"
#include "base/strformat.h"

namespace {

// A refusal on its way out of the reader, to the one place that turns it
// into the fault returned.
struct Refusal_ {
  PirFault_ fault;
};

[[noreturn]] __attribute__((format(printf, 1, 2))) void refuse(const char* format, ...) {
  Refusal_ refusal;
  refusal.fault.kind = PirFaultKind::Refused;
  va_list args;
  va_start(args, format);
  vappendf(refusal.fault.message, format, args);
  va_end(args);
  throw refusal;
}

// Line reading with the length limit of the format and a line counter for
// the messages.
struct LineSource {
  std::istream& in;
  int lineNo = 0;
};

// Reads one line into line (a "\r" before its line end dropped); false when
// nothing could be read (end of input). A line longer than the format allows
// is refused before more of it is read, and so is a NUL byte: the file is
// not text.
bool read_line(LineSource& from, std::string& line) {
  // istream::get gives EOF (its eof value) at the end.
  const LineRead read = read_line_from([&from] { return from.in.get(); }, line, PIR_LINE_MAX);
  if (read == LineRead::End) return false;
  ++from.lineNo;
  if (read == LineRead::Binary) refuse("line %d: a NUL byte; this is a binary file, not an alignment", from.lineNo);
  if (read == LineRead::TooLong) refuse("line %d is longer than %d characters", from.lineNo, PIR_LINE_MAX);
  return true;
}

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Refuses row unless it is a usable row of record index: at most MAXSITES
// columns, then its only '*' as the last character, and as long as row 0
// (firstLength, or any length for row 0 itself when firstLength is -1).
void check_row(const std::string& row, int index, const std::string& name, long firstLength) {
  size_t star = row.find('*');
  if ((star == std::string::npos && row.size() > static_cast<size_t>(MAXSITES)) ||
      (star != std::string::npos && star > static_cast<size_t>(MAXSITES)))
    refuse("sequence %d (%s) has more than %d columns", index + 1, name.c_str(), MAXSITES);
  if (star == std::string::npos) refuse("sequence %d (%s) does not end with '*'", index + 1, name.c_str());
  if (star + 1 != row.size()) refuse("sequence %d (%s) has characters after its '*'", index + 1, name.c_str());
  if (firstLength >= 0 && static_cast<long>(star) != firstLength)
    refuse("sequence %d (%s) has %ld columns, sequence 1 has %ld", index + 1, name.c_str(), static_cast<long>(star),
           firstLength);
}

// A digit or a control character has no place in a sequence line: it is
// neither a residue, a gap nor white space.
bool is_foreign(unsigned char c) { return (c >= '0' && c <= '9') || c < 32 || c == 127; }

std::string shown(unsigned char c) {
  if (c < 32 || c == 127) return "the control character with code " + std::to_string(c);
  return std::string("the digit '") + static_cast<char>(c) + "'";
}

// The letters and gaps of line, when it could be a sequence line: nothing
// but letters, '-' and '.', perhaps ended by '*' (blanks at the ends
// aside). 0 for any other line.
size_t sequence_letters(const std::string& line) {
  size_t begin = line.find_first_not_of(" \t");
  if (begin == std::string::npos) return 0;
  size_t end = line.find_last_not_of(" \t") + 1;
  if (line[end - 1] == '*') --end;
  for (size_t k = begin; k < end; ++k) {
    unsigned char c = static_cast<unsigned char>(line[k]);
    if (!std::isalpha(c) && c != '-' && c != '.') return 0;
  }
  return end - begin;
}

// A record's whole sequence in the place of its title: letters and gaps
// ended by '*'. The record has no title line.
bool is_whole_sequence(const std::string& title) {
  const size_t last = title.find_last_not_of(" \t");
  return last != std::string::npos && title[last] == '*' && sequence_letters(title) > 0;
}

void refuse_sequence_as_title(const std::string& title, const LineSource& from, int index, const std::string& name) {
  if (!is_whole_sequence(title)) return;
  refuse("line %d: the line after the header of sequence %d (%s) is a whole sequence, not a title; each record "
         "needs a title line (free text) between its header and its sequence",
         from.lineNo, index + 1, name.c_str());
}

// Whether a title line reads as the first line of a sequence: at least
// SEQUENCE_TITLE letters and gaps and nothing else, and not the record's
// name (seq.out and kovscan-prep write the name as title).
constexpr size_t SEQUENCE_TITLE = 20;
bool reads_as_sequence(const std::string& title, const std::string& name) {
  return title != name && sequence_letters(title) >= SEQUENCE_TITLE;
}

// Collects the kept characters of the sequence lines of one record, up to the
// next line that starts with '>' or the end of input. The line after the
// title is always taken as a sequence line. Lower-case letters are kept as
// upper case and counted in lowerCase.
std::string read_sequence(LineSource& from, int index, const std::string& name, long firstLength, int& lowerCase) {
  std::string row;
  std::string line;
  int lookAhead = '\0';
  while (lookAhead != '>') {
    if (!read_line(from, line)) break;
    for (size_t k = 0; k < line.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(line[k]);
      if (is_white(static_cast<char>(c))) continue;
      if (is_foreign(c))
        refuse("line %d, column %zu: sequence %d (%s) holds %s", from.lineNo, k + 1, index + 1, name.c_str(),
               shown(c).c_str());
      if (c >= 'a' && c <= 'z') {
        c = static_cast<unsigned char>(c - 'a' + 'A');
        ++lowerCase;
      }
      row += static_cast<char>(c);
    }
    // A valid row is never longer than MAXSITES columns and its '*'; check
    // early so a huge record cannot grow the buffer without bound.
    if (row.size() > static_cast<size_t>(MAXSITES) + 1) check_row(row, index, name, firstLength);
    lookAhead = from.in.peek();
  }
  return row;
}

// Refuses a name that cannot be matched to a tip as the user means: empty,
// with white space at either end, or already given to an earlier record.
void check_name(const std::string& name, const std::vector<PirRecord_>& earlier, const LineSource& from) {
  const int index = static_cast<int>(earlier.size());
  if (name.empty()) refuse("line %d: sequence %d has an empty name", from.lineNo, index + 1);
  if (is_white(name.front()) || is_white(name.back()))
    refuse("line %d: the name '%s' of sequence %d begins or ends with white space", from.lineNo, name.c_str(),
           index + 1);
  for (int i = 0; i < index; ++i)
    if (name == earlier[static_cast<size_t>(i)].name)
      refuse("line %d: sequence %d has the name '%s' of sequence %d", from.lineNo, index + 1, name.c_str(), i + 1);
}

// The header of the next record: its name, or the fault of a line that is
// not a PIR header.
PirFault_ read_header(LineSource& from, int count, std::string& name) {
  std::string header;
  read_line(from, header);
  PirFault_ fault;
  if (header.empty() || header[0] != '>') {
    fault.kind = PirFaultKind::NoRecord;
    fault.firstChar = header.empty() ? 0 : static_cast<unsigned char>(header[0]);
    appendf(fault.message, "line %d does not start a record with '>'", from.lineNo > 0 ? from.lineNo : 1);
    return fault;
  }
  const size_t semicolon = header.find(';');
  if (semicolon == std::string::npos) {
    fault.kind = PirFaultKind::NoSemicolon;
    appendf(fault.message, "line %d: the header has no ';' before the name", from.lineNo);
    return fault;
  }
  if (count >= MAXSEQS) refuse("more than %d sequences (line %d)", MAXSEQS, from.lineNo);
  name = header.substr(semicolon + 1);
  if (name.size() > static_cast<size_t>(MAXNAME))
    refuse("name of sequence %d is longer than %d characters (line %d)", count + 1, MAXNAME, from.lineNo);
  return fault;
}

PirFault_ read_records(std::istream& in, PirAlignment_& alignment) {
  LineSource from{in};
  long firstLength = -1;
  int firstTitleLine = 0;
  bool titlesReadAsSequence = true;
  while (!in.eof()) {
    const int index = static_cast<int>(alignment.records.size());
    PirRecord_ record;
    if (PirFault_ fault = read_header(from, index, record.name)) return fault;
    check_name(record.name, alignment.records, from);
    read_line(from, record.title);
    refuse_sequence_as_title(record.title, from, index, record.name);
    if (index == 0) firstTitleLine = from.lineNo;
    titlesReadAsSequence = titlesReadAsSequence && reads_as_sequence(record.title, record.name);

    record.row = read_sequence(from, index, record.name, firstLength, alignment.lowerCase);
    check_row(record.row, index, record.name, firstLength);
    record.row.pop_back();  // the '*'
    if (firstLength < 0) firstLength = static_cast<long>(record.row.size());
    alignment.records.push_back(std::move(record));
  }
  // Every title reading as sequence: the titles are missing, and each
  // record's first sequence line was taken for its title.
  if (!alignment.records.empty() && titlesReadAsSequence)
    refuse("line %d: the line after every header reads as sequence (%zu or more letters and gaps only), so the "
           "records have no title lines; each record needs a title line (free text) between its header and its "
           "sequence",
           firstTitleLine, SEQUENCE_TITLE);
  return PirFault_();
}

}  // namespace

bool PirTitleIsWholeSequence(const std::string& title) { return is_whole_sequence(title); }

bool PirTitleReadsAsSequence(const std::string& title, const std::string& name) {
  return reads_as_sequence(title, name);
}

PirFault_ ReadPirAlignment(std::istream& in, PirAlignment_& alignment) {
  alignment = PirAlignment_();
  try {
    return read_records(in, alignment);
  } catch (const Refusal_& refusal) {
    return refusal.fault;
  }
}
