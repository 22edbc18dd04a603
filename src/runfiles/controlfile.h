// control_file, the settings of a working folder, written by kovscan-prep
// and read the same way by every program: kovscan runs from it, kovscan-prep
// reads back the file it writes, kovscan-report shows it. The reader prints
// nothing and never ends the process: what is wrong comes back as a fault
// naming the field.
#pragma once

#include <cstdio>
#include <string>

// The starting rate of the single-column fits: from CONTROL_START_RATE_LOW
// up to, not including, CONTROL_START_RATE_HIGH (the fitted rates' upper
// bound, at which the climb cannot step). The rate climb's first step is a
// fifth of the rate, so from low starts it needs many cycles to reach a
// column's maximum: on the bundled example every column reaches it from
// 0.008 up, while from 0.005 some fall 0.2 short in log likelihood and from
// below 5e-06 (a first step under the climb's smallest) the rate never
// moves.
constexpr double CONTROL_START_RATE_LOW = 0.01;
constexpr double CONTROL_START_RATE_HIGH = 10.0;

// The twelve fields, in the order of the file.
struct ControlFile_ {
  std::string treeName;       // field 1
  std::string alignmentName;  // field 2
  int testSite = 0;           // field 3
  int testSiteLine = 0;       // line of the file that holds it
  double startRate = 0.0;     // field 4
  double factor = 0.0;        // field 5
  int seed = 0;               // field 6
  int restrictions[5] = {0, 0, 0, 0, 0};  // fields 7 to 11
  int runMode = 0;            // field 12
  std::string written[12];    // each field as the file writes it
};

// The first field that cannot be used: its number (1 to 12; 13 for a field
// after the run mode) and what is wrong, with its line ("line 3: ..."),
// without the file's name. Field 0: the file was read whole.
struct ControlFault_ {
  int field = 0;
  std::string message;
  explicit operator bool() const { return field != 0; }
};

// Reads control_file from from: twelve whitespace-separated fields (line
// breaks are free), then only a comment on the run mode's line, whose first
// word is not a number. Faults, each stopping the reading: the file ends
// early, a field longer than 4095 characters or holding a NUL byte, a field
// that is not a number (an int where one belongs), a negative test site, a
// starting rate outside [CONTROL_START_RATE_LOW, CONTROL_START_RATE_HIGH),
// a restriction flag other than 0 and 1, a run mode whose magnitude is not
// an int, a field after the run mode (a number, or any word on a later
// line). The fields read before the fault are set in control.
ControlFault_ ReadControlFile(FILE* from, ControlFile_& control);

// ReadControlFile over the text of a control file held in memory.
ControlFault_ ReadControlText(const std::string& text, ControlFile_& control);

constexpr const char* CONTROL_FILE = "control_file";

// The text of control: the tree and the alignment on a line each, then the
// test site, starting rate, factor and seed, then the five restriction
// flags, then the run mode. Numbers that are not whole are written with the
// fewest decimals (at least one) that read back to the same value.
std::string ControlFileText(const ControlFile_& control);

// Reads control_file's text; throws Failure naming source and the line of
// the first field that cannot be used.
ControlFile_ ParseControlFile(const std::string& text, const std::string& source);
