#include "plugin/processor.h"

#include <exception>

#include "plugin/explain_request.h"
#include "plugin/output_sink.h"
#include "plugin/prepare_report.h"
#include "plugin/process_request.h"
#include "plugin/schema_writer.h"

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

std::int32_t Processor::Explain(const char* request, char* buffer, std::uint64_t capacity) {
  try {
    return ExplainRequest(registry_, request, buffer, capacity);
  } catch (const std::exception&) {
    return ExplainFailure(buffer, capacity);
  }
}

std::int32_t Processor::GetSchema(char* buffer, std::uint64_t capacity) {
  return WriteSchema(registry_, buffer, capacity);
}

bool Processor::Prepare(const char* folder) { return Prepare(folder, build::kReferenceKey); }

bool Processor::Prepare(const char* folder, std::string_view key) {
  prepare_report_.clear();
  if (folder == nullptr) {
    prepare_error_ = "no reference folder given";
    return false;
  }
  bool loaded = false;
  try {
    loaded = reference_data_.Load(folder, key);
    if (!loaded) prepare_error_ = DescribeLoadFailure(reference_data_);
  } catch (const std::exception& e) {
    prepare_error_ = std::string("loading the reference files failed: ") + e.what();
  }
  if (!loaded) {
    for (auto& entry : registry_) entry.second->Reset();
    // What loaded before the failure may explain it (a file that ended early).
    try {
      prepare_report_ = PrepareReport(reference_data_, registry_);
    } catch (const std::exception&) {
      prepare_report_.clear();
    }
    return false;
  }
  for (IModeProcessor* method : methods_) registry_.emplace(method->Code(), method);
  // Every method is initialised, in code order, even after one has failed.
  bool ok = true;
  std::string errors;
  for (auto& [code, method] : registry_) {
    if (method->Initialise(reference_data_)) continue;
    ok = false;
    if (!errors.empty()) errors += "; ";
    errors += "method " + code + " did not initialise";
    if (!method->InitialiseError().empty()) errors += ": " + method->InitialiseError();
  }
  prepare_error_ = std::move(errors);
  prepare_report_ = PrepareReport(reference_data_, registry_);
  return ok;
}

Processor& ThePlugin() {
  static Processor processor;
  return processor;
}

}  // namespace velmar
