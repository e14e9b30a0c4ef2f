#include "host/plugin_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace velmar::host {
namespace {

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& fn, std::string& error) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (fn == nullptr && error.empty()) error = std::string("entry point ") + name + " not found";
  return fn != nullptr;
}

}  // namespace

PluginHost::~PluginHost() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool PluginHost::Load(const std::string& path, std::string& error) {
  error.clear();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
    return false;
  }
  bool ok = Resolve(handle_, "GetVersion", get_version_, error);
  ok = Resolve(handle_, "GetPlugin", get_plugin_, error) && ok;
  ok = Resolve(handle_, "Info", info_, error) && ok;
  ok = Resolve(handle_, "CS_PluginName", plugin_name_, error) && ok;
  ok = Resolve(handle_, "CS_ProtocolFormat", protocol_, error) && ok;
  ok = Resolve(handle_, "CS_Description", description_, error) && ok;
  ok = Resolve(handle_, "CS_VersionMjr", version_mjr_, error) && ok;
  ok = Resolve(handle_, "CS_VersionMnr", version_mnr_, error) && ok;
  ok = Resolve(handle_, "CS_Process", process_, error) && ok;
  // Optional: older builds may lack them.
  std::string ignored;
  Resolve(handle_, "CS_Prepare", prepare_, ignored);
  Resolve(handle_, "CS_GetSchema", schema_, ignored);
  Resolve(handle_, "VelmarPrepareError", prepare_error_, ignored);
  if (!ok) {
    dlclose(handle_);
    handle_ = nullptr;
  }
  return ok;
}

bool PluginHost::Prepare(std::string folder) {
  if (prepare_ == nullptr) return false;
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return prepare_(folder.c_str());
}

std::string PluginHost::PrepareError() const {
  if (prepare_error_ == nullptr) return {};
  const char* text = prepare_error_();
  return text != nullptr ? text : "";
}

std::string PluginHost::Process(const char* request) {
  for (;;) {
    const std::int32_t n = process_(0, request, buffer_.data(), buffer_.size());
    if (n <= 0) return {};
    if (static_cast<std::uint64_t>(n) < buffer_.size()) return std::string(buffer_.data(), n - 1);
    buffer_.resize(static_cast<std::size_t>(n) + 1);
  }
}

std::string PluginHost::Schema() {
  if (schema_ == nullptr) return {};
  for (;;) {
    const std::int32_t n = schema_(buffer_.data(), buffer_.size());
    if (n <= 0) return {};
    if (static_cast<std::uint64_t>(n) < buffer_.size()) return std::string(buffer_.data(), n - 1);
    buffer_.resize(static_cast<std::size_t>(n) + 1);
  }
}

std::string PluginHost::DefaultLibraryPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return "libvelmar.so";
  std::string exe(path, static_cast<std::size_t>(n));
  const auto slash = exe.rfind('/');
  return (slash == std::string::npos ? std::string() : exe.substr(0, slash + 1)) + "libvelmar.so";
}

}  // namespace velmar::host
