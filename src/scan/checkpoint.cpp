/*
 * Turns the records of a scan into tab-separated lines and back without loss. The first field of a
 * line tells its kind, and the rest follow a field list that is visited with FieldWriter_ to write
 * and with FieldReader_ to read. The reader keeps the name of the first bad field and the Read
 * functions return it, with "" for success, instead of throwing. A pair line must be read with the
 * same refine flag it was written with, because the flag changes the number of fields.
 */
#include "scan/checkpoint.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/files.h"
#include "base/strformat.h"
#include "runfiles/textfields.h"

namespace {

constexpr const char* kHeaderTag = "kovscan-checkpoint\t1";
constexpr const char* kPairTag = "pair";
constexpr const char* kBootTag = "boot";
constexpr const char* kNullTag = "null";

constexpr const char* kFreqNames[4] = {"freq_aa", "freq_ab", "freq_ba", "freq_bb"};
constexpr const char* kRateNames[4] = {"rate_0", "rate_1", "rate_2", "rate_3"};
constexpr const char* kRefinedFreqNames[4] = {"refined_freq_aa", "refined_freq_ab", "refined_freq_ba",
                                              "refined_freq_bb"};
constexpr const char* kRefinedRateNames[4] = {"refined_rate_0", "refined_rate_1", "refined_rate_2", "refined_rate_3"};

// Every field of a pair record, in the order of the line.
template <typename Record, typename Visit>
void visit_fields(Record& r, bool refine, Visit&& visit) {
  visit("col_i", r.i);
  visit("col_j", r.j);
  visit("basic_r", r.basicR);
  visit("basic_terms", r.basicCount);
  visit("gob_r", r.gobR);
  visit("gob_terms", r.gobCount);
  visit("combo_lnl", r.combo);
  visit("new_lnl", r.fitted);
  for (int k = 0; k < 4; k++) visit(kFreqNames[k], r.climb.pi[k]);
  for (int k = 0; k < 4; k++) visit(kRateNames[k], r.climb.rate[k]);
  if (refine) {
    visit("lnl_independent", r.table.lnlIndependent);
    visit("lnl_dependent", r.table.lnlDependent);
    for (int k = 0; k < 4; k++) visit(kRefinedFreqNames[k], r.table.params.pi[k]);
    for (int k = 0; k < 4; k++) visit(kRefinedRateNames[k], r.table.params.rate[k]);
  }
  visit("messages", r.extraLog);
}

// The fields of a bootstrap record.
struct BootFields_ {
  int i, j;
  double pBoot;
  int reps;
};

template <typename Record, typename Visit>
void visit_boot_fields(Record& r, Visit&& visit) {
  visit("col_i", r.i);
  visit("col_j", r.j);
  visit("p_boot", r.pBoot);
  visit("boot_reps", r.reps);
}

// The fields of a null record.
template <typename Record, typename Visit>
void visit_null_fields(Record& r, Visit&& visit) {
  visit("col_i", r.i);
  visit("col_j", r.j);
  visit("delta_lnl", r.delta);
  visit("rise", r.rise);
}

// Text of a field: numbers exactly (doubles in hexadecimal), the messages
// with their backslashes, tabs and line ends escaped.
struct FieldWriter_ {
  std::string& line;
  void operator()(const char*, int v) { appendf(line, "\t%d", v); }
  // Hexadecimal form gives the exact binary value, which strtod reads back to the same double; a
  // NaN is written as text that strtod also accepts, so no NA is needed.
  void operator()(const char*, double v) { appendf(line, "\t%a", v); }
  void operator()(const char*, const std::string& text) {
    line += '\t';
    // A raw tab would start a new field and a raw line end a new record. The backslash is escaped
    // too, so that a message holding a backslash followed by n does not come back as a line end.
    for (char c : text) {
      if (c == '\\')
        line += "\\\\";
      else if (c == '\n')
        line += "\\n";
      else if (c == '\t')
        line += "\\t";
      else
        line += c;
    }
  }
};

// The tab-separated fields of line without its line end.
std::vector<std::string> split_fields(const std::string& line) {
  // The line end is optional, so a line just built and one read without its end split alike; left
  // on, it would become part of the last field.
  const bool lineEnd = !line.empty() && line.back() == '\n';
  return SplitFields(lineEnd ? line.substr(0, line.size() - 1) : line);
}

// Reads the fields of a line in order; bad names the first field that is
// missing or cannot be read.
struct FieldReader_ {
  explicit FieldReader_(const std::string& line) : tokens(split_fields(line)) {}
  std::vector<std::string> tokens;
  size_t next = 1;  // past the tag
  std::string bad;

