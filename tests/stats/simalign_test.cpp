// Reading the simulator's column models and planted pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stats/simalign.h"

namespace {

// A line holds either two fields, rate and frequency, or six. A frequency of 1 is refused in the
// short form ("1.0 1.0"), yet the six-field form takes 0 and 1. The two state groups must not
// share a letter: IC with IR fails on I.
TEST(SimulatorInput, ColumnModelLines) {
  struct Case {
    const char* text;
    bool ok;
    size_t columns;
  } cases[] = {
      {"1.0 0.5\n2.0 0.25\n", true, 2},
      {"3 1.383110 0.723917 -3.952278 G A\n\n", true, 1},
      // SiteL.crypt's own lines: a column fitted to one state, state groups.
      {"3 1.000000 0.000000 0.000000 K I\n", true, 1},
      {"7 2.0 1.0 0.0 K I\n", true, 1},
      {"5 0.8 0.4 -6.1 IC KR\n", true, 1},
      {"5 0.8 0.4 -6.1 IC IR\n", false, 0},
      {"5 0.8 0.4 -6.1 I1 KR\n", false, 0},
      {"1.0\n", false, 0},
      {"1.0 1.0\n", false, 0},
      {"0 0.5\n", false, 0},
      {"3 1.0 0.5 -3.0 G G\n", false, 0},
      {"3 1.0 0.5 -3.0 G -\n", false, 0},
      {"x 0.5\n", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    // Fresh for each case, since parsing appends to the vector and the count would otherwise
    // include earlier cases.
    std::vector<SimColumn_> columns;
    std::string error;
    EXPECT_EQ(ParseColumnModels(c.text, columns, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(columns.size(), c.columns);
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
  std::vector<SimColumn_> crypt;
  std::string error;
  ASSERT_TRUE(ParseColumnModels("3 1.5 0.7 -3.9 G A\n", crypt, error));
  EXPECT_EQ(crypt[0].rate, 1.5);
  EXPECT_EQ(crypt[0].freq, 0.7);
  EXPECT_EQ(crypt[0].residue[0], 'G');
  EXPECT_EQ(crypt[0].residue[1], 'A');
  // The second call keeps the column already in the vector, so the new one is at index 1.
  ASSERT_TRUE(ParseColumnModels("5 0.8 0.4 -6.1 IC KR\n", crypt, error));
  // A group is represented by its first letter: IC gives I, KR gives K.
  EXPECT_EQ(crypt[1].residue[0], 'I');
  EXPECT_EQ(crypt[1].residue[1], 'K');
}

TEST(SimulatorInput, PlantedPairs) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"0 1 0.4 0.1 0.1 0.4 1 2 3 4", true},
      {"0 1 0.4 0.1 0.1 0.4 1 2 3", false},
      {"0 1 0.4 0.1 0.1 0.4 1 2 3 4 5", false},
      {"0 0 0.4 0.1 0.1 0.4 1 2 3 4", false},
      {"0 9 0.4 0.1 0.1 0.4 1 2 3 4", false},
      {"0 1 0.5 0.1 0.1 0.4 1 2 3 4", false},
      {"0 1 0.4 0.1 0.1 0.4 1 0 3 4", false},
      {"a b", false},
  };
  for (const Case& c : cases) {
    SimPair_ pair;
    std::string error;
    // With a limit of 9, index 9 is already out of range.
    EXPECT_EQ(ParsePlantedPair(c.text, 9, pair, error), c.ok) << c.text << ": " << error;
  }
}

}  // namespace
