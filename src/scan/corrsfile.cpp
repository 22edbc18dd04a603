#include "scan/corrsfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files.h"

void CheckCorrsWritable(const char* name) {
  // Appending creates a missing file and leaves an existing one as it is.
  FILE* probe = std::fopen(name, "a");
  if (!probe) input_error(name, "cannot create the file: %s", std::strerror(errno));
  if (std::fclose(probe) != 0) write_failed(name, errno);
}

namespace {

void open_corrs(CorrsFile_& corrs) {
  corrs.file = std::fopen(corrs.name.c_str(), corrs.append ? "a" : "w");
  if (!corrs.file) write_failed(corrs.name.c_str(), errno);
}

}  // namespace

void WriteCorrsLine(CorrsFile_& corrs, const std::string& line) {
  if (!corrs.file) open_corrs(corrs);
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), corrs.file) != line.size() || std::fflush(corrs.file) != 0) {
    const int error = errno;
    // Best effort: the write's failure is the one to report.
    [[maybe_unused]] const int cut = truncate(corrs.name.c_str(), corrs.length);
    write_failed(corrs.name.c_str(), error);
  }
  corrs.length += static_cast<long>(line.size());
}

void CloseCorrs(CorrsFile_& corrs) {
  if (!corrs.file) open_corrs(corrs);
  errno = 0;
  const bool failed = std::ferror(corrs.file) != 0;
  const bool closeFailed = std::fclose(corrs.file) != 0;
  corrs.file = nullptr;
  if (closeFailed || failed) write_failed(corrs.name.c_str(), errno);
}

std::vector<std::string> ReadCompleteLines(const char* name, long* completeBytes) {
  std::vector<std::string> lines;
  *completeBytes = 0;
  FILE* in = std::fopen(name, "r");
  if (!in) {
    if (errno == ENOENT) return lines;  // nothing to resume from
    input_error(name, "cannot read the file: %s", std::strerror(errno));
  }
  std::string line;
  int c;
  while ((c = std::fgetc(in)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') {
      *completeBytes += static_cast<long>(line.size());
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  std::fclose(in);
  return lines;
}

void TruncateCorrs(const char* name, long length) {
  if (truncate(name, length) != 0) write_failed(name, errno);
}
