/*
 * Loads the plug-in at run time and calls it through function pointers that Load fills in.
 * Process, Explain and Schema wrap their entry points in lambdas of one shape and hand them to
 * Fetch, which repeats the call with a larger buffer until the text fits or passes the limit. The
 * buffer and the figure Describe reports are kept per thread, so Describe has to run on the thread
 * that made the call. Texts the library returns as plain pointers are copied into strings, with
 * null handled apart.
 */
#include "host/plugin_host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <vector>

namespace velmar::host {
namespace {

// Looks up one symbol and leaves `fn` null when it is absent. `error` keeps only the first missing
// name, because later failures find it no longer empty; optional entry points pass nullptr.
template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& fn, std::string* error) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (fn == nullptr && error != nullptr && error->empty()) {
    *error = std::string("the library lacks the entry point ") + name;
  }
  return fn != nullptr;
}

// Per thread, not per object: calls on one PluginHost may run on many threads at once.
thread_local std::vector<char> fetch_buffer;
thread_local std::int32_t last_too_large = 0;  // the figure of the thread's last kTooLarge

// After each call: a buffer grown for one large answer does not stay at its largest.
struct TrimAfterCall {
  ~TrimAfterCall() {
    // Swapping with an empty vector gives the storage back, whereas clear() would keep the
    // capacity. The thread's next call starts again from kInitialBufferBytes.
    if (fetch_buffer.size() > PluginHost::kKeptBufferBytes) std::vector<char>().swap(fetch_buffer);
  }
};

}  // namespace

PluginHost::~PluginHost() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool PluginHost::Load(const std::string& path, std::string& error) {
  error.clear();
  // RTLD_NOW makes unresolved functions fail here rather than at a first call; RTLD_LOCAL keeps
  // the plug-in's symbols from being used to resolve libraries loaded later.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error = "cannot load the library " + path + ": " + (why != nullptr ? why : "unknown error");
    return false;
  }
  std::string missing;
  bool ok = Resolve(handle_, "GetVersion", get_version_, &missing);
  // Resolve stands left of && so that it runs even after an earlier failure and every pointer gets
  // assigned.
  ok = Resolve(handle_, "GetPlugin", get_plugin_, &missing) && ok;
  ok = Resolve(handle_, "Info", info_, &missing) && ok;
  ok = Resolve(handle_, "CS_PluginName", plugin_name_, &missing) && ok;
  ok = Resolve(handle_, "CS_ProtocolFormat", protocol_, &missing) && ok;
  ok = Resolve(handle_, "CS_Description", description_, &missing) && ok;
  ok = Resolve(handle_, "CS_VersionMjr", version_mjr_, &missing) && ok;
  ok = Resolve(handle_, "CS_VersionMnr", version_mnr_, &missing) && ok;
  ok = Resolve(handle_, "CS_Process", process_, &missing) && ok;
  ok = Resolve(handle_, "CS_Prepare", prepare_, &missing) && ok;
  // The results are ignored: a null pointer is itself the record that the feature is absent, which
  // the has_ functions and the callers test.
  Resolve(handle_, "CS_GetSchema", schema_, nullptr);
  Resolve(handle_, "VelmarPrepareError", prepare_error_, nullptr);
  Resolve(handle_, "VelmarPrepareReport", prepare_report_, nullptr);
  Resolve(handle_, "VelmarExplain", explain_, nullptr);
  Resolve(handle_, "VelmarHrgDescription", hrg_description_, nullptr);
  if (!ok) {
    error = path + ": " + missing;
    dlclose(handle_);
    // Without this reset loaded() would report true and the destructor would close the handle a
    // second time.
    handle_ = nullptr;
  }
  return ok;
}

bool PluginHost::Prepare(std::string folder, std::string& error) {
  error.clear();
  const std::string given = folder;
  // An empty folder stays empty, since adding a slash would turn it into the root directory. The
  // error text uses `given`, without the added slash.
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  if (prepare_(folder.c_str())) return true;
  std::string why = PrepareError();
  if (why.empty()) why = "the library gave no reason";
  error = "cannot prepare from the reference folder " + given + ": " + why;
  return false;
}

std::string PluginHost::PrepareError() const {
  if (prepare_error_ == nullptr) return {};
  const char* text = prepare_error_();
  return text != nullptr ? text : "";
}

bool PluginHost::HrgDescription(const std::string& hrg, std::string& description) const {
  description.clear();
  if (hrg_description_ == nullptr) return false;
  const char* text = hrg_description_(hrg.c_str());
  // Null means no answer and gives false; an empty text is a valid answer and gives true.
  if (text == nullptr) return false;
  description = text;
  return true;
}

std::string PluginHost::PrepareReport() const {
  if (prepare_report_ == nullptr) return {};
  const char* text = prepare_report_();
  return text != nullptr ? text : "";
}

