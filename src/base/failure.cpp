/*
 * Builds, throws and prints the Failure exception: Fail formats a message and throws, the
 * constructor joins the parts into what(), and PrintFailure splits that text into lines again.
 */
#include "base/failure.h"

#include <cstdarg>
#include <cstdio>

#include "base/strformat.h"

std::string FailureText(const std::string& source, int line, const std::string& message) {
  if (source.empty()) return message;
  std::string text = source + ": ";
  if (line > 0) appendf(text, "line %d: ", line);
  return text + message;
}

// The base class is initialised first, so FailureText reads the parameters before they are moved
// into the members.
Failure::Failure(std::string source_, int line_, std::string message_)
    : std::runtime_error(FailureText(source_, line_, message_)),
      source(std::move(source_)),
      line(line_),
      message(std::move(message_)) {}

void Fail(const std::string& source, int line, const char* format, ...) {
  std::string message;
  va_list args;
  va_start(args, format);
  vappendf(message, format, args);
  va_end(args);
  throw Failure(source, line, std::move(message));
}

int PrintFailure(const char* program, const std::exception& failure) {
  std::string text = failure.what();
  // Empty lines are skipped: "a\n\nb" prints two lines. At the last line end becomes the size, so
  // start passes it and the loop stops.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) std::fprintf(stderr, "%s: %.*s\n", program, static_cast<int>(end - start), text.data() + start);
    start = end + 1;
  }
  return 1;
}
