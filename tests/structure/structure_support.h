// Helpers of the structure tests: PDB lines built column by column, chains
// read from text and released afterwards, and runs of outside programs fed
// on standard input (RasMol among them).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runfiles/corrsout.h"
#include "structure/pdb.h"
#include "support/testutil.h"

namespace structtest {

// corrs.out's line of the pair i, j with DeltaLnL delta, as the scan writes it.
inline std::string CorrsLine(int i, int j, double delta) {
  CorrsLine_ line;
  line.i = i;
  line.j = j;
  line.delta = delta;
  return CorrsLineText(line);
}

// An ATOM line with the fields at their columns (name at column 14).
inline std::string atom_line(int serial, const std::string& name, const std::string& resName, char chain, int resSeq,
                             double x, double y, double z, char altLoc = ' ', char iCode = ' ') {
  char line[96];
  std::snprintf(line, sizeof line, "ATOM  %5d  %-3s%c%3s %c%4d%c   %8.3f%8.3f%8.3f%6.2f%6.2f           %c",
                serial, name.c_str(), altLoc, resName.c_str(), chain, resSeq, iCode, x, y, z, 1.0, 10.0, name[0]);
  return line;
}

// The chains of one structure, released when the object goes out of scope.
struct Structure {
  Chain_ chains[MAXCHAINS];
  int count = 0;
  std::vector<std::string> warnings;  // what the reader skipped or dropped
  Structure() = default;
  Structure(const Structure&) = delete;
  Structure& operator=(const Structure&) = delete;
  ~Structure() {
    for (Chain_& c : chains) remove_chain(&c);
  }
  Chain_& operator[](int i) { return chains[i]; }
};

// Reads text (lines joined with line ends) with read_pdb.
inline void read_text(Structure& s, const std::string& text, int caOnly = 0, int skipUnknown = 1) {
  FILE* f = testutil::text_stream(text);
  s.count = read_pdb(f, s.chains, caOnly, skipUnknown, "test.pdb", s.warnings);
  std::fclose(f);
}

inline void read_file(Structure& s, const std::filesystem::path& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr) << path;
  s.count = GetStruct(f, s.chains, path.c_str(), s.warnings);
  std::fclose(f);
}

inline std::string lines(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& l : list) text += l + "\n";
  return text;
}

// The lines of text, without their line ends.
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Runs argv (no shell) in folder with input on its standard input. A program
// run with no input and no shell of its own is run with testutil::run_program.
inline testutil::RunResult run_command(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                                       const std::string& input = "") {
  testutil::ScratchDir io;
  {
    FILE* in = std::fopen((io / "in").c_str(), "w");
    std::fwrite(input.data(), 1, input.size(), in);
    std::fclose(in);
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (!freopen((io / "in").c_str(), "r", stdin) || !freopen((io / "out").c_str(), "w", stdout) ||
        !freopen((io / "err").c_str(), "w", stderr))
      _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  testutil::RunResult r;
  if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = testutil::read_file(io / "out");
  r.err = testutil::read_file(io / "err");
  return r;
}

// True when program is found on PATH.
inline bool have_program(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// RasMol's classic program run in folder with no display on script: what it
// printed. The first argument chooses the 8-bit program, so that the wrapper
// does not need a display to find the screen's depth. RasMol goes on waiting
// at the end of its input: the scripts end with quit, and timeout stops a
// RasMol that hangs all the same.
inline testutil::RunResult run_rasmol(const std::filesystem::path& folder, const std::string& script) {
  return run_command({"timeout", "60", "rasmol-classic", "-8", "-nodisplay"}, folder, script);
}

// Checks that RasMol's output out holds none of the texts it prints on an
// error, nor any of extraBad.
inline void expect_clean_rasmol(const std::string& out, const std::vector<std::string>& extraBad = {}) {
  std::vector<std::string> bad = {"Unrecognised command", "rror", "Cannot", "not found", "^"};
  bad.insert(bad.end(), extraBad.begin(), extraBad.end());
  for (const std::string& text : bad) EXPECT_EQ(out.find(text), std::string::npos) << text << "\n" << out;
}

}  // namespace structtest
