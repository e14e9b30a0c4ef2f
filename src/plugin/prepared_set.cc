#include "plugin/prepared_set.h"

#include <exception>
#include <map>
#include <utility>

#include "modes/not_initialised.h"
#include "plugin/prepare_report.h"
#include "record/method_table.h"

namespace velmar {

PreparedSet::PreparedSet() : PreparedSet(std::make_unique<ReferenceData>()) {}

PreparedSet::PreparedSet(std::unique_ptr<const ReferenceData> data)
    : reference_data_(std::move(data)) {}

PreparedSet::~PreparedSet() = default;

std::unique_ptr<const PreparedSet> PreparedSet::Prepare(const char* folder, std::string_view key,
                                                        const PreparedSet& previous,
                                                        PrepareOutcome* outcome) {
  auto data = std::make_unique<ReferenceData>();
  bool loaded = false;
  std::string error;
  try {
    loaded = data->Load(folder, key);
    if (!loaded) error = DescribeLoadFailure(*data);
  } catch (const std::exception& e) {
    error = std::string("loading the reference files failed: ") + e.what();
  }

  auto set = std::unique_ptr<PreparedSet>(new PreparedSet(std::move(data)));
  // The methods bind to the tables the set owns on the heap, so their pointers stay valible when
  // the set's owner changes.
  const ReferenceData& tables = *set->reference_data_;
  set->once_initialised_ = previous.once_initialised_;
  // Sorting by code fixes the order of initialisation and of error messages, whatever the order of
  // the method table.
  std::map<std::string_view, const MethodDefinition*> by_code;
  for (const MethodDefinition& method : kMethodTable) by_code.emplace(method.code, &method);

  bool ok = loaded;
  for (const auto& [code, definition] : by_code) {
    std::unique_ptr<const IModeProcessor> method;
    if (loaded) {
      std::unique_ptr<IModeProcessor> built = definition->build();
      if (built->Initialise(tables)) {
        // Recorded only on success and copied forward from set to set, so a later failure does not
        // erase it.
        set->once_initialised_.emplace(code);
        method = std::move(built);
      } else {
        ok = false;
        if (!error.empty()) error += "; ";
        error += "method " + std::string(code) + " did not initialise";
        if (!built->InitialiseError().empty()) error += ": " + built->InitialiseError();
      }
    } else if (!previous.registry_.contains(code)) {
      continue;  // never registered: requests of it stay unknown
    }
    if (method == nullptr) {
      method = std::make_unique<NotInitialisedProcessor>(
          *definition, set->once_initialised_.contains(code));
    }
    // The registry takes the raw pointer before the next line moves ownership into methods_;
    // swapping the two would register null.
    set->registry_.emplace(method->Code(), method.get());
    set->methods_.push_back(std::move(method));
  }

  if (loaded) {
    outcome->report = PrepareReport(tables, set->registry_);
  } else {
    // What loaded before the failure may explain it (a file that ended early).
    try {
      outcome->report = PrepareReport(tables, set->registry_);
    } catch (const std::exception&) {
      // A report that throws is dropped, so the load error already gathered still reaches the
      // host.
      outcome->report.clear();
    }
  }
  outcome->ok = ok;
  outcome->error = std::move(error);
  return set;
}

}  // namespace velmar
