/*
 * Puts the source's name before the formatted message and throws both as a PrepError.
 */
#include "prep/preperror.h"

#include <cstdarg>

#include "base/strformat.h"

void prep_refuse(const std::string& source, const char* format, ...) {
  std::string message = source + ": ";
  va_list args;
  va_start(args, format);
  vappendf(message, format, args);
  va_end(args);
  throw PrepError(message);
}
