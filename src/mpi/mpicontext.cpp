#include "mpi/mpicontext.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/ordered.h"

namespace {

// The share of a chunk's time its communication may take.
constexpr double kCommunicationShare = 0.02;
// Message tags: chunks of tasks from rank 0, results (and requests) to it.
constexpr int kTasksTag = 1;
constexpr int kResultsTag = 2;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A failure on rank 0 ends the job through mpirun once rank 0 exits.
// Another rank meets the same error as rank 0 (the same inputs, the same
// stages): it waits for rank 0 to report it and end the job, and ends
// itself only if that does not come, showing what it printed last (its
// folder may not be the one rank 0 sees, say).
bool gFailing = false;
int gRank = 0;

void show_alone_failure() {
  ShowQuietTail("kovscan-mpi: rank " + std::to_string(gRank) + " stopped on its own; its last lines:\n");
}

// A message: a few numbers, then texts, each after its length.
class Message {
 public:
  Message() = default;
  explicit Message(std::vector<char> bytes) : bytes_(std::move(bytes)) {}
  template <typename T>
  void Put(T value) {
    const char* p = reinterpret_cast<const char*>(&value);
    bytes_.insert(bytes_.end(), p, p + sizeof value);
  }
  void PutText(const std::string& text) {
    Put(static_cast<std::uint32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
  }
  template <typename T>
  T Take() {
    T value{};
    if (at_ + sizeof value > bytes_.size()) broken();
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::string TakeText() {
    const std::uint32_t size = Take<std::uint32_t>();
    if (at_ + size > bytes_.size()) broken();
    std::string text(bytes_.data() + at_, size);
    at_ += size;
    return text;
  }
  const std::vector<char>& Bytes() const { return bytes_; }

 private:
  [[noreturn]] static void broken() {
    std::fprintf(stderr, "kovscan: a message between the processes of the job is cut short\n");
    std::fflush(stderr);
    if (gRank != 0) show_alone_failure();
    MPI_Abort(MPI_COMM_WORLD, 1);
    std::abort();
  }
  std::vector<char> bytes_;
  size_t at_ = 0;
};

void send(const Message& message, int to, int tag) {
  MPI_Send(message.Bytes().data(), static_cast<int>(message.Bytes().size()), MPI_BYTE, to, tag, MPI_COMM_WORLD);
}

// The next message with tag from source (or any rank), when one has come;
// from receives its rank. Never blocks: a waiting rank sleeps between
// looks instead of spinning, which leaves the cores to the computing
// threads.
bool try_receive(int source, int tag, Message& message, int* from) {
  int flag = 0;
  MPI_Status status;
  MPI_Iprobe(source, tag, MPI_COMM_WORLD, &flag, &status);
  if (!flag) return false;
  int size = 0;
  MPI_Get_count(&status, MPI_BYTE, &size);
  std::vector<char> bytes(static_cast<size_t>(size));
  MPI_Recv(bytes.data(), size, MPI_BYTE, status.MPI_SOURCE, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  message = Message(std::move(bytes));
  if (from) *from = status.MPI_SOURCE;
  return true;
}

Message receive(int source, int tag) {
  Message message;
  auto pause = std::chrono::microseconds(50);
  while (!try_receive(source, tag, message, nullptr)) {
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(2000));
  }
  return message;
}

// What rank 0 knows of another rank.
struct Remote_ {
  int threads = 1;
  bool awaiting = true;  // a message from it is due (its first request, or a chunk's results)
  Clock::time_point sent;  // when its chunk was sent
};

// The measured cost model of the chunks, and what the hand-out did.
struct HandOut_ {
  double taskSeconds = 0.0;     // thread-seconds per task, mean over the chunks back
  double overheadSeconds = 0.0; // per chunk, beyond its computing
  long long chunks = 0, tasks = 0, messages = 0, bytes = 0;
  int modelChunk = 0;  // the model's last choice, before the end of the stage cut it

  void Measured(int count, int threads, double roundTrip, double computing) {
    const double perTask = computing * threads / count;
    const double overhead = std::max(0.0, roundTrip - computing);
    chunks++;
    tasks += count;
    taskSeconds += (perTask - taskSeconds) / static_cast<double>(chunks);
    overheadSeconds += (overhead - overheadSeconds) / static_cast<double>(chunks);
  }
  // Tasks for a rank of threads threads, with remaining tasks left and
  // allThreads threads in the job.
  int ChunkFor(int threads, int remaining, int allThreads) {
    int n = threads;
    if (chunks > 0 && taskSeconds > 0.0)
      n = std::max(n, static_cast<int>(std::ceil(threads * overheadSeconds * (1.0 - kCommunicationShare) /
                                                 (kCommunicationShare * taskSeconds))));
    modelChunk = n;
    return std::min(n, std::max(threads, remaining / (2 * allThreads)));
  }
};

// One line per stage for the scaling benchmark, appended to the file named
// by KOVSCAN_MPI_REPORT when it is set.
void report_hand_out(int stage, int tasks, int processes, const HandOut_& h) {
  const char* name = std::getenv("KOVSCAN_MPI_REPORT");
  if (!name || !*name) return;
  FILE* out = std::fopen(name, "a");
  if (!out) return;
  std::fprintf(out,
               "stage %d tasks %d processes %d remote_chunks %lld remote_tasks %lld messages %lld bytes %lld "
               "bytes_per_chunk %.0f messages_per_chunk %.2f mean_chunk %.2f model_chunk %d overhead_ms %.3f task_ms %.3f\n",
               stage, tasks, processes, h.chunks, h.tasks, h.messages, h.bytes,
               h.chunks ? static_cast<double>(h.bytes) / h.chunks : 0.0,
               h.chunks ? static_cast<double>(h.messages) / h.chunks : 0.0,
               h.chunks ? static_cast<double>(h.tasks) / h.chunks : 0.0, h.modelChunk, 1e3 * h.overheadSeconds,
               1e3 * h.taskSeconds);
  std::fclose(out);
}

void on_stop(int status) {
  if (status == 0) return;
  gFailing = true;
  if (gRank == 0) return;
  std::this_thread::sleep_for(std::chrono::seconds(10));
  show_alone_failure();
}

// An exit with status 0 outside the run's end (--help, --version) ends MPI
// too; a failure does not, as the other ranks may never reach the end.
void finalize_at_exit() {
  int finalized = 0;
  MPI_Finalized(&finalized);
  if (!finalized && !gFailing) MPI_Finalize();
}

}  // namespace

MpiContext::MpiContext(int* argc, char*** argv) {
  int provided = 0;
  MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
  gRank = rank_;
  set_stop_handler(on_stop);
  std::atexit(finalize_at_exit);
}

MpiContext::~MpiContext() { finalize_at_exit(); }

bool MpiContext::Run(const SharedTasks_& tasks) {
  stage_++;
  if (size_ == 1) return ParallelContext::Run(tasks);
  if (!Leads()) {
    serve(tasks);
    return true;
  }
  return lead(tasks);
}

namespace {

// Rank 0's side of one stage: its own threads take the tasks one at a
// time, the other ranks a chunk at a time, all from one OrderedTasks, and
// the tasks are emitted in order as they come back.
class Leader {
 public:
  Leader(const SharedTasks_& t, int processes)
      : t_(t), processes_(processes), threads_(std::max(1, t.threads)), tasks_(t.count, t.window),
        remotes_(static_cast<size_t>(processes)), allThreads_(threads_ + (processes - 1)) {}

