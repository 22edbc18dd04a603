// Tasks on worker threads, handed on in task order.
#include "base/ordered.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Workers write value without a lock, which holds because each task has its own element and emit
// reads it after that task's work is done. The emitted list has no lock either, so calls of emit
// must not overlap.
TEST(RunOrdered, EmitsEveryTaskInOrderWhateverTheThreadCount) {
  for (int threads : {1, 2, 3, 8}) {
    const int count = 40;
    std::vector<int> value(count, -1);
    std::vector<int> emitted;
    std::atomic<int> badWorker{0};
    bool completed = RunOrdered(
        count, threads,
        [&](int task, int worker) {
          // Worker numbers run from 0 to threads - 1, so a caller can index per-worker storage
          // with them. The counter is atomic because several workers may raise it at once.
          if (worker < 0 || worker >= threads) badWorker++;
          // Early tasks take longest, so later ones finish first.
          std::this_thread::sleep_for(std::chrono::microseconds((count - task) * 50));
          value[task] = task * task;
        },
        [&](int task) {
          EXPECT_EQ(value[task], task * task) << "emitted before its work was done";
          emitted.push_back(task);
          return true;
        });
    EXPECT_TRUE(completed);
    ASSERT_EQ(emitted.size(), static_cast<size_t>(count)) << threads;
    // Together with the size check above, this shows that no task is lost, repeated or out of
    // order.
    for (int t = 0; t < count; t++) EXPECT_EQ(emitted[t], t) << threads;
    EXPECT_EQ(badWorker.load(), 0);
  }
}

TEST(RunOrdered, StopsWhenEmitSaysSo) {
  std::vector<int> emitted;
  bool completed = RunOrdered(
      1000, 2, [](int, int) {}, [&](int task) {
        emitted.push_back(task);
        // The result is false for the first time at task 4, which has been recorded by then. The
        // list therefore ends with 4, and nothing later may be emitted even if its work is done.
        return task < 4;
      });
  EXPECT_FALSE(completed);
  EXPECT_EQ(emitted, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(RunOrdered, NoTasksNoCalls) {
  bool called = false;
  // The assignment inside the return marks the call and also returns true, so either callback
  // would be noticed. A run of no tasks counts as completed.
  EXPECT_TRUE(RunOrdered(0, 4, [&](int, int) { called = true; }, [&](int) { return called = true; }));
  EXPECT_FALSE(called);
}

TEST(RunOrdered, IdleRunsWhileWaiting) {
  std::atomic<int> idles{0};
  // The one task takes 60 ms against an idle interval of 0.01 s, which leaves room for several
  // idle calls. Just one is required, because the timing depends on the machine.
  RunOrdered(
      1, 1, [](int, int) { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }, [](int) { return true; },
      [&] { idles++; }, 0.01);
  EXPECT_GT(idles.load(), 0);
}

TEST(RunOrdered, WindowBoundsTheTasksHeld) {
  for (int threads : {1, 3}) {
    const int count = 50, window = 4;
    std::atomic<int> emittedCount{0};
    std::atomic<int> tooEarly{0};
    std::vector<int> slots(window, -1);
    std::vector<int> emitted;
    EXPECT_TRUE(RunOrdered(
        count, threads,
        [&](int task, int) {
          // With a window of 4 and nothing emitted, tasks 0 to 3 may start; task 4 has to wait
          // until emittedCount is 1.
          if (task >= emittedCount.load() + window) tooEarly++;
          // The slots are reused in a ring: task 5 takes slot 1, which held task 1. That is sound
          // only if task 1 was emitted before task 5 starts.
          slots[task % window] = task;
        },
        [&](int task) {
          EXPECT_EQ(slots[task % window], task) << "slot overwritten before it was emitted";
          emitted.push_back(task);
          emittedCount++;
          return true;
        },
        nullptr, 0.5, window));
    EXPECT_EQ(tooEarly.load(), 0) << threads;
    EXPECT_EQ(emitted.size(), static_cast<size_t>(count));
  }
}

TEST(RunOrdered, StopWithAWindowLeavesNoWorkerWaiting) {
  std::vector<int> emitted;
  // With a window of 2, workers can be waiting for room when emit refuses to go on at task 2. They
  // must be woken for the call to return at all, so a failure here would show as a hang.
  EXPECT_FALSE(RunOrdered(
      100, 3, [](int, int) {}, [&](int task) {
        emitted.push_back(task);
        return task < 2;
      },
      nullptr, 0.5, 2));
  EXPECT_EQ(emitted, (std::vector<int>{0, 1, 2}));
}

// The chunks a process hands to others come from the same tasks and window
// as its own workers' single tasks.
TEST(OrderedTasks, ChunksAndSingleTasksShareTheWindow) {
  OrderedTasks tasks(10, 4);
  int first = -1;
  EXPECT_EQ(tasks.TakeNext(), 0);
  EXPECT_EQ(tasks.TakeChunk(5, &first), 3);  // the window holds tasks 0 to 3
  EXPECT_EQ(first, 1);
  EXPECT_EQ(tasks.TakeChunk(5, &first), 0);
  // Tasks 0 to 3 have been handed out, which leaves 6 of the 10.
  EXPECT_EQ(tasks.Unstarted(), 6);

  tasks.Finish(0);
  EXPECT_TRUE(tasks.Done(0));
  EXPECT_FALSE(tasks.Done(1));
  tasks.Emitted(0, true);  // the window moves on by one
  // The window now covers tasks 1 to 4, and 1 to 3 are already taken, so a request for five gets
  // task 4 alone.
  EXPECT_EQ(tasks.TakeChunk(5, &first), 1);
  EXPECT_EQ(first, 4);

  // The second argument is a count: this finishes tasks 1, 2 and 3. Task 4 was taken but is never
  // finished, so the wait for it below runs out.
  tasks.Finish(1, 3);
  EXPECT_TRUE(tasks.WaitDoneFor(3, 0.0));
  EXPECT_FALSE(tasks.WaitDoneFor(4, 0.001));

  tasks.Emitted(3, false);  // a stopped run starts nothing more
  EXPECT_EQ(tasks.TakeChunk(5, &first), 0);
  EXPECT_EQ(tasks.TakeNext(), -1);
}

TEST(OrderedTasks, WithoutAWindowEveryTaskMayStartAndThenNoneIsLeft) {
  // A window of 0 means no limit, so the second chunk is cut short by the end of the tasks: 3 and
  // 4 remain of the five.
  OrderedTasks tasks(5, 0);
  int first = -1;
  EXPECT_EQ(tasks.TakeChunk(3, &first), 3);
  EXPECT_EQ(tasks.TakeChunk(3, &first), 2);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(tasks.Unstarted(), 0);
  EXPECT_EQ(tasks.TakeNext(), -1);
}

}  // namespace
