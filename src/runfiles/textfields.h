// The pieces every results file of a run is read with: its lines, the
// fields of a line, and the numbers of a field, read back as they were
// written.
#pragma once

#include <string>
#include <vector>

// The lines of text without their line ends ("\n", or "\r\n"); a final empty
// line (the end of the last line) is dropped.
std::vector<std::string> TextLines(const std::string& text);

// The fields of line between separators (one field for a line without one).
std::vector<std::string> SplitFields(const std::string& line, char separator = '\t');

// A whole number written with "%d"; false for anything else (empty text,
// trailing text, a value outside int).
bool ReadWhole(const std::string& text, int& value);

// A number written with "%.17g" (every digit, so it reads back exactly), or
// NA for a value that is not there (NaN).
void AppendRealOrNA(std::string& line, double value);

// Reads what AppendRealOrNA writes: false for anything else.
bool ReadRealOrNA(const std::string& text, double& value);
