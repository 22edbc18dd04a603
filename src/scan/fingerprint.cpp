/*
 * Builds the fingerprint file's text and checks an existing file against it. ReadFingerprint
 * compares the header line by line, then collects checksum lines, and puts a mismatch in KeptSums_
 * instead of stopping. RequireFingerprint turns that finding into the error that ends the run.
 */
#include "scan/fingerprint.h"

#include "base/files.h"
#include "scan/corrsfile.h"

namespace {

constexpr const char* kFirstLine = "kovscan resume fingerprint 1\n";
constexpr const char* kLinesFollow = "checksums of the lines of corrs.out:\n";

}  // namespace

std::string FingerprintHeader(const std::string& inputs) { return kFirstLine + inputs + kLinesFollow; }

std::string LineSum(const std::string& line) { return ChecksumText(Checksum(line.data(), line.size())) + "\n"; }

KeptSums_ ReadFingerprint(const std::string& header, size_t most) {
  KeptSums_ read;
  LineReader_ reader;
  if (!OpenLineReader(reader, FINGERPRINT_NAME)) return read;
  read.found = true;
  std::string line;
  for (size_t at = 0; at < header.size();) {
    // The header must end in a newline, as FingerprintHeader's does; otherwise find returns npos
    // and end wraps to 0.
    const size_t end = header.find('\n', at) + 1;
    const std::string expected = header.substr(at, end - at);
    if (!NextLine(reader, line) || line != expected) {
      // At the end of the file NextLine closes it without counting a line, so 1 is added: two
      // matching lines and then the end give 3, as does a third line that differs.
      read.differingLine = reader.number + (reader.file ? 0 : 1);
      read.kept = line.empty() ? "(the end of the file)\n" : line;
      read.now = expected;
      if (reader.file) std::fclose(reader.file);
      return read;
    }
    at = end;
  }
  while (read.sums.size() < most && NextLine(reader, line)) read.sums.push_back(line);
  read.bytes = reader.complete;
  if (reader.file) std::fclose(reader.file);
  return read;
}

void RequireFingerprint(const KeptSums_& sums) {
  if (!sums.found)
    input_error(FINGERPRINT_NAME,
                "missing: the results kept in corrs.out (and pairs.checkpoint) cannot be checked against this "
                "run's inputs (they were written by an earlier version of kovscan, or the file was removed); "
                "run without --resume to start the scan again");
  if (sums.differingLine > 0) {
    std::string kept = sums.kept, now = sums.now;
    kept.pop_back();
    now.pop_back();
    input_error(FINGERPRINT_NAME,
                "line %ld: the results kept were computed from other input (\"%s\" there, \"%s\" for this run); "
                "the files are left as they are (run without --resume to start the scan again)",
                sums.differingLine, kept.c_str(), now.c_str());
  }
}
