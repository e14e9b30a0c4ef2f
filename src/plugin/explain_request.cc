#include "plugin/explain_request.h"

#include <string_view>

#include "plugin/output_sink.h"
#include "plugin/process_request.h"
#include "record/trace.h"

namespace velmar {
namespace {

void PutText(OutputSink& sink, std::string_view text) {
  for (char c : text) sink.Put(c);
}

}  // namespace

std::int32_t ExplainRequest(const MethodRegistry& registry, const char* request, char* buffer,
                            std::uint64_t capacity, const ReferenceData* data) {
  if (buffer == nullptr || capacity < kMinimumResponseCapacity) return 0;
  OutputSink sink(buffer, capacity);
  Trace trace(data);
  PutText(sink, "{\"Response\":");
  // The response is embedded as it stands: the very bytes CS_Process writes.
  WriteResponseDocument(registry, request, sink, &trace);
  trace.Finish();  // a request that never reached its method leaves an empty trace
  PutText(sink, ",\"Trace\":");
  PutText(sink, trace.Text());
  if (const std::string_view descriptions = trace.Descriptions(); descriptions != "{}") {
    PutText(sink, ",\"HRGDescriptions\":");
    PutText(sink, descriptions);
  }
  sink.Put('}');
  sink.Terminate();
  return sink.Result();
}

std::int32_t ExplainFailure(char* buffer, std::uint64_t capacity) {
  if (buffer == nullptr || capacity < kMinimumResponseCapacity) return 0;
  OutputSink sink(buffer, capacity);
  PutText(sink, "{\"Response\":{},\"Trace\":[]}");
  sink.Terminate();
  return sink.Result();
}

}  // namespace velmar
