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

#include <cstdio>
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

// Reads a message of another process (a task's or a result's text) with
// sscanf's format into fields: true only when every field is read and
// nothing but white space follows the last one.
template <typename... Fields>
bool ReadMessage(const std::string& text, const char* format, Fields*... fields) {
  int end = -1;
  const std::string whole = std::string(format) + " %n";
  const int read = std::sscanf(text.c_str(), whole.c_str(), fields..., &end);
  return read == static_cast<int>(sizeof...(Fields)) && end >= 0 && static_cast<size_t>(end) == text.size();
}

// Stops the run with status 1 after a message of another process that
// cannot be read: "kovscan: <what> from another process cannot be read:
// "<the text's first 40 characters>"".
[[noreturn]] void UnreadableMessage(const std::string& what, const std::string& text);
