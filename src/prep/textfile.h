// Whole input files as text, read directly when gzip-compressed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The contents of path, decompressed when it is a gzip file. Refuses a file
// that cannot be opened or read, and a NUL byte (a binary file).
std::string ReadTextFile(const std::string& path);

// The lines of text without their line ends ("\n", or "\r\n").
std::vector<std::string_view> SplitLines(std::string_view text);

// The shortest decimal text that reads back as value ("0.08", "-1", "1e-05").
std::string ShortestNumber(double value);
