// The PIR alignment reader and the matching of sequences to tree tips.
#pragma once

#include <cstdio>
#include <istream>
#include <string>

// Longest line of an alignment file, without its line end.
constexpr int PIR_LINE_MAX = 99;

// Reads every record of a PIR alignment from in: record i's name goes to
// names[i] (NUL-terminated), its kept characters, ending with its '*', to
// seqs[i]. Both tables belong to the caller and must hold MAXSEQS + 1 rows of
// MAXSITES + 1 and MAXNAME + 1 characters (the run store). NumSeqs is set only
// when the whole file has been read.
//
// Carriage returns before line ends are dropped; lower-case letters are kept
// as upper case and counted in one notice on standard error.
//
// Returns 0 after reading the whole file and 1 after a format failure, whose
// message is printed on standard error, followed by a line naming source:
// "Error:no input." when the stream is unreadable, the code of the first
// character and "Input is not PIR compatible." when a header does not start
// with '>', "Header in sequence is not PIR format" when it holds no ';'. A NUL
// byte (a binary file), a digit or control character in a sequence line, an
// empty name, a name with white space at either end or a name given twice
// stop the process with status 1 through input_error, naming source. Input beyond the store (more than
// MAXSEQS records, a name longer than MAXNAME, more than MAXSITES columns, a
// line longer than PIR_LINE_MAX) or rows that are not equally long and closed
// by a single final '*' stop the process with status 1 through input_error,
// naming source.
int Read_PIR(std::istream& in, char** seqs, char** names, const char* source = "alignment");

// How the reader judges title, the line after the header of the record
// named name. A whole sequence (letters and gaps ended by '*') is always
// refused; a title that reads as sequence (20 or more letters and gaps only,
// and not the name) is refused when every record's title reads so.
bool PirTitleIsWholeSequence(const std::string& title);
bool PirTitleReadsAsSequence(const std::string& title, const std::string& name);

// Attaches every node of the node list whose name equals a sequence name
// (exact comparison, first of names[0..count-1] wins) to that row of seqs and
// marks the sequence in SeqsInTree; every other node's seq is set to null.
// At loudness above 2 each match is traced on trace.
void CompTreeSeqNames(FILE* trace, char** seqs, char** names, int count);

// After CompTreeSeqNames: prints on to one line naming every sequence that is
// not on the tree and every tip without a sequence; nothing when all match.
void ReportUnmatched(FILE* to, char** names, int count, const char* treeSource, const char* alignmentSource);
