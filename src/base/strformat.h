// printf-style formatting into strings, of any length.
#pragma once

#include <cstdarg>
#include <string>

// Appends the formatted text to out.
void vappendf(std::string& out, const char* format, va_list args);
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
