// The approach and site lists as the code-merging and unbundling stages see them: codes that
// qualify the procedure code before them. Unlike the rule evaluator's supplementary codes, a
// blank value is not one of them.
#pragma once

#include <string>
#include <string_view>

#include "refdata/code_list.h"
#include "refdata/reference_data.h"

namespace velmar {

// One per mode processor, bound during its Initialise and shared by reference with
// CodeDeleteLogic and UnbundledProcedureStage. Holds non-owning pointers into the
// ReferenceData, which must outlive it; only read once bound, so safe for concurrent use.
class SupplementaryCodeLists {
 public:
  SupplementaryCodeLists() = default;
  SupplementaryCodeLists(const SupplementaryCodeLists&) = delete;
  SupplementaryCodeLists& operator=(const SupplementaryCodeLists&) = delete;

  // Looks up the CodeLists "Approach" and then "Site" of `reference_data`. False at the
  // first one missing, with nothing bound and error() naming it.
  // REQUIRES: called once, on lists built empty (either form).
  bool Bind(const ReferenceData& reference_data);
  // The same with the lists given directly; false, and nothing bound, when either is null.
  // The lists must outlive their use here.
  bool Bind(const CodeList* approach, const CodeList* site);

  bool bound() const { return approach_ != nullptr; }
  // Why the last Bind failed; empty after success.
  const std::string& error() const { return error_; }

  // Whether `code` is a key of the approach list or of the site list. A blank code is not
  // (unless a list holds the empty code). False while unbound.
  bool IsApproachOrSite(std::string_view code) const;

  const CodeList* approach() const { return approach_; }
  const CodeList* site() const { return site_; }

 private:
  const CodeList* approach_ = nullptr;  // into the ReferenceData; null while unbound
  const CodeList* site_ = nullptr;      // likewise; both set or both null
  std::string error_;
};

}  // namespace velmar
