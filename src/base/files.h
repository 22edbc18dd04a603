// Opening files and refusing bad input. The messages below start with the
// running program's name, "kovscan" unless its main sets another.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The name the messages of this file start with; set once by a program's
// main before anything is read or written. name must outlive the process.
void SetProgramName(const char* name);
const char* ProgramName();

// Opens a file for reading. A name that is not a regular file (a folder, a
// FIFO, a device such as /dev/zero) is refused before it is opened, so that
// no read blocks or runs without end. On failure prints "can't open '%s', peabrain\n"
// on standard output, then "<program>: <name>: <reason>" on standard error, and
// stops the run with status 1. A directory is such a failure ("Is a
// directory").
FILE* open_input(const char* name);


// Prints the reason for a failed open (errno) as "<program>: <name>: <reason>"
// on standard error.
void report_open_failure(const char* name, int error);

// Refuse input that cannot be used: print "<program>: <source>: <message>\n"
// on standard error and stop with status 1.
[[noreturn]] void input_error(const char* source, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Reads the whole of token as a decimal int; false when it is not one (or
// out of the int range).
bool parse_int(const char* token, int* value);

// Reports a file that cannot be written, "<program>: <name>: cannot write the
// file: <reason>" (error, or EIO when 0), and stops the run with status 1.
[[noreturn]] void write_failed(const char* name, int error);

// Reads the whole of token as a real number (strtod); false when it is not
// one. errno is left as strtod set it (ERANGE for a value out of range).
bool parse_real(const char* token, double* value);

// Reads the next whitespace-separated word of from into word, adding the
// line ends passed over to *line. End: no word before the end of the file;
// TooLong: the word has more than max characters (word holds the first max);
// Binary: a NUL byte in the word.
enum class WordRead { Word, End, TooLong, Binary };
WordRead read_word(FILE* from, std::string& word, int* line, size_t max);

// Stop the run with status 1 after a failure whose message is already printed.
[[noreturn]] void stop_run();

// Stop the run with status after a failure whose message is already printed:
// standard output and standard error are flushed and the process exits.
[[noreturn]] void stop_with_status(int status);

// What stop_with_status does instead of exiting, for harnesses that feed many
// inputs to a reader in one process (the fuzzing targets and their replay
// test): the handler receives the status and must not return (it throws).
// nullptr restores the exit.
using StopHandler = void (*)(int status);
void set_stop_handler(StopHandler handler);

// Reads one line (without its line end; a "\r" before the "\n" is dropped)
// into line, looking at no more than max characters of it, so that input
// without line ends cannot fill the memory.
enum class LineRead { Line, End, TooLong, Binary };
LineRead read_line_bounded(FILE* from, std::string& line, size_t max);

// read_line_bounded over any character source: get() returns the next
// character, or EOF at the end.
template <typename Get>
LineRead read_line_from(Get get, std::string& line, size_t max) {
  line.clear();
  int c = get();
  if (c == EOF) return LineRead::End;
  for (; c != EOF && c != '\n'; c = get()) {
    if (c == '\0') return LineRead::Binary;
    if (line.size() > max) return LineRead::TooLong;  // one more may be the "\r" of CRLF
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line.size() > max ? LineRead::TooLong : LineRead::Line;
}

// A result file written under a temporary name in its own folder and renamed
// into place when complete, so that a run that stops early never leaves a
// truncated file under the final name (an earlier complete one stays).
// Temporary files still pending when the process exits are removed.
struct StagedFile {
  std::string name;  // final name
  std::string temp;  // name while being written (empty: written to nowhere)
  FILE* file = nullptr;
};

// Creates the temporary file of name. On failure prints
// "can't open '%s', peabrain\n" with name on standard output and stops the
// run with status 1.
FILE* open_staged(StagedFile& staged, const char* name);

// Closes the file and renames it to its final name. A write, close or rename
// failure removes the temporary file, prints
// "<program>: <name>: cannot write the file: <reason>" and stops with status 1.
void commit_staged(StagedFile& staged);

// open_staged and commit_staged for the programs above the core: a failure
// prints nothing and throws Failure (base/failure.h) naming the file, its
// temporary file removed, for the program's main to print.
FILE* OpenStaged(StagedFile& staged, const std::string& name);
void CommitStaged(StagedFile& staged);

// Closes and removes the temporary file; the final name is left alone.
void discard_staged(StagedFile& staged);

// From now on the staged files of this process are written to nowhere and
// never renamed into place: a process of a job that computes beside the
// one writing the results. Call it before any staged file is opened.
void DiscardStagedFiles();

// For a process whose output is not the run's (the other processes of a
// job): standard output goes to /dev/null, and standard error to an unnamed
// temporary file, so that the failure of that process alone can still be
// shown (ShowQuietTail). A write that fails there (a full disk) is lost, as
// on a terminal, and never fails the run.
void QuietStandardStreams();

// Writes heading, then the last lines (up to 4 kB) of the quiet standard
// error, to the standard error the process had before QuietStandardStreams.
// Does nothing if that was never called.
void ShowQuietTail(const std::string& heading);

// What a name is (links followed). Other: a regular file, or a name that
// cannot be looked at (opening it then says why).
enum class FileKind { Other, Folder, Fifo, Socket, Device };
FileKind KindOfFile(const char* name);

// What name is when it exists and is not a regular file: "a folder", "a FIFO
// (named pipe)", "a socket", "a device"; "" otherwise. Readers of outside
// files refuse such names: opening a FIFO waits for a writer, and a device
// such as /dev/zero never ends.
std::string NotARegularFile(const char* name);

// Opens name for reading when it is a regular file; otherwise returns null
// with why set to the system's reason or to what the name is instead.
FILE* open_regular(const char* name, std::string& why);

// 64-bit FNV-1a checksum of size bytes, continuing from hash: a check against
// accidental or hand-made change of stored text, not against forgery.
constexpr uint64_t CHECKSUM_START = 14695981039346656037ull;
uint64_t Checksum(const void* data, size_t size, uint64_t hash = CHECKSUM_START);

// The checksum as 16 hexadecimal digits.
std::string ChecksumText(uint64_t hash);

// The checksum of the whole of the regular file name; false when it cannot
// be read.
bool FileChecksum(const char* name, uint64_t& hash);
