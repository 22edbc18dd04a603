// The tables of a run's folder that kovscan-structure reads beside corrs.out:
// pairs.tsv, for ranking the pairs by one of its columns, and columns.tsv,
// which maps the run's columns to the columns of the user's own alignment.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "structure/contacts.h"

// Reads pairs.tsv (runfiles/pairstsv.h) and gives, for each of pairs in order,
// its field of the column named column: the text, and its number (NaN for
// NA). Throws Failure naming source when the table's reader refuses it, the
// table has no such column, a field of it is neither a finite number nor NA,
// or a pair has no line.
void ReadPairColumn(FILE* f, const char* source, const std::string& column, const std::vector<CorrPair>& pairs,
                    std::vector<std::string>* texts, std::vector<double>* values);

// ReadPairColumn into each pair's scoreText and score.
void ReadPairScores(FILE* f, const char* source, const std::string& column, std::vector<CorrPair>* pairs);

// ReadPairColumn of delta_lnl, the refined DeltaLnL, into each pair's
// deltaLnL; a pair whose delta_lnl is NA (a --no-refine run) keeps the
// climb's value of corrs.out.
void ReadRefinedDeltas(FILE* f, const char* source, std::vector<CorrPair>* pairs);

// Sorts pairs by score, the better first (smaller first when smallerFirst),
// those without a score last, file order among equals; keeps the first top
// of them (all when top is negative).
void RankPairsByScore(std::vector<CorrPair>* pairs, bool smallerFirst, int top);

// Reads columns.tsv (runfiles/prepfiles.h): one line per column of the run's
// alignment, in order, the column (from 0) and the user's column (from 1).
// Fills userColumns with the user's column of each run column. Throws
// Failure as ReadPairColumn does when the header differs, a line is
// malformed or out of
// order, or the table does not have exactly columns lines.
void ReadUserColumns(FILE* f, const char* source, int columns, std::vector<int>* userColumns);

// Reads the fingerprint file a run keeps beside corrs.out up to its line
// "alignment NAME CHECKSUM": checksum receives CHECKSUM (16 hexadecimal
// digits) and line its number. A file without that line, or a line
// ReadTextLine refuses, throws Failure naming source.
void ReadRunAlignment(FILE* f, const char* source, std::string* checksum, int* line);
