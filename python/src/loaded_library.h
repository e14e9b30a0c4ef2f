// The plug-in as the Python module holds it: loaded once per library file for the whole
// process and shared by every Grouper and by the module's identity functions. The library
// keeps one prepared set per process and takes concurrent calls once prepared, but its
// preparation must not overlap any call. It also remembers which reference folder it was
// last prepared from, so that two Groupers of different folders in one process each group
// with their own tables.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <map>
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

  // The library held prepared from one folder for the calls made while it lives.
  //
  // Thread rules: a reader/writer lock kept by the host, not by the library. Uses of one
  // folder share the library: any number of threads call it at once. A use of another
  // folder than the one the library was last prepared from waits until every use in flight
  // has ended, prepares (no call overlaps the preparation) and makes its calls; uses that
  // come while a preparation waits queue behind it, so that it is not starved. Python's GIL
  // must not be held while a use is waited for (a holder may wait for the GIL): release it
  // first.
  class Use {
   public:
    Use(Use&& other) noexcept : library_(other.library_) { other.library_ = nullptr; }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Use& operator=(Use&&) = delete;
    ~Use();
    host::PluginHost& host() { return library_->host_; }

   private:
    friend class LoadedLibrary;
    explicit Use(LoadedLibrary* library) : library_(library) {}
    LoadedLibrary* library_;
  };

  // A folder as uses compare it: "ref", "./ref/" and a link to it are the same place.
  static std::string FolderKey(const std::string& folder);

  // A use of the library prepared from `folder` (whose FolderKey() is `key`), preparing it
  // first unless the last preparation was from that same folder and succeeded. Throws
  // Failed (the whole message, naming the folder, and the library's own text, empty when
  // it gave none) when the preparation failed; the library then counts as prepared from no
  // folder. `report`, when not null, gets what the preparation it uses did without.
  struct Failed {
    std::string error;
    std::string reason;
  };
  Use Enter(const std::string& folder, const std::string& key, std::string* report = nullptr);

  // The library for the calls that need no preparation (the identity functions, has_explain).
  host::PluginHost& unprepared_host() { return host_; }
  const std::string& path() const { return path_; }

  // The preparations this process made (CS_Prepare calls, failed ones included) through
  // any LoadedLibrary.
  static int PrepareCount();
  // The most uses in flight at once in this process since the last call with `reset`: 2 or
  // more shows that calls ran side by side.
  static int PeakUses(bool reset);

 private:
  LoadedLibrary() = default;
  void Leave();

  host::PluginHost host_;
  std::string path_;

  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  int uses_ = 0;  // uses in flight
  std::map<std::string, int> waiting_;  // uses waiting, by folder key
  int waiting_total_ = 0;
  bool preparing_ = false;  // a preparation runs (then uses_ is 0)
  // The folder of the last successful preparation, as FolderKey() writes it; empty: none.
  std::string prepared_key_;
  std::string prepared_report_;
};

}  // namespace velmar::python
