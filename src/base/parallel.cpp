#include "base/parallel.h"

#include "base/ordered.h"

bool ParallelContext::Run(const SharedTasks_& tasks) {
  return RunOrdered(tasks.count, tasks.threads, tasks.work, tasks.emit, tasks.idle, 0.5, tasks.window);
}

ParallelContext& SingleProcess() {
  static ParallelContext context;
  return context;
}
