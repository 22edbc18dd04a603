// The fingerprint of a scan's results, kept beside corrs.out: a header that
// names every input the results depend on (with the checksum of each file's
// bytes), then the checksum of each line of corrs.out, written after the
// line. A resumed run keeps lines only under the header of its own inputs,
// and only lines whose checksum is the one written with them.
#pragma once

#include <string>
#include <vector>

constexpr const char* FINGERPRINT_NAME = "corrs.fingerprint";

// The file's header for inputs (lines "what value...", one per input).
std::string FingerprintHeader(const std::string& inputs);

// The line of the fingerprint file for a line of corrs.out.
std::string LineSum(const std::string& line);

// The fingerprint file read back.
struct KeptSums_ {
  bool found = false;
  long differingLine = 0;  // the first header line that differs from this run's (0: none)
  std::string kept, now;   // that line, in the file and for this run
  std::vector<std::string> sums;  // the line checksums, with their newlines
  long bytes = 0;                 // of the header and those checksums
};

// Reads the fingerprint file against header, and at most most checksums.
KeptSums_ ReadFingerprint(const std::string& header, size_t most);

// Stops the run with status 1 when sums cannot vouch for results kept from
// an earlier run: the file is missing or its header is not this run's.
void RequireFingerprint(const KeptSums_& sums);
