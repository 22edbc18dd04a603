/*
 * Checks scored column pairs against a structure. Pairs are read from a corrs.out file and ranked
 * by DeltaLnL, their columns are turned into chain residues through a mask, and the distances
 * between those residues are measured and printed as a tab-separated table with a closing summary.
 * Residues are handled as positions from 1 in the list of atom spans, with 0 for none, and the
 * spans must come from the same chain that is measured and printed. PDB residue numbers appear
 * only in the printed labels.
 */
#include "structure/contacts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/failure.h"
#include "base/files.h"
#include "runfiles/corrsout.h"
#include "structure/pdbwrite.h"

namespace {

// The residue number as the PDB file gives it, with the insertion code
// appended when there is one.
std::string residue_label(const PdbAtom& a) {
  std::string label = std::to_string(a.resSeq);
  if (a.iCode != ' ') label += a.iCode;
  return label;
}

// A negative distance marks one that was not measured.
std::string distance_text(double d) {
  if (d < 0) return "NA";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", d);
  return text;
}

// Residue number (from 1) of column col, 0 when the column is a gap or
// beyond the mask.
int residue_of(const int* mask, int col) {
  // The mask has no stored length, so it is searched from the start for its negative end mark
  // before mask[col] is read.
  for (int j = 0; j <= col; j++)
    if (mask[j] < 0) return 0;
  return mask[col];
}

}  // namespace

// A false return has two meanings: with *why still null the file has ended, otherwise *why says
// what is wrong with the line.
bool ReadTextLine(FILE* f, std::string* text, const char** why) {
  *why = nullptr;
  switch (read_line_bounded(f, *text, TEXT_LINE_MAX)) {
    case LineRead::Line:
      return true;
    case LineRead::End:
      return false;
    case LineRead::TooLong:
      *why = "the line is too long; this is not a file of a kovscan run";
      return false;
    case LineRead::Binary:
      *why = "a NUL byte; this is a binary file";
      return false;
  }
  return false;
}

void ReadCorrs(FILE* f, const char* source, int columns, std::vector<CorrPair>* pairs) {
  std::string text;
  const char* why = nullptr;
  int line = 1;
  for (; ReadTextLine(f, &text, &why); line++) {
    // Blank lines are skipped but still counted, so the line numbers in messages match the file.
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    CorrsLine_ read;
    const std::string bad = ReadCorrsLine(text, read);
    // bad is empty when the line was read in full, otherwise it is the label of the field that
    // failed. Negative column numbers get the same message as a failure in the first field.
    if (bad == CorrsFieldLabels()[0] || (bad.empty() && (read.i < 0 || read.j < 0)))
      Fail(source, line, "the line does not start with two column numbers");
    if (!bad.empty()) {
      const std::string what = "the field " + bad + " is not as kovscan writes it in corrs.out";
      Fail(source, line, "%s", what.c_str());
    }
    CorrPair pair;
    pair.colI = read.i;
    pair.colJ = read.j;
    pair.deltaLnL = read.delta;
    if (pair.colI >= columns || pair.colJ >= columns) {
      // The larger of the two is named because it is beyond the end whenever either one is.
      std::string what = "column " + std::to_string(std::max(pair.colI, pair.colJ)) +
                         " is beyond the alignment's " + std::to_string(columns) + " columns";
      Fail(source, line, "%s", what.c_str());
    }
    if (pair.colI >= pair.colJ) Fail(source, line, "the first column is not before the second");
    // A NaN would also break the ordering that RankPairsByDelta sorts by.
    if (!std::isfinite(pair.deltaLnL)) Fail(source, line, "DeltaLnL is not a finite number");
    pairs->push_back(pair);
  }
  // line has already moved past the last line read, so it is the number of the one that was
  // refused.
  if (why) Fail(source, line, "%s", why);
  if (std::ferror(f)) Fail(source, 0, "read error");
}

void RankPairsByDelta(std::vector<CorrPair>* pairs, int top) {
  // Pairs with equal DeltaLnL keep their order from the file, so the cut at top gives the same
  // pairs on each run. A negative top keeps the whole list.
  std::stable_sort(pairs->begin(), pairs->end(),
                   [](const CorrPair& a, const CorrPair& b) { return a.deltaLnL > b.deltaLnL; });
  if (top >= 0 && static_cast<size_t>(top) < pairs->size()) pairs->resize(static_cast<size_t>(top));
}

// Spans are half open and rely on the atoms of a residue standing next to each other. Three atoms,
// two of one residue and one of the next, give {0, 2} and {2, 3}.
std::vector<ResidueSpan> ResidueSpans(const Chain_& chain) {
  std::vector<ResidueSpan> spans;
  for (int a = 0; a < chain.numAtoms; a++) {
    if (a == 0 || !same_residue(chain.atoms[a], chain.atoms[a - 1])) spans.push_back({a, a});
    spans.back().end = a + 1;
  }
  return spans;
}

