// The reader of control_file that every program shares: the fields of a
// good file, and each fault with the field it names, returned without
// printing or ending the process.
#include "runfiles/controlfile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text spreads twelve fields over four lines. The words after the run mode on its own line are
// accepted as a note, while the fault test below has a number there, or a word on a later line,
// refused.
TEST(ControlFileReader, ReadsTheFieldsAndKeepsThemAsWritten) {
  ControlFile_ c;
  const ControlFault_ fault =
      ReadControlText("tree.nwk aln.pir\n3 1.0e0 2.5 -7\n0 1 0 1 1\n-2   mode -2: sites read back\n", c);
  ASSERT_FALSE(fault) << fault.message;
  EXPECT_EQ(c.treeName, "tree.nwk");
  EXPECT_EQ(c.alignmentName, "aln.pir");
  EXPECT_EQ(c.testSite, 3);
  EXPECT_EQ(c.testSiteLine, 2);
  EXPECT_EQ(c.startRate, 1.0);
  EXPECT_EQ(c.factor, 2.5);
  EXPECT_EQ(c.seed, -7);
  const int flags[5] = {0, 1, 0, 1, 1};
  for (int k = 0; k < 5; k++) EXPECT_EQ(c.restrictions[k], flags[k]) << k;
  EXPECT_EQ(c.runMode, -2);
  // written counts from 0 while the fault messages count fields from 1: the starting rate, field
  // 4, is written[3], and the run mode, field 12, is written[11]. It holds the text of the file,
  // 1.0e0, and not the number printed again.
  EXPECT_EQ(c.written[3], "1.0e0");
  EXPECT_EQ(c.written[11], "-2");
}

TEST(ControlFileReader, EachFaultNamesItsFieldAndLine) {
  const std::string good = "t a\n0 1.0 1.0 5\n0 0 0 0 0\n";
  const struct {
    const char* what;
    std::string text;
    // Counted from 1; 13 stands for text after the run mode, which is the last field.
    int field;
    std::string message;
  } cases[] = {
      {"empty file", "", 1, "line 1: the file ends before the tree file name"},
      {"ends after the names", "t a\n\n", 3, "line 1: the file ends before the test site"},
      {"test site not a number", "t a x", 3, "line 1: the test site \"x\" is not a whole number in the int range"},
      {"negative test site", "t a -1 1", 3, "line 1: the test site -1 (field 3) is negative"},
      {"starting rate not positive", "t a 0 0 1", 4,
       "line 1: the starting rate 0 (field 4) must be a positive finite number"},
      {"starting rate below the climb's range", "t a 0 0.005 1", 4,
       "line 1: the starting rate 0.005 (field 4) must be at least 0.01 and below 10; from outside that range the "
       "rate fits do not reach their maxima"},
      {"starting rate at the bound", "t a 0 10 1", 4, "line 1: the starting rate 10 (field 4) must be at least"},
      {"factor not a number", "t a 0 1 one", 5, "line 1: the factor \"one\" is not a number"},
      {"seed beyond an int", "t a 0 1 1\n99999999999", 6,
       "line 2: the random seed \"99999999999\" is not a whole number in the int range"},
      {"third flag 2", "t a 0 1 1 5\n0 0 2", 9, "line 2: restriction flag 3 (field 9) is 2; it must be 0 or 1"},
      {"run mode out of range", good + "-2147483648\n", 12, "line 4: the run mode -2147483648 is out of range"},
      {"a number after the run mode", good + "0 1\n", 13,
       "line 4: \"1\" follows the run mode; control_file holds 12 fields, the run mode is the last"},
      {"a word on a later line", good + "0\nnote\n", 13, "line 5: \"note\" follows the run mode"},
      {"a NUL byte", std::string("t a 0 1\n1", 9) + '\0' + "2", 5, "line 2: a NUL byte; this is a binary file"},
      {"a field too long", "t " + std::string(5000, 'a'), 2, "line 1: a field is longer than 4095 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ControlFile_ fields;
    const ControlFault_ fault = ReadControlText(c.text, fields);
    EXPECT_EQ(fault.field, c.field);
    // Compared as a prefix, so a case may give just the start of a long message, as the one for a
    // rate of 10 does.
    EXPECT_EQ(fault.message.substr(0, c.message.size()), c.message);
  }
}

// kovscan reports a fault where it uses the field, after opening the files
// the fields before it name: those fields must be kept.
TEST(ControlFileReader, FieldsBeforeAFaultAreKept) {
  ControlFile_ c;
  // A complete line of twelve fields in which the rate 0.001, below the limit of 0.01, is the one
  // fault.
  const ControlFault_ fault = ReadControlText("tree.nwk aln.pir 4 0.001 1 1 0 0 0 0 0 0\n", c);
  EXPECT_EQ(fault.field, 4);
  EXPECT_EQ(c.treeName, "tree.nwk");
  EXPECT_EQ(c.alignmentName, "aln.pir");
  // This 4 is the test site's value; the fault's 4 above is a field number.
  EXPECT_EQ(c.testSite, 4);
}

}  // namespace
