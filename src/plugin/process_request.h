// One grouping request from text to response: the body of Processor::Process.
#pragma once

#include <cstdint>

#include "plugin/output_sink.h"
#include "record/mode_processor.h"

namespace velmar {

class Trace;

inline constexpr std::uint64_t kMinimumResponseCapacity = 256;

// Parses `request` (NUL-terminated JSON, or null), groups it with the method the registry
// holds under its "Group", and streams the response into `buffer`. Safe for concurrent use:
// the request's state lives in the call and in the calling thread's parse buffer. Returns 0 without
// writing when `buffer` is null or `capacity` is below 256; otherwise the length figure of
// the output sink (L + 1 when the L-character response fits with its NUL, else L).
// A request that cannot be read, or that does not have the shape of a request, is
// answered with "{}".
std::int32_t ProcessRequest(const MethodRegistry& registry, const char* request, char* buffer,
                            std::uint64_t capacity);

// The response document of `request` written into `sink`, without the terminating NUL: the
// body of ProcessRequest. With a `trace`, the method reports into it while it groups (the
// trace is finished before the response is written); null traces nothing.
void WriteResponseDocument(const MethodRegistry& registry, const char* request,
                           OutputSink& sink, Trace* trace);

}  // namespace velmar
