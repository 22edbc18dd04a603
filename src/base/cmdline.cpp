/*
 * Turns argv into options with their values and plain operands by a program's table, and builds
 * the help, version and error texts from that same table. ParseCli looks each option word up in
 * the program's table and then among two built-in entries, and stores pointers to the entries it
 * finds, so the table must outlive the returned CliArgs_. Help, version and errors all end in
 * stop_with_status, so code after them relies on their not returning. The number readers at the
 * end accept the null that value() gives for an absent option and refuse it as a usage error.
 */
#include "base/cmdline.h"

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/files.h"
#include "base/strformat.h"

namespace {

// ParseCli recognises the two built-in options by address, so the lookups must return pointers to
// these objects, never to copies.
const CliOption_ kHelpOption = {"help", 'h', nullptr, "print this text and exit"};
const CliOption_ kVersionOption = {"version", 0, nullptr, "print the version and the build and exit"};

// The program's table is searched first, so an entry named "help" there hides the built-in one and
// is then handled as an ordinary option.
const CliOption_* find_long(const CliProgram_& program, const std::string& name) {
  for (const CliOption_& option : program.options)
    if (name == option.name) return &option;
  if (name == kHelpOption.name) return &kHelpOption;
  if (name == kVersionOption.name) return &kVersionOption;
  return nullptr;
}

// letter is never 0 here, because ParseCli passes the second character of a two-character word;
// entries whose shortName is 0 therefore cannot match.
const CliOption_* find_short(const CliProgram_& program, char letter) {
  for (const CliOption_& option : program.options)
    if (option.shortName == letter) return &option;
  return letter == kHelpOption.shortName ? &kHelpOption : nullptr;
}

// A word that names an option (rather than an operand such as "-", "-3" or "-.5").
bool looks_like_option(const char* word) {
  if (word[0] != '-' || word[1] == '\0') return false;
  // isdigit is defined only for unsigned char values and EOF, so a byte above 127 must not reach
  // it as a negative char.
  const unsigned char next = static_cast<unsigned char>(word[1]);
  return !std::isdigit(next) && next != '.';
}

// An entry with name "out", letter 'o' and value name "FILE" gives "--out FILE, -o FILE".
std::string option_forms(const CliOption_& option) {
  std::string forms = std::string("--") + option.name;
  if (option.valueName) forms += std::string(" ") + option.valueName;
  if (option.shortName) {
    forms += std::string(", -") + option.shortName;
    if (option.valueName) forms += std::string(" ") + option.valueName;
  }
  return forms;
}

// One option's lines of help: its forms, then its text in a column of its own
// (each "\n" of the text starts a line of that column).
void append_option_help(std::string& text, const CliOption_& option) {
  constexpr int kColumn = 20;
  const std::string forms = option_forms(option);
  // Forms of up to 20 characters share a line with the help; longer ones get their own line,
  // followed by a blank field of the same width. Either way 2 + 20 + 1 characters precede the help
  // text.
  if (forms.size() <= kColumn)
    appendf(text, "  %-*s ", kColumn, forms.c_str());
  else
    appendf(text, "  %s\n  %-*s ", forms.c_str(), kColumn, "");
  const std::string help = option.help;
  size_t start = 0;
  while (true) {
    // Drops the indentation written in the table, since the padding after each line break already
    // places the text in its column.
    start = help.find_first_not_of(' ', start);
    const size_t end = help.find('\n', start);
    text += help.substr(start, end == std::string::npos ? std::string::npos : end - start);
    text += '\n';
    if (end == std::string::npos) break;
    appendf(text, "  %-*s ", kColumn, "");
    start = end + 1;
  }
}

}  // namespace

bool CliArgs_::has(const char* name) const { return value(name) != nullptr; }

// Scans to the end so that the last occurrence wins. A flag yields "" rather than null, which
// has() depends on. The pointer goes into given and is valid only while that vector is unchanged.
const char* CliArgs_::value(const char* name) const {
  const char* found = nullptr;
  for (const CliGiven_& g : given)
    if (std::strcmp(g.option->name, name) == 0) found = g.value.c_str();
  return found;
}

