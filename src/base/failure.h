// The one error value of the libraries above the core: a refused input or a
// failed file operation, with the file (or other source) it concerns, the
// line when there is one, and what is wrong. Libraries throw it; only each
// program's main prints it, under the program's own name, and chooses the
// exit status.
#pragma once

#include <stdexcept>
#include <string>

struct Failure : std::runtime_error {
  Failure(std::string source, int line, std::string message);

  std::string source;   // a file name, or what else the input was; empty
                        // when the message names what it concerns itself
  int line = 0;         // 1-based line of source; 0 when none applies
  std::string message;  // what is wrong, without the source
};

// what() of a failure: "<source>: line <line>: <message>", or
// "<source>: <message>" when the line is 0, the message alone when there is
// no source.
std::string FailureText(const std::string& source, int line, const std::string& message);

// Throws a Failure whose message is printf-formatted.
[[noreturn]] void Fail(const std::string& source, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Prints "<program>: <what()>" on standard error, one line for each line of
// the message, and returns the exit status of a refused input (1).
int PrintFailure(const char* program, const std::exception& failure);
