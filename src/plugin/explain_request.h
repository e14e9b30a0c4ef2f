// One explained request: grouped exactly as ProcessRequest groups it, answered with the
// response document and the trace of how each record got its result. The body of
// VelmarExplain.
#pragma once

#include <cstdint>

#include "record/mode_processor.h"

namespace velmar {

// Writes {"Response":<the document ProcessRequest writes for `request`, byte for byte>,
// "Trace":[one entry per record, in the order the method handled them]} into `buffer`
// (record/trace.h describes the entries). Same buffer rules and result as ProcessRequest:
// 0 without writing when `buffer` is null or `capacity` is below 256, otherwise L + 1 when
// the L-character document fits with its NUL, else L.
std::int32_t ExplainRequest(const MethodRegistry& registry, const char* request, char* buffer,
                            std::uint64_t capacity);

// What ExplainRequest answers when grouping failed half way (out of memory or the like):
// the response CS_Process gives then, "{}", and no trace. Same buffer rules.
std::int32_t ExplainFailure(char* buffer, std::uint64_t capacity);

}  // namespace velmar
