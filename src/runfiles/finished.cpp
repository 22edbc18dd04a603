/*
 * Marks a run as finished by storing the checksums of its fingerprint, corrs.out and pairs table,
 * and later compares the files with them. WriteFinishedRun writes the mark, and read_mark reads it
 * back for FinishedRunIs, FinishedTableOptions and CheckRunFolder. The mark must be written after
 * the files it covers, because their checksums are taken at that moment. FinishedTableOptions and
 * CheckRunFolder take a folder, while the other public functions work in the current directory.
 */
#include "runfiles/finished.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <sys/stat.h>

#include "base/files.h"
#include "runfiles/corrsout.h"
#include "runfiles/pairstsv.h"

namespace {

constexpr const char* kFirstLine = "kovscan finished run 1";
constexpr const char* kFingerprint = "corrs.fingerprint";
constexpr const char* kCorrs = CORRS_FILE;
constexpr const char* kPairs = PAIRS_FILE;
constexpr const char* kCheckpoint = "pairs.checkpoint";
// Written in place of the pairs checksum when the run made no table, since read_mark refuses an
// empty value.
constexpr const char* kNone = "none";
// Far beyond what the file holds: a longer one is not a mark of a run.
constexpr size_t kMostLine = 4096;

// An empty folder means the current directory; joining it with "/" would point at the root
// instead.
std::string in_folder(const std::string& folder, const char* name) {
  return folder.empty() ? std::string(name) : folder + "/" + name;
}

// Any failure of stat counts as absent, not only a missing file.
bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// The checksum of the file's bytes as text; "" when it cannot be read.
std::string file_sum(const std::string& path) {
  uint64_t hash = 0;
  return FileChecksum(path.c_str(), hash) ? ChecksumText(hash) : std::string();
}

std::string without_newline(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

// run.finished read back.
struct Mark_ {
  std::string fingerprint, corrs, pairs, table;
};

// Reads the mark at path; "" or what is wrong with it.
std::string read_mark(const std::string& path, Mark_& mark) {
  std::string why;
  FILE* file = open_regular(path.c_str(), why);
  if (!file) return "cannot open the file: " + why;
  std::string line;
  int number = 0;
  LineRead read;
  while ((read = read_line_bounded(file, line, kMostLine)) == LineRead::Line) {
    number++;
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
    // Leaving here keeps read at LineRead::Line instead of End, so the test after the loop refuses
    // the file.
    if (number == 1 && line != kFirstLine) break;
    if (key == kFingerprint) mark.fingerprint = value;
    if (key == kCorrs) mark.corrs = value;
    if (key == kPairs) mark.pairs = value;
    if (key == "table") mark.table = value;
  }
  std::fclose(file);
  if (read != LineRead::End || number == 0) return "line " + std::to_string(number + 1) + ": not a line of the mark";
  // file_sum gives "" for a file it could not read, and WriteFinishedRun writes that as a name
  // with nothing after it. Such a mark is refused here. An absent table line is accepted, as a run
  // without a pairs table has none.
  if (mark.fingerprint.empty() || mark.corrs.empty() || mark.pairs.empty())
    return "a checksum of corrs.fingerprint, corrs.out or pairs.tsv is missing";
  return "";
}

std::string line_of(const char* name, const std::string& value) { return std::string(name) + " " + value + "\n"; }

}  // namespace

// The mark goes first: if the process stops between the two removals, no mark is left that vouches
// for a deleted pairs table. A file that is already absent is not an error.
void ForgetFinishedRun() {
  for (const char* name : {FINISHED_NAME, kPairs})
    if (std::remove(name) != 0 && errno != ENOENT) write_failed(name, errno);
}

// Empty tableOptions means the run wrote no pairs table: the mark then holds kNone and has no
// table line.
void WriteFinishedRun(const std::string& tableOptions) {
  const std::string pairs = tableOptions.empty() ? kNone : file_sum(kPairs);
  std::string text = std::string(kFirstLine) + "\n" + line_of(kFingerprint, file_sum(kFingerprint)) +
                     line_of(kCorrs, file_sum(kCorrs)) + line_of(kPairs, pairs);
  if (!tableOptions.empty()) text += line_of("table", without_newline(tableOptions));
  StagedFile staged;
  FILE* out = open_staged(staged, FINISHED_NAME);
  std::fputs(text.c_str(), out);
  commit_staged(staged);
}

bool FinishedRunIs(const std::string& fingerprintHeader, const std::string& tableOptions) {
  Mark_ mark;
  if (!exists(FINISHED_NAME) || !read_mark(FINISHED_NAME, mark).empty()) return false;
  // Both sides must agree on whether there is a table: a mark with kNone matches only empty
  // tableOptions. These comparisons come before the checksums, which have to read whole files.
  if (mark.table != without_newline(tableOptions) || (mark.pairs == kNone) != tableOptions.empty()) return false;
  if (file_sum(kFingerprint) != mark.fingerprint || file_sum(kCorrs) != mark.corrs) return false;
  if (mark.pairs != kNone && file_sum(kPairs) != mark.pairs) return false;
  // The fingerprint file starts with the header of the run's inputs.
  std::string why;
  FILE* file = open_regular(kFingerprint, why);
  if (!file) return false;
  std::string start(fingerprintHeader.size(), '\0');
  // Only as many bytes as the header has are compared, so whatever follows it in the file does not
  // matter. A file shorter than the header fails on the count from fread.
  const bool same = std::fread(start.data(), 1, start.size(), file) == start.size() && start == fingerprintHeader;
  std::fclose(file);
  return same;
}

std::map<std::string, long> FinishedTableOptions(const std::string& folder) {
  std::map<std::string, long> options;
  Mark_ mark;
  const std::string markPath = in_folder(folder, FINISHED_NAME);
  if (!exists(markPath) || !read_mark(markPath, mark).empty()) return options;
  // The table line: a tag of two fields, then names and whole numbers in turn.
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t tab = mark.table.find('\t', start);
    fields.push_back(mark.table.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  // Fields 0 and 1 are the tag. With "bootstrap" in field 2 and "100" in field 3,
  // options["bootstrap"] becomes 100. A last name without a value is dropped, and so is a pair
  // whose value is not wholly a number.
  for (size_t k = 2; k + 1 < fields.size(); k += 2) {
    char* end = nullptr;
    const long value = std::strtol(fields[k + 1].c_str(), &end, 10);
    if (!fields[k + 1].empty() && *end == '\0') options[fields[k]] = value;
  }
  return options;
}

RunCheck_ CheckRunFolder(const std::string& folder, const std::string& pairs) {
  RunCheck_ check;
  const std::string markPath = in_folder(folder, FINISHED_NAME), corrs = in_folder(folder, kCorrs),
                    fingerprint = in_folder(folder, kFingerprint);
  if (!exists(markPath)) {
    // With neither mark nor fingerprint there is nothing to judge the folder by, so check goes
    // back as constructed, without a message.
    if (!exists(fingerprint)) return check;
    check.state = RunState::Unfinished;
    check.message = corrs + ": the run that writes it has not finished (" + markPath +
                    ", written when a run ends, is missing): it is still running or was interrupted";
    if (exists(in_folder(folder, kCheckpoint))) check.message += ", and pairs.checkpoint holds its pairs so far";
    check.message += "; finish it with 'kovscan --resume' in " + (folder.empty() ? std::string(".") : folder);
    return check;
  }
  // Set before the checks so that each early return below reports Mixed; Finished is assigned only
  // once they have all passed.
  check.state = RunState::Mixed;
  Mark_ mark;
  if (const std::string bad = read_mark(markPath, mark); !bad.empty()) {
    check.message = markPath + ": " + bad;
    return check;
  }
  // A file that is not the one the finished run left; of is the file it
  // belongs with ("" for the run's own corrs.out and fingerprint).
  auto differs = [&](const std::string& path, const std::string& kept, const std::string& of) {
    const std::string now = file_sum(path);
    if (now == kept) return false;
    check.message = path + (of.empty() ? ": not the file its run left when it finished"
                                       : " and " + of + " are not of one run") +
                    " (" + markPath + ", written when the run of " + corrs + " finished, gives " +
                    path.substr(path.find_last_of('/') + 1) + " the checksum " + kept + ", the file has " +
                    (now.empty() ? "none" : now) + "): a later run started in the folder, or the file was changed";
    return true;
  };
  // The first file that differs ends the check, so the message describes that one alone.
  if (differs(fingerprint, mark.fingerprint, "") || differs(corrs, mark.corrs, "")) return check;
  // A pairs table that is not there is no fault; only one that exists has to belong to the run.
  if (!pairs.empty() && exists(pairs)) {
    if (mark.pairs == kNone) {
      check.message = pairs + " is not of the run of " + corrs + ": that run wrote no pairs table (" + markPath +
                      "); it is left from another run";
      return check;
    }
    if (differs(pairs, mark.pairs, corrs)) return check;
  }
  check.state = RunState::Finished;
  return check;
}
