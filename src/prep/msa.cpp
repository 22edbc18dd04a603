#include "prep/msa.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>

#include "base/failure.h"
#include "base/strformat.h"
#include "prep/textfile.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_gap(char c) { return c == '-' || c == '.'; }
// A2M/A3M: upper case and "-" are the aligned columns, lower case and "."
// the insert states between them.
bool is_insert(char c) { return (c >= 'a' && c <= 'z') || c == '.'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The first word of s and the rest after the blanks that follow it.
std::string_view first_word(std::string_view s, std::string_view* rest) {
  size_t end = 0;
  while (end < s.size() && !is_blank(s[end])) end++;
  *rest = trim(s.substr(end));
  return s.substr(0, end);
}

std::string printable(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (std::isprint(u)) return std::string("'") + c + "'";
  char code[16];
  std::snprintf(code, sizeof code, "byte 0x%02X", u);
  return code;
}

// Builds the records of an alignment while its lines are read, checking
// every sequence character where it stands in the file.
class Builder {
 public:
  Builder(const std::string& path, MsaFormat format) : path_(path), format_(format) {}

  // The record of name: a new one, or with join the one of that name read
  // before (Stockholm and Clustal give each sequence again in every block).
  void record(std::string_view name, int line, bool join) {
    if (name.empty()) Fail(path_, line, "a sequence without a name");
    const auto [at, added] = index_.emplace(std::string(name), msa_.records.size());
    if (!added && !join)
      Fail(path_, line, "the name '%.*s' is given twice", int(name.size()), name.data());
    if (added) {
      msa_.records.push_back({std::string(name), "", "", ""});
      starEnd_.push_back(0);
    }
    current_ = at->second;
  }

  // The description of a record, whether read before or after it.
  void describe(std::string_view name, std::string_view text) { descriptions_[std::string(name)] = text; }

  // Appends the sequence characters of text, which starts at 1-based column
  // firstColumn of the line; blanks are skipped.
  void append(std::string_view text, int line, int firstColumn) {
    MsaRecord_& r = msa_.records[current_];
    for (size_t k = 0; k < text.size(); k++) {
      const char c = text[k];
      if (is_blank(c)) continue;
      const int column = firstColumn + static_cast<int>(k);
      if (starEnd_[current_])
        Fail(path_, 0, "record '%s', line %d, column %d: %s after the end mark '*'", r.name.c_str(), line, column,
                    printable(c).c_str());
      if (c == '*') {
        starEnd_[current_] = 1;
        continue;
      }
      if (!is_letter(c) && !is_gap(c))
        Fail(path_, 0, "record '%s', line %d, column %d: %s is not a residue or a gap", r.name.c_str(), line,
                    column, printable(c).c_str());
      r.raw.push_back(c);
    }
  }

  Msa_ finish() {
    if (msa_.records.empty()) Fail(path_, 0, "no sequence in the alignment");
    if (format_ == MsaFormat::Fasta && !equal_lengths(false) && equal_lengths(true)) format_ = MsaFormat::A2m;
    const bool dropInserts = format_ == MsaFormat::A2m;
    for (MsaRecord_& r : msa_.records) {
      if (auto d = descriptions_.find(r.name); d != descriptions_.end()) r.description = d->second;
      r.row.reserve(r.raw.size());
      for (char c : r.raw) {
        if (dropInserts && is_insert(c)) continue;
        r.row.push_back(is_gap(c) ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
      }
    }
    const MsaRecord_& first = msa_.records[0];
    std::string unequal;
    size_t count = 0;
    for (const MsaRecord_& r : msa_.records)
      if (r.row.size() != first.row.size())
        appendf(unequal, "%s'%s' %zu", count++ ? ", " : "", r.name.c_str(), r.row.size());
    if (count > 0)
      Fail(path_, 0, "the rows are of unequal length: '%s' has %zu columns, %s", first.name.c_str(),
                  first.row.size(), unequal.c_str());
    if (first.row.empty()) Fail(path_, 0, "the alignment has no column");
    msa_.columns = static_cast<int>(first.row.size());
    msa_.format = format_;
    return std::move(msa_);
  }

 private:
  // Whether every row has the same number of characters (without the insert
  // states when matchOnly).
  bool equal_lengths(bool matchOnly) const {
    auto length = [&](const MsaRecord_& r) {
      size_t n = 0;
      for (char c : r.raw) n += !(matchOnly && is_insert(c));
      return n;
    };
    for (const MsaRecord_& r : msa_.records)
      if (length(r) != length(msa_.records[0])) return false;
    return true;
  }

  const std::string& path_;
  MsaFormat format_;
  Msa_ msa_;
  std::map<std::string, size_t> index_;
  std::map<std::string, std::string> descriptions_;
  std::vector<char> starEnd_;  // per record: its "*" has been read
  size_t current_ = 0;
};

int column_of(std::string_view line, std::string_view part) { return static_cast<int>(part.data() - line.data()) + 1; }

void read_fasta(const std::vector<std::string_view>& lines, Builder& b, const std::string& path) {
  bool inRecord = false;
  for (size_t k = 0; k < lines.size(); k++) {
    const int lineNo = static_cast<int>(k) + 1;
    std::string_view line = lines[k];
    if (!line.empty() && line[0] == '>') {
      std::string_view description;
      std::string_view name = first_word(trim(line.substr(1)), &description);
      b.record(name, lineNo, false);
      b.describe(name, description);
      inRecord = true;
    } else if (!trim(line).empty()) {
      if (!inRecord) Fail(path, lineNo, "sequence text before the first '>' header");
      b.append(line, lineNo, 1);
    }
  }
}

void read_stockholm(const std::vector<std::string_view>& lines, Builder& b, const std::string& path) {
  std::set<std::string_view> inBlock;  // the names of the block being read
  for (size_t k = 1; k < lines.size(); k++) {
    const int lineNo = static_cast<int>(k) + 1;
    std::string_view line = trim(lines[k]);
    if (line.empty()) {
      inBlock.clear();
      continue;
    }
    if (line.substr(0, 2) == "//") {
      // One alignment a file: a second one would be dropped without a word.
      for (size_t rest = k + 1; rest < lines.size(); rest++)
        if (!trim(lines[rest]).empty())
          Fail(path, 0, "line %zu: a second alignment after the end mark '//' of line %d; kovscan-prep reads one "
                      "alignment a file", rest + 1, lineNo);
      break;
    }
    if (line.substr(0, 5) == "#=GS ") {
      std::string_view rest, text;
      std::string_view name = first_word(trim(line.substr(5)), &rest);
      if (first_word(rest, &text) == "DE") b.describe(name, text);
      continue;
    }
    if (line[0] == '#') continue;  // #=GF, #=GC, #=GR and comments
    std::string_view sequence;
    std::string_view name = first_word(line, &sequence);
    // A name's rows of different blocks are joined; twice in one block is
    // two sequences of one name.
    if (!inBlock.insert(name).second)
      Fail(path, lineNo, "the name '%.*s' is given twice in one block", int(name.size()), name.data());
    b.record(name, lineNo, true);
    b.append(sequence, lineNo, column_of(lines[k], sequence));
  }
}

void read_clustal(const std::vector<std::string_view>& lines, Builder& b) {
  for (size_t k = 1; k < lines.size(); k++) {
    const int lineNo = static_cast<int>(k) + 1;
    std::string_view line = lines[k];
    // Blank lines separate the blocks; lines that start with a blank mark
    // the conserved columns.
    if (trim(line).empty() || is_blank(line[0])) continue;
    std::string_view sequence;
    std::string_view name = first_word(line, &sequence);
    // A count of the residues so far may end the line.
    size_t lastBlank = sequence.find_last_of(" \t");
    if (lastBlank != std::string_view::npos) {
      std::string_view last = sequence.substr(lastBlank + 1);
      bool digits = !last.empty();
      for (char c : last) digits = digits && std::isdigit(static_cast<unsigned char>(c));
      if (digits) sequence = trim(sequence.substr(0, lastBlank));
    }
    b.record(name, lineNo, true);
    b.append(sequence, lineNo, column_of(line, sequence));
  }
}

MsaFormat detect_format(const std::vector<std::string_view>& lines, const std::string& path) {
  for (std::string_view line : lines) {
    line = trim(line);
    if (line.empty()) continue;
    if (line.substr(0, 11) == "# STOCKHOLM") return MsaFormat::Stockholm;
    if (line.substr(0, 7) == "CLUSTAL" || line.substr(0, 6) == "MUSCLE" ||
        line.find("multiple sequence alignment") != std::string_view::npos)
      return MsaFormat::Clustal;
    if (line[0] == '>') return MsaFormat::Fasta;
    break;
  }
  Fail(path, 0,
              "cannot tell the alignment's format: the first line is neither a FASTA header ('>'), "
              "'# STOCKHOLM 1.0' nor a CLUSTAL header; name the format with --format");
}

}  // namespace

bool ParseMsaFormat(const std::string& word, MsaFormat* format) {
  static const std::map<std::string, MsaFormat> names = {{"fasta", MsaFormat::Fasta},
                                                         {"a2m", MsaFormat::A2m},
                                                         {"a3m", MsaFormat::A2m},
                                                         {"stockholm", MsaFormat::Stockholm},
                                                         {"clustal", MsaFormat::Clustal}};
  auto found = names.find(word);
  if (found == names.end()) return false;
  *format = found->second;
  return true;
}

const char* MsaFormatName(MsaFormat format) {
  switch (format) {
    case MsaFormat::Fasta: return "aligned FASTA";
    case MsaFormat::A2m: return "A2M/A3M";
    case MsaFormat::Stockholm: return "Stockholm";
    case MsaFormat::Clustal: return "Clustal";
    case MsaFormat::Auto: break;
  }
  return "unknown";
}

Msa_ ParseMsa(const std::string& text, const std::string& path, MsaFormat format) {
  const std::vector<std::string_view> lines = SplitLines(text);
  if (format == MsaFormat::Auto) format = detect_format(lines, path);
  Builder b(path, format);
  switch (format) {
    case MsaFormat::Stockholm: read_stockholm(lines, b, path); break;
    case MsaFormat::Clustal: read_clustal(lines, b); break;
    default: read_fasta(lines, b, path); break;
  }
  return b.finish();
}

std::vector<int> ResidueNumbers(const MsaRecord_& record, MsaFormat format) {
  std::vector<int> numbers;
  numbers.reserve(record.row.size());
  int residue = 0;
  for (char c : record.raw) {
    if (is_letter(c)) residue++;
    if (format == MsaFormat::A2m && is_insert(c)) continue;
    numbers.push_back(is_letter(c) ? residue : 0);
  }
  return numbers;
}
