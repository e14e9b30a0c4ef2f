// A grouping answer parsed once, for every reader of it (the output cells, the run's
// summary): read in place from a copy of its text, as the hosts read JSON (iteratively, the
// text ending at its first NUL), its values in a pool that starts inside the object, so
// that most answers need no allocation beyond the copy.
#pragma once

#include <string>
#include <string_view>

#include <rapidjson/document.h>

namespace velmar::host {

class ParsedAnswer {
 public:
  // Parses `response`, which must outlive the object (text() gives it back as it stands).
  explicit ParsedAnswer(std::string_view response);
  ParsedAnswer(const ParsedAnswer&) = delete;
  ParsedAnswer& operator=(const ParsedAnswer&) = delete;

  // Whether the text parsed into an object.
  bool usable() const { return usable_; }
  // The parsed value (an object when usable()); valid for the life of this object.
  const rapidjson::Document& document() const { return document_; }
  std::string_view text() const { return response_; }

 private:
  std::string_view response_;
  std::string copy_;  // the text the document's strings point into
  char pool_[16 * 1024];
  rapidjson::MemoryPoolAllocator<> allocator_;
  rapidjson::Document document_;
  bool usable_ = false;
};

}  // namespace velmar::host
