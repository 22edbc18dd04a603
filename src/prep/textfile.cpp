#include "prep/textfile.h"

#include <zlib.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "base/files.h"
#include "prep/preperror.h"

std::string ReadTextFile(const std::string& path) {
  // A FIFO or a device is refused before it is opened: a read of it could
  // wait or run for ever.
  const std::string kind = NotARegularFile(path.c_str());
  if (!kind.empty()) prep_refuse(path, "%s, not a regular file", kind.c_str());
  // zlib reads an uncompressed file as it is, so one reader serves both.
  errno = 0;
  gzFile in = gzopen(path.c_str(), "rb");
  if (!in) prep_refuse(path, "%s", std::strerror(errno ? errno : ENOENT));
  std::string text;
  char buffer[1 << 16];
  int got;
  while ((got = gzread(in, buffer, sizeof buffer)) > 0 && text.size() <= PREP_TEXT_MAX)
    text.append(buffer, static_cast<size_t>(got));
  // zlib's status at the end: a stream cut short reads as an end of file
  // with Z_BUF_ERROR. Its message belongs to the stream, so it is copied
  // before the stream is closed.
  int zerror = Z_OK;
  std::string reason = gzerror(in, &zerror);
  if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
  const int savedErrno = errno;
  const bool direct = gzdirect(in);
  gzclose(in);
  if (text.size() > PREP_TEXT_MAX)
    prep_refuse(path, "more than %zu MB of text%s: far beyond any alignment or tree kovscan can take", PREP_TEXT_MAX >> 20,
                direct ? "" : " once decompressed");
  if (got < 0 || zerror != Z_OK) {
    if (zerror == Z_BUF_ERROR)
      prep_refuse(path, "the gzip file is cut short (zlib: %s): it was not copied or downloaded whole", reason.c_str());
    prep_refuse(path, "cannot read the file: %s", zerror == Z_ERRNO ? std::strerror(savedErrno) : ("zlib: " + reason).c_str());
  }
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
