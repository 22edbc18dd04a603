// A self-updating status line of the pair scan on a terminal.
#pragma once

#include <chrono>
#include <cstdio>

// Shows "pairs done of total, fits per second, elapsed, left" (or the same
// of another kind of work) on one line of stream when stream is a terminal;
// does nothing otherwise. The line is erased (clear) before anything else is
// written to the stream and drawn again (show) afterwards.
struct ScanProgress_ {
  FILE* stream = nullptr;
  const char* what = "pairs";  // what is counted
  const char* unit = "fits";   // what the rate counts
  bool active = false;
  bool shown = false;
  long long total = 0;
  long long done = 0;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastDrawn;
};

// Starts the line for total pairs on stream (active only on a terminal);
// what and unit name other work.
void StartProgress(ScanProgress_& progress, FILE* stream, long long total, const char* what = "pairs",
                   const char* unit = "fits");

// Redraws the line when at least a fraction of a second has passed since
// the last drawing, or when force is set.
void ShowProgress(ScanProgress_& progress, bool force = false);

// Erases the line, if shown, so that other output starts at column 0.
void ClearProgress(ScanProgress_& progress);
