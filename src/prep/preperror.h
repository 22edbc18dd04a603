// The refusal of an input by kovscan-prep: the message names the file and
// what is wrong; the program prints it and ends with status 1, leaving no
// output folder behind.
#pragma once

#include <stdexcept>
#include <string>

struct PrepError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws PrepError with "<source>: <printf-style message>".
[[noreturn]] void prep_refuse(const std::string& source, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
