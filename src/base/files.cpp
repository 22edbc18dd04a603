/*
 * Opens, reads and checks input files, and writes results under temporary names that are renamed
 * when complete. create_staged and finish_staged do the staged work for two sets of wrappers, one
 * that prints and stops the run and one that throws Failure. Both share a list of pending
 * temporary names, which the exit handler removes. Printed failures end in stop_with_status, which
 * exits or calls an installed handler. The shared state has no lock, so staged files must not be
 * opened or finished by several threads at once.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/failure.h"

namespace {

// Temporary names of the staged files not yet committed or discarded. Never
// destroyed, so that the exit handler can still read it.
std::vector<std::string>& pending() {
  static auto* temps = new std::vector<std::string>;
  return *temps;
}

void forget(const StagedFile& staged) {
  auto& temps = pending();
  temps.erase(std::remove(temps.begin(), temps.end(), staged.temp), temps.end());
}

// Read only when a staged file is created; a file created while it is set has an empty temp, and
// the later steps go by that.
bool discarding = false;
const char* programName = "kovscan";
int quietFile = -1;   // where the quiet standard error goes (QuietStandardStreams)
int loudStderr = -1;  // the standard error it replaced

// Runs on a normal exit, including std::exit, but not after abort or a fatal signal.
void remove_pending_at_exit() {
  for (const std::string& temp : pending()) std::remove(temp.c_str());
}

}  // namespace

void SetProgramName(const char* name) { programName = name; }

const char* ProgramName() { return programName; }

FILE* open_input(const char* name) {
  std::string why;
  FILE* handle = open_regular(name, why);
  if (!handle) {
    std::printf("can't open '%s', peabrain\n", name);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s: %s\n", programName, name, why.c_str());
    stop_run();
  }
  return handle;
}

FileKind KindOfFile(const char* name) {
  struct stat info;
  // A failed stat counts as Other so that the caller goes on to fopen, which then supplies the
  // system's reason.
  if (::stat(name, &info) != 0 || S_ISREG(info.st_mode)) return FileKind::Other;
  if (S_ISDIR(info.st_mode)) return FileKind::Folder;
  if (S_ISFIFO(info.st_mode)) return FileKind::Fifo;
  if (S_ISSOCK(info.st_mode)) return FileKind::Socket;
  return FileKind::Device;
}

std::string NotARegularFile(const char* name) {
  switch (KindOfFile(name)) {
    case FileKind::Folder:
      return "a folder";
    case FileKind::Fifo:
      return "a FIFO (named pipe)";
    case FileKind::Socket:
      return "a socket";
    case FileKind::Device:
      return "a device";
    case FileKind::Other:
      break;
  }
  return "";
}

FILE* open_regular(const char* name, std::string& why) {
  const std::string kind = NotARegularFile(name);
  if (!kind.empty()) {
    why = kind + ", not a regular file";
    return nullptr;
  }
  // Cleared so that a value left by an earlier call is not reported as the reason.
  errno = 0;
  FILE* handle = std::fopen(name, "r");
  if (!handle) why = errno ? std::strerror(errno) : "cannot be opened";
  return handle;
}

uint64_t Checksum(const void* data, size_t size, uint64_t hash) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t k = 0; k < size; k++) {
    // The order, xor and then multiply, is what makes this FNV-1a, and the product wraps modulo
    // 2^64. Swapping the two steps would change every checksum.
    hash ^= bytes[k];
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string ChecksumText(uint64_t hash) {
  // Sixteen digits and the terminating NUL. Zero padding keeps the length fixed: 255 gives
  // "00000000000000ff".
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

bool FileChecksum(const char* name, uint64_t& hash) {
  std::string why;
  FILE* file = open_regular(name, why);
  if (!file) return false;
  hash = CHECKSUM_START;
  char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) hash = Checksum(block, got, hash);
  // fread returns 0 both at the end of the file and on an error, so the stream must be asked
  // before it is closed. After an error hash covers only the part read.
  const bool read = !std::ferror(file);
  std::fclose(file);
  return read;
}

void report_open_failure(const char* name, int error) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: %s\n", programName, name, error ? std::strerror(error) : "cannot be opened");
}

LineRead read_line_bounded(FILE* from, std::string& line, size_t max) {
  return read_line_from([from] { return std::fgetc(from); }, line, max);
}

bool parse_int(const char* token, int* value) {
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(token, &end, 10);
  // Refuses a token without digits, one with trailing characters, and a value outside long or int.
  // Leading white space and a "+" pass, as strtol takes them. *value is untouched on failure.
  if (end == token || *end || errno || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

bool parse_real(const char* token, double* value) {
  // Cleared so that a caller can tell ERANGE of this conversion from an older error. *value is
  // written even when the result is false.
  errno = 0;
  char* end = nullptr;
  *value = std::strtod(token, &end);
  return end != token && *end == '\0';
}

WordRead read_word(FILE* from, std::string& word, int* line, size_t max) {
  word.clear();
  int c;
  do {
    c = std::fgetc(from);
    if (c == '\n') ++*line;
  } while (c != EOF && std::isspace(c));
  while (c != EOF && !std::isspace(c)) {
    if (c == '\0') return WordRead::Binary;
    // Tested before the character is added, so a word of exactly max characters is still accepted.
    if (word.size() == max) return WordRead::TooLong;
    word.push_back(static_cast<char>(c));
    c = std::fgetc(from);
  }
  if (c != EOF) std::ungetc(c, from);
  return word.empty() ? WordRead::End : WordRead::Word;
}

void input_error(const char* source, const char* format, ...) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: ", programName, source);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  stop_run();
}

namespace {
StopHandler stop_handler = nullptr;
}

void set_stop_handler(StopHandler handler) { stop_handler = handler; }

void stop_with_status(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // The streams are flushed before this because a handler leaves by throwing. Without one,
  // std::exit runs the exit handlers, which remove pending temporary files.
  if (stop_handler) stop_handler(status);
  std::exit(status);
}

void stop_run() { stop_with_status(1); }

void DiscardStagedFiles() { discarding = true; }

void QuietStandardStreams() {
  // Text still buffered must reach the original streams before they are redirected.
  std::fflush(stdout);
  std::fflush(stderr);
  // Never closed, because quietFile is this stream's descriptor and ShowQuietTail reads through it
  // later.
  FILE* capture = std::tmpfile();
  quietFile = capture ? ::fileno(capture) : ::open("/dev/null", O_WRONLY);
  // Must come before dup2, which replaces the original standard error. Close-on-exec keeps the
  // copy out of programs started later.
  loudStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (!std::freopen("/dev/null", "w", stdout) || quietFile < 0 || ::dup2(quietFile, STDERR_FILENO) < 0)
    std::abort();
}

void ShowQuietTail(const std::string& heading) {
  if (quietFile < 0 || loudStderr < 0) return;
  std::fflush(stderr);
  constexpr off_t kTail = 4096;
  // Standard error shares this file offset, so it is left at the end, and pread below does not
  // move it. With 10000 bytes written, from is 5904 and the last 4096 are read.
  const off_t size = ::lseek(quietFile, 0, SEEK_END);
  const off_t from = std::max<off_t>(0, size - kTail);
  std::string tail(size > from ? static_cast<size_t>(size - from) : 0, '\0');
  const ssize_t got = ::pread(quietFile, tail.data(), tail.size(), from);
  tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
  // A tail cut inside a line starts after its end.
  if (from > 0) tail.erase(0, std::min(tail.size(), tail.find('\n') + 1));
  if (!tail.empty() && tail.back() != '\n') tail += '\n';
  const std::string text = heading + tail;
  // Goes straight to the saved descriptor, since the stderr stream now leads to the quiet file.
  ssize_t ignored = ::write(loudStderr, text.data(), text.size());
  (void)ignored;
}

namespace {

// Creates the temporary file of name; null with *error set on failure.
FILE* create_staged(StagedFile& staged, const char* name, int* error) {
  // A static local, so the exit handler is registered once, at the first staged file.
  static const bool cleanup_registered = std::atexit(remove_pending_at_exit) == 0;
  (void)cleanup_registered;
  staged.name = name;
  if (discarding) {
    staged.temp.clear();
    staged.file = std::fopen("/dev/null", "w");
    if (!staged.file) {
      report_open_failure("/dev/null", errno);
      stop_run();
    }
    return staged.file;
  }
  // The process id keeps two processes writing the same result apart, and staying in the same
  // folder lets rename replace the final file in one step.
  staged.temp = staged.name + "." + std::to_string(::getpid()) + ".part";
  // The permissions are those fopen would give the final file.
  int fd = ::open(staged.temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  staged.file = fd < 0 ? nullptr : ::fdopen(fd, "w");
  if (!staged.file) {
    *error = errno;
    // Reached with an open descriptor when fdopen failed; the file already exists by then and is
    // not yet in the pending list, so it is removed here.
    if (fd >= 0) {
      ::close(fd);
      std::remove(staged.temp.c_str());
    }
    return nullptr;
  }
  pending().push_back(staged.temp);
  return staged.file;
}

// Closes the file and renames it into place; on failure removes the
// temporary file and returns the reason (errno, EIO when none), else 0.
int finish_staged(StagedFile& staged) {
  // An empty temp marks a file written to /dev/null: it is closed and nothing is renamed.
  if (staged.temp.empty()) {
    discard_staged(staged);
    return 0;
  }
  errno = 0;
  // The first error is kept. ferror can report an earlier write whose errno is gone, hence EIO.
  // fclose still runs after a failed flush, so the stream is released in either case.
  int error = (std::fflush(staged.file) != 0 || std::ferror(staged.file)) ? (errno ? errno : EIO) : 0;
  errno = 0;
  if (std::fclose(staged.file) != 0 && !error) error = errno ? errno : EIO;
  // Keeps discard_staged from closing the stream a second time on the failure path.
  staged.file = nullptr;
  if (!error && std::rename(staged.temp.c_str(), staged.name.c_str()) != 0) error = errno;
  if (!error) {
    forget(staged);
    return 0;
  }
  // The reason is already saved in error, so changes to errno during the removal do not matter.
  discard_staged(staged);
  return error;
}

}  // namespace

FILE* open_staged(StagedFile& staged, const char* name) {
  int error = 0;
  FILE* file = create_staged(staged, name, &error);
  if (!file) {
    std::printf("can't open '%s', peabrain\n", name);
    report_open_failure(name, error);
    stop_run();
  }
  return file;
}

FILE* OpenStaged(StagedFile& staged, const std::string& name) {
  int error = 0;
  FILE* file = create_staged(staged, name.c_str(), &error);
  // create_staged has left no temporary file behind when it returns null, so throwing here needs
  // no clean-up.
  if (!file) Fail(name, 0, "%s", std::strerror(error));
  return file;
}

void commit_staged(StagedFile& staged) {
  if (const int error = finish_staged(staged)) write_failed(staged.name.c_str(), error);
}

void CommitStaged(StagedFile& staged) {
  const std::string name = staged.name;
  if (const int error = finish_staged(staged)) Fail(name, 0, "cannot write the file: %s", std::strerror(error));
}

void write_failed(const char* name, int error) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: cannot write the file: %s\n", programName, name, std::strerror(error ? error : EIO));
  stop_run();
}

// file is reset but temp is kept, so a second call closes nothing and only tries to remove a name
// that is already gone.
void discard_staged(StagedFile& staged) {
  if (staged.file) std::fclose(staged.file);
  staged.file = nullptr;
  if (staged.temp.empty()) return;
  std::remove(staged.temp.c_str());
  forget(staged);
}
