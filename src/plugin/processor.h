// The one implementation of IProcessor: holds the prepared set that every call reads
// (plugin/prepared_set.h) for the life of the process, and installs a new one on each
// Prepare.
//
// Thread rules: once Prepare has returned, Process, GetSchema, Explain and HrgDescription may
// be called from any number of threads at once; each keeps its state in the call (and the parse buffer of
// its thread). Prepare needs external synchronization against every other call, its own
// and the prepare_error()/prepare_report() texts' readers included. Nothing here starts a
// thread or takes a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "plugin/prepared_set.h"
#include "record/mode_processor.h"
#include "refdata/reference_data.h"
#include "velmar/velmar.h"

namespace velmar {

class Processor final : public IProcessor {
 public:
  Processor();
  ~Processor() override;
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  std::int32_t Process(std::int32_t unused, const char* request, char* buffer,
                       std::uint64_t capacity) override;
  std::int32_t GetSchema(char* buffer, std::uint64_t capacity) override;
  // Prepares a new set from `folder` (PreparedSet::Prepare) and installs it in place of the
  // old one, which is released. A null folder fails and leaves the installed set as it is.
  // A failed load after an earlier success installs a set in which every registered method
  // is not initialised.
  bool Prepare(const char* folder) override;
  // The same with the files deciphered with `key` in place of the build's, for tools that
  // check a set enciphered with another key.
  bool Prepare(const char* folder, std::string_view key);
  // VelmarExplain: groups `request` exactly as Process does and answers the response with
  // the trace of each record (plugin/explain_request.h), with Process's buffer rules.
  std::int32_t Explain(const char* request, char* buffer, std::uint64_t capacity);

  // VelmarHrgDescription: the description the installed set's trigger file gives `hrg` (the
  // first met), "" when it gives none, and nullptr when the installed set is not from a
  // successful Prepare or `hrg` is null. The text lives until the next Prepare.
  const char* HrgDescription(const char* hrg) const;

  // Why the last Prepare failed; empty after a successful one and before any.
  const std::string& prepare_error() const { return prepare_error_; }
  // What the last Prepare did without, one finding per line (plugin/prepare_report.h);
  // empty when nothing, before any Prepare and after one given no folder.
  const std::string& prepare_report() const { return prepare_report_; }
  const MethodRegistry& registry() const { return prepared_->registry(); }
  // The tables the last Prepare loaded, for tools that report on them.
  const ReferenceData& reference_data() const { return prepared_->reference_data(); }

 private:
  // Never null; replaced whole by Prepare and only read by every other call.
  std::unique_ptr<const PreparedSet> prepared_;
  bool installed_ok_ = false;  // prepared_ came from a Prepare that succeeded
  std::string prepare_error_;
  std::string prepare_report_;
};

// The process's one Processor, built on first use and destroyed when the library unloads.
Processor& ThePlugin();

}  // namespace velmar
