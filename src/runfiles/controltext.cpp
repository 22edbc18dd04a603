/*
 * Turns a ControlFile_ into the text of control_file and back. For writing, visit_control_fields
 * hands each field and its separator to Writer_, which appends both to the string it refers to.
 * For reading, ReadControlText does the parsing, and its fault, if there is one, is rethrown as a
 * Failure.
 */
#include "runfiles/controltext.h"

#include <cstdio>
#include <cstdlib>

#include "base/failure.h"
#include "base/strformat.h"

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
    // Adds a decimal until strtod gives v back: 0.01 fails as "0.0" and stops at "0.01", while 3
    // stops at once as "3.0". If no try matches, the text with 17 decimals stays.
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
