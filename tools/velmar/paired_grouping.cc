#include "paired_grouping.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace velmar::cli {
namespace {

// Chunks waiting for a side's pool beyond those the pool holds itself. Reading stops while
// either side has this many waiting, which bounds how far one side runs ahead.
constexpr std::size_t kQueued = 2;

// What the reading thread and the two side threads share; every member under `mutex`.
struct Shared {
  std::mutex mutex;
  std::condition_variable changed;  // any member below changed
  bool stopped = false;             // a side failed, the input failed or the caller stopped
  std::string first_error;          // the first failure's text (empty: the caller stopped)
  bool input_done = false;

  void Stop(std::string error) {
    if (!stopped) first_error = std::move(error);
    stopped = true;
    changed.notify_all();
  }
};

// The chunks of one side, fed by the reading thread: the source its pool runs on.
class FeedSource : public ChunkSource {
 public:
  explicit FeedSource(Shared& shared) : shared_(shared) {}

  bool Next(Chunk& chunk) override {
    std::unique_lock lock(shared_.mutex);
    shared_.changed.wait(lock, [&] { return shared_.stopped || !queue_.empty() || shared_.input_done; });
    if (shared_.stopped) {
      // The pool reports this as its failure and ends its workers; the run's own error is
      // the one that stopped it.
      error_ = "the run is stopped";
      return false;
    }
    if (queue_.empty()) return false;
    chunk = std::move(queue_.front());
    queue_.pop_front();
    shared_.changed.notify_all();
    return true;
  }
  const std::string& error() const override { return error_; }
  std::uint64_t bytes_read() const override { return 0; }

  // REQUIRES: shared_.mutex held.
  std::deque<Chunk>& queue() { return queue_; }

 private:
  Shared& shared_;
  std::deque<Chunk> queue_;
  std::string error_;
};

}  // namespace

PairedGrouping::PairedGrouping(std::string name_a, std::string name_b)
    : names_{std::move(name_a), std::move(name_b)} {}

PairedGrouping::~PairedGrouping() = default;

bool PairedGrouping::Start(std::size_t jobs, const WorkerTask& a, const WorkerTask& b, std::string& error) {
  // Both sides prepare at the same time; a worker of B, forked after A's, inherits the
  // parent's ends of A's pipes but never uses them, and A's workers are ended by message or
  // signal, never by the end of their input, so they still end when they should.
  const WorkerTask* tasks[2] = {&a, &b};
  for (int side : {kA, kB}) {
    if (!pools_[side].Start(jobs, *tasks[side], error)) {
      error = names_[side] + ": " + error;
      return false;
    }
  }
  for (int side : {kA, kB}) {
    if (!pools_[side].AwaitReady(schema_[side], error)) {
      error = names_[side] + ": " + error;
      return false;
    }
  }
  return true;
}

bool PairedGrouping::Run(ChunkSource& source,
                         const std::function<bool(const Chunk&, const std::string&, const std::string&)>& compare,
                         std::string& error) {
  Shared shared;
  FeedSource feeds[2] = {FeedSource(shared), FeedSource(shared)};
  std::deque<std::string> outputs[2];  // answered chunks not yet compared, in input order
  bool ran[2] = {false, false};        // the side's pool has returned
  std::deque<Chunk> unanswered;        // read, not yet compared, in input order

  std::thread threads[2];
  for (int side : {kA, kB}) {
    threads[side] = std::thread([&, side] {
      auto write = [&](const std::string& output) {
        std::lock_guard lock(shared.mutex);
        outputs[side].push_back(output);
        shared.changed.notify_all();
        return true;
      };
      std::string why;
      const bool ok = pools_[side].Run(feeds[side], write, [](std::uint64_t, std::uint64_t) {}, summaries_[side], why);
      std::lock_guard lock(shared.mutex);
      ran[side] = true;
      if (!ok) shared.Stop(names_[side] + ": " + why);
      shared.changed.notify_all();
    });
  }

  std::unique_lock lock(shared.mutex);
  for (;;) {
    while (!shared.stopped && !unanswered.empty() && !outputs[kA].empty() && !outputs[kB].empty()) {
      Chunk chunk = std::move(unanswered.front());
      unanswered.pop_front();
      std::string a = std::move(outputs[kA].front());
      std::string b = std::move(outputs[kB].front());
      outputs[kA].pop_front();
      outputs[kB].pop_front();
      lock.unlock();
      const bool go_on = compare(chunk, a, b);
      lock.lock();
      if (!go_on) shared.Stop(std::string());
    }
    if (shared.stopped) break;
    if (shared.input_done && unanswered.empty()) break;
    // A pool that returned has written every output it will: one that returned short of
    // the chunks read lost some (not expected of a pool that succeeded), and the run must
    // not wait for them.
    for (int side : {kA, kB}) {
      if (ran[side] && outputs[side].size() < unanswered.size()) {
        shared.Stop(names_[side] + ": its workers ended without answering every chunk");
      }
    }
    if (shared.stopped) break;
    if (!shared.input_done && feeds[kA].queue().size() < kQueued && feeds[kB].queue().size() < kQueued) {
      lock.unlock();
      Chunk chunk;
      const bool read = source.Next(chunk);
      lock.lock();
      if (!read) {
        shared.input_done = true;
        if (!source.error().empty()) shared.Stop(source.error());
        shared.changed.notify_all();
        continue;
      }
      feeds[kA].queue().push_back(chunk);
      feeds[kB].queue().push_back(chunk);
      // The comparison needs the input, not the pools: their copies go.
      unanswered.push_back(std::move(chunk));
      shared.changed.notify_all();
      continue;
    }
    shared.changed.wait(lock);
  }
  const bool ok = !shared.stopped;
  error = shared.first_error;
  lock.unlock();
  for (std::thread& thread : threads) thread.join();
  // A side whose pool failed after every chunk was compared (a worker that did not end
  // cleanly) fails the run too.
  if (ok) {
    std::lock_guard relock(shared.mutex);
    if (shared.stopped) {
      error = shared.first_error;
      return false;
    }
  }
  return ok;
}

}  // namespace velmar::cli
