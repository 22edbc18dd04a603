// The processes of an MPI job as the run's ParallelContext. Rank 0 leads:
// it runs the whole pipeline as a single process would, writes every
// output, and hands the tasks of the scan and of the bootstrap out in
// chunks, to its own threads one task at a time and to every other rank a
// chunk at a time. The other ranks compute the same stages up to the scan
// (they read the inputs and fit the columns themselves) and then run the
// chunks they are given on their own threads, sending back each task's
// result as text; rank 0 turns it back into the same values and emits the
// tasks in order, so the outputs are those of one process.
//
// A chunk's size follows a model of its cost measured as the stage runs:
// with c the seconds a rank of T threads needs per task and o the seconds a
// chunk spends between its hand-out and the arrival of its results beyond
// its computing, a chunk of n tasks spends o / (o + n c / T) of its time on
// communication; n is chosen to keep that share near kCommunicationShare,
// and small enough at the end of the stage that every rank still has work.
#pragma once

#include <string>

#include "base/parallel.h"

class MpiContext : public ParallelContext {
 public:
  // Starts MPI (only the calling thread will call it).
  MpiContext(int* argc, char*** argv);
  // Ends MPI after a run that returned.
  ~MpiContext() override;
  MpiContext(const MpiContext&) = delete;
  MpiContext& operator=(const MpiContext&) = delete;

  bool Leads() const override { return rank_ == 0; }
  int Processes() const override { return size_; }
  std::string Launcher() const override { return "mpirun -np " + std::to_string(size_) + " "; }
  bool Run(const SharedTasks_& tasks) override;

 private:
  bool lead(const SharedTasks_& tasks);
  void serve(const SharedTasks_& tasks);

  int rank_ = 0;
  int size_ = 1;
  int stage_ = 0;  // stages run so far, for the hand-out report
};
