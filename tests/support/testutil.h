// Helpers shared by the tests: scratch folders, whole-file reads and runs of
// the built kovscan executable.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace testutil {

// A fresh empty folder under the system's temporary folder, removed when the
// object goes out of scope.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Writes text into the file name inside the folder.
  void write(const std::string& name, const std::string& text) const;
  // Copies every regular file of folder into this folder.
  void copy_from(const std::filesystem::path& folder) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& file);

// text gzip-compressed, as gzip writes it.
std::string gzip_of(const std::string& text);

// Copies the bundled example into dir with runMode as the control file's
// last field.
void prepare_example(const ScratchDir& dir, int runMode);
bool file_exists(const std::filesystem::path& file);

struct RunResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the built kovscan with args in folder, with no standard input.
RunResult run_kovscan(const std::filesystem::path& folder, const std::vector<std::string>& args = {});

// Runs the program exe the same way.
RunResult run_program(const std::string& exe, const std::filesystem::path& folder,
                      const std::vector<std::string>& args = {});

// Text written to a temporary stream, for testing writers that take a FILE*.
class CaptureFile {
 public:
  CaptureFile();
  ~CaptureFile();
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;
  FILE* get() const { return file_; }
  std::string text();  // everything written so far

 private:
  FILE* file_;
};

// A read-only stream over text, for testing readers that take a FILE*.
FILE* text_stream(const std::string& text);

}  // namespace testutil

#define KOVSCAN_DATA(name) (std::filesystem::path(KOVSCAN_TEST_DATA) / (name))
#define KOVSCAN_GOLDEN_FILE(name) (std::filesystem::path(KOVSCAN_GOLDEN) / (name))
