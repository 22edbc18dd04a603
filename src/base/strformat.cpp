/*
 * Appends formatted text to a string, trying a small stack buffer first and formatting a second
 * time, straight into the string, only when the text is longer.
 */
#include "base/strformat.h"

#include <cstdio>

void vappendf(std::string& out, const char* format, va_list args) {
  va_list copy;
  // Formatting uses up a va_list, so the first pass takes a copy and args stays fresh for the
  // second.
  va_copy(copy, args);
  char small[256];
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  const size_t start = out.size();
  // The extra character holds vsnprintf's terminating null, which the last resize cuts off again.
  out.resize(start + static_cast<size_t>(n) + 1);
  std::vsnprintf(&out[start], static_cast<size_t>(n) + 1, format, args);
  out.resize(start + static_cast<size_t>(n));
}

void appendf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vappendf(out, format, args);
  va_end(args);
}
