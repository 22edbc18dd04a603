// The viewer launcher: programs started without a shell, one argument per
// file name, the command taken from the environment.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <chrono>
#include <thread>

#include "base/failure.h"
#include "structure/launch.h"
#include "structure/pdbwrite.h"
#include "support/scoped.h"
#include "support/testutil.h"

namespace {

// Waits for the child and returns its exit status (-1 when it did not exit).
int wait_for(pid_t pid) {
  int raw = 0;
  if (waitpid(pid, &raw, 0) != pid || !WIFEXITED(raw)) return -1;
  return WEXITSTATUS(raw);
}

// Sets an environment variable for the enclosing scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  std::string old_;
};

TEST(Launch, FileNameIsOneArgumentNeverShellText) {
  testutil::ScratchDir dir;
  std::string name = (dir / "a b; touch injected $(touch injected2) `x` 'q'").string();
  pid_t pid = LaunchCommand("touch -c -- ", name);  // -c: touch creates nothing
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_for(pid), 0);
  EXPECT_FALSE(testutil::file_exists(name));
  pid = LaunchCommand("  touch  ", name);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_for(pid), 0);
  EXPECT_TRUE(testutil::file_exists(name));
  EXPECT_FALSE(testutil::file_exists("injected"));
  EXPECT_FALSE(testutil::file_exists(dir / "injected"));
  EXPECT_FALSE(testutil::file_exists("injected2"));
}

// The Failure that call throws, or "" when it throws none.
template <typename Call>
std::string failure_of(Call call) {
  try {
    call();
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

TEST(Launch, ProgramThatCannotBeStartedIsReported) {
  EXPECT_EQ(failure_of([] { LaunchCommand("kovscan-no-such-viewer --x", "file.pdb"); }),
            "cannot start 'kovscan-no-such-viewer': No such file or directory");
  EXPECT_EQ(failure_of([] { LaunchCommand("   ", "file.pdb"); }), "no viewer command given");
}

TEST(Launch, ViewerCommandComesFromTheEnvironment) {
  const char* var = "KOVSCAN_TEST_VIEWER";
  {
    ScopedEnv unset(var, nullptr);
    EXPECT_EQ(ViewerCommand(var, "plotfold"), "plotfold");
    EXPECT_EQ(ViewerCommand(var, nullptr), "");
    EXPECT_EQ(failure_of([var] { LaunchViewer(var, nullptr, "seq.out"); }),
              "no viewer for 'seq.out': set KOVSCAN_TEST_VIEWER");
  }
  {
    ScopedEnv blank(var, "  ");
    EXPECT_EQ(ViewerCommand(var, "plotfold"), "plotfold");
  }
  testutil::ScratchDir dir;
  ScopedEnv set(var, "touch -m");
  EXPECT_EQ(ViewerCommand(var, "plotfold"), "touch -m");
  pid_t pid = LaunchViewer(var, "plotfold", (dir / "seq out").string());
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_for(pid), 0);
  EXPECT_TRUE(testutil::file_exists(dir / "seq out"));
}

// Waits up to two seconds for a file that a background program creates.
bool appears(const std::filesystem::path& file) {
  for (int i = 0; i < 200 && !testutil::file_exists(file); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return testutil::file_exists(file);
}

TEST(Launch, StructOutStartsBothViewersWhenAsked) {
  testutil::ScratchDir dir;
  testutil::InFolder in(dir.path());
  ScopedEnv structure(STRUCTURE_VIEWER_ENV, "touch");
  ScopedEnv alignment(ALIGNMENT_VIEWER_ENV, "touch");
  Chain_ chain;
  testutil::CaptureFile out;
  StructOut(out.get(), &chain, "no show", 0);
  StructOut(out.get(), &chain, "my model", 1);
  EXPECT_TRUE(appears(dir / "my model.out"));
  EXPECT_TRUE(appears(dir / "seq.out"));
  EXPECT_FALSE(testutil::file_exists(dir / "no show.out"));
  while (waitpid(-1, nullptr, 0) > 0) {
  }
}

}  // namespace
