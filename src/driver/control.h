// The command line and the control file.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

#include "base/files.h"

// Reads resmax, seqprint, showpdb and loudness (defaults 2, 0, 0, 0) from
// the command line and prints the usage text with the values in force on
// standard error. seqprint must be 0, 1 or 2.
void DoCommands(int argc, char** argv, int* resmax, int* seqprint, int* showpdb, int* loudness);

// Advances counter and returns the integer (or real) at that argument
// position, or dflt when there is none. A value that is not wholly a number
// in range (an int; a finite real) stops the run with status 1.
int Get_iCommand(int* counter, char** argv, int argc, int dflt);
double Get_dCommand(int* counter, char** argv, int argc, double dflt);

// Everything control_file gives the run.
struct ControlValues {
  FILE* tree = nullptr;
  std::string treeName;
  std::ifstream alignment;
  std::string alignmentName;
  StagedFile treeOut;  // tree.out, renamed into place once written
  StagedFile seqOut;   // seq.out, likewise
  int testSite = 0;
  int testSiteLine = 0;  // line of control_file that holds it
  double startRate = 0.0;
  double rateFactor = 0.0;
  int seed = 0;
  int runMode = 0;
};

// Reads control_file from the working folder (ReadControlFile), opens the
// tree and alignment files, creates tree.out and seq.out (under temporary
// names), fills restrictions[0..4] and echoes the settings on standard
// error. A missing file stops the run with status 1; so does every fault of
// ReadControlFile (the message gives the line and the field), reported where
// the run uses that field: after the files of the fields before it are
// opened and their settings echoed.
void ReadControl(ControlValues& control, int* restrictions);

// Stops the run with status 1 when the test site is not a column of the
// alignment read (columns wide).
void CheckTestSite(const ControlValues& control, int columns);
