#include "plugin/request_parser.h"

#include <rapidjson/reader.h>

namespace velmar {
namespace {

// The document's own handler, refusing to open a level below the bound: returning false
// stops the reader, which then unwinds the levels it holds.
template <typename Document>
class ShallowHandler {
 public:
  using Ch = char;
  using SizeType = rapidjson::SizeType;

  explicit ShallowHandler(Document& doc) : doc_(doc) {}

  bool Null() { return doc_.Null(); }
  bool Bool(bool b) { return doc_.Bool(b); }
  bool Int(int i) { return doc_.Int(i); }
  bool Uint(unsigned i) { return doc_.Uint(i); }
  bool Int64(std::int64_t i) { return doc_.Int64(i); }
  bool Uint64(std::uint64_t i) { return doc_.Uint64(i); }
  bool Double(double d) { return doc_.Double(d); }
  bool RawNumber(const Ch* str, SizeType length, bool copy) {
    return doc_.RawNumber(str, length, copy);
  }
  bool String(const Ch* str, SizeType length, bool copy) { return doc_.String(str, length, copy); }
  bool Key(const Ch* str, SizeType length, bool copy) { return doc_.Key(str, length, copy); }
  bool StartObject() { return Open() && doc_.StartObject(); }
  bool EndObject(SizeType members) {
    --depth_;
    return doc_.EndObject(members);
  }
  bool StartArray() { return Open() && doc_.StartArray(); }
  bool EndArray(SizeType elements) {
    --depth_;
    return doc_.EndArray(elements);
  }

 private:
  bool Open() { return ++depth_ <= kShallowParseDepth; }

  Document& doc_;
  unsigned depth_ = 0;
};

}  // namespace

template <typename Document>
bool ParseShallowInSitu(Document& doc, char* text) {
  bool read = false;
  // Populate hands the document to the generator as its handler, keeps the root value when
  // the generator says it produced one, and clears the value stack either way.
  auto generate = [text, &read](Document& handler) {
    rapidjson::InsituStringStream stream(text);
    ShallowHandler<Document> shallow(handler);
    rapidjson::Reader reader;
    read = !reader.Parse<rapidjson::kParseInsituFlag>(stream, shallow).IsError();
    return read;
  };
  doc.Populate(generate);
  return read;
}

template bool ParseShallowInSitu(rapidjson::Document& doc, char* text);
template bool ParseShallowInSitu(RequestDocument& doc, char* text);

}  // namespace velmar
