// Tasks run on worker threads, results handed on in task order.
//
// One worker body serves one thread and many: RunOrdered starts the workers,
// each taking the next task number and running work(task, worker), while the
// calling thread hands every finished task to emit in task order, as soon as
// it and all tasks before it are done. Output written by emit is therefore
// the same whatever the number of threads or the timing.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Hardware threads of this machine (at least 1).
int HardwareThreads();

// Starts threads running body(worker) for worker 0 to threads - 1. They
// take no process signals: a signal is handled on the calling thread.
std::vector<std::thread> StartWorkerThreads(int threads, const std::function<void(int worker)>& body);

// The tasks 0 to count - 1 of an ordered run as its workers and its emitting
// thread share them: the next task to start, the tasks done, the tasks
// emitted and the window. Workers take tasks one at a time (TakeNext); a
// caller that also hands tasks to other processes takes them a chunk at a
// time (TakeChunk). Every member may be called from any thread.
class OrderedTasks {
 public:
  // window as for RunOrdered: above 0, task t starts only once task
  // t - window has been emitted.
  OrderedTasks(int count, int window);

  // The next task, waiting while the window is full; -1 when every task has
  // started or the run has stopped.
  int TakeNext();
  // Takes up to most of the tasks that may start now, from *first on, and
  // returns how many (0 when none may start). Never waits.
  int TakeChunk(int most, int* first);
  // Tasks not yet started.
  int Unstarted();
  // Tasks first to first + n - 1 are done.
  void Finish(int first, int n = 1);
  bool Done(int task);
  // Waits until task is done, calling idle (when given) about every
  // idleSeconds while it waits.
  void WaitDone(int task, const std::function<void()>& idle, double idleSeconds);
  // Waits until task is done or seconds have passed; true when it is done.
  bool WaitDoneFor(int task, double seconds);
  // Task has been emitted; goOn false stops the run: no task starts after.
  void Emitted(int task, bool goOn);
  // No task starts after this.
  void Stop();

 private:
  bool startable() const;  // under mutex_

  const int count_, window_;
  std::mutex mutex_;
  std::condition_variable finished_, moved_;  // a task done; the window moved or the run stopped
  std::vector<char> done_;
  int next_ = 0, emitted_ = 0;
  bool stop_ = false;
};

// Runs tasks 0 to count - 1 on threads workers (at least 1) and calls emit
// for each task in order on the calling thread. emit returns false to stop:
// no further task is started and RunOrdered returns false once the workers
// have finished the tasks they hold. idle, when given, is called on the
// calling thread about every idleSeconds while it waits for the next task.
// Process signals are taken by the calling thread only, never by a worker.
// work(task, worker) gets the worker's number, 0 to threads - 1, so that
// each worker can keep its own scratch; it must not touch state another
// task reads. A window above 0 bounds the tasks held: task t starts only
// once task t - window has been emitted, so that the caller can keep the
// results in window slots, task t in slot t % window.
bool RunOrdered(int count, int threads, const std::function<void(int task, int worker)>& work,
                const std::function<bool(int task)>& emit, const std::function<void()>& idle = nullptr,
                double idleSeconds = 0.5, int window = 0);
