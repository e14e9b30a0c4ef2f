// The plug-in's exported surface: what a host may call. Hosts load libvelmar.so (velmar.dll)
// and resolve these names; nothing else is exported.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#  if defined(VELMAR_BUILDING_LIBRARY)
#    define VELMAR_API __declspec(dllexport)
#  else
#    define VELMAR_API __declspec(dllimport)
#  endif
#else
#  define VELMAR_API __attribute__((visibility("default")))
#endif

// Returned by value from Info(). Every pointer refers to constant text inside the library.
struct PluginInfo {
  std::int64_t version;      // always 1
  const char* plugin_name;   // "Velmar"
  const char* class_name;    // "Processor"
  const char* protocol;      // "JSON"
  const char* description;   // "Corvane 2020-21"
};

// The interface the host sees behind GetPlugin(). The slot order of the virtual functions is
// part of the binary contract: do not reorder.
class VELMAR_API IProcessor {
 public:
  IProcessor();
  IProcessor(const IProcessor&);
  IProcessor& operator=(const IProcessor&);
  virtual ~IProcessor();

  // Groups one request (NUL-terminated JSON, or null) into `buffer`. Returns 0 when `buffer`
  // is null or `capacity` < 256; otherwise the response length figure: L + 1 when the
  // L-character response fits with its NUL, else L (the response is then cut and
  // NUL-terminated in the last byte).
  virtual std::int32_t Process(std::int32_t unused, const char* request, char* buffer,
                               std::uint64_t capacity) = 0;
  // Writes the schema document with the same buffer rules, without a minimum capacity.
  virtual std::int32_t GetSchema(char* buffer, std::uint64_t capacity) = 0;
  // Loads the reference files from `folder` (a prefix: give it with its trailing separator)
  // and initialises every grouping method. True only when all of that succeeded.
  virtual bool Prepare(const char* folder) = 0;
};

extern "C" {
VELMAR_API std::int32_t GetVersion();
VELMAR_API IProcessor* GetPlugin();
VELMAR_API PluginInfo Info();
VELMAR_API const char* CS_PluginName();
VELMAR_API const char* CS_ProtocolFormat();
VELMAR_API const char* CS_Description();
VELMAR_API std::int32_t CS_VersionMjr();
VELMAR_API std::int32_t CS_VersionMnr();
VELMAR_API std::int32_t CS_Process(std::int32_t unused, const char* request, char* buffer,
                                   std::uint64_t capacity);
VELMAR_API bool CS_Prepare(const char* folder);
// The schema document with CS_Process's buffer rules but no minimum capacity. A null buffer
// or a capacity of 0 writes nothing and returns the document's length.
VELMAR_API std::int32_t CS_GetSchema(char* buffer, std::uint64_t capacity);
// Velmar's own: why the last CS_Prepare failed (which file and record, or which method and
// which table it did not find); empty text after a successful one. Constant text inside the
// library, valid until the next CS_Prepare.
VELMAR_API const char* VelmarPrepareError();
}

// Function types, for hosts that resolve the entry points at run time.
using GetVersionFn = std::int32_t (*)();
using GetPluginFn = IProcessor* (*)();
using InfoFn = PluginInfo (*)();
using TextFn = const char* (*)();
using VersionFn = std::int32_t (*)();
using ProcessFn = std::int32_t (*)(std::int32_t, const char*, char*, std::uint64_t);
using PrepareFn = bool (*)(const char*);
using SchemaFn = std::int32_t (*)(char*, std::uint64_t);
