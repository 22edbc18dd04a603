// kovscan-prep's work: from the user's alignment and tree to the files of a
// folder kovscan runs in, within kovscan's limits, with a record of every
// change.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "prep/msa.h"

struct PrepOptions_ {
  std::string alignmentPath;
  std::string outDir;
  std::string treePath;             // empty: build the tree (treeBuilder)
  std::string treeBuilder;          // "fasttree" or empty
  MsaFormat format = MsaFormat::Auto;
  std::string missingLength;        // length text for branches without one, or empty
  std::string scale = "hydropathy"; // a built-in scale
  std::string scaleFile;            // a user's scale, used instead when given
  int runMode = 0;
  int seed = 12345;
  std::array<int, 5> restrictions{};
  double maxGap = -1.0;             // drop columns with a larger gap fraction; negative: none
  int maxSeqs = 0;                  // keep this many sequences spread over the tree; 0: none
  bool dropUnmatched = false;
  std::string reference;            // sequence whose residue numbers columns.tsv gives
};

struct PrepFolder_ {
  std::vector<std::pair<std::string, std::string>> files;  // file name, contents
  std::string report;                                      // what was read, checked, changed and will run
};

// Reads the inputs, checks them, fits them to kovscan's limits and returns
// the folder's files. Throws Failure when an input is refused.
PrepFolder_ Prepare(const PrepOptions_& options);

// Refuses outDir when it exists and is not an empty folder.
void CheckOutputFolder(const std::string& outDir);

// Writes the files into a new folder beside outDir and renames it to
// outDir when all are written, so that no half-written folder is left.
void WriteFolder(const PrepFolder_& folder, const std::string& outDir);
