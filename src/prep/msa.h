// Multiple sequence alignments as users have them: aligned FASTA, A2M/A3M,
// Stockholm and Clustal, read into rows of upper-case residues and "-" gaps.
#pragma once

#include <string>
#include <vector>

enum class MsaFormat { Auto, Fasta, A2m, Stockholm, Clustal };

// The format named by word ("fasta", "a2m", "a3m", "stockholm", "clustal");
// false for any other word.
bool ParseMsaFormat(const std::string& word, MsaFormat* format);
const char* MsaFormatName(MsaFormat format);

struct MsaRecord_ {
  std::string name;         // the user's name, as the file gives it
  std::string description;  // the rest of a FASTA header, or Stockholm's #=GS DE line
  std::string row;          // one character per column: upper-case letters and "-"
  std::string raw;          // the characters as read (insert states included), for residue numbering
};

struct Msa_ {
  MsaFormat format = MsaFormat::Auto;  // the format read
  std::vector<MsaRecord_> records;     // in file order
  int columns = 0;
};

// Reads the alignment in text (path names it in messages). With Auto, the
// format is found from the content. Lower case becomes upper case and "."
// a gap ("-"), except in A2M/A3M, where lower case and "." are insert states
// and are dropped; a "*" at the end of a sequence is dropped. Refuses
// characters that are neither letters nor gaps (naming the record, line and
// column), rows of unequal length, names given twice and an empty alignment.
Msa_ ParseMsa(const std::string& text, const std::string& path, MsaFormat format);

// For each column of the alignment, the 1-based number of record's residue
// there (its letters counted from the start of the sequence, gaps left out,
// insert states counted), or 0 where the record has a gap.
std::vector<int> ResidueNumbers(const MsaRecord_& record, MsaFormat format);
