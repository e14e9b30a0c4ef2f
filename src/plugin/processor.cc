#include "plugin/processor.h"

#include <exception>

#include "plugin/output_sink.h"
#include "plugin/process_request.h"

namespace velmar {

Processor::Processor() = default;
Processor::~Processor() = default;

std::int32_t Processor::Process(std::int32_t, const char* request, char* buffer,
                                std::uint64_t capacity) {
  try {
    return ProcessRequest(registry_, request, buffer, capacity);
  } catch (const std::exception&) {
    // Out of memory or the like half way through: answer as for an unreadable request
    // rather than leave a partial document behind.
    if (buffer == nullptr || capacity < kMinimumResponseCapacity) return 0;
    OutputSink sink(buffer, capacity);
    sink.Put('{');
    sink.Put('}');
    sink.Terminate();
    return sink.Result();
  }
}

std::int32_t Processor::GetSchema(char*, std::uint64_t) { return 0; }

bool Processor::Prepare(const char*) { return false; }

Processor& ThePlugin() {
  static Processor processor;
  return processor;
}

}  // namespace velmar
