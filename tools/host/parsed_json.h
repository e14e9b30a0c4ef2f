// A JSON text parsed once, for every reader of it (a grouping answer's output cells and the
// run's summary; a JSON Lines line's checks): read in place from a copy of the text, as the
// hosts read JSON (iteratively, the text ending at its first NUL), its values in a pool that
// starts inside the object, so that most texts need no allocation beyond the copy.
#pragma once

#include <string>
#include <string_view>

#include <rapidjson/document.h>

namespace velmar::host {

class ParsedJson {
 public:
  // Parses `text`, which must outlive the object (text() gives it back as it stands).
  explicit ParsedJson(std::string_view text);
  ParsedJson(const ParsedJson&) = delete;
  ParsedJson& operator=(const ParsedJson&) = delete;

  // Whether the text parsed; when not, document().GetParseError() and GetErrorOffset() say
  // which error and where.
  bool parsed() const { return parsed_; }
  // Whether it parsed into an object, as a grouping answer must.
  bool object() const { return parsed_ && document_.IsObject(); }
  // The parsed value; valid for the life of this object.
  const rapidjson::Document& document() const { return document_; }
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  std::string copy_;  // the text the document's strings point into
  char pool_[16 * 1024];
  rapidjson::MemoryPoolAllocator<> allocator_;
  rapidjson::Document document_;
  bool parsed_ = false;
};

}  // namespace velmar::host
