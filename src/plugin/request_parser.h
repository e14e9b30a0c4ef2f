// Reading a request's text into a rapidjson document, in place. Requests are shallow (the
// request, its spell, the episodes, their lists), and rapidjson's recursive parser reads
// them in about two thirds of the time its iterative one takes; but the recursive parser's
// depth is the call stack's, and a request comes from outside. So a text is first read
// recursively only as deep as kShallowParseDepth: a deeper one (or one the recursive reading
// rejects for any other cause) is read again from a fresh copy by the iterative parser, and
// that reading stands. Where the shallow reading succeeds it builds the values the
// iterative one would; either way the caller ends with the iterative parser's answer.
//
// Stateless; each call uses only its arguments, so any number of threads may parse at once.
#pragma once

#include <rapidjson/document.h>

namespace velmar {

// The deepest nesting of objects and arrays the recursive parser is let read: a request
// of any method nests five deep (request, spell, episodes, episode, list).
inline constexpr unsigned kShallowParseDepth = 32;

// A request's document as the plug-in parses it: its values and the stack it is parsed on
// both taken from memory pools the caller gives it (see process_request.cc).
using RequestDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<>,
                                                   rapidjson::MemoryPoolAllocator<>>;

// Parses the NUL-terminated `text` in place into `doc` (which must be new) with the
// recursive parser, refusing to nest deeper than kShallowParseDepth. True when the whole
// text was read: `doc` then holds its value, strings pointing into `text`. False otherwise:
// `doc` is unchanged, `text` is changed in part, and the caller parses a fresh copy with
// rapidjson::kParseIterativeFlag. Defined for rapidjson::Document and RequestDocument.
template <typename Document>
bool ParseShallowInSitu(Document& doc, char* text);

}  // namespace velmar
