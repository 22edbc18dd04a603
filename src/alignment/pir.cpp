/*
 * Brings the alignment into the caller's buffers and ties its sequences to the tips of the tree.
 * Read_PIR parses the stream into records and either reports a fault or stores them through
 * StorePirAlignment, which sets NumSeqs. CompTreeSeqNames then records each match twice, in
 * node->seq and in SeqsInTree. ReportUnmatched reads both to list what was left over, so it must
 * run after the matching.
 */
#include "alignment/pir.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/files.h"
#include "base/noise.h"
#include "alignment/alignstate.h"
#include "tree/treenode.h"

// The caller's buffers must have room for every record: each name plus its closing zero, each row
// plus its '*'.
void StorePirAlignment(const PirAlignment_& alignment, char** seqs, char** names) {
  int count = 0;
  for (const PirRecord_& record : alignment.records) {
    std::memcpy(names[count], record.name.data(), record.name.size());
    names[count][record.name.size()] = '\0';
    std::memcpy(seqs[count], record.row.data(), record.row.size());
    // Rows end with '*' and get no terminating zero, so they must not be handled as C strings;
    // column_count looks for this mark.
    seqs[count][record.row.size()] = '*';
    ++count;
  }
  NumSeqs = count;
}

int Read_PIR(std::istream& in, char** seqs, char** names, const char* source) {
  if (!in.good()) {
    std::fprintf(stderr, "Error:no input.\n");
    // The stream does not keep the reason; opening the file again finds it.
    errno = 0;
    FILE* probe = std::fopen(source, "r");
    // The value is saved before fclose, which may change errno. If the file opens after all, the
    // message gives no reason.
    int error = errno;
    if (probe) std::fclose(probe);
    std::fprintf(stderr, "kovscan: %s: the alignment cannot be read%s%s\n", source, error ? ": " : "",
                 error ? std::strerror(error) : "");
    return 1;
  }
  PirAlignment_ alignment;
  const PirFault_ fault = ReadPirAlignment(in, alignment);
  switch (fault.kind) {
    case PirFaultKind::None:
      break;
    case PirFaultKind::NoRecord:
      std::fprintf(stderr, "%d\n", fault.firstChar);
      std::fprintf(stderr, "Input is not PIR compatible.\n");
      std::fprintf(stderr, "kovscan: %s: %s\n", source, fault.message.c_str());
      return 1;
    case PirFaultKind::NoSemicolon:
      std::fprintf(stderr, "Header in sequence is not PIR format\n");
      std::fprintf(stderr, "kovscan: %s: %s\n", source, fault.message.c_str());
      return 1;
    case PirFaultKind::Refused:
      // Unlike the cases above, which return 1 to the caller, this one ends the run inside
      // input_error.
      input_error(source, "%s", fault.message.c_str());
  }
  if (alignment.lowerCase > 0)
    std::fprintf(stderr, "kovscan: %s: %d lower-case residue letters were read as upper case\n", source,
                 alignment.lowerCase);
  // Reached only without a fault, so a return of 1 leaves seqs, names and NumSeqs untouched.
  StorePirAlignment(alignment, seqs, names);
  return 0;
}

void CompTreeSeqNames(FILE* trace, char** seqs, char** names, int count) {
  for (TreeNode_* node = NodeList; node; node = node->next) {
    // Cleared first, so that a tip without a match is left with null, which ReportUnmatched and
    // PrintTreeSeqs test for.
    node->seq = nullptr;
    // Internal nodes have empty names; a sequence with an empty name must
    // not turn them into tips.
    if (node->name[0] == '\0') continue;
    for (int i = 0; i < count; ++i) {
      if (std::strcmp(node->name, names[i]) != 0) continue;
      if (loudness > 2) std::fprintf(trace, "c: %d, Seq: %s, Tree: %s\n", i, names[i], node->name);
      // The node points into the caller's row and makes no copy, so seqs must stay alive as long
      // as the tree uses it.
      node->seq = seqs[i];
      SeqsInTree[i] = 1;
      // The first match wins: if rows 2 and 5 share a name, the tip takes row 2 and row 5 is not
      // marked.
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
