// What one preparation installs: the reference data it loaded, every grouping method bound
// into it (or a NotInitialisedProcessor standing in for it), and the registry requests are
// dispatched through. Prepare builds a whole new set off to the side, from a new
// ReferenceData; the Processor then installs it in one step in place of the old one.
//
// A prepared set is immutable once built: safe for concurrent use by any number of threads.
// Replacing the installed set (a new preparation) needs external synchronization against
// every other call that reads it.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "record/mode_processor.h"
#include "refdata/reference_data.h"

namespace velmar {

// What a preparation says beside the set it built.
struct PrepareOutcome {
  bool ok = false;     // the load and every method's Initialise succeeded
  std::string error;   // why not (VelmarPrepareError); empty when ok
  std::string report;  // what it did without (VelmarPrepareReport), one finding per line
};

class PreparedSet {
 public:
  // The set before any preparation: empty tables, no method registered.
  PreparedSet();
  ~PreparedSet();
  PreparedSet(const PreparedSet&) = delete;
  PreparedSet& operator=(const PreparedSet&) = delete;

  // Loads the six reference files from `folder` (a prefix to which the file names are
  // appended unchanged), deciphered with `key`, into a new ReferenceData. When the load succeeds, every method of
  // the method table is built and initialised into it, each in code order and each even
  // after another failed; a method whose Initialise fails is registered not initialised.
  // When the load fails, the methods `previous` registered are all registered not
  // initialised, and none when it registered none. A method not initialised publishes its
  // field lists when some earlier preparation had initialised it. `previous` is only read.
  // Throws what the methods' Initialise throws (out of memory); the load's own failures
  // are results.
  // REQUIRES: `folder` is not null.
  static std::unique_ptr<const PreparedSet> Prepare(const char* folder, std::string_view key,
                                                    const PreparedSet& previous,
                                                    PrepareOutcome* outcome);

  // Method code to its method; non-owning, into this set.
  const MethodRegistry& registry() const { return registry_; }
  // The tables this set's preparation loaded (what loaded before a failure, when it failed).
  const ReferenceData& reference_data() const { return *reference_data_; }

 private:
  explicit PreparedSet(std::unique_ptr<const ReferenceData> data);

  // Declared first, so destroyed last: the methods hold pointers into it.
  std::unique_ptr<const ReferenceData> reference_data_;
  std::vector<std::unique_ptr<const IModeProcessor>> methods_;
  MethodRegistry registry_;
  // The codes of the methods this preparation or an earlier one of the process initialised.
  std::set<std::string, std::less<>> once_initialised_;
};

}  // namespace velmar
