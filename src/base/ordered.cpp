#include "base/ordered.h"

#include <pthread.h>

#include <csignal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

int HardwareThreads() {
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
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return pool;
}

bool RunOrdered(int count, int threads, const std::function<void(int task, int worker)>& work,
                const std::function<bool(int task)>& emit, const std::function<void()>& idle,
                double idleSeconds, int window) {
  if (count <= 0) return true;
  threads = std::max(1, std::min(threads, count));
  std::atomic<int> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished, emitted;
  std::vector<char> done(static_cast<size_t>(count), 0);
  int handedOn = 0;  // tasks emitted, under mutex

  auto worker_body = [&](int worker) {
    for (;;) {
      if (stop.load()) return;
      const int task = next.fetch_add(1);
      if (task >= count) return;
      if (window > 0) {
        std::unique_lock<std::mutex> lock(mutex);
        emitted.wait(lock, [&] { return task < handedOn + window || stop.load(); });
        if (stop.load()) return;
      }
      work(task, worker);
      {
        std::lock_guard<std::mutex> lock(mutex);
        done[static_cast<size_t>(task)] = 1;
      }
      finished.notify_all();
    }
  };
  // A signal is handled on the calling thread, between two of its emits.
  std::vector<std::thread> pool = StartWorkerThreads(threads, worker_body);

  const auto wait = std::chrono::duration<double>(idleSeconds);
  bool completed = true;
  for (int task = 0; task < count; ++task) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      while (!done[static_cast<size_t>(task)]) {
        if (!idle) {
          finished.wait(lock);
        } else if (!finished.wait_for(lock, wait, [&] { return done[static_cast<size_t>(task)] != 0; })) {
          lock.unlock();
          idle();
          lock.lock();
        }
      }
    }
    const bool goOn = emit(task);
    {
      std::lock_guard<std::mutex> lock(mutex);
      handedOn = task + 1;
      if (!goOn) stop.store(true);
    }
    emitted.notify_all();
    if (!goOn) {
      completed = false;
      break;
    }
  }
  for (std::thread& t : pool) t.join();
  return completed;
}
