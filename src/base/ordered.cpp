/*
 * Runs numbered tasks on a pool of threads while the calling thread passes their results on in
 * task order. Workers loop over TakeNext, the work and Finish; the caller loops over WaitDone,
 * emit and Emitted, which moves the window and so lets waiting workers start more. One mutex
 * guards the counters, the done flags and the stop flag.
 */
#include "base/ordered.h"

#include <pthread.h>

#include <csignal>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

int HardwareThreads() {
  // The standard library returns 0 when it cannot tell the number.
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

std::vector<std::thread> StartWorkerThreads(int threads, const std::function<void(int worker)>& body) {
  // The threads inherit this mask.
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(threads));
  for (int w = 0; w < threads; ++w) pool.emplace_back(body, w);
  // Unblocks the caller only; the workers keep the full mask they started with.
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return pool;
}

OrderedTasks::OrderedTasks(int count, int window) : count_(count), window_(window), done_(static_cast<size_t>(count), 0) {}

// With window 4 and 3 tasks emitted, tasks up to 6 may start (next_ < 7).
bool OrderedTasks::startable() const { return next_ < count_ && (window_ <= 0 || next_ < emitted_ + window_); }

int OrderedTasks::TakeNext() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait also ends on a stop or when the tasks run out; otherwise a worker held back by the
  // window would never return.
  moved_.wait(lock, [&] { return stop_ || next_ >= count_ || startable(); });
  if (stop_ || next_ >= count_) return -1;
  return next_++;
}

int OrderedTasks::TakeChunk(int most, int* first) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stop_) return 0;
  // With 10 tasks, window 4, 3 emitted and next_ at 5, end is 7, so a request for 8 gets tasks 5
  // and 6.
  const int end = window_ > 0 ? std::min(count_, emitted_ + window_) : count_;
  const int n = std::max(0, std::min(most, end - next_));
  *first = next_;
  next_ += n;
  return n;
}

int OrderedTasks::Unstarted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_ - next_;
}

void OrderedTasks::Finish(int first, int n) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fill_n(done_.begin() + first, n, 1);
  }
  // Waiters may be waiting for different tasks, so all are woken and each checks its own flag.
  finished_.notify_all();
}

bool OrderedTasks::Done(int task) {
  std::lock_guard<std::mutex> lock(mutex_);
  return done_[static_cast<size_t>(task)] != 0;
}

void OrderedTasks::WaitDone(int task, const std::function<void()>& idle, double idleSeconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto wait = std::chrono::duration<double>(idleSeconds);
  while (!done_[static_cast<size_t>(task)]) {
    if (!idle) {
      // A wakeup may be for another task; the loop tests the flag again.
      finished_.wait(lock);
    } else if (!finished_.wait_for(lock, wait, [&] { return done_[static_cast<size_t>(task)] != 0; })) {
      // The lock is released around idle so that workers can go on taking and finishing tasks
      // meanwhile.
      lock.unlock();
      idle();
      lock.lock();
    }
  }
}

bool OrderedTasks::WaitDoneFor(int task, double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return finished_.wait_for(lock, std::chrono::duration<double>(seconds),
                            [&] { return done_[static_cast<size_t>(task)] != 0; });
}

void OrderedTasks::Emitted(int task, bool goOn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    emitted_ = task + 1;
    if (!goOn) stop_ = true;
  }
  moved_.notify_all();
}

void OrderedTasks::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  moved_.notify_all();
}

bool RunOrdered(int count, int threads, const std::function<void(int task, int worker)>& work,
                const std::function<bool(int task)>& emit, const std::function<void()>& idle,
                double idleSeconds, int window) {
  if (count <= 0) return true;
  threads = std::max(1, std::min(threads, count));
  OrderedTasks tasks(count, window);
  // A signal is handled on the calling thread, between two of its emits.
  std::vector<std::thread> pool = StartWorkerThreads(threads, [&](int worker) {
    // Finish follows work, and its lock makes what work wrote visible to emit. TakeNext's -1 ends
    // the worker.
    for (int task; (task = tasks.TakeNext()) >= 0; tasks.Finish(task)) work(task, worker);
  });
  bool completed = true;
  for (int task = 0; task < count; ++task) {
    tasks.WaitDone(task, idle, idleSeconds);
    const bool goOn = emit(task);
    tasks.Emitted(task, goOn);
    if (!goOn) {
      completed = false;
      break;
    }
  }
  // The workers use tasks and work by reference, so they must end before this function returns,
  // after a stop too.
  for (std::thread& t : pool) t.join();
  return completed;
}
