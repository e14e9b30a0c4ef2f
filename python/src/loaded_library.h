// The plug-in as the Python module holds it: loaded once per library file for the whole
// process and shared by every Grouper and by the module's identity functions. The library
// keeps one processor per process and expects one call at a time, so every call into it is
// made under lock(). It also remembers which reference folder it was last prepared from, so
// that two Groupers of different folders in one process each group with their own tables.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "host/plugin_host.h"

namespace velmar::python {

class LoadedLibrary {
 public:
  // The library at `path`, loaded on the first call; later calls naming the same file
  // (links resolved) return the same object, which lives as long as any holder.
  // nullptr with `error` set when it cannot be loaded.
  static std::shared_ptr<LoadedLibrary> Open(const std::string& path, std::string& error);

  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // Held for every call into the library. Python's GIL must not be held while waiting for
  // it (another thread may hold it and wait for the GIL): release the GIL first.
  std::unique_lock<std::mutex> Lock() { return std::unique_lock<std::mutex>(mutex_); }

  // Prepares from `folder` unless the last preparation was from that same folder and
  // succeeded. False when it failed, with `error` the whole message (naming the folder) and
  // `reason` the library's own text (empty when it gave none); the library then counts as
  // prepared from no folder.
  // REQUIRES: the caller holds Lock().
  bool EnsurePrepared(const std::string& folder, std::string& error, std::string& reason);
  // What the last successful preparation did without (the library's report); empty when
  // nothing, or when the library is prepared from no folder.
  // REQUIRES: the caller holds Lock().
  const std::string& prepare_report() const { return prepared_report_; }

  // REQUIRES: the caller holds Lock() for every call that reaches the library.
  host::PluginHost& host() { return host_; }
  const std::string& path() const { return path_; }

  // The preparations this process made (CS_Prepare calls, failed ones included) through
  // any LoadedLibrary.
  static int PrepareCount();

 private:
  LoadedLibrary() = default;

  std::mutex mutex_;
  host::PluginHost host_;
  std::string path_;
  // The folder of the last successful preparation, as FolderKey() writes it; empty: none.
  std::string prepared_key_;
  std::string prepared_report_;
};

}  // namespace velmar::python