  // Runs the stage; false when emit stopped it.
  bool Run() {
    std::vector<std::thread> pool = StartWorkerThreads(threads_, [&](int worker) {
      for (int task; (task = tasks_.TakeNext()) >= 0; tasks_.Finish(task)) t_.work(task, worker);
    });
    const bool completed = emit_in_order();
    tasks_.Stop();
    for (std::thread& thread : pool) thread.join();
    end_remote_stages();
    return completed;
  }

  const HandOut_& HandOut() const { return handOut_; }

 private:
  // Emits every task in order, handing out chunks and taking results back
  // while it waits for the next.
  bool emit_in_order() {
    auto idleAt = Clock::now();
    for (int emitted = 0; emitted < t_.count;) {
      if (tasks_.Done(emitted)) {
        const bool goOn = t_.emit(emitted);
        tasks_.Emitted(emitted++, goOn);
        if (!goOn) return false;
        continue;
      }
      bool busy = take_all_results();
      busy |= hand_out_to_idle_ranks();
      if (t_.idle && seconds_since(idleAt) >= 0.5) {
        t_.idle();
        idleAt = Clock::now();
      }
      if (!busy) tasks_.WaitDoneFor(emitted, 500e-6);
    }
    return true;
  }

  void count_message(const Message& message) {
    handOut_.messages++;
    handOut_.bytes += static_cast<long long>(message.Bytes().size());
  }

