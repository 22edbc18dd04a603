// The scan's result files, corrs.out and the checkpoint of the pairs table:
// written line by line, every write and flush checked, and kept as they
// were until the first new line is ready, so that a run that stops before
// its first pair loses no earlier results.
#pragma once

#include <cstdio>
#include <string>

struct LineFile_ {
  std::string name;
  FILE* file = nullptr;
  bool append = false;  // resumed: new lines go after the kept ones
  long length = 0;      // bytes of the complete lines in the file
};

// Checks that name can be written in the working folder without changing
// an existing file. A folder or file that cannot be written stops the run
// with status 1 and a message naming it.
void CheckCorrsWritable(const char* name);

// Stops the run with status 1 and a message naming name when it is a FIFO or
// a socket: opening a FIFO to write waits for a reader. (A folder fails to
// open with the system's reason; a device such as /dev/null or /dev/full
// takes the lines and is never read back.)
void RequireWritableKind(const char* name);

// Opens the file: truncated, or, when resumed, cut back to its length
// (dropping a partial last line) and opened for appending. A failure stops
// the run with status 1 and a message naming the file.
void OpenLineFile(LineFile_& lines);

// Writes one complete line and flushes it, opening the file at the first
// line. A failed write, flush or open stops the run with status 1 and a
// message naming the file; a line written in part (a full disk, a file-size
// limit) is cut off again, so the file holds whole lines only.
void WriteWholeLine(LineFile_& lines, const std::string& line);

// Closes the file, creating it empty when no line was written; a failure
// stops the run with status 1.
void CloseLineFile(LineFile_& lines);

// Reads the complete lines of an existing file one at a time; a trailing
// line without its newline is never returned.
struct LineReader_ {
  std::string name;
  FILE* file = nullptr;
  long complete = 0;  // bytes of the complete lines read so far
  long number = 0;    // number of the last line read, from 1
};

// Opens name for LineReader_; false when the file does not exist. A file
// that cannot be read, or is not a regular file, stops the run with status 1.
bool OpenLineReader(LineReader_& reader, const char* name);

// Longest line read back: far beyond any line the scan writes.
constexpr size_t LINE_FILE_MAX = 65536;

// The next complete line, with its newline; false at the end (and then the
// file is closed). A line longer than LINE_FILE_MAX or holding a NUL byte
// stops the run with status 1, naming the file and line.
bool NextLine(LineReader_& reader, std::string& line);
