/*
 * Writes sequences as PIR records cut down to the columns a mask selects. Both writers turn the
 * mask into a MaskReader and then ask selects about each column, so they agree on what a mask
 * means. One walks the input rows and goes by SeqsInTree, the other walks NodeList and goes by
 * node->seq, so sequences must be matched to tips before either is called.
 */
#include "alignment/alignout.h"

#include "alignment/masks.h"
#include "base/limits.h"
#include "base/noise.h"
#include "alignment/alignstate.h"
#include "tree/treenode.h"

namespace {

// Column selection of a mask: every column of an empty mask, otherwise the
// columns with an entry above 0 before the first negative entry.
struct MaskReader {
  const int* mask;
  bool empty;
  int end;  // index of the first negative entry
};

// The mask's end is found once here, so selects needs no scan: mask {1, 0, 2, -1} gives end 3 and
// selects columns 0 and 2.
MaskReader read_mask(const int* mask) {
  MaskReader reader{mask, mask[0] < 0, 0};
  while (reader.end < MAXSITES && mask[reader.end] >= 0) ++reader.end;
  return reader;
}

bool selects(const MaskReader& reader, int column) {
  return reader.empty || (column < reader.end && reader.mask[column] > 0);
}

}  // namespace

void PrintAlign(FILE* to, char** seqs, char** names, int* mask) {
  if (loudness > 2)
    std::fprintf(stderr, "Mark 6b ns:%d %c %c %d\n", NumSeqs, seqs[0][0], names[0][0], mask[0]);
  MaskReader reader = read_mask(mask);
  int columns = column_count(seqs);
  for (int i = 0; i < NumSeqs; ++i) {
    if (!SeqsInTree[i]) continue;
    std::fprintf(to, ">P1;%s\n%s\n", names[i], names[i]);
    for (int j = 0; j < columns; ++j) {
      if (!selects(reader, j)) continue;
      std::fprintf(to, "%c", seqs[i][j]);
      if ((j + 1) % 60 == 0) std::fprintf(to, "\n");
    }
    std::fprintf(to, "*\n");
  }
}

void PrintTreeSeqs(FILE* to, int* mask) {
  MaskReader reader = read_mask(mask);
  for (TreeNode_* node = NodeList; node; node = node->next) {
    if (node->name[0] == '\0' || !node->seq) continue;
    std::fprintf(to, ">P1;%s\n%s\n", node->name, node->name);
    // No column count is taken here; the '*' that closes the node's own row ends the walk.
    for (int j = 0; j <= MAXSITES && node->seq[j] != '*'; ++j)
      if (selects(reader, j)) std::fprintf(to, "%c", node->seq[j]);
    std::fprintf(to, "*\n");
  }
}
