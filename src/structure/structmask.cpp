/*
 * Links alignment columns to the residues of a protein chain and writes the results for viewing.
 * PdbMask builds the link, an int array ended by a negative entry, in which 0 marks a gap column
 * and a positive entry a residue's position. iOccColor, PrintRasScript and PrintInvertAlign walk
 * that array, so it has to be filled before they run. AADist and GetSecInfo do not use it and
 * query the chain by residue number. StructHandle and SeqHandle wrap the writers in a staged file.
 * The sequence loops depend on the globals NumSeqs and SeqsInTree.
 */
#include "structure/structmask.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/limits.h"
#include "base/noise.h"
#include "alignment/alignstate.h"

namespace {

bool is_gap(char c) { return c == '-' || c == '~'; }

// Number of the first negative entry of v (at most MAXSITES + 1).
int mask_end(const int* v) {
  // The bound is tested before the read, so v needs no terminator within its first MAXSITES + 1
  // entries.
  int end = 0;
  while (end <= MAXSITES && v[end] >= 0) end++;
  return end;
}

// Index of the atom after the residue that starts at atom a (same number and
// insertion code).
int residue_end(const Chain_* chain, int a) {
  // Starting at a + 1 makes the result exceed a, so a caller stepping by it moves forward. Only
  // adjacent atoms are joined.
  int b = a + 1;
  while (b < chain->numAtoms && same_residue(chain->atoms[b], chain->atoms[a])) b++;
  return b;
}

// The chain of the three-chain numbering holding residue res, and the residue's
// number there.
void locate_residue(int res, int first, int* chain, int* number) {
  // Residue 512 stays in the first chain, 513 becomes 1 of the second, 739 becomes 227 there and
  // 740 becomes 1 of the third. Larger numbers are not checked here.
  if (res <= 512) {
    *chain = first;
    *number = res;
  } else if (res <= 739) {
    *chain = first + 1;
    *number = res - 512;
  } else {
    *chain = first + 2;
    *number = res - 739;
  }
}

// Looks in chain for the CA, N and O atoms of residue number, storing them in
// found[0..2] and counting them in *count until limit atoms are found in all.
void find_backbone(const Chain_& chain, int number, const PdbAtom** found, int* count, int limit) {
  static const char* const names[3] = {"CA", "N", "O"};
  // The count is shared by successive calls, so limit is a running total, not the number wanted
  // from this chain.
  for (int a = 0; a < chain.numAtoms && *count < limit; a++) {
    const PdbAtom& atom = chain.atoms[a];
    // Only the number is compared, so residues that differ just in insertion code are not told
    // apart.
    if (atom.resSeq != number) continue;
    for (int k = 0; k < 3; k++)
      if (!found[k] && std::strcmp(atom.atomName, names[k]) == 0) {
        // The first atom of each name is kept; later ones, such as alternate locations, are passed
        // over.
        found[k] = &atom;
        ++*count;
      }
  }
}

}  // namespace

// Walks both strings together, advancing in the chain only on a residue. Row "A-CD*" against chain
// "ACDE" gives 3, while "AD*" gives -1 at its second letter.
int chain_match_length(const char* row, const char* chainSeq) {
  int next = 0;
  for (int c = 0; c <= MAXSITES && row[c] != '*' && row[c] != '\0'; c++) {
    if (is_gap(row[c])) continue;
    if (chainSeq[next] == '\0' || row[c] != chainSeq[next]) return -1;
    next++;
  }
  return next;
}

char* PdbMask(int* mask, const Chain_* chain, char** seqs) {
  char* chainSeq = pdb_seq(chain);
  std::fprintf(stderr, "%s\n", chainSeq);
  int match = -1;
  for (int s = 0; s < NumSeqs && match < 0; s++)
    if (SeqsInTree[s] && chain_match_length(seqs[s], chainSeq) >= 0) match = s;
  // Stays 0 without a match, so the terminator lands in the first entry and the mask is empty.
  int n = 0;
  if (match >= 0) {
    std::fprintf(stderr, "Sequence found.\n");
    int residue = 0;
    // n can reach MAXSITES + 1, which is why the mask needs MAXSITES + 2 entries. Row "A-CD*"
    // gives 1, 0, 2, 3, then -1.
    for (const char* row = seqs[match]; n <= MAXSITES && row[n] != '*' && row[n] != '\0'; n++)
      mask[n] = is_gap(row[n]) ? 0 : ++residue;
  } else {
    std::fprintf(stderr, "Sequence --not-- found.\n");
  }
  mask[n] = -1;
  if (loudness > 1) {
    std::fprintf(stderr, "\n");
    for (int j = 0; j < n; j++) std::fprintf(stderr, "%d", mask[j]);
    std::fprintf(stderr, "\n");
  }
  return chainSeq;
}

void iOccColor(Chain_* chain, const int* mask, const int* values, int scale) {
  if (loudness > 1) std::fprintf(stderr, "In ipdb.\n");
  int atom = 0;
  // The atom index carries over between columns, so each positive entry consumes the next residue
  // whatever its value. Atoms not reached keep their occupancy.
  for (int j = 0; mask[j] >= 0 && values[j] >= 0 && atom < chain->numAtoms; j++) {
    if (mask[j] <= 0) continue;
    // The cast avoids integer division: 3 at scale 4 gives 0.75, and 6 is capped to 1.
    double v = static_cast<double>(values[j]) / scale;
    if (v > 1.0) v = 1.0;
    int end = residue_end(chain, atom);
    for (; atom < end; atom++) chain->atoms[atom].occupancy = static_cast<float>(v);
  }
}

