// Structure masks, occupancy values, backbone distances, secondary structure,
// RasMol scripts (also run in the real RasMol) and the column-wise alignment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alignment/store_fixture.h"
#include "base/limits.h"
#include "base/noise.h"
#include "structure/pdb.h"
#include "structure/pdbwrite.h"
#include "structure/structmask.h"
#include "structure/structure_support.h"
#include "support/testutil.h"

namespace {

using structtest::atom_line;
using structtest::lines;
using structtest::read_text;
using structtest::Structure;

// A chain of one CA atom per residue, residues numbered from 1.
void read_residues(Structure& s, const std::vector<std::string>& resNames) {
  // Serial numbers and residue numbers both run from 1 in input order, so a mask entry n, the
  // residue number n and resNames[n - 1] all mean the same residue. The coordinates are all zero
  // because the tests using this helper look only at sequence, numbering or occupancy.
  std::vector<std::string> text;
  for (size_t i = 0; i < resNames.size(); i++)
    text.push_back(atom_line(static_cast<int>(i) + 1, "CA", resNames[i], 'A', static_cast<int>(i) + 1, 0, 0, 0));
  read_text(s, lines(text));
}

// Copies the mask up to and including its first negative entry, so an expected vector has to spell
// out the terminator too. The loop bound matches the MAXSITES + 2 entries that run() allocates,
// which keeps the read inside the buffer when no terminator was written.
std::vector<int> mask_entries(const int* mask) {
  std::vector<int> out;
  for (int j = 0; j <= MAXSITES + 1; j++) {
    out.push_back(mask[j]);
    if (mask[j] < 0) break;
  }
  return out;
}

// Fixture that pairs an alignment set through set_alignment with a chain read from PDB text, and
// hands back the mask in a form that compares with one EXPECT_EQ.
class PdbMaskTest : public AlignmentStore {
 protected:
  // Runs PdbMask on the chain; returns the mask, its messages in err.
  std::vector<int> run(Structure& s, std::string* err = nullptr) {
    // The filler 77 is neither a gap (0) nor a terminator (-1), so an entry that PdbMask leaves
    // unwritten shows up in the compared result.
    std::vector<int> mask(MAXSITES + 2, 77);
    testing::internal::CaptureStderr();
    char* seq = PdbMask(mask.data(), &s[0], seqs);
    std::string text = testing::internal::GetCapturedStderr();
    if (err) *err = text;
    // The returned string is also the first line on stderr; checking it here covers every test
    // that goes through run(). The caller owns the string and releases it with free.
    EXPECT_EQ(text.substr(0, text.find('\n')), seq);
    std::free(seq);
    return mask_entries(mask.data());
  }
};

TEST_F(PdbMaskTest, NumbersTheResiduesOfTheMatchedSequence) {
  Structure s;
  read_residues(s, {"ALA", "CYS", "ASP", "GLU"});
  set_alignment({"AC-D*"});
  std::string err;
  // Traced by column: A is residue 1, C is residue 2, the gap gives 0, D is residue 3 and the
  // row's end gives -1. The chain's trailing E has no column and does not prevent the match.
  EXPECT_EQ(run(s, &err), (std::vector<int>{1, 2, 0, 3, -1}));
  EXPECT_EQ(err, "ACDE\nSequence found.\n");
}

TEST_F(PdbMaskTest, TriesTheTreeSequencesInOrder) {
  Structure s;
  read_residues(s, {"ALA", "CYS", "ASP"});
  // The first differs at its second residue, the second is not in the tree.
  set_alignment({"AD-C-*", "ACD--*", "-A~CD*"}, {1, 0, 1});
  // The second row would have given 1, 2, 3, 0, 0, so this result shows that it was skipped. In
  // the third row both '-' and '~' count as gaps and give 0.
  EXPECT_EQ(run(s), (std::vector<int>{0, 1, 0, 2, 3, -1}));
}

TEST_F(PdbMaskTest, NoMatchGivesTheEmptyMask) {
  const struct {
    std::vector<std::string> chain;
    std::string row;
  } cases[] = {
      {{"ALA", "TRP"}, "AW-C*"},           // the sequence is longer than the chain
      {{"ALA", "CYS", "ASP"}, "CA-D*"},    // the chain's first residue differs
      {{"ALA", "CYS", "ASP"}, "AC-E*"},    // a later residue differs
  };
  for (const auto& c : cases) {
    Structure s;
    read_residues(s, c.chain);
    set_alignment({c.row});
    std::string err;
    // On failure the terminator is the first entry: residues matched before the mismatch, such as
    // A and W in the first case, leave nothing behind in the mask.
    EXPECT_EQ(run(s, &err), std::vector<int>{-1}) << c.row;
    EXPECT_NE(err.find("Sequence --not-- found.\n"), std::string::npos) << c.row;
  }
}

TEST_F(PdbMaskTest, PrintsTheMaskWhenLoud) {
  Structure s;
  read_residues(s, {"ALA", "CYS", "ASP", "GLU"});
  set_alignment({"AC-D*"});
  loudness = 2;
  std::string err;
  run(s, &err);
  // The entries 1, 2, 0, 3 are printed without separators, and the terminating -1 is left out.
  EXPECT_EQ(err, "ACDE\nSequence found.\n\n1203\n");
}

TEST(IOccColor, ScalesValuesIntoEachResiduesOccupancy) {
  Structure s;
  read_text(s, lines({atom_line(1, "N", "ALA", 'A', 1, 0, 0, 0), atom_line(2, "CA", "ALA", 'A', 1, 0, 0, 0),
                      atom_line(3, "CA", "GLY", 'A', 2, 0, 0, 0), atom_line(4, "CA", "SER", 'A', 2, 0, 0, 0, ' ', 'A'),
                      atom_line(5, "N", "LYS", 'A', 3, 0, 0, 0), atom_line(6, "CA", "LYS", 'A', 3, 0, 0, 0)}));
  // Mask entries count residues by position in the chain, not by residue number: GLY and SER both
  // carry number 2 but are the second and third residues, so LYS, numbered 3, is reached by entry
  // 4.
  int mask[] = {1, 0, 2, 3, 4, -1};
  // With a maximum of 10, 25 is capped at 1.0, 3 gives 0.3, 0 gives 0.0 and 10 gives 1.0. The 99
  // is paired with mask entry 0, a column without a residue, and is ignored.
  int values[] = {25, 99, 3, 0, 10, -1};
  iOccColor(&s[0], mask, values, 10);
  std::vector<float> occ;
  for (int a = 0; a < s[0].numAtoms; a++) occ.push_back(s[0].atoms[a].occupancy);
  EXPECT_EQ(occ, (std::vector<float>{1.0f, 1.0f, 0.3f, 0.0f, 1.0f, 1.0f}));
}

TEST(IOccColor, StopsAtTheEndOfTheChainOrOfTheValues) {
  Structure s;
  read_residues(s, {"ALA", "CYS"});
  // Entries 3 to 6 point past the two residues of the chain, so the call has to stop although
  // neither array has ended.
  int mask[] = {1, 2, 3, 4, 5, 6, -1};
  int values[] = {5, 5, 5, 5, 5, 5, -1};
  iOccColor(&s[0], mask, values, 10);
  EXPECT_FLOAT_EQ(s[0].atoms[1].occupancy, 0.5f);
  // The second call changes only residue 1, to 2 / 10 = 0.2. Residue 2 keeps the 0.5 of the first
  // call, which shows that the 9s behind the -1 are not used.
  int shortValues[] = {2, -1, 9, 9, 9, 9, -1};
  iOccColor(&s[0], mask, shortValues, 10);
  EXPECT_FLOAT_EQ(s[0].atoms[0].occupancy, 0.2f);
  EXPECT_FLOAT_EQ(s[0].atoms[1].occupancy, 0.5f);
}

TEST(AADist, FindsResiduesAcrossTheThreeChainNumbering) {
  // Residue 600 is residue 88 of the second chain, 800 residue 61 of the
  // third; the same numbers in the other chains are decoys.
  Structure s;
  // Each atom that counts has its own position, so the three distances differ and a swapped pair
  // of atoms is noticed. The decoys sit at 50 and 60 on every axis, far enough away that picking
  // the wrong chain changes the result plainly.
  read_text(s, lines({
                   atom_line(1, "N", "ALA", 'A', 88, 50, 50, 50), atom_line(2, "CA", "ALA", 'A', 88, 50, 50, 50),
                   atom_line(3, "O", "ALA", 'A', 88, 50, 50, 50),
                   atom_line(4, "N", "ALA", 'B', 61, 60, 60, 60), atom_line(5, "CA", "ALA", 'B', 61, 60, 60, 60),
                   atom_line(6, "O", "ALA", 'B', 61, 60, 60, 60),
                   atom_line(7, "N", "GLY", 'B', 88, 1, 0, 0), atom_line(8, "CA", "GLY", 'B', 88, 0, 0, 0),
                   atom_line(9, "O", "GLY", 'B', 88, 0, 2, 0),
                   atom_line(10, "N", "SER", 'C', 61, 0, 0, 7), atom_line(11, "CA", "SER", 'C', 61, 3, 4, 0),
                   atom_line(12, "O", "SER", 'C', 61, 0, 0, 5),
               }));
  ASSERT_EQ(s.count, 3);
  double out[3] = {0, 0, 0};
  ASSERT_EQ(AADist(out, 600, 800, s.chains, 0), 1);
  EXPECT_NEAR(out[0], 5.0, 1e-6);                  // CA to CA
  EXPECT_NEAR(out[1], std::sqrt(4.0 + 49.0), 1e-5);  // O of 600 to N of 800
  EXPECT_NEAR(out[2], std::sqrt(1.0 + 25.0), 1e-5);  // O of 800 to N of 600

  testing::internal::CaptureStderr();
  // Residue 88 is present in the first chain, so the failure comes from 900 alone: 800 is residue
  // 61 of the third chain, hence 900 is residue 161.
  EXPECT_EQ(AADist(out, 88, 900, s.chains, 0), 0);  // residue 161 of the third chain is absent
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "3 AAs are not in the chain\n");
}

