// Tasks run on worker threads, results handed on in task order.
//
// One worker body serves one thread and many: RunOrdered starts the workers,
// each taking the next task number and running work(task, worker), while the
// calling thread hands every finished task to emit in task order, as soon as
// it and all tasks before it are done. Output written by emit is therefore
// the same whatever the number of threads or the timing.
#pragma once

#include <functional>
#include <thread>
#include <vector>

// Hardware threads of this machine (at least 1).
int HardwareThreads();

// Starts threads running body(worker) for worker 0 to threads - 1. They
// take no process signals: a signal is handled on the calling thread.
std::vector<std::thread> StartWorkerThreads(int threads, const std::function<void(int worker)>& body);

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
