/*
 * Turns random draws and numbers into the counts, picks, codes and ids that the method functions
 * write. Randomness comes only from the generator passed in, so results depend on its state and on
 * the order of calls.
 */
#include "method_support.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace velmar::gen {

std::string TwoDigits(int number) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", number);
  return text;
}

int WeightedCount(Rng& rng, int first, std::initializer_list<int> weights) {
  int total = 0;
  for (int w : weights) total += w;
  // The weights must add up to more than 0, as Below divides by the total. With first 1 and
  // weights {50, 35, 15}, a draw of 60 passes 50, leaves 10 and returns 2.
  int draw = static_cast<int>(rng.Below(static_cast<std::uint32_t>(total)));
  int count = first;
  for (int w : weights) {
    if (draw < w) return count;
    draw -= w;
    ++count;
  }
  return count - 1;
}

std::vector<std::string> DistinctPicks(Rng& rng, const std::vector<std::string>& from, int count) {
  std::vector<std::string> picks;
  // The cap lets the loop end, provided `from` holds no repeated values.
  const std::size_t wanted = std::min(from.size(), static_cast<std::size_t>(std::max(count, 0)));
  while (picks.size() < wanted) {
    const std::string& value = from[rng.Below(static_cast<std::uint32_t>(from.size()))];
    if (std::find(picks.begin(), picks.end(), value) == picks.end()) picks.push_back(value);
  }
  return picks;
}

std::string Format(const char* format, ...) {
  // Longer results are cut to 127 characters.
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string NumberedId(const char* prefix, std::size_t number) {
  std::string id(prefix);
  id += std::to_string(number);
  return id;
}

std::size_t RequestCount(const GeneratorContext& context, double share) {
  return std::max<std::size_t>(
      static_cast<std::size_t>(std::llround(static_cast<double>(context.volumes.requests) * share)),
      10);
}

}  // namespace velmar::gen