  // Takes every message of results that has come; true when there was one.
  bool take_all_results() {
    bool any = false;
    Message message;
    int from = 0;
    while (try_receive(MPI_ANY_SOURCE, kResultsTag, message, &from)) {
      take_results(from, message);
      any = true;
    }
    return any;
  }

  // A rank's results (or its first request): its thread count, the chunk's
  // first task, their number, its computing seconds, then each result.
  void take_results(int from, Message& message) {
    Remote_& r = remotes_[static_cast<size_t>(from)];
    const int rankThreads = message.Take<std::int32_t>();
    const int first = message.Take<std::int32_t>();
    const int n = message.Take<std::int32_t>();
    const double computing = message.Take<double>();
    allThreads_ += rankThreads - r.threads;
    r.threads = rankThreads;
    r.awaiting = false;
    count_message(message);
    if (n == 0) return;
    handOut_.Measured(n, rankThreads, seconds_since(r.sent), computing);
    for (int k = 0; k < n; k++) {
      const std::string text = message.TakeText();
      if (t_.takeResult) t_.takeResult(first + k, text);
    }
    tasks_.Finish(first, n);
  }

  bool hand_out_to_idle_ranks() {
    bool any = false;
    for (int r = 1; r < processes_; r++)
      if (!remotes_[static_cast<size_t>(r)].awaiting) any |= hand_out(r);
    return any;
  }

  // Sends rank to a chunk of the tasks that may start now; false when none may.
  bool hand_out(int to) {
    Remote_& r = remotes_[static_cast<size_t>(to)];
    int first = 0;
    const int n = tasks_.TakeChunk(handOut_.ChunkFor(r.threads, tasks_.Unstarted(), allThreads_), &first);
    if (n == 0) return false;
    Message message;
    message.Put<std::int32_t>(first);
    message.Put<std::int32_t>(n);
    for (int k = 0; k < n; k++) message.PutText(t_.taskText ? t_.taskText(first + k) : std::string());
    r.awaiting = true;
    r.sent = Clock::now();
    send(message, to, kTasksTag);
    count_message(message);
    return true;
  }

  // Every other rank ends the stage once what it holds is back.
  void end_remote_stages() {
    for (int r = 1; r < processes_; r++) {
      while (remotes_[static_cast<size_t>(r)].awaiting) {
        count_message(receive(r, kResultsTag));
        remotes_[static_cast<size_t>(r)].awaiting = false;
      }
      Message end;
      end.Put<std::int32_t>(0);
      end.Put<std::int32_t>(0);
      send(end, r, kTasksTag);
      count_message(end);
    }
  }

  const SharedTasks_& t_;
  const int processes_, threads_;
  OrderedTasks tasks_;
  std::vector<Remote_> remotes_;
  HandOut_ handOut_;
  int allThreads_;  // until the ranks say how many they run, one each
};

}  // namespace

bool MpiContext::lead(const SharedTasks_& t) {
  Leader leader(t, size_);
  const bool completed = leader.Run();
  report_hand_out(stage_, t.count, size_, leader.HandOut());
  return completed;
}

void MpiContext::serve(const SharedTasks_& t) {
  const int threads = std::max(1, t.threads);
  auto results = [&](int first, int n, double computing, const std::vector<std::string>& texts) {
    Message message;
    message.Put<std::int32_t>(threads);
    message.Put<std::int32_t>(first);
    message.Put<std::int32_t>(n);
    message.Put<double>(computing);
    for (const std::string& text : texts) message.PutText(text);
    send(message, 0, kResultsTag);
  };
  results(0, 0, 0.0, {});  // the first request
  std::vector<std::string> texts;
  for (;;) {
    Message chunk = receive(0, kTasksTag);
    const int first = chunk.Take<std::int32_t>();
    const int n = chunk.Take<std::int32_t>();
    if (n == 0) return;
    for (int k = 0; k < n; k++) {
      const std::string text = chunk.TakeText();
      if (t.takeTask) t.takeTask(first + k, text);
    }
    texts.assign(static_cast<size_t>(n), std::string());
    const auto started = Clock::now();
    RunOrdered(
        n, threads, [&](int task, int worker) { t.work(first + task, worker); },
        [&](int task) {
          texts[static_cast<size_t>(task)] = t.resultText(first + task);
          return true;
        });
    results(first, n, seconds_since(started), texts);
  }
}
