/*
 * Reports how far the run got when SIGINT or SIGTERM arrives, then lets that signal end the
 * process. The handler takes no arguments of its own, so the command, count, total and stage reach
 * it through file-level variables, which InstallScanInterrupt fills before installing it and the
 * setters update later. HoldSignals delays delivery on the calling thread while output is being
 * written.
 */
#include "scan/interrupt.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

// Read by the handler: fixed before the handlers are installed, except the
// count, which only the driver's thread writes.
char gCommand[4096];
volatile std::sig_atomic_t gDone = 0;
volatile std::sig_atomic_t gTotal = 0;
volatile std::sig_atomic_t gStage = 0;  // an InterruptStage
struct sigaction gOldInt, gOldTerm;

void put(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

// Decimal digits of n without the C library's formatting (not safe here).
void put_number(long long n) {
  char digits[24];
  // Digits come out lowest first, so 507 is stored as 7, 0, 5 and reversed below; testing n after
  // the step makes 0 print as "0".
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && k < 23);
  char text[24];
  for (int i = 0; i < k; ++i) text[i] = digits[k - 1 - i];
  text[k] = '\0';
  put(text);
}

void on_signal(int sig) {
  put("\nkovscan: interrupted after ");
  put_number(gDone);
  put(" of ");
  put_number(gTotal);
  if (gStage == static_cast<int>(InterruptStage::Scan))
    put(" pairs; every line of corrs.out is complete.");
  else if (gStage == static_cast<int>(InterruptStage::Null))
    put(" null pairs of pairs.tsv; every line of corrs.out and pairs.checkpoint is complete.");
  else
    put(" bootstrapped pairs of pairs.tsv; every line of corrs.out and pairs.checkpoint is complete.");
  put("\nkovscan: to go on from there, run in this folder: ");
  put(gCommand);
  put("\n");
  // Ends the process by the signal itself, so that its status says so.
  std::signal(sig, SIG_DFL);
  // The signal is blocked while its own handler runs, so this one stays pending and takes the
  // default action once the handler returns.
  std::raise(sig);
}

sigset_t scan_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void InstallScanInterrupt(const std::string& resumeCommand, long long total) {
  std::strncpy(gCommand, resumeCommand.c_str(), sizeof gCommand - 1);
  // strncpy adds no terminator when the command fills the space; a longer command is cut to 4095
  // characters.
  gCommand[sizeof gCommand - 1] = '\0';
  gTotal = static_cast<std::sig_atomic_t>(total);
  gDone = 0;
  gStage = static_cast<int>(InterruptStage::Scan);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Each handler run blocks both signals, so the other one cannot break into the message on the
  // same thread.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  // Keeps the earlier handling for RemoveScanInterrupt; a second install without a removal would
  // save on_signal itself here.
  sigaction(SIGINT, &action, &gOldInt);
  sigaction(SIGTERM, &action, &gOldTerm);
}

void SetPairsDone(long long done) { gDone = static_cast<std::sig_atomic_t>(done); }

void SetInterruptStage(InterruptStage stage, long long total) {
  gStage = static_cast<int>(stage);
  gTotal = static_cast<std::sig_atomic_t>(total);
}

void RemoveScanInterrupt() {
  sigaction(SIGINT, &gOldInt, nullptr);
  sigaction(SIGTERM, &gOldTerm, nullptr);
}

HoldSignals::HoldSignals() {
  sigset_t set = scan_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

HoldSignals::~HoldSignals() {
  sigset_t set = scan_signals();
  // Unblocks both signals whatever the mask was before, so these objects must not be nested: the
  // inner one's end would release the signals inside the outer one's scope.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
