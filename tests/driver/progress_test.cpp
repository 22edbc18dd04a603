// The status line on a terminal: kovscan run with its standard error on a
// pseudo-terminal draws the pair scan's line and the bootstrap's line, and
// erases each before any other output, so that what remains is the standard
// error of a run without a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

using testutil::RunResult;
using testutil::ScratchDir;

// Runs the built kovscan with args in folder, its standard error on a
// pseudo-terminal in raw mode (no newline translation), standard output to
// /dev/null and no standard input. Returns what the terminal received.
RunResult run_on_terminal(const ScratchDir& folder, const std::vector<std::string>& args) {
  RunResult result;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  std::vector<std::string> argvText = {KOVSCAN_EXE};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(slave, 2);
    close(master);
    if (chdir(folder.path().c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0)
      result.err.append(buffer, static_cast<size_t>(got));
    else if (got < 0 && errno == EINTR)
      continue;
    else
      break;  // EIO once the program has closed the terminal
  }
  close(master);
  int raw_status = 0;
  waitpid(pid, &raw_status, 0);
  if (WIFEXITED(raw_status)) result.status = WEXITSTATUS(raw_status);
  return result;
}

// text without the status lines: every erase ("\r\033[K") goes, and so does
// the drawing that follows one ("pairs ...", "null pairs ..." or "bootstrapped pairs ...", up
// to the next carriage return).
std::string without_status_lines(const std::string& text) {
  const std::string erase = "\r\033[K";
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t found = text.find(erase, at);
    if (found == std::string::npos) {
      out.append(text, at, std::string::npos);
      break;
    }
    out.append(text, at, found - at);
    at = found + erase.size();
    for (const char* drawing : {"pairs ", "null pairs ", "bootstrapped pairs "})
      if (text.compare(at, std::strlen(drawing), drawing) == 0) {
        at = std::min(text.find('\r', at), text.size());
        break;
      }
  }
  return out;
}

TEST(StatusLine, DrawnOnATerminalAndErasedBeforeOtherOutput) {
  const std::vector<std::string> args = {"--threads", "2", "--null-pairs", "20", "--bootstrap", "5",
                                         "--bootstrap-top", "3"};
  ScratchDir plain, terminal;
  testutil::prepare_example(plain, 3);
  testutil::prepare_example(terminal, 3);
  RunResult reference = testutil::run_kovscan(plain.path(), args);
  ASSERT_EQ(reference.status, 0) << reference.err;
  EXPECT_EQ(reference.err.find('\r'), std::string::npos) << "a status line without a terminal";

  RunResult shown = run_on_terminal(terminal, args);
  ASSERT_EQ(shown.status, 0) << shown.err;
  // The scan's line is drawn at its first pair or while waiting for it,
  // whichever comes first; the null's and the bootstrap's at once.
  EXPECT_NE(shown.err.find("\r\033[Kpairs "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("\r\033[Knull pairs 0 of 20, "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("\r\033[Kbootstrapped pairs 0 of 3, "), std::string::npos) << shown.err;
  // Removing the drawings and the erases leaves the plain standard error.
  EXPECT_EQ(without_status_lines(shown.err), reference.err);
  // Every drawing is erased: the output ends as the plain one does.
  EXPECT_EQ(shown.err.substr(shown.err.size() - 20), reference.err.substr(reference.err.size() - 20));
}

}  // namespace
