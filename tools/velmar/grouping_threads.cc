#include "grouping_threads.h"

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace velmar::cli {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The calling thread's CPU time: beside the wall time, it tells a thread that waited for a
// core from one that had one.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Read {
  Chunk chunk;
  std::uint64_t bytes = 0;  // input bytes read once the chunk was cut
};

struct Grouped {
  std::string output;
  std::uint64_t records = 0;
  std::uint64_t bytes = 0;
};

class Run {
 public:
  Run(std::size_t threads, const std::function<bool(const std::string&)>& write,
      const std::function<void(std::uint64_t, std::uint64_t)>& progress)
      : max_unwritten_(threads * kChunksPerThread), write_(write), progress_(progress) {}

  // The calling thread: reads and queues chunks until the input ends or the run stops.
  void ReadAll(ChunkSource& source, ThreadTimes& times) {
    for (std::uint64_t read = 0;; ++read) {
      const Clock::time_point waited = Clock::now();
      {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return stopped_ || read - next_write_ < max_unwritten_; });
        if (stopped_) break;
      }
      const Clock::time_point reading = Clock::now();
      times.waiting_for_room += Seconds(reading - waited);
      Read item;
      const bool more = source.Next(item.chunk);
      times.reading += Seconds(Clock::now() - reading);
      if (!more) {
        if (!source.error().empty()) Stop(source.error());
        break;
      }
      item.bytes = source.bytes_read();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(item));
      }
      work_.notify_one();
    }
    EndInput();
  }

  void EndInput() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      input_done_ = true;
    }
    work_.notify_all();
  }

  void Stop(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    StopLocked(why);
  }

  // A grouping thread: takes chunks until there are none left or the run stops. The chunk
  // it grouped is handed over under the same hold of the lock that takes the next one.
  void Work(ChunkGrouper& grouper, RunSummary& summary, ThreadTimes& times) {
    Grouped grouped;
    std::uint64_t grouped_id = 0;
    bool holding = false;  // `grouped` is still to be handed over
    for (;;) {
      Read item;
      const Clock::time_point handing = Clock::now();
      Clock::time_point waited = handing;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (holding) {
          const double writing = times.writing;
          Deliver(lock, grouped_id, std::move(grouped), times);
          grouped = Grouped();
          holding = false;
          waited = Clock::now();
          times.handing_over += Seconds(waited - handing) - (times.writing - writing);
        }
        work_.wait(lock, [&] { return stopped_ || !queue_.empty() || input_done_; });
        if (stopped_ || queue_.empty()) return;
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      const Clock::time_point grouping = Clock::now();
      const double cpu = ThreadCpuSeconds();
      times.waiting_for_chunks += Seconds(grouping - waited);
      try {
        grouper.Group(item.chunk, grouped.output, summary);
      } catch (const std::exception& failure) {
        Stop(std::string("a grouping thread failed: ") + failure.what());
        return;
      }
      times.grouping += Seconds(Clock::now() - grouping);
      times.grouping_cpu += ThreadCpuSeconds() - cpu;
      grouped.records = item.chunk.records;
      grouped.bytes = item.bytes;
      grouped_id = item.chunk.id;
      holding = true;
    }
  }

  bool failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }
  const std::string& error() const { return error_; }

 private:
  // Hands a chunk's output over; the thread that finds the next chunk to write writes it and
  // every one after it that is done, the lock released while it writes.
  // REQUIRES: `lock` holds mutex_; it holds it again on return.
  void Deliver(std::unique_lock<std::mutex>& lock, std::uint64_t id, Grouped grouped, ThreadTimes& times) {
    done_.emplace(id, std::move(grouped));
    if (writing_) return;
    writing_ = true;
    while (!stopped_ && !done_.empty() && done_.begin()->first == next_write_) {
      auto next = done_.extract(done_.begin());
      lock.unlock();
      const Clock::time_point writing = Clock::now();
      const bool ok = write_(next.mapped().output);
      if (ok) {
        records_written_ += next.mapped().records;
        progress_(records_written_, next.mapped().bytes);
      }
      times.writing += Seconds(Clock::now() - writing);
      next.mapped().output = std::string();
      lock.lock();
      ++next_write_;
      if (!ok) StopLocked(std::string());
      room_.notify_one();
    }
    writing_ = false;
  }

  void StopLocked(const std::string& why) {
    if (!stopped_) error_ = why;
    stopped_ = true;
    work_.notify_all();
    room_.notify_all();
  }

  const std::size_t max_unwritten_;
  const std::function<bool(const std::string&)>& write_;
  const std::function<void(std::uint64_t, std::uint64_t)>& progress_;

  std::mutex mutex_;  // guards what follows
  std::condition_variable work_;  // a chunk queued, the input ended or the run stopped
  std::condition_variable room_;  // a chunk written or the run stopped
  std::deque<Read> queue_;
  bool input_done_ = false;
  bool stopped_ = false;
  std::string error_;  // why the run stopped; empty for a failed write
  std::map<std::uint64_t, Grouped> done_;  // grouped, not yet written
  std::uint64_t next_write_ = 0;
  bool writing_ = false;  // a thread is writing: it writes what comes in meanwhile too
  std::uint64_t records_written_ = 0;  // touched by the writing thread only
};

}  // namespace

bool GroupInThreads(std::vector<std::unique_ptr<ChunkGrouper>>& groupers, ChunkSource& source,
                    const std::function<bool(const std::string&)>& write,
                    const std::function<void(std::uint64_t records, std::uint64_t bytes)>& progress,
                    RunSummary& summary, std::string& error, ThreadTimes* times) {
  Run run(groupers.size(), write, progress);
  std::vector<RunSummary> counts(groupers.size());
  std::vector<ThreadTimes> spent(groupers.size() + 1);
  std::vector<std::thread> threads;
  threads.reserve(groupers.size());
  try {
    for (std::size_t i = 0; i < groupers.size(); ++i) {
      threads.emplace_back([&run, &grouper = *groupers[i], &count = counts[i], &time = spent[i + 1]] {
        run.Work(grouper, count, time);
      });
    }
    run.ReadAll(source, spent[0]);
  } catch (const std::exception& failure) {  // a thread that cannot start, memory running out
    run.Stop(std::string("cannot group in threads: ") + failure.what());
    run.EndInput();
  }
  for (std::thread& thread : threads) thread.join();
  for (const RunSummary& count : counts) summary.Merge(count.Serialize());
  if (times != nullptr) {
    *times = spent[0];
    for (std::size_t i = 1; i < spent.size(); ++i) {
      times->grouping += spent[i].grouping;
      times->grouping_cpu += spent[i].grouping_cpu;
      times->waiting_for_chunks += spent[i].waiting_for_chunks;
      times->writing += spent[i].writing;
      times->handing_over += spent[i].handing_over;
    }
  }
  if (!run.failed()) return true;
  error = run.error();
  return false;
}

}  // namespace velmar::cli
