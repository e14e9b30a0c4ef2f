// The values a condition's window covers. Evaluation and the trace's account of it clip the
// window the same way, so both take it from here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "refdata/rule.h"

namespace velmar {

// Index range [begin, end) of the values at positions first..last (1-based, inclusive).
struct Window {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The window of `condition` over `size` values, clipped to the values present, so that any
// first and last are safe.
inline Window WindowOf(const RuleCondition& condition, std::size_t size) {
  const std::int64_t first = std::max<std::int64_t>(condition.first, 1);
  const std::int64_t last = std::min<std::int64_t>(condition.last, static_cast<std::int64_t>(size));
  if (last < first) return {};
  return {static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last)};
}

}  // namespace velmar
