// One explained request: grouped exactly as ProcessRequest groups it, answered with the
// response document and the trace of how each record got its result. The body of
// VelmarExplain.
#pragma once

#include <cstdint>

#include "record/mode_processor.h"
#include "refdata/reference_data.h"

namespace velmar {

// Writes {"Response":<the document ProcessRequest writes for `request`, byte for byte>,
// "Trace":[one entry per record, in the order the method handled them],
// "HRGDescriptions":{"<HRG>":"<description>",...}} into `buffer` (record/trace.h describes
// the entries). The descriptions are those `data` gives the HRGs the trace and the records
// name; the member is left out when there are none (and always without `data`, which
// also leaves the lists of rule conditions unnamed). Same buffer rules and result as
// ProcessRequest: 0 without writing when `buffer` is null or `capacity` is below 256,
// otherwise L + 1 when the L-character document fits with its NUL, else L.
// REQUIRES: `data`, when given, is the reference data the registry's methods were bound to.
std::int32_t ExplainRequest(const MethodRegistry& registry, const char* request, char* buffer,
                            std::uint64_t capacity, const ReferenceData* data = nullptr);

// What ExplainRequest answers when grouping failed half way (out of memory or the like):
// the response CS_Process gives then, "{}", and no trace. Same buffer rules.
std::int32_t ExplainFailure(char* buffer, std::uint64_t capacity);

}  // namespace velmar
