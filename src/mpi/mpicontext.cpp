#include "mpi/mpicontext.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

bool MpiContext::lead(const SharedTasks_& t) {
  const int count = t.count;
  const int threads = std::max(1, t.threads);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> done(static_cast<size_t>(count), 0);
  int next = 0, handedOn = 0;  // under mutex
  bool stop = false;
  // Tasks that may start now (under mutex).
  auto startable = [&] { return std::min(count, t.window > 0 ? handedOn + t.window : count) - next; };

  auto local = [&](int worker) {
    for (;;) {
      int task = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || next >= count || startable() > 0; });
        if (stop || next >= count) return;
        task = next++;
      }
      t.work(task, worker);
      {
        std::lock_guard<std::mutex> lock(mutex);
        done[static_cast<size_t>(task)] = 1;
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool = StartWorkerThreads(threads, local);

  std::vector<Remote_> remotes(static_cast<size_t>(size_));
  HandOut_ handOut;
  int allThreads = threads + (size_ - 1);  // until the ranks say how many they run
  auto take_results = [&](int from, Message& message) {
    Remote_& r = remotes[static_cast<size_t>(from)];
    const int rankThreads = message.Take<std::int32_t>();
    const int first = message.Take<std::int32_t>();
    const int n = message.Take<std::int32_t>();
    const double computing = message.Take<double>();
    allThreads += rankThreads - r.threads;
    r.threads = rankThreads;
    r.awaiting = false;
    handOut.messages++;
    handOut.bytes += static_cast<long long>(message.Bytes().size());
    if (n == 0) return;
    handOut.Measured(n, rankThreads, seconds_since(r.sent), computing);
    for (int k = 0; k < n; k++) {
      const std::string text = message.TakeText();
      if (t.takeResult) t.takeResult(first + k, text);
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (int k = 0; k < n; k++) done[static_cast<size_t>(first + k)] = 1;
    }
  };
  auto hand_out = [&](int to) {
    Remote_& r = remotes[static_cast<size_t>(to)];
    int first = 0, n = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      const int room = startable();
      if (room <= 0) return false;
      first = next;
      n = std::min(room, handOut.ChunkFor(r.threads, count - next, allThreads));
      next += n;
    }
    Message message;
    message.Put<std::int32_t>(first);
    message.Put<std::int32_t>(n);
    for (int k = 0; k < n; k++) message.PutText(t.taskText ? t.taskText(first + k) : std::string());
    r.awaiting = true;
    r.sent = Clock::now();
    send(message, to, kTasksTag);
    handOut.messages++;
    handOut.bytes += static_cast<long long>(message.Bytes().size());
    return true;
  };

  bool completed = true;
  int emitted = 0;
  auto idleAt = Clock::now();
  while (emitted < count) {
    bool ready = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ready = done[static_cast<size_t>(emitted)] != 0;
    }
    if (ready) {
      const bool goOn = t.emit(emitted);
      {
        std::lock_guard<std::mutex> lock(mutex);
        handedOn = ++emitted;
        if (!goOn) stop = true;
      }
      changed.notify_all();
      if (!goOn) {
        completed = false;
        break;
      }
      continue;
    }
    bool busy = false;
    Message message;
    int from = 0;
    while (try_receive(MPI_ANY_SOURCE, kResultsTag, message, &from)) {
      take_results(from, message);
      busy = true;
    }
    for (int r = 1; r < size_; r++)
      if (!remotes[static_cast<size_t>(r)].awaiting) busy |= hand_out(r);
    if (t.idle && seconds_since(idleAt) >= 0.5) {
      t.idle();
      idleAt = Clock::now();
    }
    if (!busy) {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait_for(lock, std::chrono::microseconds(500),
                       [&] { return done[static_cast<size_t>(emitted)] != 0; });
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  changed.notify_all();
  for (std::thread& thread : pool) thread.join();
  // Every other rank ends the stage once what it holds is back.
  for (int r = 1; r < size_; r++) {
    while (remotes[static_cast<size_t>(r)].awaiting) {
      Message message = receive(r, kResultsTag);
      remotes[static_cast<size_t>(r)].awaiting = false;
      handOut.messages++;
      handOut.bytes += static_cast<long long>(message.Bytes().size());
    }
    Message end;
    end.Put<std::int32_t>(0);
    end.Put<std::int32_t>(0);
    send(end, r, kTasksTag);
    handOut.messages++;
    handOut.bytes += static_cast<long long>(end.Bytes().size());
  }
  report_hand_out(stage_, count, size_, handOut);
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
