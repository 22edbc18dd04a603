/*
 * Loads whole input files as text and turns each failed read into a refusal that names the path.
 * ReadTextFile checks the kind of file, reads under the size limit and then looks for NUL bytes,
 * in that order. The other two functions are independent helpers: one cuts text already in memory
 * into lines, the other prints a number.
 */
#include "prep/textfile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "base/failure.h"
#include "base/files.h"
#include "base/gziptext.h"

std::string ReadTextFile(const std::string& path) {
  // A FIFO or a device is refused before it is opened: a read of it could
  // wait or run for ever.
  const std::string kind = NotARegularFile(path.c_str());
  if (!kind.empty()) Fail(path, 0, "%s, not a regular file", kind.c_str());
  GzipText read = ReadGzipText(path, PREP_TEXT_MAX);
  // Each case but Ok has to leave through Fail, or control would run on into the next case.
  switch (read.status) {
    case GzipStatus::Ok:
      break;
    case GzipStatus::CannotOpen:
      Fail(path, 0, "%s", std::strerror(read.errorNumber));
    case GzipStatus::TooLarge:
      Fail(path, 0, "more than %zu MB of text%s: far beyond any alignment or tree kovscan can take",
                  PREP_TEXT_MAX >> 20, read.compressed ? " once decompressed" : "");
    case GzipStatus::CutShort:
      Fail(path, 0, "the gzip file is cut short (zlib: %s): it was not copied or downloaded whole",
                  read.reason.c_str());
    case GzipStatus::ReadFailed:
      Fail(path, 0, "cannot read the file: %s", std::strerror(read.errorNumber));
    case GzipStatus::Damaged:
      Fail(path, 0, "cannot read the file: zlib: %s", read.reason.c_str());
  }
  std::string text = std::move(read.text);
  if (text.find('\0') != std::string::npos) Fail(path, 0, "a NUL byte: this is a binary file, not text");
  return text;
}

// The views point into the caller's characters, which must outlive them. A final line end adds no
// empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string ShortestNumber(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating NUL, so result.ptr marks the end.
  return std::string(buffer, result.ptr);
}
