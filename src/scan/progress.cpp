/*
 * Redraws one status line in place, with speed and time left averaged since StartProgress, which
 * must come first because it sets the stream, the clock and the terminal check.
 */
#include "scan/progress.h"

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

void print_duration(FILE* stream, double seconds) {
  // Rounds before splitting, so the carry reaches every field: 3599.6 becomes 3600 and prints
  // 1:00:00.
  const long long s = static_cast<long long>(seconds + 0.5);
  std::fprintf(stream, "%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}

}  // namespace

void StartProgress(ScanProgress_& progress, FILE* stream, long long total, const char* what, const char* unit) {
  progress.stream = stream;
  progress.what = what;
  progress.unit = unit;
  progress.active = isatty(fileno(stream)) != 0;
  progress.shown = false;
  progress.total = total;
  progress.done = 0;
  progress.start = Clock::now();
  // Backdated past the 250 ms limit so that the first unforced ShowProgress draws at once.
  progress.lastDrawn = progress.start - std::chrono::seconds(1);
}

void ShowProgress(ScanProgress_& progress, bool force) {
  if (!progress.active) return;
  const Clock::time_point now = Clock::now();
  if (!force && now - progress.lastDrawn < std::chrono::milliseconds(250)) return;
  progress.lastDrawn = now;
  const double elapsed = std::chrono::duration<double>(now - progress.start).count();
  const double rate = elapsed > 0 ? progress.done / elapsed : 0.0;
  std::fprintf(progress.stream, "\r\033[K%s %lld of %lld, %.1f %s/s, elapsed ", progress.what, progress.done,
               progress.total, rate, progress.unit);
  print_duration(progress.stream, elapsed);
  // With nothing done the rate is 0 and cannot divide the remainder.
  if (progress.done > 0) {
    std::fputs(", left ", progress.stream);
    print_duration(progress.stream, (progress.total - progress.done) / rate);
  }
  std::fflush(progress.stream);
  progress.shown = true;
}

void ClearProgress(ScanProgress_& progress) {
  // Only a draw sets shown, so a stream that is not a terminal gets no escape codes.
  if (!progress.shown) return;
  std::fputs("\r\033[K", progress.stream);
  progress.shown = false;
}
