/*
 * Runs a stage's tasks on this process's own threads and provides the one context that a process
 * working alone shares.
 */
#include "base/parallel.h"

#include "base/files.h"
#include "base/ordered.h"

// The text callbacks are not used here, since no task leaves the process.
bool ParallelContext::Run(const SharedTasks_& tasks) {
  return RunOrdered(tasks.count, tasks.threads, tasks.work, tasks.emit, tasks.idle, 0.5, tasks.window);
}

ParallelContext& SingleProcess() {
  static ParallelContext context;
  return context;
}

void UnreadableMessage(const std::string& what, const std::string& text) {
  std::fprintf(stderr, "kovscan: %s from another process cannot be read: \"%s\"\n", what.c_str(),
               text.substr(0, 40).c_str());
  stop_run();
}
