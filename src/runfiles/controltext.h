// control_file, the settings of a working folder: written by kovscan-prep,
// read by kovscan and kovscan-report with base/controlfile.h's reader. The
// twelve fields and the lines they are written on are listed once in
// controltext.cpp.
#pragma once

#include <string>

#include "base/controlfile.h"

constexpr const char* CONTROL_FILE = "control_file";

// The text of control: the tree and the alignment on a line each, then the
// test site, starting rate, factor and seed, then the five restriction
// flags, then the run mode. Numbers that are not whole are written with the
// fewest decimals (at least one) that read back to the same value.
std::string ControlFileText(const ControlFile_& control);

// Reads control_file's text; throws Failure naming source and the line of
// the first field that cannot be used.
ControlFile_ ParseControlFile(const std::string& text, const std::string& source);