CliArgs_ ParseCli(const CliProgram_& program, int argc, char** argv) {
  CliArgs_ args;
  bool optionsEnded = false;
  for (int a = 1; a < argc; ++a) {
    const char* word = argv[a];
    // Tested before the "--" check, so after a first "--" a second one is kept as an operand.
    if (optionsEnded || !looks_like_option(word)) {
      args.operands.emplace_back(word);
      continue;
    }
    if (std::strcmp(word, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    const CliOption_* option = nullptr;
    const char* value = nullptr;
    if (word[1] == '-') {
      std::string name = word + 2;
      const size_t eq = name.find('=');
      if (eq != std::string::npos) {
        // For "--out=a.txt", eq is 3 and value points at word + 6, "a.txt". "--out=" gives an
        // empty but non-null value, which counts as given.
        value = word + 2 + eq + 1;
        name.resize(eq);
      }
      option = find_long(program, name);
    } else if (word[2] == '\0') {
      // Only two-character words are looked up; "-xy" leaves option null and is reported as
      // unknown.
      option = find_short(program, word[1]);
    }
    if (!option) CliUsageError(program, "unknown option '%s'", word);
    if (!option->valueName && value) CliUsageError(program, "the option '%s' takes no value", word);
    if (option->valueName && !value) {
      if (a + 1 >= argc) CliUsageError(program, "the option '%s' needs a value", word);
      // The next word is taken whatever it looks like, so in "--out -x" the value is "-x".
      value = argv[++a];
    }
    // Acts as soon as the word is met: an error earlier on the line is reported first, and later
    // words are not examined.
    if (option == &kHelpOption) {
      std::fputs(CliHelp(program).c_str(), stdout);
      stop_with_status(0);
    }
    if (option == &kVersionOption) {
      std::fputs(CliVersion(program.name).c_str(), stdout);
      stop_with_status(0);
    }
    args.given.push_back({option, value ? value : ""});
  }
  return args;
}

std::string CliHelp(const CliProgram_& program) {
  std::string text;
  appendf(text, "Usage: %s %s\n\n", program.name, program.synopsis);
  // about ends with its own line break, so the one added here makes the blank line before
  // "Options:".
  if (program.about) text += std::string(program.about) + "\n";
  text += "Options:\n";
  for (const CliOption_& option : program.options) append_option_help(text, option);
  append_option_help(text, kHelpOption);
  append_option_help(text, kVersionOption);
  if (program.epilogue) text += std::string("\n") + program.epilogue;
  return text;
}

std::string CliVersion(const char* programName) {
  std::string text;
  appendf(text, "%s %s\nbuild: %s\n", programName, KOVSCAN_VERSION, KOVSCAN_BUILD);
  return text;
}

void CliUsageError(const CliProgram_& program, const char* format, ...) {
  std::string message = std::string(program.name) + ": ";
  va_list args;
  va_start(args, format);
  vappendf(message, format, args);
  va_end(args);
  appendf(message, "\n(try '%s --help')\n", program.name);
  // Flushed first so that earlier output comes before the message when both streams go to the same
  // place.
  std::fflush(stdout);
  std::fputs(message.c_str(), stderr);
  stop_with_status(CLI_STATUS_USAGE);
}

void CliFailure(const char* programName, const char* format, ...) {
  std::string message = std::string(programName) + ": ";
  va_list args;
  va_start(args, format);
  vappendf(message, format, args);
  va_end(args);
  message += "\n";
  std::fflush(stdout);
  std::fputs(message.c_str(), stderr);
  stop_with_status(CLI_STATUS_FAILURE);
}

int CliWholeNumber(const CliProgram_& program, const char* option, const char* text, int least) {
  int value = 0;
  // With least 1, "0", "12x" and an absent value are all refused. CliUsageError does not return,
  // so value is valid below.
  if (!text || !parse_int(text, &value) || value < least)
    CliUsageError(program, "--%s needs a whole number of at least %d, not '%s'", option, least, text ? text : "");
  return value;
}

double CliReal(const CliProgram_& program, const char* option, const char* text) {
  double value = 0.0;
  // strtod also accepts "inf" and "nan" and turns "1e999" into infinity; the isfinite test refuses
  // all three.
  if (!text || !parse_real(text, &value) || !std::isfinite(value))
    CliUsageError(program, "--%s needs a number, not '%s'", option, text ? text : "");
  return value;
}
