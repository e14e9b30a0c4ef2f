/*
 * Runs a grouping task in forked worker processes and writes their outputs in input order. The
 * parent calls Start, AwaitReady, Setup and Run in that order; each child stays in RunWorker until
 * it exits. Both sides talk over two pipes per worker in length-prefixed messages, which
 * TakeMessages reads in the parent. A chunk sits in pending_ from hand-out until its output is
 * written, while the worker's held queue lists the ids it still owes. Any failure in Run stops all
 * the workers.
 */
#include "worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace velmar::cli {
namespace {

// Messages: one type byte, the payload's length (8 bytes), the payload.
constexpr char kChunk = 'C';    // parent: id, first line, last line, first record, records, notes, bytes
constexpr char kEnd = 'E';      // parent: no more chunks
constexpr char kSetup = 'U';    // parent, after kReady and before any chunk: the grouper's setup
constexpr char kReady = 'R';    // worker: 1 or 0, then the schema or the reason
constexpr char kReport = 'P';   // worker, before kReady: what its preparation did without
constexpr char kOutput = 'O';   // worker: id, output
constexpr char kSummary = 'S';  // worker: its counts
constexpr std::size_t kHead = 9;
// Chunks a worker may hold at once: one it groups, one waiting.
constexpr std::size_t kHeldPerWorker = 2;

// Numbers travel in the machine's own byte order, which both ends share because a worker is a fork
// of the parent.
void PutU64(std::string& out, std::uint64_t value) { out.append(reinterpret_cast<const char*>(&value), 8); }

// Takes 8 bytes off the front of `in`. Shorter input gives 0 and is left as it was, which looks
// like a real 0, so callers check the size first.
std::uint64_t GetU64(std::string_view& in) {
  std::uint64_t value = 0;
  if (in.size() < 8) return 0;
  std::memcpy(&value, in.data(), 8);
  in.remove_prefix(8);
  return value;
}

void PutHead(std::string& out, char type, std::uint64_t length) {
  out.push_back(type);
  PutU64(out, length);
}

void PutText(std::string& out, std::string_view text) {
  PutU64(out, text.size());
  out.append(text);
}

// On false the length may already be taken off `in`, so the caller must give up the whole message.
bool GetText(std::string_view& in, std::string& text) {
  if (in.size() < 8) return false;
  const std::uint64_t length = GetU64(in);
  if (in.size() < length) return false;
  text.assign(in.substr(0, length));
  in.remove_prefix(length);
  return true;
}

// A chunk message: its numbers, its notes (count, then record, reason and output of each)
// and its bytes.
void PutChunk(std::string& out, const Chunk& chunk) {
  // Must equal exactly what is appended below, or the reader loses the start of the next message.
  // Six numbers take 48 bytes, so a chunk of 100 bytes without notes has length 148; a note adds
  // 24 (its record and two text lengths) plus its texts.
  std::uint64_t length = 6 * 8 + chunk.bytes.size();
  for (const ChunkNote& note : chunk.notes) length += 3 * 8 + note.reason.size() + note.output.size();
  PutHead(out, kChunk, length);
  for (std::uint64_t value : {chunk.id, chunk.first_line, chunk.last_line, chunk.first_record, chunk.records,
                              static_cast<std::uint64_t>(chunk.notes.size())}) {
    PutU64(out, value);
  }
  for (const ChunkNote& note : chunk.notes) {
    PutU64(out, note.record);
    PutText(out, note.reason);
    PutText(out, note.output);
  }
  out += chunk.bytes;
}

bool GetChunk(std::string_view in, Chunk& chunk) {
  if (in.size() < 6 * 8) return false;
  chunk.id = GetU64(in);
  chunk.first_line = GetU64(in);
  chunk.last_line = GetU64(in);
  chunk.first_record = GetU64(in);
  chunk.records = GetU64(in);
  const std::uint64_t notes = GetU64(in);
  // At most one note per record is accepted, and the count is checked before it sizes the vector.
  if (notes > chunk.records) return false;
  chunk.notes.resize(notes);
  for (ChunkNote& note : chunk.notes) {
    if (in.size() < 8) return false;
    note.record = GetU64(in);
    if (!GetText(in, note.reason) || !GetText(in, note.output)) return false;
  }
  // The bytes carry no length of their own: they are whatever the message has left after the
  // notes.
  chunk.bytes.assign(in);
  return true;
}

std::string Message(char type, std::string_view payload) {
  std::string out;
  PutHead(out, type, payload.size());
  out.append(payload);
  return out;
}

// Carries on after short writes and interrupts. Needs a blocking descriptor: EAGAIN would count as
// a failure here.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// False on an error and also when the stream ends before `size` bytes have come, so a message cut
// short is never used.
bool ReadAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string Lines(std::uint64_t first, std::uint64_t last) {
  return first == last ? "line " + std::to_string(first)
                       : "lines " + std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

// The life of a worker: prepare, report readiness, take the setup, then answer chunks one by one
// until kEnd. It leaves only through _exit, so the exit handlers and stdio buffers copied from the
// parent are not run or flushed a second time. The status tells the cases apart: 0 for a normal
// end or a parent that is gone, 1 for a failed preparation or write, 3 for no grouper, 4 for a
// message out of place.
[[noreturn]] void RunWorker(int in, int out, const WorkerTask& task) {
  std::string schema;
  std::string error;
  const bool ok = task.prepare(schema, error);
  if (ok && task.prepare_report && !WriteAll(out, Message(kReport, task.prepare_report()))) _exit(1);
  // A failed preparation is sent as well, with its reason, before the worker exits; the parent can
  // then show that reason instead of a bare exit status.
  if (!WriteAll(out, Message(kReady, std::string(1, ok ? '1' : '0') + (ok ? schema : error))) || !ok) _exit(1);
  char setup_head[kHead];
  if (!ReadAll(in, setup_head, kHead)) _exit(0);  // the parent is gone, or gave up
  std::uint64_t setup_length = 0;
  std::memcpy(&setup_length, setup_head + 1, 8);
  if (setup_head[0] != kSetup) _exit(4);
  std::string setup(setup_length, '\0');
  if (!ReadAll(in, setup.data(), setup_length)) _exit(0);
  std::unique_ptr<ChunkGrouper> grouper = task.make_grouper(schema, setup);
  setup = std::string();
  if (grouper == nullptr) _exit(3);
  RunSummary summary;
  Chunk chunk;
  std::string output;
  std::string reply;
  for (;;) {
    char head[kHead];
    if (!ReadAll(in, head, kHead)) _exit(0);  // the parent is gone
    std::uint64_t length = 0;
    std::memcpy(&length, head + 1, 8);
    if (head[0] == kEnd) {
      WriteAll(out, Message(kSummary, summary.Serialize()));
      _exit(0);
    }
    if (head[0] != kChunk) _exit(4);
    std::string payload(length, '\0');
    if (!ReadAll(in, payload.data(), length)) _exit(0);
    if (!GetChunk(payload, chunk)) _exit(4);
    // GetChunk has copied the bytes into `chunk`, so the message is released before the grouping
    // rather than held beside it.
    payload = std::string();
    grouper->Group(chunk, output, summary);
    reply.clear();
    PutHead(reply, kOutput, 8 + output.size());
    PutU64(reply, chunk.id);
    reply += output;
    if (!WriteAll(out, reply)) _exit(1);
  }
}

WorkerPool::~WorkerPool() { StopAll(); }

bool WorkerPool::Start(std::size_t count, const WorkerTask& task, std::string& error) {
  // A worker that dies must not take the parent with it when the parent writes to it.
  std::signal(SIGPIPE, SIG_IGN);
  // A fork copies unwritten stdio buffers, and a child could then print the same text again.
  std::fflush(nullptr);
  // When a later step fails, the workers already started stay in this vector, where StopAll finds
  // them.
  workers_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    int down[2];
    int up[2];
    if (pipe(down) != 0) {
      error = std::string("cannot start a worker: ") + std::strerror(errno);
      return false;
    }
    if (pipe(up) != 0) {
      error = std::string("cannot start a worker: ") + std::strerror(errno);
      close(down[0]);
      close(down[1]);
      return false;
    }
    const pid_t pid = fork();
    if (pid < 0) {
      error = std::string("cannot start a worker: ") + std::strerror(errno);
      for (int fd : {down[0], down[1], up[0], up[1]}) close(fd);
      return false;
    }
    if (pid == 0) {
      // The other workers' pipes stay with the parent: a worker that held them would keep
      // a dead sibling's output open and hide its death.
      for (std::size_t j = 0; j < i; ++j) {
        close(workers_[j].to);
        close(workers_[j].from);
      }
      close(down[1]);
      close(up[0]);
      RunWorker(down[0], up[1], task);
    }
    // The parent must drop its copies of the child's ends: while it held up[1] itself, reading
    // from a dead worker would never reach the end of the stream.
    close(down[0]);
    close(up[1]);
    Worker& worker = workers_[i];
    worker.index = i + 1;
    worker.pid = pid;
    worker.to = down[1];
    worker.from = up[0];
    // Keeps the pipes from leaking into a program the parent may execute, which would hold them
    // open.
    fcntl(worker.to, F_SETFD, FD_CLOEXEC);
    fcntl(worker.from, F_SETFD, FD_CLOEXEC);
  }
  return true;
}

// Appends what the pipe has to worker.in. False means the stream ended or failed, but bytes read
// before that are already in worker.in, so callers take the messages first and look at the result
// afterwards.
bool WorkerPool::Receive(Worker& worker) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(worker.from, buffer, sizeof(buffer));
    if (n > 0) {
      worker.in.append(buffer, static_cast<std::size_t>(n));
      if (static_cast<std::size_t>(n) < sizeof(buffer)) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

// Handles every whole message in worker.in and leaves a partial one for the next read. The null
// arguments mark the phase: AwaitReady passes no summary, so a kSummary is refused then, and Run
// passes no schema. False with `error` set means the worker broke the protocol.
bool WorkerPool::TakeMessages(Worker& worker, RunSummary* summary, std::string* schema, std::string& error) {
  std::size_t at = 0;
  while (worker.in.size() - at >= kHead) {
    std::uint64_t length = 0;
    std::memcpy(&length, worker.in.data() + at + 1, 8);
    // Compares by subtraction because at + kHead + length could wrap around for a huge length.
    // With 20 bytes announced and 12 received, the message waits.
    if (worker.in.size() - at - kHead < length) break;
    const char type = worker.in[at];
    std::string_view payload(worker.in.data() + at + kHead, length);
    at += kHead + length;
    if (type == kReady && !worker.ready) {
      worker.ready = true;
      if (payload.empty() || payload[0] != '1') {
        // Only the first reason is kept, and AwaitReady returns it. The worker still counts as
        // ready, which ends the wait for it.
        if (ready_error_.empty()) ready_error_ = std::string(payload.substr(payload.empty() ? 0 : 1));
      } else if (schema != nullptr && !have_schema_) {
        *schema = std::string(payload.substr(1));
        have_schema_ = true;
      }
    } else if (type == kReport && !worker.ready) {
      if (!have_report_) first_report_.assign(payload);
      have_report_ = true;
    } else if (type == kOutput && payload.size() >= 8) {
      const std::uint64_t id = GetU64(payload);
      const auto found = pending_.find(id);
      // A worker answers in the order it was handed chunks, so the only id accepted is the oldest
      // it holds.
      if (worker.held.empty() || worker.held.front() != id || found == pending_.end()) {
        error = "worker " + std::to_string(worker.index) + " answered a chunk it was not given";
        return false;
      }
      worker.held.pop_front();
      found->second.done = true;
      found->second.output.assign(payload);
    } else if (type == kSummary && summary != nullptr) {
      summary->Merge(payload);
      worker.finished = true;
    } else {
      error = "worker " + std::to_string(worker.index) + " sent a message velmar does not know";
      return false;
    }
  }
  // Erased once, after the loop, since `payload` points into this buffer and a single erase moves
  // the remainder only once.
  worker.in.erase(0, at);
  return true;
}

// Sends as much of worker.out as the pipe takes. True does not mean all was sent: when the pipe is
// full the rest stays queued, and Run waits for POLLOUT. False means the pipe is broken.
bool WorkerPool::Flush(Worker& worker) {
  while (worker.out_sent < worker.out.size()) {
    const ssize_t n = write(worker.to, worker.out.data() + worker.out_sent, worker.out.size() - worker.out_sent);
    if (n > 0) {
      worker.out_sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
  // Reached only when all is sent. An empty `out` tells Run not to poll this pipe for writing.
  worker.out.clear();
  worker.out_sent = 0;
  return true;
}

std::string WorkerPool::Death(Worker& worker) {
  int status = 0;
  std::string how = "ended";
  if (worker.pid > 0) {
    rusage usage{};
    if (wait4(worker.pid, &status, 0, &usage) == worker.pid) {
      if (WIFSIGNALED(status)) {
        how = "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
      } else if (WIFEXITED(status)) {
        how = "exited with status " + std::to_string(WEXITSTATUS(status));
      }
    }
    // The process is reaped, and its number may be given to another; -1 keeps StopAll from
    // signalling it.
    worker.pid = -1;
  }
  std::string text = "worker " + std::to_string(worker.index) + " " + how;
  if (worker.held.empty()) return text + " while it held no input";
  const Pending& current = pending_.at(worker.held.front());
  text += " while grouping input " + Lines(current.chunk.first_line, current.chunk.last_line);
  for (std::size_t i = 1; i < worker.held.size(); ++i) {
    const Pending& queued = pending_.at(worker.held[i]);
    text += " (input " + Lines(queued.chunk.first_line, queued.chunk.last_line) + " waited for it)";
  }
  return text;
}

// Waits for the workers one after another with blocking reads, which costs nothing as all must be
// ready anyway. `schema` comes from the first ready message taken.
bool WorkerPool::AwaitReady(std::string& schema, std::string& error) {
  for (Worker& worker : workers_) {
    while (!worker.ready) {
      char buffer[1 << 16];
      const ssize_t n = read(worker.from, buffer, sizeof(buffer));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = Death(worker) + " before it was ready";
        return false;
      }
      worker.in.append(buffer, static_cast<std::size_t>(n));
      if (!TakeMessages(worker, nullptr, &schema, error)) return false;
    }
    if (!ready_error_.empty()) {
      error = ready_error_;
      return false;
    }
  }
  for (Worker& worker : workers_) {
    // From here Run waits in poll for all workers at once. A blocking write could deadlock: the
    // parent stuck on a full pipe to a worker that is itself stuck writing output nobody reads.
    // The flag affects the parent's ends only; the worker's ends still block, as ReadAll and
    // WriteAll require.
    fcntl(worker.to, F_SETFL, fcntl(worker.to, F_GETFL) | O_NONBLOCK);
    fcntl(worker.from, F_SETFL, fcntl(worker.from, F_GETFL) | O_NONBLOCK);
  }
  return true;
}

// Only queues the message; Run sends it. It must be called before Run, since a worker exits with
// status 4 if its first message is anything else.
void WorkerPool::Setup(const std::string& setup) {
  for (Worker& worker : workers_) worker.out += Message(kSetup, setup);
}

// Each round hands out chunks, writes finished output, then waits for a pipe. The source must
// number its chunks 0, 1, 2 and so on, because output is written only when its id equals
// next_write. When `write` returns false, Run fails with an empty `error`.
bool WorkerPool::Run(ChunkSource& source, const std::function<bool(const std::string&)>& write,
                     const std::function<void(std::uint64_t, std::uint64_t)>& progress, RunSummary& summary,
                     std::string& error) {
  // Bounds the memory in use when one slow chunk holds up the output: 4 workers allow 12 chunks,
  // of which 8 may be held and the others wait, answered, for an earlier one.
  const std::size_t max_pending = workers_.size() * (kHeldPerWorker + 1);
  std::uint64_t next_write = 0;
  std::uint64_t records_done = 0;
  bool source_done = false;
  std::vector<pollfd> polls;
  std::vector<Worker*> polled;
  auto fail = [&](const std::string& text) {
    error = text;
    StopAll();
    return false;
  };

  for (;;) {
    // Hand out chunks, to the workers that hold the fewest.
    while (!source_done && pending_.size() < max_pending) {
      Worker* idlest = nullptr;
      for (Worker& worker : workers_) {
        if (worker.held.size() < kHeldPerWorker && (idlest == nullptr || worker.held.size() < idlest->held.size())) {
          idlest = &worker;
        }
      }
      if (idlest == nullptr) break;
      Chunk chunk;
      if (!source.Next(chunk)) {
        // Next() returns false both at the end of the input and on a failure; only the error text
        // tells them apart.
        if (!source.error().empty()) return fail(source.error());
        source_done = true;
        break;
      }
      PutChunk(idlest->out, chunk);
      idlest->held.push_back(chunk.id);
      // The bytes and notes are now in the worker's queue. What stays in pending_ is the line
      // numbers for Death and the record count for the progress.
      chunk.bytes = std::string();
      chunk.notes = {};
      pending_[chunk.id].chunk = std::move(chunk);
      if (!Flush(*idlest)) return fail(Death(*idlest));
    }

    // Write what is done, in input order.
    bool wrote = false;
    for (auto first = pending_.begin(); first != pending_.end() && first->first == next_write && first->second.done;
         first = pending_.begin()) {
      if (!write(first->second.output)) return fail(std::string());
      records_done += first->second.chunk.records;
      pending_.erase(first);
      ++next_write;
      wrote = true;
      progress(records_done, source.bytes_read());
    }
    if (source_done && pending_.empty()) break;
    // Writing made room: hand out more before waiting, or the wait may be for nothing
    // (every worker idle, every chunk answered and written, the input not yet at its end).
    if (wrote && !source_done) continue;

    polls.clear();
    polled.clear();
    for (Worker& worker : workers_) {
      polls.push_back({worker.from, POLLIN, 0});
      polled.push_back(&worker);
      // A pipe with room is always writable, so polling it with nothing to send would make the
      // loop spin.
      if (!worker.out.empty()) {
        polls.push_back({worker.to, POLLOUT, 0});
        polled.push_back(&worker);
      }
    }
    if (poll(polls.data(), polls.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("cannot wait for the workers: ") + std::strerror(errno));
    }
    for (std::size_t i = 0; i < polls.size(); ++i) {
      Worker& worker = *polled[i];
      if (polls[i].revents == 0) continue;
      if (polls[i].fd == worker.to) {
        if (!Flush(worker)) return fail(Death(worker));
        continue;
      }
      const bool open = Receive(worker);
      if (!TakeMessages(worker, &summary, nullptr, error)) return fail(error);
      // No worker has been sent kEnd yet, so a closed pipe here is a death even if its last answer
      // was whole.
      if (!open) return fail(Death(worker));
    }
  }

  // Every chunk is answered: end the workers and collect their counts.
  for (Worker& worker : workers_) {
    // Blocking again, so that Flush returns only once kEnd is sent and Receive sleeps until the
    // summary comes instead of spinning.
    fcntl(worker.to, F_SETFL, fcntl(worker.to, F_GETFL) & ~O_NONBLOCK);
    fcntl(worker.from, F_SETFL, fcntl(worker.from, F_GETFL) & ~O_NONBLOCK);
    // After whatever is still queued for it (its setup, when it was handed no chunk).
    worker.out += Message(kEnd, {});
    if (!Flush(worker)) return fail(Death(worker));
  }
  for (Worker& worker : workers_) {
    while (!worker.finished) {
      const bool open = Receive(worker);
      if (!TakeMessages(worker, &summary, nullptr, error)) return fail(error);
      // The summary and the end of the stream can arrive in the same read, so a closed pipe is a
      // death only when the summary is missing.
      if (!open && !worker.finished) return fail(Death(worker));
    }
    close(worker.to);
    close(worker.from);
    worker.to = worker.from = -1;
    int status = 0;
    rusage usage{};
    if (wait4(worker.pid, &status, 0, &usage) == worker.pid) {
      worker_peak_kib_ = std::max(worker_peak_kib_, usage.ru_maxrss);
      worker.pid = -1;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return fail("worker " + std::to_string(worker.index) + " did not end cleanly");
      }
    }
    worker.pid = -1;
  }
  return true;
}

// Ends whatever still runs and reaps it, so that no zombie stays behind. Closed pipes and reaped
// workers are marked -1, so the destructor can call this again after a failed or finished Run and
// find nothing to do.
void WorkerPool::StopAll() {
  for (Worker& worker : workers_) {
    if (worker.to >= 0) close(worker.to);
    if (worker.from >= 0) close(worker.from);
    worker.to = worker.from = -1;
    if (worker.pid > 0) {
      kill(worker.pid, SIGTERM);
      waitpid(worker.pid, nullptr, 0);
      worker.pid = -1;
    }
  }
}

}  // namespace velmar::cli
