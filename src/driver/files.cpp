/*
 * Opens files and ends the run with status 1 when one cannot be opened or input is refused. Both
 * kinds of failure print their message and then leave through stop_run.
 */
#include "driver/files.h"

#include <cstdarg>
#include <cstdlib>

namespace {

FILE* open_or_stop(const char* name, const char* mode) {
  FILE* handle = std::fopen(name, mode);
  if (!handle) {
    std::printf("can't open '%s', peabrain\n", name);
    stop_run();
  }
  return handle;
}

}  // namespace

FILE* open_input(const char* name) { return open_or_stop(name, "r"); }
FILE* open_output(const char* name) { return open_or_stop(name, "w"); }

void input_error(const char* source, const char* format, ...) {
  // Puts output already printed ahead of the message when both streams go to the same place.
  std::fflush(stdout);
  std::fprintf(stderr, "kovscan: %s: ", source);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  stop_run();
}

void stop_run() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(1);
}
