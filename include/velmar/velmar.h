/* The plug-in's exported surface: what a host may call. Hosts load libvelmar.so (velmar.dll)
 * and resolve these names, or link it; nothing else is exported. The entry points have C
 * linkage and can be called from C; IProcessor, the interface behind GetPlugin(), is C++
 * only (from C, GetPlugin() gives an opaque pointer).
 *
 * Threads. After CS_Prepare (or IProcessor::Prepare) has returned, CS_Process,
 * CS_GetSchema, VelmarExplain, VelmarHrgDescription, IProcessor::Process and
 * IProcessor::GetSchema are safe for concurrent use: any number of threads may call them at
 * once, each call keeping its state to itself. CS_Prepare needs external synchronization: it
 * must not overlap any other call of the library, another CS_Prepare included, and the texts
 * of VelmarPrepareError, VelmarPrepareReport and VelmarHrgDescription are valid only until it
 * runs again. The identity functions
 * (GetVersion, Info, CS_PluginName, ...) answer constants and may be called at any time.
 * The library starts no threads and takes no locks. */
#ifndef VELMAR_VELMAR_H_
#define VELMAR_VELMAR_H_

#ifdef __cplusplus
#include <cstdint>
#endif
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#  if defined(VELMAR_BUILDING_LIBRARY)
#    define VELMAR_API __declspec(dllexport)
#  else
#    define VELMAR_API __declspec(dllimport)
#  endif
#else
#  define VELMAR_API __attribute__((visibility("default")))
#endif

/* Returned by value from Info(). Every pointer refers to constant text inside the library. */
struct PluginInfo {
  int64_t version;          /* always 1 */
  const char* plugin_name;  /* "Velmar" */
  const char* class_name;   /* "Processor" */
  const char* protocol;     /* "JSON" */
  const char* description;  /* "Corvane 2020-21" */
};

#ifdef __cplusplus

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
#else
typedef struct PluginInfo PluginInfo;
/* Opaque in C: use the CS_ functions. */
typedef struct IProcessor IProcessor;
#endif

VELMAR_API int32_t GetVersion(void);
VELMAR_API IProcessor* GetPlugin(void);
VELMAR_API PluginInfo Info(void);
VELMAR_API const char* CS_PluginName(void);
VELMAR_API const char* CS_ProtocolFormat(void);
VELMAR_API const char* CS_Description(void);
VELMAR_API int32_t CS_VersionMjr(void);
VELMAR_API int32_t CS_VersionMnr(void);
/* Groups one request into `buffer` with the buffer rules of IProcessor::Process. */
VELMAR_API int32_t CS_Process(int32_t unused, const char* request, char* buffer, uint64_t capacity);
/* Prepares from the reference folder `folder` (give it with its trailing separator). */
VELMAR_API bool CS_Prepare(const char* folder);
/* The schema document with CS_Process's buffer rules but no minimum capacity. A null buffer
 * or a capacity of 0 writes nothing and returns the document's length. */
VELMAR_API int32_t CS_GetSchema(char* buffer, uint64_t capacity);
/* Velmar's own: why the last CS_Prepare failed (which file and record, or which method and
 * which table it did not find); empty text after a successful one. Constant text inside the
 * library, valid until the next CS_Prepare. */
VELMAR_API const char* VelmarPrepareError(void);
/* Velmar's own: what the last CS_Prepare did without, though it did not fail for it: a file
 * whose loading ended at a record of another field count before its last record (which
 * file, at which record and line, how many records were left unloaded), and each validation
 * list a method's item checks name but the set lacks, so that those items are never
 * checked. One finding per line, each ended by a line feed; empty text when there is
 * nothing to report. Constant text inside the library, valid until the next CS_Prepare. */
VELMAR_API const char* VelmarPrepareReport(void);
/* Velmar's own: groups `request` exactly as CS_Process does and writes, with CS_Process's
 * buffer rules (0 for a null buffer or a capacity below 256; L + 1 when the L-character
 * document fits with its NUL, else L), one JSON object:
 * {"Response":<the very document CS_Process writes for the request>,"Trace":[...]}, the
 * trace holding one entry per record in the order the method handled them: the stages that
 * ran, the trigger lookups with every gate and entry tried (each rule's conditions as loaded,
 * with what they found), the HRG choice, the items written and the errors raised; then,
 * when the prepared set describes any HRG the trace or the records name,
 * "HRGDescriptions":{"<HRG>":"<description>",...}. */
VELMAR_API int32_t VelmarExplain(const char* request, char* buffer, uint64_t capacity);
/* Velmar's own: the description of the HRG `hrg` (NUL-terminated code, compared exactly) as
 * the reference set's trigger file gives it, the first one met for that HRG. Empty text ""
 * when the set gives it none (an HRG it does not know, or whose records leave the
 * description blank); a null pointer before a successful CS_Prepare (also while the set
 * installed is that of a failed one) or for a null `hrg`. Constant text inside the library,
 * valid until the next CS_Prepare. Grouping never reads descriptions. */
VELMAR_API const char* VelmarHrgDescription(const char* hrg);

#ifdef __cplusplus
}
#endif

/* Function types, for hosts that resolve the entry points at run time. */
typedef int32_t (*GetVersionFn)(void);
typedef IProcessor* (*GetPluginFn)(void);
typedef PluginInfo (*InfoFn)(void);
typedef const char* (*TextFn)(void);
typedef int32_t (*VersionFn)(void);
typedef int32_t (*ProcessFn)(int32_t, const char*, char*, uint64_t);
typedef bool (*PrepareFn)(const char*);
typedef int32_t (*SchemaFn)(char*, uint64_t);
typedef int32_t (*ExplainFn)(const char*, char*, uint64_t);
typedef const char* (*PrepareReportFn)(void);
typedef const char* (*HrgDescriptionFn)(const char*);

#endif /* VELMAR_VELMAR_H_ */
