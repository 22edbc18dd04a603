// The bootstrap's and the null's messages between the processes of a job:
// a well-formed reply becomes the pair's values, and a damaged one, task or
// result, stops the run instead of standing in the table as a value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_context.h"
#include "table/bootstrap.h"
#include "table/nullpairs.h"

namespace {

using testutil::GarbledMessages;
using testutil::ScriptedContext;

const int kNoFlags[5] = {0, 0, 0, 0, 0};

// A table of one record (columns 3 and 7) and settings that bootstrap it
// and fit a null of two pairs, through context.
struct OneRecordTable {
  TableColumns_ columns;
  NullDesign_ design;
  std::vector<PairRecord_> records;
  PairTableSettings_ settings;

  explicit OneRecordTable(ParallelContext& context) {
    PairRecord_ r;
    r.i = 3;
    r.j = 7;
    r.lnlIndependent = -20.0;
    r.lnlDependent = -15.0;
    records.push_back(r);
    settings.bootstrap = 16;
    settings.bootstrapTop = 1;
    settings.nullPairs = 2;
    settings.parallel = &context;
  }
};

TEST(TableMessages, WellFormedRepliesBecomeTheValues) {
  ScriptedContext boot(true, {"0x1p-3 16 1 16 2 900"});
  OneRecordTable bootTable(boot);
  const BootCounts_ counts =
      BootstrapBestPairs(bootTable.records, bootTable.columns, kNoFlags, bootTable.settings);
  EXPECT_EQ(bootTable.records[0].pBoot, 0.125);
  EXPECT_EQ(bootTable.records[0].bootReps, 16);
  EXPECT_EQ(counts.replicates, 16);
  EXPECT_EQ(counts.fullFits, 2);
  EXPECT_EQ(counts.evaluations, 900);

  ScriptedContext null(true, {"3 7 0x1.8p+0 0x1p-2 1 4 500", "2 9 0x0p+0 0x0p+0 1 1 80"});
  OneRecordTable nullTable(null);
  std::vector<NullRecord_> nulls;
  const NullCounts_ nullCounts =
      FitNullPairs(nulls, nullTable.columns, nullTable.design, kNoFlags, nullTable.settings);
  ASSERT_EQ(nulls.size(), 2u);
  EXPECT_EQ(nulls[0].i, 3);
  EXPECT_EQ(nulls[0].j, 7);
  EXPECT_EQ(nulls[0].delta, 1.5);
  EXPECT_EQ(nulls[0].rise, 0.25);
  EXPECT_EQ(nulls[1].j, 9);
  EXPECT_EQ(nullCounts.draws, 5);
  EXPECT_EQ(nullCounts.evaluations, 580);
}

TEST(TableMessagesDeathTest, DamagedResultsStopTheRun) {
  for (const std::string& text : GarbledMessages("0x1p-3 16 1 16 2 900")) {
    ScriptedContext context(true, {text});
    OneRecordTable table(context);
    EXPECT_EXIT(BootstrapBestPairs(table.records, table.columns, kNoFlags, table.settings),
                testing::ExitedWithCode(1), "kovscan: the bootstrap result of pair 3 7 from another process cannot be read")
        << '"' << text << '"';
  }
  for (const std::string& text : GarbledMessages("3 7 0x1.8p+0 0x1p-2 1 4 500")) {
    ScriptedContext context(true, {"3 7 0x1.8p+0 0x1p-2 1 4 500", text});
    OneRecordTable table(context);
    std::vector<NullRecord_> nulls;
    EXPECT_EXIT(FitNullPairs(nulls, table.columns, table.design, kNoFlags, table.settings),
                testing::ExitedWithCode(1), "kovscan: the result of null pair 1 from another process cannot be read")
        << '"' << text << '"';
  }
}

// On a process that does not lead, the tasks handed out: the bootstrap's
// pair and observed value, the null's first pair.
TEST(TableMessagesDeathTest, DamagedTasksStopTheServingProcess) {
  std::vector<std::string> bootTasks = GarbledMessages("3 7 0x1.4p+2 0x1.4p+3");
  for (const std::string& text : bootTasks) {
    ScriptedContext context(false, {text});
    OneRecordTable table(context);
    EXPECT_EXIT(ServeBootstrap(table.columns, kNoFlags, table.settings), testing::ExitedWithCode(1),
                "kovscan: bootstrap task 0 from another process cannot be read")
        << '"' << text << '"';
  }
  for (const std::string text : {"", "x", "1 2", "-1", "4x"}) {
    ScriptedContext context(false, {text});
    OneRecordTable table(context);
    EXPECT_EXIT(ServeNullPairs(table.columns, table.design, kNoFlags, table.settings), testing::ExitedWithCode(1),
                "kovscan: null task 0 from another process cannot be read")
        << '"' << text << '"';
  }
}

}  // namespace
