// A host's view of the plug-in: loads libvelmar.so with dlopen and reaches it only through
// its exported entry points, as any host application would. Nothing here links the library.
//
// Threads. Load(), Prepare() and set_max_response_bytes() must not overlap any other use of
// the object (the library's CS_Prepare must not overlap any of its calls). Between them,
// Process(), Explain(), Schema(), Describe(), PrepareError(), PrepareReport(),
// HrgDescription() and the identity functions may be called from any number of threads at
// once: a call keeps what it fetches in a buffer of the calling thread, and Describe()
// speaks of the calling thread's last call. Nothing here takes a lock.
#pragma once

#include <cstdint>
#include <string>

#include "velmar/velmar.h"

namespace velmar::host {

// What one call into the library came to.
enum class CallStatus {
  kOk,        // the whole text was fetched
  kNoAnswer,  // the library answered 0: it wrote nothing
  kTooLarge,  // the text is at least the host's limit (or the 32-bit figure saturated): not fetched
};

class PluginHost {
 public:
  PluginHost() = default;
  // Unloads the library; pointers it handed out (Info() texts and the like) die with it.
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Loads the library at `path` and resolves its entry points. False with `error` set when
  // the file cannot be loaded or lacks one of the required entry points (the identity
  // functions, CS_Process and CS_Prepare); CS_GetSchema, VelmarPrepareError,
  // VelmarPrepareReport, VelmarExplain and VelmarHrgDescription are optional (older
  // libraries lack some).
  // REQUIRES: not loaded yet.
  bool Load(const std::string& path, std::string& error);
  bool loaded() const { return handle_ != nullptr; }

  // CS_Prepare with `folder` given as the library expects it: a prefix, so a trailing '/'
  // is added here when missing. False with `error` set, naming the folder and giving the
  // library's own text (VelmarPrepareError), when the preparation failed.
  // REQUIRES: loaded().
  bool Prepare(std::string folder, std::string& error);
  // Why the last Prepare failed, in the library's words; empty when the library has no
  // VelmarPrepareError or gave no text.
  std::string PrepareError() const;
  // What the last Prepare did without, in the library's words (VelmarPrepareReport): one
  // finding per line, each ended by a line feed; empty when there is nothing to report or
  // the library has no VelmarPrepareReport.
  std::string PrepareReport() const;

  // The longest text a call may fetch. A figure of the library's at or above it, and the
  // saturated 32-bit figure (a text of 2 GiB or more), is kTooLarge: the buffer is never
  // grown that far. The default keeps one oversized answer from taking the machine's memory.
  static constexpr std::size_t kDefaultMaxResponseBytes = std::size_t{256} << 20;
  void set_max_response_bytes(std::size_t bytes) { max_response_bytes_ = bytes; }
  std::size_t max_response_bytes() const { return max_response_bytes_; }

  // Groups one NUL-terminated request and stores the whole response in `response`: whenever
  // the result figure is not below the capacity (a figure equal to it may be a cut text) the
  // buffer grows past the figure and the request is sent again, up to max_response_bytes().
  // `response` is left empty unless the status is kOk.
  // REQUIRES: loaded().
  CallStatus Process(const char* request, std::string& response);

  // VelmarExplain: the explain document of one request ({"Response":...,"Trace":[...]}),
  // sized as Process sizes the response. kNoAnswer also when the library does not export
  // VelmarExplain. REQUIRES: loaded().
  CallStatus Explain(const char* request, std::string& document);
  bool has_explain() const { return explain_ != nullptr; }

  // VelmarHrgDescription: the prepared set's description of `hrg` in `description` (empty
  // when the set gives none). False, with `description` empty, when the library does not
  // export it or answers that it is not prepared.
  // REQUIRES: loaded().
  bool HrgDescription(const std::string& hrg, std::string& description) const;
  bool has_hrg_description() const { return hrg_description_ != nullptr; }

  // The schema document, sized the same way. False when the library does not export
  // CS_GetSchema or gave no document in full.
  // REQUIRES: loaded().
  bool Schema(std::string& schema);

  // The reason a call did not give its text, in words for an error line or message:
  // "no response from the library", "the response is N bytes or more, over the limit of M".
  // N is the figure of the last kTooLarge of the calling thread.
  // REQUIRES: status is not kOk, the status of the calling thread's last call.
  std::string Describe(CallStatus status) const;
  bool has_schema() const { return schema_ != nullptr; }

  // The identity entry points.
  // REQUIRES: loaded().
  std::int32_t Version() const { return get_version_(); }
  PluginInfo Info() const { return info_(); }
  const char* PluginName() const { return plugin_name_(); }
  const char* ProtocolFormat() const { return protocol_(); }
  const char* Description() const { return description_(); }
  std::int32_t VersionMajor() const { return version_mjr_(); }
  std::int32_t VersionMinor() const { return version_mnr_(); }

  // The directory of the running executable, with its trailing '/'; empty when unknown.
  static std::string ExecutableDirectory();
  // libvelmar.so beside the running executable or, when there is none there, in the
  // installed tree's library folder (bin/../lib/).
  static std::string DefaultLibraryPath();
  // reference/ beside the running executable or, when there is none, the installed sample
  // set (bin/../share/velmar/reference/).
  static std::string DefaultReferenceFolder();

  // The fetch buffer each thread keeps between calls, so that a run of requests grows it
  // once, not per request; one grown past kKeptBufferBytes for a larger answer is released
  // after that call. The calling thread's present capacity, for tests.
  static constexpr std::size_t kInitialBufferBytes = 64 * 1024;
  static constexpr std::size_t kKeptBufferBytes = std::size_t{1} << 20;
  static std::size_t ThreadBufferBytes();

 private:
  // Calls `call(buffer, capacity)` until its figure is below the capacity.
  template <typename Call>
  CallStatus Fetch(Call call, std::string& text);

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
  PrepareReportFn prepare_report_ = nullptr;
  ExplainFn explain_ = nullptr;
  HrgDescriptionFn hrg_description_ = nullptr;
  std::size_t max_response_bytes_ = kDefaultMaxResponseBytes;
};

// A preparation's report (PluginHost::PrepareReport()) as warnings for a program's standard
// error: "<program>: warning: <finding>\n" for each of its lines; empty for an empty report.
std::string ReportAsWarnings(const std::string& program, const std::string& report);

}  // namespace velmar::host
