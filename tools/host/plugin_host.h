// A host's view of the plug-in: loads libvelmar.so with dlopen and reaches it only through
// its exported entry points, as any host application would.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/velmar.h"

namespace velmar::host {

class PluginHost {
 public:
  PluginHost() = default;
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Loads the library at `path` and resolves its entry points. False with `error` set when
  // the file cannot be loaded or lacks one of the required entry points.
  bool Load(const std::string& path, std::string& error);

  // CS_Prepare with `folder` given as the library expects it (a prefix, so a trailing
  // separator is added here when missing). False when the library lacks CS_Prepare.
  bool Prepare(std::string folder);
  // The library's text for the last failed preparation, empty when it has none.
  std::string PrepareError() const;

  // Groups one request and returns the whole response, however long: whenever the result
  // figure is not below the capacity the buffer grows past it and the request is sent again.
  std::string Process(const char* request);
  // The schema document, sized the same way; empty when the library has no CS_GetSchema.
  std::string Schema();

  // The identity entry points.
  std::int32_t Version() const { return get_version_(); }
  PluginInfo Info() const { return info_(); }
  const char* PluginName() const { return plugin_name_(); }
  const char* ProtocolFormat() const { return protocol_(); }
  const char* Description() const { return description_(); }
  std::int32_t VersionMajor() const { return version_mjr_(); }
  std::int32_t VersionMinor() const { return version_mnr_(); }
  IProcessor* Plugin() const { return get_plugin_(); }

  // Default library path: libvelmar.so beside the running executable.
  static std::string DefaultLibraryPath();

 private:
  void* handle_ = nullptr;
  GetVersionFn get_version_ = nullptr;
  GetPluginFn get_plugin_ = nullptr;
  InfoFn info_ = nullptr;
  TextFn plugin_name_ = nullptr;
  TextFn protocol_ = nullptr;
  TextFn description_ = nullptr;
  VersionFn version_mjr_ = nullptr;
  VersionFn version_mnr_ = nullptr;
  ProcessFn process_ = nullptr;
  PrepareFn prepare_ = nullptr;
  SchemaFn schema_ = nullptr;
  TextFn prepare_error_ = nullptr;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
};

}  // namespace velmar::host
