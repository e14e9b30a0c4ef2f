// The one implementation of IProcessor: owns the reference data, the method registry and
// one instance of each grouping method for the life of the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modes/acc/acc_processor.h"
#include "modes/apc/apc_processor.h"
#include "modes/em/em_processor.h"
#include "modes/nac/nac_processor.h"
#include "modes/ncc/ncc_processor.h"
#include "modes/pcc/pcc_processor.h"
#include "modes/renal/renal_processor.h"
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
  // Loads the reference files from `folder` (a prefix to which the file names are appended
  // unchanged) and initialises every method. A null folder fails without touching the
  // tables. A failed load after an earlier success puts every registered method back into
  // its not-initialised state, so that none keeps pointers into the emptied tables.
  bool Prepare(const char* folder) override;
  // VelmarExplain: groups `request` exactly as Process does and answers the response with
  // the trace of each record (plugin/explain_request.h), with Process's buffer rules.
  std::int32_t Explain(const char* request, char* buffer, std::uint64_t capacity);

  // Why the last Prepare failed; empty after a successful one and before any.
  const std::string& prepare_error() const { return prepare_error_; }
  // What the last Prepare did without, one finding per line (plugin/prepare_report.h);
  // empty when nothing, before any Prepare and after one given no folder.
  const std::string& prepare_report() const { return prepare_report_; }
  const MethodRegistry& registry() const { return registry_; }
  // The tables the last Prepare loaded, for tools that report on them.
  const ReferenceData& reference_data() const { return reference_data_; }

 private:
  // Destroyed last: the methods hold pointers into it.
  ReferenceData reference_data_;
  MethodRegistry registry_;
  // The grouping methods, each held once by value for the life of the process.
  RenalProcessor renal_;
  NCCProcessor ncc_;
  NACProcessor nac_;
  ACCProcessor acc_;
  APCProcessor apc_;
  EMProcessor em_;
  PCCProcessor pcc_;
  // The order in which Prepare registers them.
  std::vector<IModeProcessor*> methods_{&renal_, &nac_, &apc_, &ncc_, &acc_, &em_, &pcc_};
  std::string prepare_error_;
  std::string prepare_report_;
};

// The process's one Processor, built on first use and destroyed when the library unloads.
Processor& ThePlugin();

}  // namespace velmar
