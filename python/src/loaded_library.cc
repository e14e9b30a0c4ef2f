#include "loaded_library.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

namespace velmar::python {
namespace {

std::atomic<int> prepare_count{0};
std::atomic<int> uses_in_flight{0};
std::atomic<int> peak_uses{0};

// One spelling for one folder or file: "ref", "./ref/" and a link to it are the same place.
std::string Canonical(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ignored);
  return resolved.empty() ? path : resolved.string();
}

void CountUse() {
  const int now = uses_in_flight.fetch_add(1) + 1;
  int peak = peak_uses.load();
  while (now > peak && !peak_uses.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

std::string LoadedLibrary::FolderKey(const std::string& folder) {
  std::string key = Canonical(folder);
  if (key.empty() || key.back() != '/') key.push_back('/');
  return key;
}

std::shared_ptr<LoadedLibrary> LoadedLibrary::Open(const std::string& path, std::string& error) {
  // Libraries live until the process ends, as dlopen'ed code usually does: unloading one
  // while the interpreter still holds objects of the module gains nothing.
  static std::mutex registry_mutex;
  static std::map<std::string, std::shared_ptr<LoadedLibrary>>* registry =
      new std::map<std::string, std::shared_ptr<LoadedLibrary>>();
  const std::string key = Canonical(path);
  std::lock_guard<std::mutex> guard(registry_mutex);
  auto found = registry->find(key);
  if (found != registry->end()) return found->second;
  std::shared_ptr<LoadedLibrary> library(new LoadedLibrary());
  if (!library->host_.Load(path, error)) return nullptr;
  library->path_ = path;
  registry->emplace(key, library);
  return library;
}

LoadedLibrary::Use LoadedLibrary::Enter(const std::string& folder, const std::string& key, std::string* report) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Uses of the folder prepared join those in flight unless a use of another folder waits
  // (which would wait for ever behind a steady stream of them). A use of another folder
  // waits until none is in flight and prepares.
  auto others_waiting = [&] {
    const auto same = waiting_.find(prepared_key_);
    return waiting_total_ - (same == waiting_.end() ? 0 : same->second);
  };
  auto may_join = [&] { return !preparing_ && prepared_key_ == key && (uses_ == 0 || others_waiting() == 0); };
  if (!may_join()) {
    ++waiting_[key];
    ++waiting_total_;
    changed_.wait(lock, [&] { return may_join() || (!preparing_ && uses_ == 0); });
    if (--waiting_[key] == 0) waiting_.erase(key);
    --waiting_total_;
    if (prepared_key_ != key) {
      preparing_ = true;
      prepared_key_.clear();
      prepared_report_.clear();
      lock.unlock();
      ++prepare_count;
      std::string error;
      const bool ok = host_.Prepare(folder, error);
      Failed failed{error, ok ? std::string() : host_.PrepareError()};
      const std::string prepared_report = ok ? host_.PrepareReport() : std::string();
      lock.lock();
      preparing_ = false;
      if (!ok) {
        changed_.notify_all();
        throw failed;
      }
      prepared_key_ = key;
      prepared_report_ = prepared_report;
      // The waiters for this folder may join now; those for another wait for this use.
      changed_.notify_all();
    }
  }
  ++uses_;
  if (report != nullptr) *report = prepared_report_;
  CountUse();
  return Use(this);
}

void LoadedLibrary::Leave() {
  uses_in_flight.fetch_sub(1);
  std::lock_guard<std::mutex> lock(mutex_);
  if (--uses_ == 0) changed_.notify_all();
}

LoadedLibrary::Use::~Use() {
  if (library_ != nullptr) library_->Leave();
}

int LoadedLibrary::PrepareCount() { return prepare_count.load(); }

int LoadedLibrary::PeakUses(bool reset) { return reset ? peak_uses.exchange(uses_in_flight.load()) : peak_uses.load(); }

}  // namespace velmar::python
