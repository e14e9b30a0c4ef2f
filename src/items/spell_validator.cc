/*
 * Compares each episode of a spell with the one before it, then hands the spell record to the
 * inherited item checks. Findings go to the spell's error list while a separate flag carries the
 * result, because a repeated finding clears the flag without adding another error.
 * AddConsistentItem has to be called before ValidateSpell for a name to be compared.
 */
#include "items/spell_validator.h"

#include <algorithm>

#include "items/lenient_number.h"
#include "record/trace.h"

namespace velmar {
namespace {

constexpr std::size_t kMaxEpisodes = 87;
constexpr std::int64_t kDaysPerYear = 365;

// Whether an inconsistency of `name` was already reported by this run, which added the
// errors from `first` on. Scanning them keeps a run free of bookkeeping allocations.
bool ReportedInconsistent(const std::vector<GroupingError>& errors, std::size_t first,
                          std::string_view name) {
  // Starting at `first` leaves out errors the record held before the run, which must not silence a
  // new finding.
  for (std::size_t i = first; i < errors.size(); ++i) {
    if (errors[i].code == kMsgInconsistent && errors[i].field == name) return true;
  }
  return false;
}

// Sorted set of identifiers, viewing the episodes' own strings.
class SeenIds {
 public:
  explicit SeenIds(std::size_t capacity) { ids_.reserve(capacity); }
  // False when `id` was already held.
  bool Insert(std::string_view id) {
    auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    if (it != ids_.end() && *it == id) return false;
    // Inserting at the lower bound keeps the order the next search relies on. The views stay valid
    // because the episodes are not changed during the run.
    ids_.insert(it, id);
    return true;
  }

 private:
  std::vector<std::string_view> ids_;
};

}  // namespace

void SpellValidator::AddConsistentItem(std::string_view name) {
  consistent_.emplace_back(name);
}

bool SpellValidator::ValidateSpell(SpellData& spell) const {
  TraceStage stage(spell.spell, "SpellValidator");
  std::vector<GroupingError>& errors = spell.spell.errors;
  const std::size_t first_error = errors.size();
  const std::vector<DataRecord>& episodes = spell.episodes;
  bool ok = true;

  // 87 episodes pass and 88 do not; none at all gets the same message. The checks below still run,
  // and with no episodes the loop has no pairs.
  if (episodes.empty() || episodes.size() > kMaxEpisodes) {
    errors.push_back(GroupingError::Make({}, {}, kMsgTooManyEpisodes, kSectionEpisode));
    ok = false;
  }

  SeenIds seen(episodes.size());
  if (!episodes.empty()) {
    // The loop starts at the second episode, so the first identifier is entered here.
    if (const std::string* id = episodes.front().FindItem("Id")) seen.Insert(*id);
  }

  bool reported_fall = false;
  bool reported_rise = false;
  bool reported_duplicate = false;
  for (std::size_t i = 1; i < episodes.size(); ++i) {
    const DataRecord& prev = episodes[i - 1];
    const DataRecord& cur = episodes[i];

    for (const std::string& name : consistent_) {
      const std::string* a = prev.FindItem(name);
      const std::string* b = cur.FindItem(name);
      // An item missing from either episode, or from both, counts as a disagreement.
      if (a != nullptr && b != nullptr && *a == *b) continue;
      ok = false;
      if (!ReportedInconsistent(errors, first_error, name)) {
        errors.push_back(GroupingError::Make(name, {}, kMsgInconsistent, kSectionEpisode));
      }
    }

    const std::string* prev_age = prev.FindItem("Age");
    const std::string* cur_age = cur.FindItem("Age");
    if (prev_age == nullptr || cur_age == nullptr) {
      errors.push_back(GroupingError::Plugin("Age", "Age must be present in every episode"));
      return false;
    }

    // A previous episode without "EpiDurValue" reads as a duration of 0 days. Wide
    // arithmetic: the lenient reader saturates at the 32-bit limits.
    const std::string* dur = prev.FindItem("EpiDurValue");
    const std::int64_t prev_years = ReadLenientInt(*prev_age);
    const std::int64_t cur_years = ReadLenientInt(*cur_age);
    const std::int64_t days = dur != nullptr ? ReadLenientInt(*dur) : 0;
    // One year is allowed in any case, plus one for each full 365 days: 0 or 364 days allow 1, and
    // 365 days allow 2. So from age 40 after 10 days, 41 passes and 42 is reported.
    const std::int64_t allowed_rise = (days + kDaysPerYear) / kDaysPerYear;
    if (cur_years < prev_years) {
      ok = false;
      if (!reported_fall) {
        errors.push_back(GroupingError::Make("Age", {}, kMsgAgeFalls, kSectionEpisode));
        reported_fall = true;
      }
    }
    if (cur_years - prev_years > allowed_rise) {
      ok = false;
      if (!reported_rise) {
        errors.push_back(GroupingError::Make("Age", {}, kMsgAgeRises, kSectionEpisode));
        reported_rise = true;
      }
    }

    const std::string* prev_id = prev.FindItem("Id");
    const std::string* cur_id = cur.FindItem("Id");
    if (prev_id != nullptr && cur_id != nullptr && !seen.Insert(*cur_id)) {
      ok = false;
      if (!reported_duplicate) {
        errors.push_back(GroupingError::Make("Id", {}, kMsgNotUnique, kSectionEpisode));
        reported_duplicate = true;
      }
    }
  }

  // Called whatever was found above, since it also repairs the spell record and adds its own
  // errors.
  if (!Validate(spell.spell)) ok = false;
  return ok;
}

}  // namespace velmar
