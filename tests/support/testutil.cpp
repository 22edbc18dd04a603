/*
 * Supports tests that work on real files and processes. ScratchDir gives a test its own folder,
 * prepare_example fills it with the example, and run_program starts a program in a folder through
 * the shell and collects its exit status and output. The stream helpers use temporary files that
 * vanish when closed.
 */
#include "support/testutil.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace testutil {

ScratchDir::ScratchDir() {
  static std::atomic<int> counter{0};
  // The process id separates test binaries running side by side, the counter the folders within
  // one; remove_all then clears what an earlier process with the same id left behind.
  path_ = fs::temp_directory_path() /
          ("kovscan-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& text) const {
  std::ofstream out(path_ / name, std::ios::binary);
  out << text;
}

void ScratchDir::copy_from(const fs::path& folder) const {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file())
      fs::copy_file(entry.path(), path_ / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
}

std::string gzip_of(const std::string& text) {
  z_stream z{};
  // 16 + 15 asks zlib for a gzip wrapper with a 32 KB window. The output is sized by deflateBound
  // because the single Z_FINISH call must take everything.
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool file_exists(const fs::path& file) { return fs::exists(file); }

void prepare_example(const ScratchDir& dir, int runMode) {
  dir.copy_from(KOVSCAN_EXAMPLES);
  std::string control = read_file(dir / "control_file");
  // Strips trailing blanks and line ends, then the last field: text ending in "1 0 \n" becomes "1
  // 0", then "1 ", and runMode 2 makes it "1 2\n".
  control.erase(control.find_last_not_of(" \n") + 1);
  control.erase(control.find_last_of(" \n") + 1);
  dir.write("control_file", control + std::to_string(runMode) + "\n");
}

namespace {

// A single quote closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace

RunResult run_kovscan(const fs::path& folder, const std::vector<std::string>& args) {
  return run_program(KOVSCAN_EXE, folder, args);
}

RunResult run_program(const std::string& exe, const fs::path& folder, const std::vector<std::string>& args) {
  std::string command = "cd ";
  command += quote(folder.string());
  command += " && ";
  command += quote(exe);
  for (const auto& arg : args) {
    command += ' ';
    command += quote(arg);
  }
  // These names are resolved after the cd, so both files land in folder, where they are read and
  // removed below.
  command += " </dev/null >.stdout 2>.stderr";
  int raw = std::system(command.c_str());
  RunResult result;
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = read_file(folder / ".stdout");
  result.err = read_file(folder / ".stderr");
  fs::remove(folder / ".stdout");
  fs::remove(folder / ".stderr");
  return result;
}

CaptureFile::CaptureFile() : file_(std::tmpfile()) {}
CaptureFile::~CaptureFile() {
  if (file_) std::fclose(file_);
}

std::string CaptureFile::text() {
  std::fflush(file_);
  long end = std::ftell(file_);
  std::string text(static_cast<size_t>(end), '\0');
  std::rewind(file_);
  size_t got = std::fread(text.data(), 1, text.size(), file_);
  text.resize(got);
  // Back to the end: the next call takes the position as the length, and later writes must append.
  std::fseek(file_, 0, SEEK_END);
  return text;
}

FILE* text_stream(const std::string& text) {
  FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  return file;
}

}  // namespace testutil
