/*
 * Checks reading PIR text into the sequence store and attaching stored sequences to tree nodes by
 * name. Read_PIR ends in one of three ways, each with its own tests: it returns 0 with names, rows
 * and NumSeqs filled, it returns 1 after a message for input that is not PIR or cannot be read, or
 * it ends the process with code 1 when the records break a limit or a rule. CompTreeSeqNames is
 * tested on rows and nodes set up by hand, where it sets the nodes' seq pointers and the
 * SeqsInTree flags.
 */
#include "alignment/pir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "alignment/masks.h"
#include "alignment/store_fixture.h"
#include "support/testutil.h"

namespace {

class PirReader : public AlignmentStore {
 protected:
  // Reads text with Read_PIR, keeping what it writes on standard error.
  int read(const std::string& text) {
    std::istringstream in(text);
    testing::internal::CaptureStderr();
    // Input that makes Read_PIR end the process cannot go through this helper, because the test
    // program would stop with it; such input is run in EXPECT_EXIT instead.
    int result = Read_PIR(in, seqs, names, "aln.pir");
    err = testing::internal::GetCapturedStderr();
    return result;
  }

  std::string err;
};

// count records named n0, n1, ... of the given row, one title line each.
std::string records(int count, const std::string& body) {
  std::string text;
  for (int i = 0; i < count; ++i) text += ">P1;n" + std::to_string(i) + "\ntitle\n" + body + "\n";
  return text;
}

TEST_F(PirReader, ReadsNameAndKeptCharactersOfARecord) {
  EXPECT_EQ(read(">P1;seqA\nsome title\nACD-E\nFG*\n"), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(NumSeqs, 1);
  EXPECT_STREQ(names[0], "seqA");
  EXPECT_EQ(row(0), "ACD-EFG*");
  EXPECT_EQ(column_count(seqs), 7);
}

TEST_F(PirReader, AcceptedLayouts) {
  // A row1 of nullptr marks a case with a single record. The last three cases bound the check for
  // titles that read as sequence: it takes every title in the file to have at least 20 such
  // letters and to differ from its record's name, so one such title among two, titles of 19
  // letters, or a title equal to its name are accepted.
  const struct {
    const char* what;
    const char* text;
    int numSeqs;
    const char* name0;
    const char* row0;
    const char* row1;
  } cases[] = {
      {"type code F1", ">F1;seqA\nt\nAC*\n", 1, "seqA", "AC*", nullptr},
      {"no type code", ">;seqA\nt\nAC*\n", 1, "seqA", "AC*", nullptr},
      {"name keeps inner blanks and later ';'", ">P1;a ;b\nt\nAC*\n", 1, "a ;b", "AC*", nullptr},
      {"CRLF line ends", ">P1;a\r\nt\r\nAC\r\nD*\r\n>P1;b\r\nt\r\nGHI*\r\n", 2, "a", "ACD*", "GHI*"},
      {"blank lines between and after records", ">P1;a\nt\nAC\n\nD*\n\n>P1;b\nt\nGHI*\n\n\n", 2,
       "a", "ACD*", "GHI*"},
      {"blanks and tabs inside sequence lines", ">P1;a\nt\n A C\t-\r\n\tD *\n", 1, "a", "AC-D*",
       nullptr},
      {"last line without line end", ">P1;a\nt\nAC*\n>P1;b\nt\nGH*", 2, "a", "AC*", "GH*"},
      {"other non-blank characters are kept, lower case as upper", ">P1;a\nt\nac.?~X*\n", 1, "a", "AC.?~X*",
       nullptr},
      {"line after the title is a sequence line", ">P1;a\nt\n>X*\n", 1, "a", ">X*", nullptr},
      {"empty title line", ">P1;a\n\nAC*\n", 1, "a", "AC*", nullptr},
      // Titles that could be sequence, but not in every record, or short,
      // or the record's name.
      {"one title of 20 letters", ">P1;a\nAAAAAAAAAAAAAAAAAAAA\nAC*\n>P1;b\nt\nGH*\n", 2, "a", "AC*", "GH*"},
      {"every title 19 letters", ">P1;a\nAAAAAAAAAAAAAAAAAAA\nAC*\n>P1;b\nGGGGGGGGGGGGGGGGGGG\nGH*\n", 2, "a", "AC*",
       "GH*"},
      {"every title its name", ">P1;SEQUENCEOFALLLETTERSA\nSEQUENCEOFALLLETTERSA\nAC*\n", 1,
       "SEQUENCEOFALLLETTERSA", "AC*", nullptr},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    ASSERT_EQ(read(tc.text), 0) << err;
    EXPECT_EQ(NumSeqs, tc.numSeqs);
    EXPECT_STREQ(names[0], tc.name0);
    EXPECT_EQ(row(0), tc.row0);
    if (tc.row1) {
      EXPECT_EQ(row(1), tc.row1);
    }
  }
}

TEST_F(PirReader, FormatFailuresPrintTheirMessageAndKeepNumSeqs) {
  // Messages for a missing '>' open with the code of the first character, 65 for the 'A' of "ACD"
  // and 0 when the first line is empty or absent. A missing ';' gets a different first line, and
  // the line number is that of the faulty header, 4 for the second record.
  const struct {
    const char* what;
    const char* text;
    const char* message;
  } cases[] = {
      {"empty file", "", "0\nInput is not PIR compatible.\nkovscan: aln.pir: line 1 does not start a record with '>'\n"},
      {"blank first line", "\n>P1;a\nt\nAC*\n",
       "0\nInput is not PIR compatible.\nkovscan: aln.pir: line 1 does not start a record with '>'\n"},
      {"no '>'", "ACD\n", "65\nInput is not PIR compatible.\nkovscan: aln.pir: line 1 does not start a record with '>'\n"},
      {"header without ';'", ">P1 seqA\nt\nAC*\n",
       "Header in sequence is not PIR format\nkovscan: aln.pir: line 1: the header has no ';' before the name\n"},
      {"second header without ';'", ">P1;a\nt\nAC*\n>b\nt\nGH*\n",
       "Header in sequence is not PIR format\nkovscan: aln.pir: line 4: the header has no ';' before the name\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    // An arbitrary count shows that a failed read leaves NumSeqs alone, even when the first record
    // was fine and only the second header fails.
    NumSeqs = 7;
    EXPECT_EQ(read(tc.text), 1);
    EXPECT_EQ(err, tc.message);
    EXPECT_EQ(NumSeqs, 7);
  }
}

TEST_F(PirReader, UnopenedStreamIsNoInput) {
  std::ifstream missing("/nonexistent-folder/aln.pir");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Read_PIR(missing, seqs, names, "/nonexistent-folder/aln.pir"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error:no input.\nkovscan: /nonexistent-folder/aln.pir: the alignment cannot be read: No such file or "
            "directory\n");
  EXPECT_EQ(NumSeqs, 0);
}

TEST_F(PirReader, AcceptsInputAtTheLimits) {
  std::string name30(MAXNAME, 'n');
  std::string line99(PIR_LINE_MAX - 1, 'A');  // 98 letters and the '*'
  std::string text = ">P1;" + name30 + "\nt\n" + line99 + "*\n";
  ASSERT_EQ(read(text), 0) << err;
  EXPECT_STREQ(names[0], name30.c_str());
  EXPECT_EQ(column_count(seqs), PIR_LINE_MAX - 1);

  std::string wide;  // 1000 columns over lines of 50
  // Twenty lines of 50 letters make exactly 1000 columns; the '*' follows on a line of its own and
  // is not counted as a column.
  for (int i = 0; i < MAXSITES / 50; ++i) wide += std::string(50, 'G') + "\n";
  ASSERT_EQ(read(records(MAXSEQS, wide + "*")), 0) << err;
  EXPECT_EQ(NumSeqs, MAXSEQS);
  EXPECT_STREQ(names[MAXSEQS - 1], "n299");
  EXPECT_EQ(row(MAXSEQS - 1), std::string(MAXSITES, 'G') + "*");
}

TEST_F(PirReader, RefusesInputBeyondTheStoreOrWithBrokenRows) {
  std::string wide;  // 1001 columns
  for (int i = 0; i < MAXSITES / 50; ++i) wide += std::string(50, 'G') + "\n";
  std::string huge;  // far more than the store can hold, and no '*'
  for (int i = 0; i < 2000; ++i) huge += std::string(90, 'G') + "\n";
  // The messages are regular expressions, hence the escaped brackets and stars. The control
  // character case splits its literal because \x01C would be read as a single hexadecimal escape,
  // and the NUL case passes a length because a plain C string would end at that byte. The endless
  // record has 180000 letters and no '*', and the column limit is what gets reported.
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"301 records", records(MAXSEQS + 1, "AC*"), "more than 300 sequences \\(line 901\\)"},
      {"name of 31 characters", ">P1;" + std::string(31, 'n') + "\nt\nAC*\n",
       "name of sequence 1 is longer than 30 characters"},
      {"line of 100 characters", ">P1;a\nt\n" + std::string(99, 'A') + "*\n",
       "line 3 is longer than 99 characters"},
      {"long title line", ">P1;a\n" + std::string(100, 't') + "\nAC*\n",
       "line 2 is longer than 99"},
      {"1001 columns", records(1, wide + "G*"), "sequence 1 \\(n0\\) has more than 1000 columns"},
      {"endless record", records(1, huge), "sequence 1 \\(n0\\) has more than 1000 columns"},
      {"no '*'", records(1, "ACD"), "sequence 1 \\(n0\\) does not end with '\\*'"},
      {"header and title only", ">P1;a\nt\n", "sequence 1 \\(a\\) does not end with '\\*'"},
      {"second '*'", records(1, "AC*D*"), "sequence 1 \\(n0\\) has characters after its '\\*'"},
      {"text after '*'", records(1, "AC*\nDE"),
       "sequence 1 \\(n0\\) has characters after its '\\*'"},
      {"shorter second row", ">P1;a\nt\nACD*\n>P1;b\nt\nAC*\n",
       "sequence 2 \\(b\\) has 2 columns, sequence 1 has 3"},
      {"longer later row", records(2, "AC*") + ">P1;c\nt\nACDE*\n",
       "sequence 3 \\(c\\) has 4 columns, sequence 1 has 2"},
      {"digit in a sequence line", ">P1;a\nt\nAC\nG9H*\n", "line 4, column 2: sequence 1 \\(a\\) holds the digit '9'"},
      {"control character", ">P1;a\nt\nA\x01" "C*\n",
       "line 3, column 2: sequence 1 \\(a\\) holds the control character with code 1"},
      {"NUL byte", std::string(">P1;a\nt\nA\0C*\n", 12), "line 3: a NUL byte; this is a binary file"},
      {"empty name", ">P1;\nt\nAC*\n", "line 1: sequence 1 has an empty name"},
      {"trailing blank in a name", ">P1;a \nt\nAC*\n", "line 1: the name 'a ' of sequence 1 begins or ends"},
      {"duplicate name", ">P1;a\nt\nAC*\n>P1;a\nt\nGH*\n", "line 4: sequence 2 has the name 'a' of sequence 1"},
      // Records without their title line.
      {"whole sequence as title", ">P1;a\nt\nAC*\n>P1;b\nG-h*\n>P1;c\nt\nKL*\n",
       "line 5: the line after the header of sequence 2 \\(b\\) is a whole sequence, not a title"},
      {"every title 20 letters and gaps", ">P1;a\nACDEFGHIKLMNPQRSTVW-\nAC*\n>P1;b\nacdefghiklmnpqrstvw.\nGH*\n",
       "line 2: the line after every header reads as sequence \\(20 or more letters and gaps only\\)"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    // The statement must end the process with code 1, so a plain return of 1 fails the test. The
    // leading ^ also demands that nothing is printed before the message, unlike the reports of the
    // format failures.
    EXPECT_EXIT(
        {
          std::istringstream in(tc.text);
          Read_PIR(in, seqs, names, "aln.pir");
        },
        testing::ExitedWithCode(1), std::string("^kovscan: aln\\.pir: ") + tc.message);
  }
}

class NameMatching : public AlignmentStore {};

TEST_F(NameMatching, AttachesTipsToTheFirstSequenceOfTheirName) {
  // The rows start outside the tree, so a flag of 1 afterwards can only come from
  // CompTreeSeqNames.
  set_alignment({"AC*", "GH*", "KL*", "MN*"}, {0, 0, 0, 0});
  std::strcpy(names[0], "seqA");
  std::strcpy(names[1], "seqB ");
  std::strcpy(names[2], "seqA");
  std::strcpy(names[3], "unused");
  // This node and the one named seqa start with a sequence attached, which shows that a node
  // without a match has its pointer cleared and does not keep the old one.
  TreeNode_* internal = add_node("", seqs[3]);
  TreeNode_* a = add_node("seqA");
  TreeNode_* b = add_node("seqB");
  TreeNode_* a2 = add_node("seqA");
  TreeNode_* lower = add_node("seqa", seqs[3]);
  CompTreeSeqNames(stderr, seqs, names, NumSeqs);
  EXPECT_EQ(internal->seq, nullptr);
  EXPECT_EQ(a->seq, seqs[0]);
  EXPECT_EQ(a2->seq, seqs[0]);
  EXPECT_EQ(b->seq, nullptr);  // "seqB " keeps its trailing blank
  EXPECT_EQ(lower->seq, nullptr);
  EXPECT_EQ(SeqsInTree[0], 1);
  EXPECT_EQ(SeqsInTree[1], 0);
  EXPECT_EQ(SeqsInTree[2], 0);  // duplicate name, never reached
  EXPECT_EQ(SeqsInTree[3], 0);
}

TEST_F(NameMatching, SequenceWithEmptyNameDoesNotAttachToInternalNodes) {
  set_alignment({"AC*", "GH*"}, {0, 0});
  // Internal nodes carry an empty name, which would equal this sequence's name; the matching must
  // skip empty names or the inner node would receive row 0.
  std::strcpy(names[0], "");
  std::strcpy(names[1], "tip");
  TreeNode_* internal = add_node("");
  TreeNode_* tip = add_node("tip");
  CompTreeSeqNames(stderr, seqs, names, NumSeqs);
  EXPECT_EQ(internal->seq, nullptr);
  EXPECT_EQ(tip->seq, seqs[1]);
  EXPECT_EQ(SeqsInTree[0], 0);
}

TEST_F(NameMatching, OnlyComparesTheFirstCountNames) {
  set_alignment({"AC*", "GH*"}, {0, 0});
  std::strcpy(names[1], "late");
  TreeNode_* late = add_node("late");
  CompTreeSeqNames(stderr, seqs, names, 1);
  EXPECT_EQ(late->seq, nullptr);
  EXPECT_EQ(SeqsInTree[1], 0);
}

TEST_F(NameMatching, TracesMatchesAboveLoudnessTwo) {
  set_alignment({"AC*", "GH*"});
  // Only this tip yields a trace line; the node with the empty name matches nothing. The c in the
  // trace is the sequence's index.
  add_node("s1");
  add_node("");
  testutil::CaptureFile trace;
  loudness = 2;
  CompTreeSeqNames(trace.get(), seqs, names, NumSeqs);
  EXPECT_EQ(trace.text(), "");
  loudness = 3;
  CompTreeSeqNames(trace.get(), seqs, names, NumSeqs);
  EXPECT_EQ(trace.text(), "c: 1, Seq: s1, Tree: s1\n");
}

}  // namespace
