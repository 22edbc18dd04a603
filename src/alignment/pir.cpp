#include "alignment/pir.h"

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

// Reads one line into line; false when nothing could be read (end of input).
// A line longer than the format allows stops the run.
bool read_line(LineSource& from, std::string& line) {
  if (!std::getline(from.in, line)) {
    line.clear();
    return false;
  }
  ++from.lineNo;
  if (line.size() > static_cast<size_t>(PIR_LINE_MAX))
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

// Collects the kept characters of the sequence lines of one record, up to the
// next line that starts with '>' or the end of input. The line after the
// title is always taken as a sequence line.
std::string read_sequence(LineSource& from, int index, const char* name, long firstLength) {
  std::string row;
  std::string line;
  int lookAhead = '\0';
  while (lookAhead != '>') {
    if (!read_line(from, line)) break;
    for (char c : line)
      if (!is_white(c)) row += c;
    // A valid row is never longer than MAXSITES columns and its '*'; check
    // early so a huge record cannot grow the buffer without bound.
    if (row.size() > static_cast<size_t>(MAXSITES) + 1)
      check_row(row, index, name, firstLength, from.source);
    lookAhead = from.in.peek();
  }
  return row;
}

}  // namespace

int Read_PIR(std::istream& in, char** seqs, char** names, const char* source) {
  if (!in.good()) {
    std::fprintf(stderr, "Error:no input.\n");
    return 1;
  }
  LineSource from{in, source};
  std::string header;
  long firstLength = -1;
  int count = 0;
  while (!in.eof()) {
    read_line(from, header);
    if (header.empty() || header[0] != '>') {
      std::fprintf(stderr, "%d\n", header.empty() ? 0 : static_cast<unsigned char>(header[0]));
      std::fprintf(stderr, "Input is not PIR compatible.\n");
      return 1;
    }
    size_t semicolon = header.find(';');
    if (semicolon == std::string::npos) {
      std::fprintf(stderr, "Header in sequence is not PIR format\n");
      return 1;
    }
    if (count >= MAXSEQS)
      input_error(source, "more than %d sequences (line %d)", MAXSEQS, from.lineNo);
    std::string name = header.substr(semicolon + 1);
    if (name.size() > static_cast<size_t>(MAXNAME))
      input_error(source, "name of sequence %d is longer than %d characters (line %d)", count + 1,
                  MAXNAME, from.lineNo);
    std::string title;
    read_line(from, title);
    std::memcpy(names[count], name.data(), name.size());
    names[count][name.size()] = '\0';

    std::string row = read_sequence(from, count, names[count], firstLength);
    check_row(row, count, names[count], firstLength, source);
    if (firstLength < 0) firstLength = static_cast<long>(row.size()) - 1;
    std::memcpy(seqs[count], row.data(), row.size());
    ++count;
  }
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
