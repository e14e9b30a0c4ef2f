#include "modes/ncc/ncc_processor.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "items/lenient_number.h"
#include "modes/critical_care_activity.h"
#include "record/trace.h"

namespace velmar {
namespace {

constexpr char kLowBand[] = "0001_2000";
constexpr char kMiddleBand[] = "2001_9999";

void RegisterItems(EpisodeValidator& validator) {
  // A list the reference data lacks leaves its item unchecked; that is not a failure.
  validator.AddItem("DISMETH", "DISMETH", 0);
  validator.AddItem("Age_days", "Age_days", 0, "0");
  validator.AddItem("CCAC", "CCAC", 1);
  validator.AddItem("NCC_CCUF", "NCC_CCUF", 0);
  // The band is derived from "PerWt" and reported under the name the sender knows.
  validator.AddItem("PerWtBand", "PerWtBand", 0, "", "PerWt");
  validator.AddItem("GestLen", "GestLen", 0, "0");
}

// Digits and at most one point, with at most three digits on either side of it.
bool IsShortDecimal(std::string_view text) {
  std::size_t before = 0;
  std::size_t after = 0;
  bool point = false;
  for (char c : text) {
    if (c == '.') {
      if (point) return false;
      point = true;
    } else if (c >= '0' && c <= '9') {
      ++(point ? after : before);
    } else {
      return false;
    }
  }
  return before <= 3 && after <= 3;
}

}  // namespace

std::string NCCProcessor::WeightBand(std::string_view weight) {
  if (!IsShortDecimal(weight)) return std::string(weight);
  // The text holds only digits and points here, so the locale-independent conversion reads
  // it as a strict string-to-float conversion would.
  float w = 0;
  const auto [end, error] = std::from_chars(weight.data(), weight.data() + weight.size(), w);
  if (error != std::errc()) return std::string(weight);
  if (w > 0.0f && w <= 2.0f) return kLowBand;
  if (w > 2.0f && w < 10.0f) return kMiddleBand;
  return std::string(weight);
}

std::unique_ptr<IModeProcessor> NewNCCProcessor() { return std::make_unique<NCCProcessor>(); }

bool NCCProcessor::Initialise(const ReferenceData& data) {
  validator_ = std::make_unique<EpisodeValidator>(data.validation_lists());
  RegisterItems(*validator_);
  std::string why;
  if (!evaluator_.PrepareLists(data, &why)) return InitialiseFails(std::move(why));
  hierarchy_ = data.FindList("NCCHier");
  if (hierarchy_ == nullptr) return InitialiseFails("list \"NCCHier\" not found");
  activity_triggers_ = data.FindTriggerMap("NCC1", "CCAC");
  if (activity_triggers_ == nullptr) {
    return InitialiseFails("stage \"NCC1\" trigger field \"CCAC\" not found");
  }
  FillFieldLists();
  return true;
}

bool NCCProcessor::Group(SpellData& spell) const {
  for (DataRecord& episode : spell.episodes) {
    TraceRecord(episode);
    if (const std::string* weight = episode.FindItem("PerWt")) {
      // A band sent with the request stays.
      episode.InsertItem("PerWtBand", WeightBand(*weight));
    }
    episode.lists.try_emplace("CCAC");
    if (ValidateDay(episode)) {
      AddDerivedActivities(episode);
      GroupDay(episode);
    }
    if (episode.errors.empty()) {
      episode.valid = true;
    } else {
      episode.SetItem("HRG", "UZ01Z");
      episode.SetItem("GroupingMethodFlag", "U");
      episode.valid = false;
    }
  }
  TraceRecord(spell.spell);
  spell.spell.valid = spell.spell.errors.empty();
  return true;
}

bool NCCProcessor::ValidateDay(DataRecord& episode) const {
  const bool dates_ok = ValidateCriticalCareDates(episode);
  const bool items_ok = validator_->Validate(episode);
  return dates_ok && items_ok;
}

void NCCProcessor::AddDerivedActivities(DataRecord& episode) {
  TraceStage stage(episode, "AddDerivedActivities");
  const bool unit_13 = episode.Item("NCC_CCUF") == "13";
  const std::int32_t age = ReadLenientInt(episode.Item("Age_days"));
  const std::int32_t gestation = ReadLenientInt(episode.Item("GestLen"));
  const bool low_weight = episode.Item("PerWtBand") == kLowBand;
  const bool add_09 = (age < 3 && gestation == 35) || gestation < 34 ||
                      (age < 8 && gestation == 34) || (age < 3 && low_weight);
  std::vector<std::string>& codes = episode.lists["CCAC"];
  const bool died =
      (episode.Item("CCDate") == episode.Item("DISDATE") && episode.Item("DISMETH") == "4") ||
      (unit_13 && std::find(codes.begin(), codes.end(), "03") != codes.end());
  // A list of empty strings has elements: only a day sent with no codes at all gets "99".
  if (codes.empty()) codes.emplace_back("99");
  if (add_09) codes.emplace_back("09");
  if (died) codes.emplace_back("01");
}

void NCCProcessor::GroupDay(DataRecord& episode) const {
  // Rank 0 is a rank here: such a code can be dominant.
  const std::optional<std::size_t> position = FindDominantActivity(episode, *hierarchy_, 0);
  if (!position) return;
  const TriggerEntry* entry =
      GroupDominantActivity(episode, evaluator_, *activity_triggers_, "CCAC", *position, "NCC1");
  if (entry == nullptr || !entry->second_code.starts_with("UZ")) return;
  if (entry->second_code == "UZ11" || entry->second_code == "UZ21") {
    const std::int32_t code = entry->second_code == "UZ11" ? kMsgUZ11 : kMsgUZ21;
    episode.errors.push_back(GroupingError::AtIndex("CCAC", episode.Item("DomCC"),
                                                    static_cast<std::int64_t>(*position), code,
                                                    kSectionEpisode));
  } else {
    episode.SetItem("HRG_ERROR", entry->second_code);
  }
}

}  // namespace velmar