TEST(GetSecInfo, FindsTheElementCoveringAResidue) {
  Structure s;
  read_text(s, lines({"HELIX    4   4 ALA A   10  ALA A   20  1", "HELIX    7   7 ALA B   10  ALA B   20  1",
                      "SHEET    2   A 2 GLN A  30  THR A  35  0", atom_line(1, "CA", "ALA", 'A', 1, 0, 0, 0)}));
  // Kind is 1 for a helix, 0 for a sheet strand and -1 for neither, with serial 0 in the last
  // case. Both end residues belong to the element, and the chain letter must match: residue 15 is
  // in helix 4 in chain A but in helix 7 in chain B.
  const struct {
    int res;
    char chain;
    int kind, serial;
  } cases[] = {{15, 'A', 1, 4}, {10, 'A', 1, 4}, {20, 'A', 1, 4}, {30, 'A', 0, 2}, {35, 'A', 0, 2},
               {25, 'A', -1, 0}, {36, 'A', -1, 0}, {15, 'B', 1, 7}, {32, 'B', -1, 0}, {15, 'C', -1, 0}};
  for (const auto& c : cases) {
    // Starting from 99 shows that both values are written even when no element covers the residue;
    // the return value is 1 in that case as well.
    int out[2] = {99, 99};
    EXPECT_EQ(GetSecInfo(out, c.res, c.chain, &s[0]), 1);
    EXPECT_EQ(out[0], c.kind) << c.res << c.chain;
    EXPECT_EQ(out[1], c.serial) << c.res << c.chain;
  }
}

