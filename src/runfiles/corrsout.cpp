#include "runfiles/corrsout.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/failure.h"
#include "base/strformat.h"
#include "runfiles/textfields.h"

namespace {

constexpr const char* kColumns = "the columns";

// The fields every line has, in order: the text before each field, the label
// that names it, and the value.
template <typename Line, typename Visit>
void visit_corrs_fields(Line& r, Visit&& visit) {
  visit("", kColumns, r.i);
  visit(" ", kColumns, r.j);
  visit(" fstp ", "fstp", r.fstp[0]);
  visit(" ", "fstp", r.fstp[1]);
  visit("; secp ", "secp", r.secp[0]);
  visit(" ", "secp", r.secp[1]);
  visit("; Distance ", "Distance", r.distance);
  visit(";BASIC ", "BASIC", r.basicR);
  visit(" ", "BASIC", r.basicCount);
  visit("; GOB ", "GOB", r.gobR);
  visit(" ", "GOB", r.gobCount);
  visit("; DeltaLnL ", "DeltaLnL", r.delta);
  visit("; Combo LnL ", "Combo LnL", r.combo);
  visit("; New LnL ", "New LnL", r.fitted);
}

// The fitted model after them, on lines whose DeltaLnL is above 0.
template <typename Line, typename Visit>
void visit_model_fields(Line& r, Visit&& visit) {
  for (int k = 0; k < 4; k++) visit(k == 0 ? "Freqs: " : " ", "Freqs", r.freqs[k]);
  for (int k = 0; k < 4; k++) visit(k == 0 ? " ;Rates: " : " ", "Rates", r.rates[k]);
}

constexpr const char* kAfterFields = "; ";
constexpr const char* kAfterModel = "; ";

struct Writer_ {
  std::string& text;
  void operator()(const char* before, const char*, int v) {
    text += before;
    appendf(text, "%d", v);
  }
  void operator()(const char* before, const char*, double v) {
    text += before;
    appendf(text, "%f", v);
  }
};

// Reads the fields in order from the start of a line; bad receives the
// label of the first field that is not there as the writer writes it.
struct Reader_ {
  const std::string& text;
  size_t at = 0;
  const char* bad = nullptr;

  bool literal(const char* what) {
    const std::string w = what;
    if (text.compare(at, w.size(), w) != 0) return false;
    at += w.size();
    return true;
  }
  // The token up to the next space, ';' or line end.
  bool token(std::string& t) {
    const size_t end = std::min(text.find_first_of(" ;\n", at), text.size());
    if (end == at) return false;
    t = text.substr(at, end - at);
    at = end;
    return true;
  }
  // The field's token after its literal text; false, with bad set, when an
  // earlier field was bad or this one is not there.
  bool field(const char* before, const char* label, std::string& t) {
    if (bad) return false;
    if (literal(before) && token(t)) return true;
    bad = label;
    return false;
  }
  void operator()(const char* before, const char* label, int& v) {
    std::string t, printed;
    if (!field(before, label, t)) return;
    char* end = nullptr;
    errno = 0;
    const long read = std::strtol(t.c_str(), &end, 10);
    if (*end != '\0' || errno || read < INT_MIN || read > INT_MAX) bad = label;
    v = static_cast<int>(read);
    appendf(printed, "%d", v);
    if (printed != t) bad = label;
  }
  // A number is read only when its text is what "%f" writes for it.
  void operator()(const char* before, const char* label, double& v) {
    std::string t, printed;
    if (!field(before, label, t)) return;
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    appendf(printed, "%f", v);
    if (*end != '\0' || printed != t) bad = label;
  }
  // The line end, or the end of the text.
  bool at_end() { return at == text.size() || (literal("\n") && at == text.size()); }
};

}  // namespace

std::string CorrsLineText(const CorrsLine_& line) {
  std::string text;
  visit_corrs_fields(line, Writer_{text});
  text += kAfterFields;
  if (line.delta > 0) {
    visit_model_fields(line, Writer_{text});
    text += kAfterModel;
  }
  return text + "\n";
}

std::string ReadCorrsLine(const std::string& text, CorrsLine_& line) {
  line = CorrsLine_();
  Reader_ reader{text};
  visit_corrs_fields(line, reader);
  if (reader.bad) return reader.bad;
  if (!reader.literal(kAfterFields)) return "New LnL";
  if (reader.at_end()) return "";
  visit_model_fields(line, reader);
  if (reader.bad) return reader.bad;
  if (!reader.literal(kAfterModel) || !reader.at_end()) return "Rates";
  line.hasModel = true;
  return "";
}

std::vector<CorrsLine_> ReadCorrsText(const std::string& text, const std::string& source) {
  std::vector<CorrsLine_> lines;
  const std::vector<std::string> texts = TextLines(text);
  for (size_t n = 0; n < texts.size(); n++) {
    CorrsLine_ line;
    const std::string bad = ReadCorrsLine(texts[n], line);
    if (!bad.empty())
      Fail(source, static_cast<int>(n + 1), "field %s: not a line of corrs.out as kovscan writes it", bad.c_str());
    lines.push_back(line);
  }
  return lines;
}

const std::vector<std::string>& CorrsFieldLabels() {
  static const std::vector<std::string> labels = [] {
    std::vector<std::string> names;
    auto add = [&](const char*, const char* label, auto&) {
      if (names.empty() || names.back() != label) names.push_back(label);
    };
    CorrsLine_ line;
    visit_corrs_fields(line, add);
    visit_model_fields(line, add);
    return names;
  }();
  return labels;
}
