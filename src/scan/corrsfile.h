// The scan's result file corrs.out: written line by line, every write and
// flush checked, and kept as it was until the first new line is ready, so
// that a run that stops before its first pair loses no earlier results.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct CorrsFile_ {
  std::string name;
  FILE* file = nullptr;
  bool append = false;  // resumed: new lines go after the kept ones
  long length = 0;      // bytes of the complete lines in the file
};

// Checks that name can be written in the working folder without changing
// an existing file. A folder or file that cannot be written stops the run
// with status 1 and a message naming it.
void CheckCorrsWritable(const char* name);

// Writes one complete line and flushes it, opening the file (truncated, or
// for appending when resumed) at the first line. A failed write, flush or
// open stops the run with status 1 and a message naming the file; a line
// written in part (a full disk, a file-size limit) is cut off again, so the
// file holds whole lines only.
void WriteCorrsLine(CorrsFile_& corrs, const std::string& line);

// Closes the file, creating it empty when no line was written; a failure
// stops the run with status 1.
void CloseCorrs(CorrsFile_& corrs);

// The complete lines of an existing file (each with its newline), and the
// byte length they take; a trailing line without its newline is left out.
// A file that cannot be read stops the run with status 1.
std::vector<std::string> ReadCompleteLines(const char* name, long* completeBytes);

// Cuts the file to its first length bytes (drops an incomplete last line).
void TruncateCorrs(const char* name, long length);