  const std::string* take(const char* name) {
    // After the first failure nothing more is taken, so bad keeps the first name and the later
    // fields keep the values they had.
    if (!bad.empty()) return nullptr;
    if (next >= tokens.size()) {
      bad = name;
      return nullptr;
    }
    return &tokens[next++];
  }
  void operator()(const char* name, int& v) {
    const std::string* t = take(name);
    if (t && !parse_int(t->c_str(), &v)) bad = name;
  }
  void operator()(const char* name, double& v) {
    const std::string* t = take(name);
    if (!t) return;
    char* end = nullptr;
    v = std::strtod(t->c_str(), &end);
    // On empty text strtod stops at the terminating zero, which would look like success, so
    // emptiness is tested as well.
    if (t->empty() || *end != '\0') bad = name;
  }
  void operator()(const char* name, std::string& text) {
    const std::string* t = take(name);
    if (!t) return;
    text.clear();
    for (size_t k = 0; k < t->size(); k++) {
      char c = (*t)[k];
      if (c == '\\') {
        // Steps over the letter after the backslash. A backslash at the very end, or one before an
        // unknown letter, gives '\0', which marks the field as bad.
        const char e = k + 1 < t->size() ? (*t)[++k] : '\0';
        c = e == 'n' ? '\n' : e == 't' ? '\t' : e == '\\' ? '\\' : '\0';
        if (c == '\0') {
          bad = name;
          return;
        }
      }
      text += c;
    }
  }
  // The name of the first bad field, or of a field too many.
  std::string result() const { return bad.empty() && next < tokens.size() ? "the end of the record" : bad; }
};

// The options of the table a checkpoint's records depend on.
struct HeaderOption_ {
  const char* name;
  int value;
};

std::vector<HeaderOption_> header_options(const PairTableSettings_& settings) {
  return {
      {"refine", settings.refine ? 1 : 0}, {"null-pairs", settings.nullPairs}, {"bootstrap", settings.bootstrap},
      {"bootstrap-top", settings.bootstrapTop}};
}

}  // namespace

std::string CheckpointHeader(const PairTableSettings_& settings) {
  std::string line = kHeaderTag;
  for (const HeaderOption_& option : header_options(settings)) appendf(line, "\t%s\t%d", option.name, option.value);
  return line + "\n";
}

std::string HeaderDifference(const std::string& header, const PairTableSettings_& settings) {
  if (header == CheckpointHeader(settings)) return "";
  const std::vector<std::string> tokens = split_fields(header);
  const std::vector<HeaderOption_> options = header_options(settings);
  // kHeaderTag contains a tab and so fills tokens 0 and 1; option k has its name at 2 + 2k and its
  // value at 3 + 2k. With four options the line must have 10 tokens, and bootstrap, k = 2, sits at
  // 6 and 7.
  if (tokens.size() != 2 + 2 * options.size() || tokens[0] + "\t" + tokens[1] != kHeaderTag) return "the header line";
  for (size_t k = 0; k < options.size(); k++) {
    int value = 0;
    if (tokens[2 + 2 * k] != options[k].name || !parse_int(tokens[3 + 2 * k].c_str(), &value) ||
        value != options[k].value)
      return options[k].name;
  }
  // Reached when every option matches but the text still differs, for instance when the line end
  // is missing.
  return "the header line";
}

std::string PairRecordLine(const ScanRecord_& record, bool refine) {
  std::string line = kPairTag;
  visit_fields(record, refine, FieldWriter_{line});
  return line + "\n";
}

std::string BootRecordLine(const PairRecord_& record) {
  // The record is copied into the small struct so that writing and ReadBootRecord share one field
  // list.
  const BootFields_ fields{record.i, record.j, record.pBoot, record.bootReps};
  std::string line = kBootTag;
  visit_boot_fields(fields, FieldWriter_{line});
  return line + "\n";
}

// Splitting gives at least one field even for an empty line, so index 0 exists.
bool IsBootRecord(const std::string& line) { return split_fields(line)[0] == kBootTag; }

std::string NullRecordLine(const NullRecord_& record) {
  std::string line = kNullTag;
  visit_null_fields(record, FieldWriter_{line});
  return line + "\n";
}

bool IsNullRecord(const std::string& line) { return split_fields(line)[0] == kNullTag; }

std::string ReadNullRecord(const std::string& line, NullRecord_& record) {
  FieldReader_ reader(line);
  if (reader.tokens[0] != kNullTag) return "the record's kind";
  // Reset first, so that a field the reader does not reach holds its default and not a value of an
  // earlier record.
  record = NullRecord_();
  visit_null_fields(record, reader);
  return reader.result();
}

std::string ReadPairRecord(const std::string& line, bool refine, ScanRecord_& record) {
  FieldReader_ reader(line);
  if (reader.tokens[0] != kPairTag) return "the record's kind";
  record = ScanRecord_();
  // The reader is passed as an lvalue and visited by reference, so its position and bad name are
  // still there for result().
  visit_fields(record, refine, reader);
  const std::string bad = reader.result();
  if (!bad.empty()) return bad;
  // This copy is needed because the next assignment replaces the whole table, including the
  // refined values just read into it.
  const ScanRecord_ read = record;
  record.table = ClimbPairRecord(read.i, read.j, read.basicR, read.gobR, read.climb, read.combo, read.fitted);
  // Puts the refined likelihoods and parameters back over the climb's; the other values of the
  // table stay as ClimbPairRecord set them.
  if (refine) {
    record.table.lnlIndependent = read.table.lnlIndependent;
    record.table.lnlDependent = read.table.lnlDependent;
    record.table.params = read.table.params;
  }
  return "";
}

std::string ReadBootRecord(const std::string& line, int& i, int& j, double& pBoot, int& reps) {
  FieldReader_ reader(line);
  if (reader.tokens[0] != kBootTag) return "the record's kind";
  BootFields_ fields{};
  visit_boot_fields(fields, reader);
  // The outputs are assigned even when a field was bad, with zero for those not read, so the
  // caller must look at the returned name before using them.
  i = fields.i;
  j = fields.j;
  pBoot = fields.pBoot;
  reps = fields.reps;
  return reader.result();
}