// Mask entries 1 to 60 where every fourth has count 1: 45 selected residues.
// After them an entry with mask 0, then the counts end (the 71 after it is
// never reached).
void ras_fixture(std::vector<int>& mask, std::vector<int>& counts) {
  // Appends to both vectors, so they must be empty on entry. Count 1 falls on residues 4, 8, ...,
  // 60, which is 15 of the 60 and leaves 45 selected.
  for (int j = 0; j < 60; j++) {
    mask.push_back(j + 1);
    counts.push_back(j % 4 == 3 ? 1 : 2);
  }
  // The count 9 would be high enough to select, but its mask entry 0 names no residue. The next
  // count, -1, ends the walk while the mask still holds 70, so the end of the counts alone must
  // stop it.
  mask.insert(mask.end(), {0, 70, 71, -1});
  counts.insert(counts.end(), {9, -1, 2, -1});
}

// The 45 residues split into groups of 21, 21 and 3; groupA joins them again and theset is the
// name the later script selects. The text ends without a newline, which matters to whoever appends
// commands to it.
const char* const RAS_45 =
    "load pdb \"hiv.out\" \n"
    "script setup.ras\n"
    "define group0 1,2,3,5,6,7,9,10,11,13,14,15,17,18,19,21,22,23,25,26,27\n"
    "define group1 29,30,31,33,34,35,37,38,39,41,42,43,45,46,47,49,50,51,53,54,55\n"
    "define group2 57,58,59\n"
    "define groupA group0,group1,group2\n"
    "define theset groupA\n"
    "script emphset.ras";

