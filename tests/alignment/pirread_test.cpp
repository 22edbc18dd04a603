// The PIR reader that every program shares, on its own: what it keeps of
// each record, and its faults returned (never printed, never ending the
// process) with the kind the run's legacy messages depend on.
#include "alignment/pirread.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

PirFault_ read(const std::string& text, PirAlignment_& alignment) {
  std::istringstream in(text);
  return ReadPirAlignment(in, alignment);
}

TEST(PirAlignmentReader, KeepsNameTitleAndRowOfEachRecord) {
  PirAlignment_ a;
  // The rows come back in capitals, without blanks, carriage return or the closing '*'; lowerCase
  // counts the letters that were raised, here a and c. The second title repeats its record's name
  // and is accepted.
  const PirFault_ fault = read(">P1;seqA\nsome title\nac D-\r\nEF*\n>P1;seqB\nseqB\nGHIKLM*\n", a);
  ASSERT_FALSE(fault) << fault.message;
  ASSERT_EQ(a.records.size(), 2u);
  EXPECT_EQ(a.records[0].name, "seqA");
  EXPECT_EQ(a.records[0].title, "some title");
  EXPECT_EQ(a.records[0].row, "ACD-EF");
  EXPECT_EQ(a.records[1].row, "GHIKLM");
  EXPECT_EQ(a.lowerCase, 2);
}

TEST(PirAlignmentReader, FaultsComeBackWithTheirKind) {
  // firstChar is set for text that does not begin with '>', here the 'C' of CLUSTAL, and stays 0
  // for an empty file. FASTA text does begin with '>' and therefore gets past that test and fails
  // at the missing ';'. Faults in text whose headers are sound have the kind Refused.
  const struct {
    const char* what;
    std::string text;
    PirFaultKind kind;
    int firstChar;
    std::string message;
  } cases[] = {
      {"empty file", "", PirFaultKind::NoRecord, 0, "line 1 does not start a record with '>'"},
      {"FASTA", ">seqA\nACD\n", PirFaultKind::NoSemicolon, 0, "line 1: the header has no ';' before the name"},
      {"text before the first header", "CLUSTAL W\n>P1;a\nt\nAC*\n", PirFaultKind::NoRecord, 'C',
       "line 1 does not start a record with '>'"},
      {"rows of unequal length", ">P1;a\nt\nACD*\n>P1;b\nt\nAC*\n", PirFaultKind::Refused, 0,
       "sequence 2 (b) has 2 columns, sequence 1 has 3"},
      {"a digit", ">P1;a\nt\nA1D*\n", PirFaultKind::Refused, 0,
       "line 3, column 2: sequence 1 (a) holds the digit '1'"},
      {"no title lines", ">P1;a\nACDEFGHIKLMNPQRSTVWY\nAC*\n", PirFaultKind::Refused, 0,
       "line 2: the line after every header reads as sequence"},
      {"a line too long", ">P1;a\nt\n" + std::string(100, 'A') + "*\n", PirFaultKind::Refused, 0,
       "line 3 is longer than 99 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PirAlignment_ a;
    const PirFault_ fault = read(c.text, a);
    EXPECT_EQ(fault.kind, c.kind);
    EXPECT_EQ(fault.firstChar, c.firstChar);
    // A case gives the opening part of its message, so text that follows it is not checked.
    EXPECT_EQ(fault.message.substr(0, c.message.size()), c.message);
  }
}

}  // namespace
