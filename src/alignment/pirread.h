// The PIR alignment of a working folder, read the same way by every program:
// kovscan fills its run store from it, kovscan-prep reads back the alignment
// it writes, kovscan-structure and kovscan-report read the run's alignment.
// The reader prints nothing and never ends the process: what is wrong comes
// back as a fault, and each program words its refusal.
#pragma once

#include <istream>
#include <string>
#include <vector>

// Longest line of an alignment file, without its line end.
constexpr int PIR_LINE_MAX = 99;

struct PirRecord_ {
  std::string name;   // after the ';' of the header
  std::string title;  // the line after the header, free text
  std::string row;    // the sequence's characters without blanks, upper case, without its closing '*'
};

struct PirAlignment_ {
  std::vector<PirRecord_> records;
  int lowerCase = 0;  // lower-case letters read as upper case
};

// Why an alignment is not read. NoRecord: a line where a header belongs
// does not start with '>'; NoSemicolon: a header without ';'. Refused:
// anything else (a binary file, a line too long, a foreign character, a bad
// name, input beyond kovscan's limits, rows of unequal length or without
// their '*', missing titles).
enum class PirFaultKind { None, NoRecord, NoSemicolon, Refused };

struct PirFault_ {
  PirFaultKind kind = PirFaultKind::None;
  int firstChar = 0;    // NoRecord: the code of the line's first character, 0 for an empty line
  std::string message;  // what is wrong, where ("line 4: ..."), without the file's name
  explicit operator bool() const { return kind != PirFaultKind::None; }
};

// Reads every record of in: a header ">P1;name", one title line, then the
// sequence lines up to the next line starting with '>' (the line after the
// title is always a sequence line), the sequence ended by '*'. Carriage
// returns before line ends are dropped, blanks in sequence lines skipped,
// lower-case letters kept as upper case (and counted). Returns the first
// fault found, reading no further. Input beyond kovscan's limits (more than MAXSEQS records, names
// over MAXNAME characters, more than MAXSITES columns, lines over
// PIR_LINE_MAX characters) is refused as soon as it is seen, so that no
// input can fill the memory.
PirFault_ ReadPirAlignment(std::istream& in, PirAlignment_& alignment);

// How the reader judges title, the line after the header of the record
// named name. A whole sequence (letters and gaps ended by '*') is always
// refused; a title that reads as sequence (20 or more letters and gaps only,
// and not the name) is refused when every record's title reads so.
bool PirTitleIsWholeSequence(const std::string& title);
bool PirTitleReadsAsSequence(const std::string& title, const std::string& name);
