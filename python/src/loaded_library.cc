#include "loaded_library.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <system_error>

namespace velmar::python {
namespace {

std::atomic<int> prepare_count{0};

// One spelling for one folder or file: "ref", "./ref/" and a link to it are the same place.
std::string Canonical(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ignored);
  return resolved.empty() ? path : resolved.string();
}

std::string FolderKey(const std::string& folder) {
  std::string key = Canonical(folder);
  if (key.empty() || key.back() != '/') key.push_back('/');
  return key;
}

}  // namespace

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

bool LoadedLibrary::EnsurePrepared(const std::string& folder, std::string& error, std::string& reason) {
  const std::string key = FolderKey(folder);
  if (!prepared_key_.empty() && prepared_key_ == key) return true;
  prepared_key_.clear();
  prepared_report_.clear();
  ++prepare_count;
  if (!host_.Prepare(folder, error)) {
    reason = host_.PrepareError();
    return false;
  }
  prepared_key_ = key;
  prepared_report_ = host_.PrepareReport();
  return true;
}

int LoadedLibrary::PrepareCount() { return prepare_count.load(); }

}  // namespace velmar::python
