// The PIR alignment reader and the matching of sequences to tree tips.
#pragma once

#include <cstdio>
#include <istream>

#include "alignment/pirread.h"

// Reads every record of a PIR alignment from in (ReadPirAlignment) into the
// run store: record i's name goes to names[i] (NUL-terminated), its row
// ending with '*' to seqs[i]. Both tables belong to the caller and must hold
// MAXSEQS + 1 rows of MAXSITES + 1 and MAXNAME + 1 characters (the run
// store). NumSeqs is set only when the whole file has been read. Lower-case
// letters read as upper case are counted in one notice on standard error.
//
// Returns 0 after reading the whole file and 1 after a format failure, whose
// message is printed on standard error, followed by a line naming source:
// "Error:no input." when the stream is unreadable, the code of the first
// character and "Input is not PIR compatible." when a header does not start
// with '>', "Header in sequence is not PIR format" when it holds no ';'.
// Every other fault (see ReadPirAlignment) stops the process with status 1
// through input_error, naming source.
int Read_PIR(std::istream& in, char** seqs, char** names, const char* source = "alignment");

// Copies the records of alignment into the run store as Read_PIR does and
// sets NumSeqs.
void StorePirAlignment(const PirAlignment_& alignment, char** seqs, char** names);

// Attaches every node of the node list whose name equals a sequence name
// (exact comparison, first of names[0..count-1] wins) to that row of seqs and
// marks the sequence in SeqsInTree; every other node's seq is set to null.
// At loudness above 2 each match is traced on trace.
void CompTreeSeqNames(FILE* trace, char** seqs, char** names, int count);

// After CompTreeSeqNames: prints on to one line naming every sequence that is
// not on the tree and every tip without a sequence; nothing when all match.
void ReportUnmatched(FILE* to, char** names, int count, const char* treeSource, const char* alignmentSource);
