/*
 * Feeds one byte buffer to one reader and reports whether the reader refused it. The bytes are
 * presented as a stream or as a file of fixed name, and the reader runs through guarded, which
 * turns a stop into an Outcome. The stop handler and globals such as NumSeqs and NumSites belong
 * to the whole process, so inputs are to be fed one after another.
 */
#include "support/reader_feed.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "alignment/alignstate.h"
#include "alignment/pir.h"
#include "alignment/split.h"
#include "base/alloc.h"
#include "base/alphabet.h"
#include "base/files.h"
#include "base/limits.h"
#include "driver/control.h"
#include "sitemodel/siteresults.h"
#include "tree/newick.h"
#include "tree/treenode.h"

namespace readerfeed {

namespace {

struct Stopped {
  int status;
};

[[noreturn]] void throw_stop(int status) { throw Stopped{status}; }

// Runs read with the throwing stop handler in place.
template <typename Read>
Outcome guarded(Read read) {
  Outcome outcome;
  set_stop_handler(throw_stop);
  try {
    read();
  } catch (const Stopped& stop) {
    outcome.refused = true;
    outcome.status = stop.status;
  }
  // Reached on acceptance and refusal alike, since the catch ends the unwinding.
  set_stop_handler(nullptr);
  return outcome;
}

// A read-only stream over the input (a temporary file when it is empty, which
// fmemopen does not take).
FILE* stream_over(const uint8_t* data, size_t size) {
  if (size == 0) return std::tmpfile();
  // The stream reads the caller's buffer in place, so data must outlive it; mode r does not write
  // through the cast pointer.
  return fmemopen(const_cast<uint8_t*>(data), size, "r");
}

void write_file(const char* name, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(name, "wb");
  if (!file) return;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
}

}  // namespace

Outcome FeedNewick(const uint8_t* data, size_t size) {
  FILE* stream = stream_over(data, size);
  Outcome outcome = guarded([&] { GetTree(stream, "fuzz.tree"); });
  // After a refusal GetTree has returned no root, so the nodes are released through the node list
  // in both cases.
  ClearNodeList();
  std::fclose(stream);
  return outcome;
}

Outcome FeedPir(const uint8_t* data, size_t size) {
  static char** seqs = cmat(MAXSEQS + 1, MAXSITES + 1);
  static char** names = cmat(MAXSEQS + 1, MAXNAME + 1);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  // A global that outlives the call, zeroed so that the previous input's sequences are not
  // counted.
  NumSeqs = 0;
  // As the driver does, a format failure reported by the result ends the run.
  return guarded([&] {
    if (Read_PIR(in, seqs, names, "fuzz.pir") != 0) stop_run();
  });
}

Outcome FeedSplitdef(const uint8_t* data, size_t size) {
  FILE* stream = stream_over(data, size);
  double vec[NUMRES + 1] = {};
  Outcome outcome = guarded([&] { Read_AA_Vec(stream, vec, "splitdef"); });
  std::fclose(stream);
  return outcome;
}

Outcome FeedControl(const uint8_t* data, size_t size) {
  write_file("control_file", data, size);
  ControlValues control;
  int restrictions[5] = {};
  Outcome outcome = guarded([&] { ReadControl(control, restrictions); });
  // A refusal may come after some files were opened, so each is released only if set.
  if (control.tree) std::fclose(control.tree);
  if (control.treeOut.file) discard_staged(control.treeOut);
  if (control.seqOut.file) discard_staged(control.seqOut);
  return outcome;
}

namespace {

constexpr int CRYPT_COLUMNS = 5;

// With GA and KR, the entries of G and A become 1, those of K and R 2 and the rest 0; a letter in
// both strings ends as 2.
void set_split(int* row, const char* one, const char* two) {
  for (int r = 0; r < NUMRES; ++r) row[r] = 0;
  for (const char* p = one; *p; ++p) row[frombase(*p)] = 1;
  for (const char* p = two; *p; ++p) row[frombase(*p)] = 2;
}

}  // namespace

// Lists columns 0, 2 and 3 with the groups FeedCrypt sets for them; the two must change together.
const char* CryptAccepted() {
  return "0 1.000000 0.500000 -2.000000 GA KR\n2 0.250000 0.750000 -4.500000 VLI DE\n"
         "3 3.000000 0.000000 0.000000 S T\n";
}

Outcome FeedCrypt(const uint8_t* data, size_t size) {
  static int useMask[CRYPT_COLUMNS + 1] = {1, 0, 1, 1, 0, -1};
  static int** siteSplit = imat(CRYPT_COLUMNS, NUMRES);
  static double** siteFreq = dmat(CRYPT_COLUMNS, 2);
  static double* siteLnL = dvec(CRYPT_COLUMNS);
  static double* siteRate = dvec(CRYPT_COLUMNS);
  // Set again for each input, since the static rows persist between calls and are handed to the
  // reader.
  set_split(siteSplit[0], "GA", "KR");
  set_split(siteSplit[1], "", "");
  set_split(siteSplit[2], "VLI", "DE");
  set_split(siteSplit[3], "S", "T");
  set_split(siteSplit[4], "", "");
  write_file("SiteL.crypt", data, size);
  NumSites = CRYPT_COLUMNS;
  return guarded([&] { ReadSiteLikes(useMask, siteFreq, siteLnL, siteRate, siteSplit, NumSites); });
}

}  // namespace readerfeed
