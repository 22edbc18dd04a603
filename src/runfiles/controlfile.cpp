#include "runfiles/controlfile.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/failure.h"
#include "base/files.h"
#include "base/strformat.h"

namespace {

constexpr size_t LONGEST_WORD = 4095;
constexpr int EXTRA_FIELD = 13;

// The file and where the reading is: the line of the character read last,
// the line of the last word read and the field being read.
struct ControlReader_ {
  FILE* file = nullptr;
  int line = 1;
  int wordLine = 1;
  int field = 0;
};

// A fault on its way out of the reader, to the one place that returns it.
struct Refusal_ {
  ControlFault_ fault;
};

[[noreturn]] __attribute__((format(printf, 2, 3))) void refuse(const ControlReader_& from, const char* format, ...) {
  Refusal_ refusal;
  refusal.fault.field = from.field;
  va_list args;
  va_start(args, format);
  vappendf(refusal.fault.message, format, args);
  va_end(args);
  throw refusal;
}

// The next field's word, written into control.written.
std::string next_field(ControlReader_& from, ControlFile_& control, const char* what) {
  ++from.field;
  std::string word;
  switch (read_word(from.file, word, &from.line, LONGEST_WORD)) {
    case WordRead::Word:
      from.wordLine = from.line;
      control.written[from.field - 1] = word;
      return word;
    case WordRead::End:
      refuse(from, "line %d: the file ends before the %s", from.wordLine, what);
    case WordRead::TooLong:
      refuse(from, "line %d: a field is longer than %zu characters", from.line, LONGEST_WORD);
    case WordRead::Binary:
      refuse(from, "line %d: a NUL byte; this is a binary file", from.line);
  }
  return word;
}

int int_field(ControlReader_& from, ControlFile_& control, const char* what) {
  const std::string word = next_field(from, control, what);
  int value;
  if (!parse_int(word.c_str(), &value))
    refuse(from, "line %d: the %s \"%s\" is not a whole number in the int range", from.line, what, word.c_str());
  return value;
}

double real_field(ControlReader_& from, ControlFile_& control, const char* what) {
  const std::string word = next_field(from, control, what);
  double value;
  if (!parse_real(word.c_str(), &value)) refuse(from, "line %d: the %s \"%s\" is not a number", from.line, what, word.c_str());
  return value;
}

double read_start_rate(ControlReader_& from, ControlFile_& control) {
  const double rate = real_field(from, control, "starting rate");
  if (!(rate > 0.0) || !std::isfinite(rate))
    refuse(from, "line %d: the starting rate %g (field 4) must be a positive finite number", from.line, rate);
  if (!(rate >= CONTROL_START_RATE_LOW && rate < CONTROL_START_RATE_HIGH))
    refuse(from, "line %d: the starting rate %g (field 4) must be at least %g and below %g; from outside that range "
           "the rate fits do not reach their maxima", from.line, rate, CONTROL_START_RATE_LOW,
           CONTROL_START_RATE_HIGH);
  return rate;
}

// Nothing may follow the run mode but a comment on its own line: with line
// breaks free, a field too many (a sixth restriction flag, say) would shift
// the meaning of the fields after it without a word. A number after the run
// mode, or anything on a later line, is such a field.
void refuse_extra_field(ControlReader_& from) {
  const int modeLine = from.line;
  from.field = EXTRA_FIELD;
  std::string word;
  const WordRead read = read_word(from.file, word, &from.line, LONGEST_WORD);
  double number;
  if (read == WordRead::End || (read == WordRead::Word && from.line == modeLine && !parse_real(word.c_str(), &number)))
    return;
  refuse(from, "line %d: \"%.40s\" follows the run mode; control_file holds 12 fields, the run mode is the last",
         from.line, word.c_str());
}

void read_fields(ControlReader_& from, ControlFile_& control) {
  control.treeName = next_field(from, control, "tree file name");
  control.alignmentName = next_field(from, control, "alignment file name");
  control.testSite = int_field(from, control, "test site");
  control.testSiteLine = from.line;
  if (control.testSite < 0) refuse(from, "line %d: the test site %d (field 3) is negative", from.line, control.testSite);
  control.startRate = read_start_rate(from, control);
  control.factor = real_field(from, control, "factor");
  control.seed = int_field(from, control, "random seed");
  for (int flag = 0; flag < 5; ++flag) {
    const int value = int_field(from, control, "restriction flags");
    if (value != 0 && value != 1)
      refuse(from, "line %d: restriction flag %d (field %d) is %d; it must be 0 or 1", from.line, flag + 1, flag + 7,
             value);
    control.restrictions[flag] = value;
  }
  control.runMode = int_field(from, control, "run mode");
  // A negative mode is used by its magnitude, which must be an int too.
  if (control.runMode == INT_MIN) refuse(from, "line %d: the run mode %d is out of range", from.line, control.runMode);
  refuse_extra_field(from);
}

}  // namespace

ControlFault_ ReadControlFile(FILE* from, ControlFile_& control) {
  control = ControlFile_();
  ControlReader_ reader{from};
  try {
    read_fields(reader, control);
  } catch (const Refusal_& refusal) {
    return refusal.fault;
  }
  return ControlFault_();
}

ControlFault_ ReadControlText(const std::string& text, ControlFile_& control) {
  // Opened for reading only: the buffer is never written.
  FILE* from = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!from) {
    control = ControlFile_();
    return ControlFault_{1, "the text cannot be read"};
  }
  const ControlFault_ fault = ReadControlFile(from, control);
  std::fclose(from);
  return fault;
}

namespace {

enum class After { Space, LineEnd };

// The fields in the order of the file, each with what follows it.
template <typename Control, typename Visit>
void visit_control_fields(Control& c, Visit&& visit) {
  visit(c.treeName, After::LineEnd);
  visit(c.alignmentName, After::LineEnd);
  visit(c.testSite, After::Space);
  visit(c.startRate, After::Space);
  visit(c.factor, After::Space);
  visit(c.seed, After::LineEnd);
  for (int k = 0; k < 5; k++) visit(c.restrictions[k], k < 4 ? After::Space : After::LineEnd);
  visit(c.runMode, After::LineEnd);
}

struct Writer_ {
  std::string& text;
  void end(After after) { text += after == After::LineEnd ? '\n' : ' '; }
  void operator()(const std::string& word, After after) {
    text += word;
    end(after);
  }
  void operator()(int v, After after) {
    appendf(text, "%d", v);
    end(after);
  }
  void operator()(double v, After after) {
    std::string written;
    for (int decimals = 1; decimals <= 17; decimals++) {
      written.clear();
      appendf(written, "%.*f", decimals, v);
      if (std::strtod(written.c_str(), nullptr) == v) break;
    }
    text += written;
    end(after);
  }
};

}  // namespace

std::string ControlFileText(const ControlFile_& control) {
  std::string text;
  visit_control_fields(control, Writer_{text});
  return text;
}

ControlFile_ ParseControlFile(const std::string& text, const std::string& source) {
  ControlFile_ control;
  const ControlFault_ fault = ReadControlText(text, control);
  if (!fault) return control;
  // The reader's message starts with the line: "line 3: ...".
  int line = 0, skipped = 0;
  if (std::sscanf(fault.message.c_str(), "line %d: %n", &line, &skipped) == 1 && skipped > 0)
    throw Failure(source, line, fault.message.substr(static_cast<size_t>(skipped)));
  throw Failure(source, 0, fault.message);
}
