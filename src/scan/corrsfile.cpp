/*
 * Writes result files one whole line at a time and reads them back, counting the bytes of complete
 * lines on both sides. One LineFile_ passes through opening, writing and closing: a null file
 * means not open yet, and length marks where a cut leaves whole lines only. Failures go to
 * input_error or write_failed, so callers get a result only for a missing file or the end of
 * input.
 */
#include "scan/corrsfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files.h"

namespace {

void refuse_kind(const char* name, const std::string& kind) {
  input_error(name, "%s, not a regular file; the run's results are kept in regular files", kind.c_str());
}

}  // namespace

void RequireWritableKind(const char* name) {
  const FileKind kind = KindOfFile(name);
  if (kind == FileKind::Fifo || kind == FileKind::Socket) refuse_kind(name, NotARegularFile(name));
}

void CheckCorrsWritable(const char* name) {
  RequireWritableKind(name);
  // Appending creates a missing file and leaves an existing one as it is.
  FILE* probe = std::fopen(name, "a");
  if (!probe) input_error(name, "cannot create the file: %s", std::strerror(errno));
  if (std::fclose(probe) != 0) write_failed(name, errno);
}

void OpenLineFile(LineFile_& lines) {
  // The cut comes before the open so that appending starts right after the last whole line: with
  // length 120 and a file of 130 bytes, 10 bytes go and the next line starts at offset 120.
  if (lines.append && truncate(lines.name.c_str(), lines.length) != 0) write_failed(lines.name.c_str(), errno);
  lines.file = std::fopen(lines.name.c_str(), lines.append ? "a" : "w");
  if (!lines.file) write_failed(lines.name.c_str(), errno);
}

void WriteWholeLine(LineFile_& lines, const std::string& line) {
  if (!lines.file) OpenLineFile(lines);
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), lines.file) != line.size() || std::fflush(lines.file) != 0) {
    // Saved first because truncate may overwrite errno. The length does not count this line yet,
    // so the cut lands at the end of the line before.
    const int error = errno;
    // Best effort: the write's failure is the one to report.
    [[maybe_unused]] const int cut = truncate(lines.name.c_str(), lines.length);
    write_failed(lines.name.c_str(), error);
  }
  lines.length += static_cast<long>(line.size());
}

void CloseLineFile(LineFile_& lines) {
  if (!lines.file) OpenLineFile(lines);
  // Writes into a file whose name (or folder) was removed meanwhile succeed,
  // and its lines are lost: the run must not end as if they were kept.
  struct stat info;
  if (fstat(fileno(lines.file), &info) == 0 && info.st_nlink == 0) {
    std::fclose(lines.file);
    lines.file = nullptr;
    input_error(lines.name.c_str(), "cannot write the file: it was removed, or its folder was, while the run wrote it");
  }
  errno = 0;
  // Read before fclose, after which the stream can no longer be asked.
  const bool failed = std::ferror(lines.file) != 0;
  const bool closeFailed = std::fclose(lines.file) != 0;
  lines.file = nullptr;
  if (closeFailed || failed) write_failed(lines.name.c_str(), errno);
}

bool OpenLineReader(LineReader_& reader, const char* name) {
  reader = LineReader_();
  reader.name = name;
  const std::string kind = NotARegularFile(name);
  if (!kind.empty()) refuse_kind(name, kind);
  reader.file = std::fopen(name, "r");
  if (reader.file) return true;
  if (errno == ENOENT) return false;
  input_error(name, "cannot read the file: %s", std::strerror(errno));
}

bool NextLine(LineReader_& reader, std::string& line) {
  line.clear();
  if (!reader.file) return false;
  int c;
  while ((c = std::fgetc(reader.file)) != EOF) {
    if (c == '\0') input_error(reader.name.c_str(), "line %ld: a NUL byte; this is a binary file", reader.number + 1);
    // Tested before the byte is added: a line of 65536 bytes, newline included, passes, and one
    // byte more stops the run.
    if (line.size() == LINE_FILE_MAX)
      input_error(reader.name.c_str(), "line %ld: longer than %zu characters; this is not a file of the run",
                  reader.number + 1, LINE_FILE_MAX);
    line.push_back(static_cast<char>(c));
    if (c == '\n') {
      reader.complete += static_cast<long>(line.size());
      reader.number++;
      return true;
    }
  }
  std::fclose(reader.file);
  reader.file = nullptr;
  // Drops an unfinished last line: "ab\ncd" gives "ab\n" with complete at 3, then false with line
  // empty, which ReadFingerprint takes as the end of the file.
  line.clear();
  return false;
}