// Digits in front are skipped, so 1HB counts as HB does. Only the first character after them
// matters, so CD1 is not taken for deuterium.
bool IsHydrogen(const char* atomName) {
  const char* p = atomName;
  while (std::isdigit(static_cast<unsigned char>(*p))) p++;
  return *p == 'H' || *p == 'D';
}

std::vector<ContactRow> MeasurePairs(const Chain_& chain, const std::vector<ResidueSpan>& spans, const int* mask,
                                     const std::vector<CorrPair>& pairs) {
  int numResidues = static_cast<int>(spans.size());
  std::vector<ContactRow> rows;
  for (const CorrPair& pair : pairs) {
    ContactRow row;
    row.pair = pair;
    row.resI = residue_of(mask, pair.colI);
    row.resJ = residue_of(mask, pair.colJ);
    // A mask residue beyond the spans has no atoms to measure, so it is treated like a gap.
    if (row.resI > numResidues) row.resI = 0;
    if (row.resJ > numResidues) row.resJ = 0;
    if (row.resI > 0 && row.resJ > 0) {
      const ResidueSpan& si = spans[static_cast<size_t>(row.resI - 1)];
      const ResidueSpan& sj = spans[static_cast<size_t>(row.resJ - 1)];
      for (int a = si.first; a < si.end; a++) {
        const PdbAtom& atomA = chain.atoms[a];
        for (int b = sj.first; b < sj.end; b++) {
          const PdbAtom& atomB = chain.atoms[b];
          // The first CA pair found is kept, so further CA atoms in a residue do not change the
          // distance. A negative value means nothing is stored yet.
          if (std::strcmp(atomA.atomName, "CA") == 0 && std::strcmp(atomB.atomName, "CA") == 0 && row.caDist < 0)
            row.caDist = atom_dist(&atomA, &atomB);
          // Pairs with a hydrogen are left out, so minHeavyDist stays negative if either residue
          // has no other atoms.
          if (IsHydrogen(atomA.atomName) || IsHydrogen(atomB.atomName)) continue;
          double d = atom_dist(&atomA, &atomB);
          if (row.minHeavyDist < 0 || d < row.minHeavyDist) row.minHeavyDist = d;
        }
      }
    }
    // Pairs without two residues get a row too, so rows matches pairs one to one.
    rows.push_back(row);
  }
  return rows;
}

void PrintContacts(FILE* out, const Chain_& chain, const std::vector<ResidueSpan>& spans,
                   const std::vector<ContactRow>& rows, const ExtraColumns& extra) {
  // The same two flags steer the header and the rows, which keeps the optional columns lined up.
  const bool userColumns = !extra.userColumns.empty(), score = !extra.scoreHeader.empty();
  std::fprintf(out, "col_i\tcol_j\tres_i\taa_i\tres_j\taa_j\tca_dist\tmin_heavy_dist\tdelta_lnl");
  if (userColumns) std::fprintf(out, "\tuser_col_i\tuser_col_j");
  if (score) std::fprintf(out, "\t%s", extra.scoreHeader.c_str());
  std::fprintf(out, "\n");
  int contacts = 0, longRange = 0;
  for (const ContactRow& row : rows) {
    std::string resText[2] = {"NA", "NA"}, aaText[2] = {"NA", "NA"};
    int res[2] = {row.resI, row.resJ};
    for (int k = 0; k < 2; k++) {
      if (res[k] <= 0) continue;
      const PdbAtom& first = chain.atoms[spans[static_cast<size_t>(res[k] - 1)].first];
      resText[k] = residue_label(first);
      aaText[k] = residue_name(first.residue);
    }
    std::fprintf(out, "%d\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%.6f", row.pair.colI, row.pair.colJ, resText[0].c_str(),
                 aaText[0].c_str(), resText[1].c_str(), aaText[1].c_str(), distance_text(row.caDist).c_str(),
                 distance_text(row.minHeavyDist).c_str(), row.pair.deltaLnL);
    // userColumns is indexed by alignment column, so it has to reach the largest column in rows.
    if (userColumns)
      std::fprintf(out, "\t%d\t%d", extra.userColumns[static_cast<size_t>(row.pair.colI)],
                   extra.userColumns[static_cast<size_t>(row.pair.colJ)]);
    if (score) std::fprintf(out, "\t%s", row.pair.scoreText.c_str());
    std::fprintf(out, "\n");
    // The lower bound keeps unmeasured pairs, which are negative, from counting as contacts.
    if (row.minHeavyDist >= 0 && row.minHeavyDist <= CONTACT_DISTANCE) contacts++;
    // The separation is counted in residues present in the chain, not in PDB numbers: if 11 has no
    // atoms, 10 and 12 are one apart. Pairs count here whether or not they are in contact.
    if (row.resI > 0 && row.resJ > 0 && std::abs(row.resI - row.resJ) >= MIN_SEPARATION) longRange++;
  }
  std::fprintf(out, "# top %zu pairs: %d within %.0f A (closest heavy atoms), %d at least %d residues apart in sequence\n",
               rows.size(), contacts, CONTACT_DISTANCE, longRange, MIN_SEPARATION);
}
