// Whole files read as text, decompressed when they are gzip files, with
// zlib's status at the end of the stream checked: a file cut short or
// damaged is never read as if whole.
#pragma once

#include <cstddef>
#include <string>

enum class GzipStatus {
  Ok,
  CannotOpen,  // errorNumber holds the reason
  TooLarge,    // more than the bound of text
  CutShort,    // a gzip stream that ends early; reason holds zlib's message
  Damaged,     // zlib refused the data (a bad CRC, say); reason holds its message
  ReadFailed,  // the system's read failed; errorNumber holds the reason
};

struct GzipText {
  GzipStatus status = GzipStatus::Ok;
  std::string text;        // the text read (up to the point of failure)
  std::string reason;      // zlib's message, without the file name
  int errorNumber = 0;     // errno of an open or read that failed
  bool compressed = false; // the file was a gzip file
};

// Reads path (which the caller has checked is a regular file) as text,
// stopping once more than maxBytes are read.
GzipText ReadGzipText(const std::string& path, size_t maxBytes);
