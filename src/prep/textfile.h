// Whole input files as text, read directly when gzip-compressed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Most text read from one input file (after decompression): far beyond the
// largest alignment kovscan-prep reduces to kovscan's limits.
constexpr size_t PREP_TEXT_MAX = size_t{1} << 30;

// The contents of path, decompressed when it is a gzip file. Refuses what
// is not a regular file (a FIFO, a device), a file that cannot be opened or
// read, a gzip file cut short or damaged (naming zlib's reason), more than
// PREP_TEXT_MAX bytes of text, and a NUL byte (a binary file).
std::string ReadTextFile(const std::string& path);

// The lines of text without their line ends ("\n", or "\r\n").
std::vector<std::string_view> SplitLines(std::string_view text);

// The shortest decimal text that reads back as value ("0.08", "-1", "1e-05").
std::string ShortestNumber(double value);
