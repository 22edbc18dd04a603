#include "base/gziptext.h"

#include <zlib.h>

#include <cerrno>

GzipText ReadGzipText(const std::string& path, size_t maxBytes) {
  GzipText result;
  // zlib reads an uncompressed file as it is, so one reader serves both.
  errno = 0;
  gzFile in = gzopen(path.c_str(), "rb");
  if (!in) {
    result.status = GzipStatus::CannotOpen;
    result.errorNumber = errno ? errno : ENOENT;
    return result;
  }
  char buffer[1 << 16];
  int got;
  while ((got = gzread(in, buffer, sizeof buffer)) > 0 && result.text.size() <= maxBytes)
    result.text.append(buffer, static_cast<size_t>(got));
  // zlib's status at the end: a stream cut short reads as an end of file
  // with Z_BUF_ERROR. Its message belongs to the stream, so it is copied
  // before the stream is closed.
  int zerror = Z_OK;
  result.reason = gzerror(in, &zerror);
  if (result.reason.rfind(path + ": ", 0) == 0) result.reason.erase(0, path.size() + 2);
  result.errorNumber = errno;
  result.compressed = !gzdirect(in);
  gzclose(in);
  if (result.text.size() > maxBytes)
    result.status = GzipStatus::TooLarge;
  else if (zerror == Z_BUF_ERROR)
    result.status = GzipStatus::CutShort;
  else if (zerror == Z_ERRNO)
    result.status = GzipStatus::ReadFailed;
  else if (got < 0 || zerror != Z_OK)
    result.status = GzipStatus::Damaged;
  return result;
}
