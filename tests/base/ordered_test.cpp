// Tasks on worker threads, handed on in task order.
#include "base/ordered.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(RunOrdered, EmitsEveryTaskInOrderWhateverTheThreadCount) {
  for (int threads : {1, 2, 3, 8}) {
    const int count = 40;
    std::vector<int> value(count, -1);
    std::vector<int> emitted;
    std::atomic<int> badWorker{0};
    bool completed = RunOrdered(
        count, threads,
        [&](int task, int worker) {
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
    for (int t = 0; t < count; t++) EXPECT_EQ(emitted[t], t) << threads;
    EXPECT_EQ(badWorker.load(), 0);
  }
}

TEST(RunOrdered, StopsWhenEmitSaysSo) {
  std::vector<int> emitted;
  bool completed = RunOrdered(
      1000, 2, [](int, int) {}, [&](int task) {
        emitted.push_back(task);
        return task < 4;
      });
  EXPECT_FALSE(completed);
  EXPECT_EQ(emitted, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(RunOrdered, NoTasksNoCalls) {
  bool called = false;
  EXPECT_TRUE(RunOrdered(0, 4, [&](int, int) { called = true; }, [&](int) { return called = true; }));
  EXPECT_FALSE(called);
}

TEST(RunOrdered, IdleRunsWhileWaiting) {
  std::atomic<int> idles{0};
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
          if (task >= emittedCount.load() + window) tooEarly++;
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
  EXPECT_FALSE(RunOrdered(
      100, 3, [](int, int) {}, [&](int task) {
        emitted.push_back(task);
        return task < 2;
      },
      nullptr, 0.5, 2));
  EXPECT_EQ(emitted, (std::vector<int>{0, 1, 2}));
}

}  // namespace
