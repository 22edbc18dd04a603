// Fixed-column fields of one PDB line. Columns are 1-based and inclusive as
// in the format's description; a field that runs past the end of a short line
// is cut there, so nothing is read beyond the line.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>

class PdbLine {
 public:
  explicit PdbLine(const char* line) : line_(line), len_(static_cast<int>(std::strlen(line))) {}

  // The character in column col, blank beyond the line.
  char at(int col) const { return col >= 1 && col <= len_ ? line_[col - 1] : ' '; }

  // Columns from..to without blanks at either end, cut to cap - 1 characters.
  // False when the field is blank.
  bool text(int from, int to, char* out, size_t cap) const {
    int a = from, b = to < len_ ? to : len_;
    while (a <= b && is_blank(line_[a - 1])) a++;
    while (b >= a && is_blank(line_[b - 1])) b--;
    size_t n = a <= b ? static_cast<size_t>(b - a + 1) : 0;
    if (n > cap - 1) n = cap - 1;
    if (n) std::memcpy(out, line_ + a - 1, n);
    out[n] = '\0';
    return n > 0;
  }

  // The whole field as one integer (blanks around it allowed).
  bool integer(int from, int to, int* value) const {
    char field[32];
    if (!text(from, to, field, sizeof field)) return false;
    char* end;
    errno = 0;
    long v = std::strtol(field, &end, 10);
    if (*end || errno || v < -999999999L || v > 999999999L) return false;
    *value = static_cast<int>(v);
    return true;
  }

  // The first integer of the field, as a "%d" conversion reads it.
  bool first_integer(int from, int to, int* value) const {
    char field[32];
    if (!text(from, to, field, sizeof field)) return false;
    char* end;
    errno = 0;
    long v = std::strtol(field, &end, 10);
    if (end == field || errno || v < -999999999L || v > 999999999L) return false;
    *value = static_cast<int>(v);
    return true;
  }

  // The whole field as one number.
  bool real(int from, int to, float* value) const {
    char field[32];
    if (!text(from, to, field, sizeof field)) return false;
    char* end;
    float v = std::strtof(field, &end);
    if (*end) return false;
    *value = v;
    return true;
  }

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t'; }
  const char* line_;
  int len_;
};
