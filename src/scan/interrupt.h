// SIGINT and SIGTERM during the pair scan, the null and the bootstrap of its table:
// the run ends between two lines of corrs.out and of the checkpoint (never
// inside one), with the signal's usual status, after saying how many pairs
// are done and the command that goes on from there.
#pragma once

#include <string>

// Installs the handlers for a scan of total pairs; resumeCommand is the
// command line that resumes the run.
void InstallScanInterrupt(const std::string& resumeCommand, long long total);

// Records how many pairs are written, for the handler's message.
void SetPairsDone(long long done);

// What the count counts: the scan's pairs, then the null pairs and the
// bootstrapped pairs of the table (of total).
enum class InterruptStage { Scan, Null, Bootstrap };
void SetInterruptStage(InterruptStage stage, long long total);

// Restores the signals' earlier handling.
void RemoveScanInterrupt();

// Holds SIGINT and SIGTERM back while a line is being written; a signal that
// arrives meanwhile is handled when the object goes out of scope.
class HoldSignals {
 public:
  HoldSignals();
  ~HoldSignals();
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;
};