TEST(PrintRas, GroupsOf21Residues) {
  Structure s;
  read_residues(s, std::vector<std::string>(60, "ALA"));
  std::vector<int> mask, counts;
  ras_fixture(mask, counts);
  testutil::CaptureFile out;
  testing::internal::CaptureStderr();
  PrintRas(out.get(), &s[0], mask.data(), counts.data(), "hiv");
  // Only the last, partly filled group is echoed on stderr; the two full groups are not.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "group2:57,58,59\n");
  EXPECT_EQ(out.text(), RAS_45);
}

TEST(PrintRas, NothingSelectedGivesOneEmptyGroup) {
  Structure s;
  read_residues(s, {"ALA"});
  // Residue 1 has count 1, too low to be selected, and the count 5 belongs to a column without a
  // residue. The empty group0 is still defined, so that groupA and theset have something to refer
  // to.
  int mask[] = {1, 0, -1};
  int counts[] = {1, 5, -1};
  testutil::CaptureFile out;
  testing::internal::CaptureStderr();
  PrintRas(out.get(), &s[0], mask, counts, "x");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.text(),
            "load pdb \"x.out\" \nscript setup.ras\ndefine group0 \ndefine groupA group0\n"
            "define theset groupA\nscript emphset.ras");
}

// Adds nothing to AlignmentStore; it only gives the tests below a suite name of their own.
class ColumnFiles : public AlignmentStore {};

TEST_F(ColumnFiles, InvertedAlignmentHasOneRecordPerSelectedColumn) {
  set_alignment({"AC-D*", "AE-F*", "GHIK*"}, {1, 0, 1});
  // Any nonzero mask entry selects its column, whatever its value, and site names count columns
  // from 0. A mask that begins with -1 selects all columns. Each record holds one letter per row
  // in the tree, so the middle row's E and F never appear.
  const struct {
    std::vector<int> mask;
    std::string text;
  } cases[] = {
      {{1, 0, 1, 2, -1}, ">P1;Site_0\nSite_0\nAG*\n>P1;Site_2\nSite_2\n-I*\n>P1;Site_3\nSite_3\nDK*\n"},
      {{-1}, ">P1;Site_0\nSite_0\nAG*\n>P1;Site_1\nSite_1\nCH*\n>P1;Site_2\nSite_2\n-I*\n>P1;Site_3\nSite_3\nDK*\n"},
      {{0, 3, -1}, ">P1;Site_1\nSite_1\nCH*\n"},
  };
  for (const auto& c : cases) {
    testutil::CaptureFile out;
    PrintInvertAlign(out.get(), seqs, c.mask.data());
    EXPECT_EQ(out.text(), c.text);
  }
}

TEST_F(ColumnFiles, HandlesWriteWholeFiles) {
  set_alignment({"AC-D*", "GHIK*"});
  testutil::ScratchDir dir;
  std::vector<int> mask = {0, 2, -1};
  // The path is read back straight after the call, so the function must have finished and flushed
  // the file by the time it returns.
  SeqHandle(seqs, mask.data(), (dir / "columns.pir").c_str());
  EXPECT_EQ(testutil::read_file(dir / "columns.pir"), ">P1;Site_1\nSite_1\nCH*\n");

  Structure s;
  read_residues(s, std::vector<std::string>(60, "ALA"));
  std::vector<int> rasMask, counts;
  ras_fixture(rasMask, counts);
  testing::internal::CaptureStderr();
  StructHandle((dir / "ras.out").c_str(), &s[0], rasMask.data(), counts.data(), "hiv");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(testutil::read_file(dir / "ras.out"), RAS_45);
}

TEST_F(ColumnFiles, HandleStopsWhenTheFileCannotBeCreated) {
  set_alignment({"AC-D*"});
  int mask[] = {-1};
  // The function ends the process rather than returning an error, so the call runs in a child
  // process and its exit status is checked.
  EXPECT_EXIT(SeqHandle(seqs, mask, "/nonexistent-folder/columns.pir"), testing::ExitedWithCode(1),
              "");
}

