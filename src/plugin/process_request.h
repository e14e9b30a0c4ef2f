// One grouping request from text to response: the body of Processor::Process.
#pragma once

#include <cstdint>

#include "plugin/mode_processor.h"

namespace velmar {

inline constexpr std::uint64_t kMinimumResponseCapacity = 256;

// Parses `request` (NUL-terminated JSON, or null), groups it with the method the registry
// holds under its "Group", and streams the response into `buffer`. Returns 0 without
// writing when `buffer` is null or `capacity` is below 256; otherwise the length figure of
// the output sink (L + 1 when the L-character response fits with its NUL, else L).
// A request that cannot be read, or that does not have the shape of a request, is
// answered with "{}".
std::int32_t ProcessRequest(const MethodRegistry& registry, const char* request, char* buffer,
                            std::uint64_t capacity);

}  // namespace velmar
