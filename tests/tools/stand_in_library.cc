// A stand-in for libvelmar.so that the hosts' tests load in its place, to see what a host
// makes of answers the real library gives only when it fails: it answers {} to every request
// (the library's answer when it ran out of memory half way), its explain document is
// {"Response":{},"Trace":[]}, and a request holding "saturate" gets the figure of a text of
// 2 GiB or more. Its schema has one method, XX, reading a list "Diagnosis" per episode.
#include <climits>
#include <cstring>
#include <string_view>

#include "velmar/velmar.h"

namespace {

constexpr char kSchema[] =
    R"({"SpellEpisode":{"Modes":[{"Name":"XX","MaxEpisodes":99,)"
    R"("InputSpellFields":[{"Name":"Id","Type":"string"}],)"
    R"("InputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"Diagnosis","Type":"stringarray"}],)"
    R"("OutputSpellFields":[{"Name":"Id","Type":"string"},{"Name":"HRG","Type":"string"}],)"
    R"("OutputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"HRG","Type":"string"}]}]}})";

// The buffer rules of CS_Process: L + 1 when the text fits with its NUL, else L (cut).
std::int32_t Answer(std::string_view text, char* buffer, std::uint64_t capacity, std::uint64_t minimum) {
  if (buffer == nullptr || capacity < minimum || capacity == 0) return static_cast<std::int32_t>(text.size());
  const std::size_t n = text.size() < capacity ? text.size() : static_cast<std::size_t>(capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<std::int32_t>(text.size() < capacity ? text.size() + 1 : text.size());
}

bool Saturates(const char* request) { return request != nullptr && std::strstr(request, "saturate") != nullptr; }

}  // namespace

extern "C" {

VELMAR_API std::int32_t GetVersion() { return 11; }
VELMAR_API IProcessor* GetPlugin() { return nullptr; }
VELMAR_API PluginInfo Info() { return {1, "Stand-in", "Processor", "JSON", "stand-in"}; }
VELMAR_API const char* CS_PluginName() { return "Stand-in"; }
VELMAR_API const char* CS_ProtocolFormat() { return "JSON"; }
VELMAR_API const char* CS_Description() { return "stand-in"; }
VELMAR_API std::int32_t CS_VersionMjr() { return 1; }
VELMAR_API std::int32_t CS_VersionMnr() { return 0; }
VELMAR_API bool CS_Prepare(const char*) { return true; }

VELMAR_API std::int32_t CS_Process(std::int32_t, const char* request, char* buffer, std::uint64_t capacity) {
  if (buffer == nullptr || capacity < 256) return 0;
  if (Saturates(request)) return INT32_MAX;
  return Answer("{}", buffer, capacity, 256);
}

VELMAR_API std::int32_t VelmarExplain(const char* request, char* buffer, std::uint64_t capacity) {
  if (buffer == nullptr || capacity < 256) return 0;
  if (Saturates(request)) return INT32_MAX;
  return Answer(R"({"Response":{},"Trace":[]})", buffer, capacity, 256);
}

VELMAR_API std::int32_t CS_GetSchema(char* buffer, std::uint64_t capacity) {
  return Answer(kSchema, buffer, capacity, 0);
}

}  // extern "C"
