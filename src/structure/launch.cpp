/*
 * Turns a viewer setting and a file name into a running child process. Control passes down from
 * LaunchViewer through ViewerCommand and LaunchCommand to LaunchProgram, which hands back the
 * process id; a failure on the way ends in Fail.
 */
#include "structure/launch.h"

#include <spawn.h>

#include <cstdlib>
#include <cstring>

#include "base/failure.h"

extern char** environ;

pid_t LaunchProgram(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) Fail("", 0, "no viewer command given");
  std::vector<char*> args;
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  // posix_spawnp finds the end of the arguments by this null pointer. The other pointers borrow
  // argv's strings.
  args.push_back(nullptr);
  pid_t pid = -1;
  // The error number is the return value, so errno is not consulted.
  int error = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (error != 0) Fail("", 0, "cannot start '%s': %s", argv[0].c_str(), std::strerror(error));
  return pid;
}

pid_t LaunchCommand(const std::string& command, const std::string& file) {
  std::vector<std::string> argv;
  size_t pos = 0;
  while (pos < command.size()) {
    size_t start = command.find_first_not_of(" \t", pos);
    if (start == std::string::npos) break;
    size_t end = command.find_first_of(" \t", start);
    if (end == std::string::npos) end = command.size();
    argv.push_back(command.substr(start, end - start));
    pos = end;
  }
  if (argv.empty()) Fail("", 0, "no viewer command given");
  argv.push_back(file);
  return LaunchProgram(argv);
}

std::string ViewerCommand(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // strspn counts the leading blanks; a value of blanks alone lands on the NUL and gives the
  // fallback.
  if (value && value[strspn(value, " \t")]) return value;
  return fallback ? fallback : "";
}

pid_t LaunchViewer(const char* name, const char* fallback, const std::string& file) {
  std::string command = ViewerCommand(name, fallback);
  if (command.empty()) Fail("", 0, "no viewer for '%s': set %s", file.c_str(), name);
  return LaunchCommand(command, file);
}
