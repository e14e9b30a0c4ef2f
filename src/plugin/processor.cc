/*
 * Passes each call on to the function that does the work, together with the registry or tables of
 * the installed PreparedSet. Prepare alone replaces that set and records how it went; the other
 * calls only read it, so what they answer depends on the last Prepare that was given a folder.
 * Process and Explain turn a standard exception into a fallback answer, so that it does not reach
 * the host.
 */
#include "plugin/processor.h"

#include <exception>
#include <utility>

#include "plugin/explain_request.h"
#include "plugin/output_sink.h"
#include "plugin/prepare_report.h"
#include "plugin/process_request.h"
#include "plugin/schema_writer.h"

namespace velmar {

Processor::Processor() : prepared_(std::make_unique<PreparedSet>()) {}
Processor::~Processor() = default;

std::int32_t Processor::Process(std::int32_t, const char* request, char* buffer,
                                std::uint64_t capacity) {
  try {
    return ProcessRequest(prepared_->registry(), request, buffer, capacity);
  } catch (const std::exception&) {
    // Out of memory or the like half way through: answer as for an unreadable request
    // rather than leave a partial document behind.
    if (buffer == nullptr || capacity < kMinimumResponseCapacity) return 0;
    // A second sink starts over at the front of the buffer. With at least 256 bytes of room "{}"
    // and its NUL fit, so the result is 3.
    OutputSink sink(buffer, capacity);
    sink.Put('{');
    sink.Put('}');
    sink.Terminate();
    return sink.Result();
  }
}

std::int32_t Processor::Explain(const char* request, char* buffer, std::uint64_t capacity) {
  try {
    return ExplainRequest(prepared_->registry(), request, buffer, capacity,
                          &prepared_->reference_data());
  } catch (const std::exception&) {
    return ExplainFailure(buffer, capacity);
  }
}

std::int32_t Processor::GetSchema(char* buffer, std::uint64_t capacity) {
  return WriteSchema(prepared_->registry(), buffer, capacity);
}

const char* Processor::HrgDescription(const char* hrg) const {
  if (hrg == nullptr || !installed_ok_) return nullptr;
  const char* description = prepared_->reference_data().FindHrgDescription(hrg);
  return description != nullptr ? description : "";
}

bool Processor::Prepare(const char* folder) { return Prepare(folder, build::kReferenceKey); }

bool Processor::Prepare(const char* folder, std::string_view key) {
  prepare_report_.clear();
  // This return comes before prepared_ and installed_ok_ are touched, so HrgDescription goes on
  // answering from the earlier set although prepare_error_ is now filled.
  if (folder == nullptr) {
    prepare_error_ = "no reference folder given";
    return false;
  }
  PrepareOutcome outcome;
  // The old set is an argument here, so it must live until the new one is built; the assignment
  // releases it only after the call has returned.
  prepared_ = PreparedSet::Prepare(folder, key, *prepared_, &outcome);
  installed_ok_ = outcome.ok;
  prepare_error_ = std::move(outcome.error);
  prepare_report_ = std::move(outcome.report);
  return outcome.ok;
}

Processor& ThePlugin() {
  static Processor processor;
  return processor;
}

}  // namespace velmar