int AADist(double* out, int resA, int resB, const Chain_* chains, int first) {
  int chainA, numberA, chainB, numberB;
  locate_residue(resA, first, &chainA, &numberA);
  locate_residue(resB, first, &chainB, &numberB);
  const PdbAtom* a[3] = {nullptr, nullptr, nullptr};  // CA, N, O of the first residue
  const PdbAtom* b[3] = {nullptr, nullptr, nullptr};  // and of the second
  int count = 0;
  find_backbone(chains[chainA], numberA, a, &count, 3);
  // The limit is 6 because the count already includes the first residue's atoms. If that residue
  // lacks one, the total cannot reach 6, and out is left untouched.
  find_backbone(chains[chainB], numberB, b, &count, 6);
  if (count < 6 || !a[0] || !a[1] || !a[2] || !b[0] || !b[1] || !b[2]) {
    std::fprintf(stderr, "%d AAs are not in the chain\n", count);
    return 0;
  }
  out[0] = atom_dist(a[0], b[0]);
  out[1] = atom_dist(a[2], b[1]);
  out[2] = atom_dist(b[2], a[1]);
  return 1;
}

int GetSecInfo(int* out, int resNum, char chainId, const Chain_* chain) {
  out[0] = -1;
  out[1] = 0;
  for (int e = 0; e < chain->numElements; e++) {
    const SecElement& el = chain->elements[e];
    // Both ends of an element are inclusive, and the first match in array order wins. The return
    // value is 1 either way, so callers tell "none" by out[0] being -1.
    if (el.chainId == chainId && el.initSeq <= resNum && el.endSeq >= resNum) {
      out[0] = el.isHelix;
      out[1] = el.serial;
      break;
    }
  }
  return 1;
}

void PrintRasScript(FILE* f, const Chain_* chain, const int* mask, const int* counts, const char* pdbFile) {
  (void)chain;  // the groups grow as needed, so the chain's size sets no limit
  std::vector<int> residues;
  // Gap columns and counts of 0 or 1 add nothing. The numbers collected are mask entries, that is,
  // positions in the chain's sequence.
  for (int j = 0; mask[j] >= 0 && counts[j] >= 0; j++)
    if (mask[j] > 0 && counts[j] > 1) residues.push_back(mask[j]);
  PrintRasSet(f, residues, pdbFile);
}

void PrintRasSet(FILE* f, const std::vector<int>& residues, const char* pdbFile) {
  std::fprintf(f, "load pdb \"%s\" \n", pdbFile);
  std::fprintf(f, "script setup.ras\n");
  // Starting with one empty group means group0 is defined even for an empty set, so groupA has
  // something to refer to.
  std::vector<std::string> groups(1);
  int inGroup = 0;
  for (int residue : residues) {
    // A new group opens only when another residue follows, so 42 residues make two groups and 43
    // make three, the last holding one.
    if (inGroup == 21) {
      groups.emplace_back();
      inGroup = 0;
    }
    if (inGroup > 0) groups.back() += ',';
    groups.back() += (residue < 1 ? "resno=" : "") + std::to_string(residue);
    inGroup++;
  }
  int last = static_cast<int>(groups.size()) - 1;
  std::fprintf(stderr, "group%d:%s\n", last, groups[last].c_str());
  for (int g = 0; g <= last; g++) std::fprintf(f, "define group%d %s\n", g, groups[g].c_str());
  std::fprintf(f, "define groupA ");
  for (int g = 0; g <= last; g++) std::fprintf(f, g ? ",group%d" : "group%d", g);
  std::fprintf(f, "\n");
  std::fprintf(f, "define theset groupA\n");
  std::fprintf(f, "script emphset.ras");
}

void PrintRas(FILE* f, const Chain_* chain, const int* mask, const int* counts, const char* name) {
  std::string file = std::string(name) + ".out";
  PrintRasScript(f, chain, mask, counts, file.c_str());
}

void StructHandle(const char* path, const Chain_* chain, const int* mask, const int* counts, const char* name) {
  StagedFile staged;
  FILE* f = open_staged(staged, path);
  PrintRas(f, chain, mask, counts, name);
  // Committing comes last, after the whole script has been written to the staged file.
  commit_staged(staged);
}

void SeqHandle(char** seqs, const int* mask, const char* path) {
  StagedFile staged;
  FILE* f = open_staged(staged, path);
  if (loudness > 0) {
    std::fprintf(stderr, "M6a \n");
    for (int j = 0; mask[j] >= 0 && j <= MAXSITES; j++) std::fprintf(stderr, "%d ", mask[j]);
  }
  PrintInvertAlign(f, seqs, mask);
  commit_staged(staged);
}

void PrintInvertAlign(FILE* f, char** seqs, const int* mask) {
  // An empty mask, as PdbMask leaves when no sequence matches, selects every column instead of
  // none.
  bool all = mask[0] < 0;
  int end = mask_end(mask);
  if (loudness > 0) {
    std::fprintf(stderr, "Mark 8a\n");
    for (int j = 0; j < end; j++) std::fprintf(stderr, "%d", mask[j]);
    std::fprintf(stderr, "\nMark 8a");
  }
  // The first sequence sets the number of columns even when it is not marked in SeqsInTree, so the
  // marked ones must be at least as long.
  for (int c = 0; c <= MAXSITES && seqs[0][c] != '*' && seqs[0][c] != '\0'; c++) {
    if (loudness > 1) std::fprintf(stderr, "PIA %d ", c);
    // Columns past the mask's end are skipped like gaps. Mask 1, 0, 2, -1 writes Site_0 and
    // Site_2, numbered from 0.
    if (!all && (c >= end || mask[c] <= 0)) continue;
    std::fprintf(f, ">P1;Site_%d\nSite_%d\n", c, c);
    for (int s = 0; s < NumSeqs; s++)
      if (SeqsInTree[s]) std::fputc(seqs[s][c], f);
    std::fprintf(f, "*\n");
  }
}
