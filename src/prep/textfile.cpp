#include "prep/textfile.h"

#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "prep/preperror.h"

std::string ReadTextFile(const std::string& path) {
  // zlib reads an uncompressed file as it is, so one reader serves both.
  errno = 0;
  gzFile in = gzopen(path.c_str(), "rb");
  if (!in) prep_refuse(path, "%s", std::strerror(errno ? errno : ENOENT));
  std::string text;
  char buffer[1 << 16];
  int got;
  while ((got = gzread(in, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  int zerror = Z_OK;
  const char* reason = got < 0 ? gzerror(in, &zerror) : nullptr;
  const int savedErrno = errno;
  gzclose(in);
  if (got < 0) prep_refuse(path, "cannot read the file: %s", zerror == Z_ERRNO ? std::strerror(savedErrno) : reason);
  if (text.find('\0') != std::string::npos) prep_refuse(path, "a NUL byte: this is a binary file, not text");
  return text;
}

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
  return std::string(buffer, result.ptr);
}