std::string ReportAsWarnings(const std::string& program, const std::string& report) {
  std::string warnings;
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    // A last line without a line feed still counts. "a\nb" and "a\nb\n" both give two warnings, as
    // the loop ends once `start` reaches or passes the size.
    if (end == std::string::npos) end = report.size();
    warnings += program + ": warning: " + report.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return warnings;
}

template <typename Call>
CallStatus PluginHost::Fetch(Call call, std::string& text) {
  text.clear();
  std::vector<char>& buffer = fetch_buffer;
  if (buffer.size() < kInitialBufferBytes) buffer.resize(kInitialBufferBytes);
  // Its destructor runs on every return path, after `text` has received its copy of the bytes.
  const TrimAfterCall trim;
  for (;;) {
    const std::int32_t n = call(buffer.data(), buffer.size());
    if (n <= 0) return CallStatus::kNoAnswer;
    const auto figure = static_cast<std::size_t>(n);
    // The saturated figure says only "2 GiB or more": the text cannot be fetched whole. A
    // figure past the limit is a text at least as long as the limit.
    if (n == std::numeric_limits<std::int32_t>::max() || figure > max_response_bytes_) {
      last_too_large = n;
      return CallStatus::kTooLarge;
    }
    // Only a figure below the capacity proves the text whole. With 65536 bytes of room, a cut text
    // of 200000 returns 200000; the buffer grows to 200002, the next call returns 200001, and
    // 200000 bytes are copied without the NUL.
    if (figure < buffer.size()) {
      if (figure - 1 >= max_response_bytes_) {
        last_too_large = n;
        return CallStatus::kTooLarge;
      }
      text.assign(buffer.data(), figure - 1);
      return CallStatus::kOk;
    }
    // The text was cut (figure = its length) or fitted exactly (figure = length + 1): room
    // for the figure plus its NUL and one more byte settles both on the next call.
    buffer.resize(std::max(figure + 2, std::min(buffer.size() * 2, max_response_bytes_ + 2)));
  }
}

CallStatus PluginHost::Process(const char* request, std::string& response) {
  return Fetch([&](char* buffer, std::size_t capacity) { return process_(0, request, buffer, capacity); },
               response);
}

CallStatus PluginHost::Explain(const char* request, std::string& document) {
  if (explain_ == nullptr) {
    // Fetch, which normally empties the output, is not reached here.
    document.clear();
    return CallStatus::kNoAnswer;
  }
  return Fetch([&](char* buffer, std::size_t capacity) { return explain_(request, buffer, capacity); },
               document);
}

bool PluginHost::Schema(std::string& schema) {
  // `schema` is left as it was on this path; otherwise Fetch clears it first.
  if (schema_ == nullptr) return false;
  return Fetch([&](char* buffer, std::size_t capacity) { return schema_(buffer, capacity); }, schema) ==
         CallStatus::kOk;
}

std::string PluginHost::Describe(CallStatus status) const {
  if (status != CallStatus::kTooLarge) return "no response from the library";
  // The figure may count the terminating NUL, so one less is a length the text surely reaches:
  // 300000001 is reported as "300000000 bytes or more".
  const std::string size = last_too_large == std::numeric_limits<std::int32_t>::max()
                               ? std::string("2 GiB")
                               : std::to_string(last_too_large - 1) + " bytes";
  return "the library's answer is " + size + " or more, over the limit of " +
         std::to_string(max_response_bytes_) + " bytes";
}

// Zero until the thread's first fetch, and again after a large buffer was released.
std::size_t PluginHost::ThreadBufferBytes() { return fetch_buffer.size(); }

std::string PluginHost::ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  // readlink writes no terminating NUL, so the string is built from the returned count.
  const std::string exe(path, static_cast<std::size_t>(n));
  const auto slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

std::string PluginHost::DefaultLibraryPath() {
  const std::string beside = ExecutableDirectory() + "libvelmar.so";
#ifdef VELMAR_INSTALL_LIBDIR
  // An installed velmar (bin/velmar) finds the installed library (lib/libvelmar.so).
  const std::string installed = ExecutableDirectory() + "../" VELMAR_INSTALL_LIBDIR "/libvelmar.so";
  // The installed path is taken only if it exists and the neighbour does not. With neither present
  // the neighbour is returned, so a later load error names that path.
  if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
#endif
  return beside;
}

std::string PluginHost::DefaultReferenceFolder() {
  const std::string beside = ExecutableDirectory() + "reference/";
#ifdef VELMAR_INSTALL_DATADIR
  const std::string installed = ExecutableDirectory() + "../" VELMAR_INSTALL_DATADIR "/velmar/reference/";
  // Same preference as for the library; access() with F_OK tests existence only, not whether the
  // folder holds usable tables.
  if (access(beside.c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
#endif
  return beside;
}

}  // namespace velmar::host
