// One place for the run's parallel work. Stages that hand out many
// independent tasks (the pair scan, the bootstrap of the pairs table) ask
// the context for them and hand it their results; they never know whether
// the tasks ran on this process's threads or on other processes of a job.
//
// The plain context runs every task on the threads of this process with
// RunOrdered. A context for a job of several processes (a cluster build)
// derives from it: one process leads, writes every output and hands the
// tasks out in chunks; the others run the chunks on their own threads and
// send the results back as text, which the leading process turns back into
// the same values before it emits them in task order.
//
// Work that every process does alike, each on its own threads (the
// single-column fits, which later stages read from the tree itself), does
// not go through the context: RunOrdered runs it.
#pragma once

#include <functional>
#include <string>

// The tasks of one stage. The leading process emits them in task order;
// the other processes never emit.
struct SharedTasks_ {
  int count = 0;    // tasks 0 to count - 1 (read by the leading process)
  int threads = 1;  // worker threads of each process
  int window = 0;   // above 0: task t starts once task t - window is emitted
  // work(task, worker) as for RunOrdered; emit on the leading process only,
  // false to stop.
  std::function<void(int task, int worker)> work;
  std::function<bool(int task)> emit;
  std::function<void()> idle;  // about every half second while the leading process waits
  // For the other processes: what a task needs that they do not hold
  // (empty when they hold everything), set from that text before work
  // runs; the result of a task as text, and taken back on the leading
  // process before its emit.
  std::function<std::string(int task)> taskText;
  std::function<void(int task, const std::string& text)> takeTask;
  std::function<std::string(int task)> resultText;
  std::function<void(int task, const std::string& text)> takeResult;
};

class ParallelContext {
 public:
  virtual ~ParallelContext() = default;
  // Whether this process writes the outputs and emits the tasks.
  virtual bool Leads() const { return true; }
  // Processes of the job.
  virtual int Processes() const { return 1; }
  // What starts the job's processes, before the program's own command (for
  // the command that resumes an interrupted run): empty for one process.
  virtual std::string Launcher() const { return std::string(); }
  // Runs the stage's tasks; returns false when emit stopped it. On a process
  // that does not lead, returns once the leading process ends the stage.
  virtual bool Run(const SharedTasks_& tasks);
};

// The context of a process that works alone.
ParallelContext& SingleProcess();
