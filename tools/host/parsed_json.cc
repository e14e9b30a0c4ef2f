/*
 * Runs the in-place parse over a private copy and records success whatever the value's type.
 */
#include "host/parsed_json.h"

#include "host/json_text.h"

namespace velmar::host {

ParsedJson::ParsedJson(std::string_view text)
    : text_(text), copy_(text), allocator_(pool_, sizeof(pool_)), document_(&allocator_) {
  parsed_ = ParseJsonInSitu(copy_.data(), document_);
}

}  // namespace velmar::host
