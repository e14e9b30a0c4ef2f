// The exported entry points. Each one catches everything: no exception crosses into the host.
#include "plugin/processor.h"
#include "velmar/velmar.h"

namespace {

// Identity answers: constants, so that every call returns the same pointers.
constexpr char kPluginName[] = "Velmar";
constexpr char kClassName[] = "Processor";
constexpr char kProtocol[] = "JSON";
constexpr char kDescription[] = "Corvane 2020-21";

}  // namespace

extern "C" {

VELMAR_API std::int32_t GetVersion() { return 11; }

// The host receives the address of the object the other entry points call, not one to delete.
VELMAR_API IProcessor* GetPlugin() { return &velmar::ThePlugin(); }

// Carries the same pointers that the three text queries below return, so both ways of asking
// agree.
VELMAR_API PluginInfo Info() { return {1, kPluginName, kClassName, kProtocol, kDescription}; }

VELMAR_API const char* CS_PluginName() { return kPluginName; }
VELMAR_API const char* CS_ProtocolFormat() { return kProtocol; }
VELMAR_API const char* CS_Description() { return kDescription; }
VELMAR_API std::int32_t CS_VersionMjr() { return 1; }
VELMAR_API std::int32_t CS_VersionMnr() { return 0; }

VELMAR_API std::int32_t CS_Process(std::int32_t unused, const char* request, char* buffer,
                                   std::uint64_t capacity) {
  try {
    return velmar::ThePlugin().Process(unused, request, buffer, capacity);
  } catch (...) {
    // An exception ends as 0, the result a null or too small buffer also gives, so 0 alone does
    // not tell the host the cause.
    return 0;
  }
}

VELMAR_API bool CS_Prepare(const char* folder) {
  try {
    return velmar::ThePlugin().Prepare(folder);
  } catch (...) {
    // PreparedSet::Prepare turns load exceptions into error text but lets those of a method's
    // Initialise through; one that gets this far becomes false.
    return false;
  }
}

VELMAR_API std::int32_t CS_GetSchema(char* buffer, std::uint64_t capacity) {
  try {
    return velmar::ThePlugin().GetSchema(buffer, capacity);
  } catch (...) {
    return 0;
  }
}

VELMAR_API std::int32_t VelmarExplain(const char* request, char* buffer,
                                      std::uint64_t capacity) {
  try {
    return velmar::ThePlugin().Explain(request, buffer, capacity);
  } catch (...) {
    return 0;
  }
}

VELMAR_API const char* VelmarHrgDescription(const char* hrg) {
  try {
    return velmar::ThePlugin().HrgDescription(hrg);
  } catch (...) {
    // Null stands for a failed lookup here, so the host has to test the pointer before reading it.
    return nullptr;
  }
}

// The pointer leads into a string the plugin keeps, so the host must not free it and should copy
// the text before preparing again.
VELMAR_API const char* VelmarPrepareError() { return velmar::ThePlugin().prepare_error().c_str(); }

VELMAR_API const char* VelmarPrepareReport() { return velmar::ThePlugin().prepare_report().c_str(); }

}  // extern "C"
