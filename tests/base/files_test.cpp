/*
 * Checks that a staged output is written under a temporary name and replaces the earlier file only
 * at the commit. Discarding it, or stopping the run while it is pending, must remove the temporary
 * file. The cases that end the process run in a child, and the parent then looks at the exit
 * status, the message or the folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/files.h"
#include "support/scoped.h"
#include "support/testutil.h"

namespace {

using testutil::ScratchDir;

TEST(StagedFile, AppearsUnderItsNameOnlyWhenCommitted) {
  ScratchDir dir;
  // The staged name is relative, so the working folder must be dir for dir / staged.temp to lead
  // to the same file.
  testutil::InFolder in(dir.path());
  dir.write("result.out", "earlier complete result\n");
  StagedFile staged;
  std::fputs("new result\n", open_staged(staged, "result.out"));
  EXPECT_EQ(testutil::read_file(dir / "result.out"), "earlier complete result\n");
  EXPECT_TRUE(testutil::file_exists(dir / staged.temp));
  commit_staged(staged);
  EXPECT_EQ(testutil::read_file(dir / "result.out"), "new result\n");
  EXPECT_FALSE(testutil::file_exists(dir / staged.temp));
}

TEST(StagedFile, DiscardKeepsTheEarlierFile) {
  ScratchDir dir;
  testutil::InFolder in(dir.path());
  dir.write("result.out", "earlier\n");
  StagedFile staged;
  std::fputs("partial", open_staged(staged, "result.out"));
  discard_staged(staged);
  EXPECT_EQ(testutil::read_file(dir / "result.out"), "earlier\n");
  EXPECT_FALSE(testutil::file_exists(dir / staged.temp));
}

TEST(StagedFile, PendingFilesAreRemovedWhenTheRunStops) {
  ScratchDir dir;
  testutil::InFolder in(dir.path());
  EXPECT_EXIT(
      {
        StagedFile staged;
        std::fputs("partial", open_staged(staged, "result.out"));
        stop_run();
      },
      testing::ExitedWithCode(1), "");
  // An empty folder shows that neither the temporary file nor a partial result.out was left by the
  // child.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(StagedFile, UncreatableFileStopsTheRun) {
  ScratchDir dir;
  testutil::InFolder in(dir.path());
  // The expected text is matched against the child's standard error, hence the redirection.
  // Flushing first keeps output already buffered from being sent there too.
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);  // the message goes to standard output
        StagedFile staged;
        open_staged(staged, "missing-folder/result.out");
      },
      testing::ExitedWithCode(1), "can't open 'missing-folder/result.out', peabrain");
}

}  // namespace
