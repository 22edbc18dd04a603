#include "alignment/pir.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/files.h"
#include "base/limits.h"
#include "base/noise.h"
#include "alignment/alignstate.h"
#include "tree/treenode.h"

namespace {

// Line reading with the length limit of the format and a line counter for
// the messages.
struct LineSource {
  std::istream& in;
  const char* source;
  int lineNo = 0;
};

// Reads one line into line (a "\r" before its line end dropped); false when
// nothing could be read (end of input). A line longer than the format allows
// stops the run before more of it is read, and so does a NUL byte: the file
// is not text.
bool read_line(LineSource& from, std::string& line) {
  // istream::get gives EOF (its eof value) at the end.
  const LineRead read = read_line_from([&from] { return from.in.get(); }, line, PIR_LINE_MAX);
  if (read == LineRead::End) return false;
  ++from.lineNo;
  if (read == LineRead::Binary)
    input_error(from.source, "line %d: a NUL byte; this is a binary file, not an alignment", from.lineNo);
  if (read == LineRead::TooLong)
    input_error(from.source, "line %d is longer than %d characters", from.lineNo, PIR_LINE_MAX);
  return true;
}

bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Stops the run unless row is a usable row of record index: at most MAXSITES
// columns, then its only '*' as the last character, and as long as row 0
// (firstLength, or any length for row 0 itself when firstLength is -1).
void check_row(const std::string& row, int index, const char* name, long firstLength,
               const char* source) {
  size_t star = row.find('*');
  if ((star == std::string::npos && row.size() > static_cast<size_t>(MAXSITES)) ||
      (star != std::string::npos && star > static_cast<size_t>(MAXSITES)))
    input_error(source, "sequence %d (%s) has more than %d columns", index + 1, name, MAXSITES);
  if (star == std::string::npos)
    input_error(source, "sequence %d (%s) does not end with '*'", index + 1, name);
  if (star + 1 != row.size())
    input_error(source, "sequence %d (%s) has characters after its '*'", index + 1, name);
  if (firstLength >= 0 && static_cast<long>(star) != firstLength)
    input_error(source, "sequence %d (%s) has %ld columns, sequence 1 has %ld", index + 1, name,
                static_cast<long>(star), firstLength);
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
  input_error(from.source,
              "line %d: the line after the header of sequence %d (%s) is a whole sequence, not a title; each record "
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

}  // namespace

bool PirTitleIsWholeSequence(const std::string& title) { return is_whole_sequence(title); }

bool PirTitleReadsAsSequence(const std::string& title, const std::string& name) {
  return reads_as_sequence(title, name);
}

namespace {

// Collects the kept characters of the sequence lines of one record, up to the
// next line that starts with '>' or the end of input. The line after the
// title is always taken as a sequence line. Lower-case letters are kept as
// upper case and counted in lowerCase.
std::string read_sequence(LineSource& from, int index, const char* name, long firstLength, int& lowerCase) {
  std::string row;
  std::string line;
  int lookAhead = '\0';
  while (lookAhead != '>') {
    if (!read_line(from, line)) break;
    for (size_t k = 0; k < line.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(line[k]);
      if (is_white(static_cast<char>(c))) continue;
      if (is_foreign(c))
        input_error(from.source, "line %d, column %zu: sequence %d (%s) holds %s", from.lineNo, k + 1, index + 1,
                    name, shown(c).c_str());
      if (c >= 'a' && c <= 'z') {
        c = static_cast<unsigned char>(c - 'a' + 'A');
        ++lowerCase;
      }
      row += static_cast<char>(c);
    }
    // A valid row is never longer than MAXSITES columns and its '*'; check
    // early so a huge record cannot grow the buffer without bound.
    if (row.size() > static_cast<size_t>(MAXSITES) + 1)
      check_row(row, index, name, firstLength, from.source);
    lookAhead = from.in.peek();
  }
  return row;
}

// Refuses a name that cannot be matched to a tip as the user means: empty,
// with white space at either end, or already given to an earlier record.
void check_name(const std::string& name, int index, char** names, const LineSource& from) {
  if (name.empty()) input_error(from.source, "line %d: sequence %d has an empty name", from.lineNo, index + 1);
  if (is_white(name.front()) || is_white(name.back()))
    input_error(from.source, "line %d: the name '%s' of sequence %d begins or ends with white space", from.lineNo,
                name.c_str(), index + 1);
  for (int i = 0; i < index; ++i)
    if (name == names[i])
      input_error(from.source, "line %d: sequence %d has the name '%s' of sequence %d", from.lineNo, index + 1,
                  name.c_str(), i + 1);
}

}  // namespace

int Read_PIR(std::istream& in, char** seqs, char** names, const char* source) {
  if (!in.good()) {
    std::fprintf(stderr, "Error:no input.\n");
    // The stream does not keep the reason; opening the file again finds it.
    errno = 0;
    FILE* probe = std::fopen(source, "r");
    int error = errno;
    if (probe) std::fclose(probe);
    std::fprintf(stderr, "kovscan: %s: the alignment cannot be read%s%s\n", source, error ? ": " : "",
                 error ? std::strerror(error) : "");
    return 1;
  }
  LineSource from{in, source};
  std::string header;
  long firstLength = -1;
  int count = 0;
  int lowerCase = 0;
  int firstTitleLine = 0;
  bool titlesReadAsSequence = true;
  while (!in.eof()) {
    read_line(from, header);
    if (header.empty() || header[0] != '>') {
      std::fprintf(stderr, "%d\n", header.empty() ? 0 : static_cast<unsigned char>(header[0]));
      std::fprintf(stderr, "Input is not PIR compatible.\n");
      std::fprintf(stderr, "kovscan: %s: line %d does not start a record with '>'\n", source,
                   from.lineNo > 0 ? from.lineNo : 1);
      return 1;
    }
    size_t semicolon = header.find(';');
    if (semicolon == std::string::npos) {
      std::fprintf(stderr, "Header in sequence is not PIR format\n");
      std::fprintf(stderr, "kovscan: %s: line %d: the header has no ';' before the name\n", source, from.lineNo);
      return 1;
    }
    if (count >= MAXSEQS)
      input_error(source, "more than %d sequences (line %d)", MAXSEQS, from.lineNo);
    std::string name = header.substr(semicolon + 1);
    if (name.size() > static_cast<size_t>(MAXNAME))
      input_error(source, "name of sequence %d is longer than %d characters (line %d)", count + 1,
                  MAXNAME, from.lineNo);
    check_name(name, count, names, from);
    std::string title;
    read_line(from, title);
    refuse_sequence_as_title(title, from, count, name);
    if (count == 0) firstTitleLine = from.lineNo;
    titlesReadAsSequence = titlesReadAsSequence && reads_as_sequence(title, name);
    std::memcpy(names[count], name.data(), name.size());
    names[count][name.size()] = '\0';

    std::string row = read_sequence(from, count, names[count], firstLength, lowerCase);
    check_row(row, count, names[count], firstLength, source);
    if (firstLength < 0) firstLength = static_cast<long>(row.size()) - 1;
    std::memcpy(seqs[count], row.data(), row.size());
    ++count;
  }
  // Every title reading as sequence: the titles are missing, and each
  // record's first sequence line was taken for its title.
  if (count > 0 && titlesReadAsSequence)
    input_error(source,
                "line %d: the line after every header reads as sequence (%zu or more letters and gaps only), so "
                "the records have no title lines; each record needs a title line (free text) between its header "
                "and its sequence",
                firstTitleLine, SEQUENCE_TITLE);
  if (lowerCase > 0)
    std::fprintf(stderr, "kovscan: %s: %d lower-case residue letters were read as upper case\n", source,
                 lowerCase);
  NumSeqs = count;
  return 0;
}

void CompTreeSeqNames(FILE* trace, char** seqs, char** names, int count) {
  for (TreeNode_* node = NodeList; node; node = node->next) {
    node->seq = nullptr;
    // Internal nodes have empty names; a sequence with an empty name must
    // not turn them into tips.
    if (node->name[0] == '\0') continue;
    for (int i = 0; i < count; ++i) {
      if (std::strcmp(node->name, names[i]) != 0) continue;
      if (loudness > 2) std::fprintf(trace, "c: %d, Seq: %s, Tree: %s\n", i, names[i], node->name);
      node->seq = seqs[i];
      SeqsInTree[i] = 1;
      break;
    }
  }
}

namespace {

// Appends name to list, separated by ", ".
void add_name(std::string& list, const char* name) {
  if (!list.empty()) list += ", ";
  list += name;
}

}  // namespace

void ReportUnmatched(FILE* to, char** names, int count, const char* treeSource, const char* alignmentSource) {
  std::string notOnTree;
  for (int i = 0; i < count; ++i)
    if (!SeqsInTree[i]) add_name(notOnTree, names[i]);
  std::string noSequence;
  for (TreeNode_* node = NodeList; node; node = node->next)
    if (node->name[0] != '\0' && !node->seq) add_name(noSequence, node->name);
  if (notOnTree.empty() && noSequence.empty()) return;
  std::fprintf(to, "kovscan: names not matched between %s and %s:", treeSource, alignmentSource);
  if (!notOnTree.empty()) std::fprintf(to, " sequences not on the tree: %s;", notOnTree.c_str());
  if (!noSequence.empty()) std::fprintf(to, " tips without a sequence: %s;", noSequence.c_str());
  std::fputc('\n', to);
}
