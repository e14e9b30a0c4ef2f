#include "modes/apc/select_hrg.h"

#include <string>
#include <string_view>

#include "record/trace.h"

namespace velmar {
namespace {

struct Candidate {
  std::string_view item;
  std::string_view flag;
};

// In the order they outrank one another; "DiagHRG" last.
constexpr Candidate kCandidates[] = {
    {"TraumaHRG", "M"}, {"BurnHRG", "B"}, {"ProcHRG", "P"}, {"ExceptHRG", "G"}, {"DiagHRG", "D"}};
constexpr std::size_t kCandidateCount = std::size(kCandidates);

bool IsErrorHrg(std::string_view hrg) { return !hrg.empty() && hrg.front() == 'U'; }

void Choose(DataRecord& record) {
  std::string_view values[kCandidateCount];
  for (std::size_t i = 0; i < kCandidateCount; ++i) {
    const std::string* value = record.FindItem(kCandidates[i].item);
    if (value != nullptr) values[i] = *value;
  }
  // An error HRG among the ranked candidates blocks the choice, whichever comes first.
  for (std::size_t i = 0; i < kCandidateCount; ++i) {
    if (IsErrorHrg(values[i])) return;
  }
  for (std::size_t i = 0; i < kCandidateCount; ++i) {
    if (values[i].empty()) continue;
    // The views stay valid while "HRG" is inserted: the map never moves its elements.
    record.SetItem("HRG", values[i]);
    record.SetItem("GroupingMethodFlag", kCandidates[i].flag);
    return;
  }
}

}  // namespace

void SelectHRG(DataRecord& record) {
  TraceStage stage(record, "SelectHRG");
  if (record.errors.empty()) Choose(record);
  const std::string* hrg = record.FindItem("HRG");
  if (hrg == nullptr || hrg->empty()) {
    record.SetItem("HRG", "UZ01Z");
    record.SetItem("GroupingMethodFlag", "U");
  }
}

}  // namespace velmar
