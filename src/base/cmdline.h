// The command-line convention shared by every kovscan executable.
//
// Each program declares its options in one table. Options may stand anywhere
// among the operands, in the forms --name, --name VALUE, --name=VALUE, -x and
// -x VALUE; "--" ends the options; "-" alone and a word that starts with
// "-" and a digit or "." (a negative number) are operands. -h and --help
// print the help on standard output, --version the project's version and the
// build; both end the process with status 0. A usage error (unknown option,
// missing or unexpected value, bad operands) prints
//   "<program>: <message>\n(try '<program> --help')\n"
// on standard error and ends with status 2; a failure of input or output
// prints "<program>: <message>\n" and ends with status 1.
#pragma once

#include <span>
#include <string>
#include <vector>

constexpr int CLI_STATUS_FAILURE = 1;
constexpr int CLI_STATUS_USAGE = 2;

struct CliOption_ {
  const char* name;       // long form, without the leading "--"
  char shortName;         // single-letter form, or 0
  const char* valueName;  // the value's name in the help ("N", "FILE"), or nullptr for a flag
  const char* help;       // may hold "\n" followed by indentation for more lines
};

struct CliProgram_ {
  const char* name;      // the program's name in messages, "kovscan-prep"
  const char* synopsis;  // after the name in the usage line, "[options] ALIGNMENT [TREE] OUTDIR"
  const char* about;     // text between the usage line and the options (ends with "\n"), or nullptr
  std::span<const CliOption_> options;  // -h/--help and --version are the layer's own
  const char* epilogue = nullptr;       // text after the options, or nullptr
};

// An option as given: its table entry and its value ("" for a flag).
struct CliGiven_ {
  const CliOption_* option;
  std::string value;
};

struct CliArgs_ {
  std::vector<CliGiven_> given;       // in command-line order
  std::vector<std::string> operands;  // in command-line order

  bool has(const char* name) const;
  // The value of the last occurrence of option name, or nullptr when absent.
  const char* value(const char* name) const;
};

// Reads argv[1..argc) by program's table. Handles help, version and usage
// errors as described above.
CliArgs_ ParseCli(const CliProgram_& program, int argc, char** argv);

// The help text: usage line, about, every option (help and version last), epilogue.
std::string CliHelp(const CliProgram_& program);

// "<program> <version>\nbuild: <compiler, build type and flags>\n".
std::string CliVersion(const char* programName);

[[noreturn]] void CliUsageError(const CliProgram_& program, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
[[noreturn]] void CliFailure(const char* programName, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The whole-number value of option (its long name) of at least least; a
// usage error otherwise.
int CliWholeNumber(const CliProgram_& program, const char* option, const char* text, int least);

// The real value of option; a usage error when text is not a finite number.
double CliReal(const CliProgram_& program, const char* option, const char* text);
