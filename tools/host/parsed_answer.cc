/*
 * Parses a response inside its own copy, since the in-place parse rewrites the text it reads.
 */
#include "host/parsed_answer.h"

#include "host/json_text.h"

namespace velmar::host {

ParsedAnswer::ParsedAnswer(std::string_view response)
    : response_(response), copy_(response), allocator_(pool_, sizeof(pool_)), document_(&allocator_) {
  usable_ = ParseJsonInSitu(copy_.data(), document_) && document_.IsObject();
}

}  // namespace velmar::host
