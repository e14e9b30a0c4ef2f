// What the paediatric and neonatal methods share: a stay of consecutive days, one episode
// per day, with the day's date and the stay's discharge date.
#pragma once

#include <functional>
#include <string>

#include "generator_context.h"
#include "json_line.h"

namespace velmar::gen {

// Writes one request of `length` days for `method`; `day(episode, index)` adds the items
// of each day beyond "Id", "CCDate", "DISDATE" and "DISMETH" (9 "not applicable" on every
// day but the last, which takes `last_dismeth`).
std::string CriticalCareStay(GeneratorContext& context, const char* method, const std::string& id,
                             int length, const char* last_dismeth,
                             const std::function<void(JsonObject&, int)>& day);

}  // namespace velmar::gen