// The replies of RasMol to each command of its standard input, by command.
std::vector<std::pair<std::string, std::string>> rasmol_replies(const std::string& out) {
  // Cuts the output at each prompt: the first line of a block is the echoed command and the rest
  // is the reply. Text before the first prompt is dropped, and a last block without a newline gets
  // an empty reply.
  std::vector<std::pair<std::string, std::string>> replies;
  size_t pos = out.find("RasMol> ");
  while (pos != std::string::npos) {
    size_t start = pos + 8;
    size_t next = out.find("RasMol> ", start);
    std::string block = out.substr(start, next == std::string::npos ? std::string::npos : next - start);
    size_t eol = block.find('\n');
    replies.push_back({block.substr(0, eol), eol == std::string::npos ? "" : block.substr(eol + 1)});
    pos = next;
  }
  return replies;
}

TEST(PrintRasInRasMol, ScriptRunsAndEveryGroupSelectsItsResidues) {
  if (!structtest::have_program("rasmol-classic"))
    GTEST_SKIP() << "rasmol-classic is not installed (Debian package rasmol)";
  Structure s;
  structtest::read_file(s, KOVSCAN_DATA("structure/1hpv.pdb"));
  ASSERT_EQ(s.count, 2);
  testutil::ScratchDir dir;
  // The file must be called hiv.out because the generated script loads that name, built from the
  // "hiv" passed to StructHandle below.
  FILE* pdb = std::fopen((dir / "hiv.out").c_str(), "w");
  StructOut(pdb, s.chains, "hiv", 0);
  std::fclose(pdb);
  std::vector<int> mask, counts;
  ras_fixture(mask, counts);
  testing::internal::CaptureStderr();
  StructHandle((dir / "ras.out").c_str(), &s[0], mask.data(), counts.data(), "hiv");
  testing::internal::GetCapturedStderr();
  // The generated script runs setup.ras and emphset.ras by relative name, so both must exist in
  // the directory RasMol is started in.
  dir.write("setup.ras", "wireframe off\nbackbone 80\n");
  dir.write("emphset.ras", "select theset\nspacefill\ncolour red\n");

  // Atoms of the selected residues, as RasMol should count them.
  auto atoms_in = [&](int from, int to) {
    // The test (r - 1) % 4 != 3 repeats the rule of ras_fixture with j = r - 1, leaving out
    // residues 4, 8, 12 and so on. Atoms are counted rather than residues because RasMol reports
    // atoms.
    int n = 0;
    for (int a = 0; a < s[0].numAtoms; a++) {
      int r = s[0].atoms[a].resSeq;
      if (r >= from && r <= to && (r - 1) % 4 != 3) n++;
    }
    return n;
  };
  std::string script = testutil::read_file(dir / "ras.out");
  // The newline in front of the first select is needed because the script does not end with one;
  // otherwise the command would run into "script emphset.ras".
  testutil::RunResult r = structtest::run_rasmol(
      dir.path(), script + "\nselect group0\nselect group1\nselect group2\nselect groupA\nselect theset\nquit\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  structtest::expect_clean_rasmol(r.out);
  std::vector<std::pair<std::string, std::string>> replies = rasmol_replies(r.out);
  ASSERT_FALSE(replies.empty()) << r.out;
  // The first command is the load. Its atom count equals that of the first chain alone, although
  // two chains were read, so hiv.out holds just that chain.
  EXPECT_NE(replies[0].second.find("Number of Atoms ....... " + std::to_string(s[0].numAtoms)), std::string::npos)
      << r.out;
  // The ranges are the first and last residue of each group in RAS_45; unselected residues inside
  // them are left out by atoms_in.
  const std::pair<const char*, int> selects[] = {{"select group0", atoms_in(1, 27)},
                                                 {"select group1", atoms_in(29, 55)},
                                                 {"select group2", atoms_in(57, 59)},
                                                 {"select groupA", atoms_in(1, 59)},
                                                 {"select theset", atoms_in(1, 59)}};
  for (const auto& [command, atoms] : selects) {
    // Without this flag a command that RasMol never echoed would be compared with nothing and the
    // test would pass.
    bool seen = false;
    for (const auto& [sent, reply] : replies)
      if (sent == command) {
        seen = true;
        EXPECT_EQ(reply, std::to_string(atoms) + " atoms selected!\n") << command;
      }
    EXPECT_TRUE(seen) << command << "\n" << r.out;
  }
}

}  // namespace
