/*
 * Builds a stay day by day and leaves the method's own items to the callback, which runs before
 * this function returns and may therefore capture the caller's locals by reference.
 */
#include "method_critical_care_days.h"

#include <vector>

namespace velmar::gen {

std::string CriticalCareStay(GeneratorContext& context, const char* method, const std::string& id,
                             int length, const char* last_dismeth,
                             const std::function<void(JsonObject&, int)>& day) {
  const int start = context.rng.Between(0, 700);
  // The last day is the discharge day: a stay of one day starts and ends on the same date.
  const std::string discharge = CompactDate(start + length - 1);
  std::vector<JsonObject> days;
  for (int d = 0; d < length; ++d) {
    JsonObject episode;
    episode.Item("Id", std::to_string(d + 1));
    episode.Item("CCDate", CompactDate(start + d));
    episode.Item("DISDATE", discharge);
    episode.Item("DISMETH", d + 1 == length ? last_dismeth : "9");
    day(episode, d);
    days.push_back(std::move(episode));
  }
  return RequestLine(method, id, JsonObject(), days);
}

}  // namespace velmar::gen
