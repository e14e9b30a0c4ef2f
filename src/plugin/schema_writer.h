// The schema document: for every registered method, the items it reads and writes at spell
// and episode level, with their types and the properties a host should apply.
#pragma once

#include <cstdint>

#include "record/mode_processor.h"

namespace velmar {

// Writes the schema document for the methods `registry` holds, in the order of the method
// table ("APC", "NAC", "EM", "ACC", "NCC", "PCC", "NRD"); a method that is not registered
// (before a successful preparation) is left out, so the document then has an empty "Modes" array.
// Same buffer rules and result figure as a response, without a minimum capacity. With a
// null buffer or a capacity of 0 nothing is written and the result is the document's length
// L, so that a host can size its buffer (L + 1 bytes hold it whole).
std::int32_t WriteSchema(const MethodRegistry& registry, char* buffer, std::uint64_t capacity);

}  // namespace velmar
