#include "plugin/json_writer.h"

#include "refdata/text_hash.h"

namespace velmar {

namespace {

// The bytes a JSON string cannot hold as they stand: '"', '\\' and those below 0x20.
struct EscapedBytes {
  bool escaped[256] = {};
  constexpr EscapedBytes() {
    for (int c = 0; c < 0x20; ++c) escaped[c] = true;
    escaped[static_cast<unsigned char>('"')] = true;
    escaped[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr EscapedBytes kEscaped;

}  // namespace

void JsonWriter::String(std::string_view text) {
  Prefix();
  const std::size_t size = text.size();
  if (size <= kShortTextCopy) {
    std::size_t plain = 0;
    while (plain < size && !kEscaped.escaped[static_cast<unsigned char>(text[plain])]) ++plain;
    if (plain == size) {
      // Nearly every string of a response: a code or a name, nothing to escape.
      char* const at = sink_.Begin(size + 2);
      at[0] = '"';
      CopyShortText(at + 1, text.data(), size);
      at[size + 1] = '"';
      sink_.End(at + size + 2);
      return;
    }
  }
  Escaped(text);
}

void JsonWriter::Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // In pieces, so that the room asked of the sink (six characters a byte at most, \u00XX)
  // stays small however long the text.
  constexpr std::size_t kPiece = 4096;
  sink_.Put('"');
  for (std::size_t from = 0; from < text.size(); from += kPiece) {
    const std::string_view piece = text.substr(from, kPiece);
    char* at = sink_.Begin(6 * piece.size());
    for (const char byte : piece) {
      const auto c = static_cast<unsigned char>(byte);
      if (!kEscaped.escaped[c]) {
        *at++ = byte;
        continue;
      }
      *at++ = '\\';
      switch (c) {
        case '"': *at++ = '"'; break;
        case '\\': *at++ = '\\'; break;
        case '\b': *at++ = 'b'; break;
        case '\t': *at++ = 't'; break;
        case '\n': *at++ = 'n'; break;
        case '\f': *at++ = 'f'; break;
        case '\r': *at++ = 'r'; break;
        default:
          *at++ = 'u';
          *at++ = '0';
          *at++ = '0';
          *at++ = kHex[c >> 4];
          *at++ = kHex[c & 15];
      }
    }
    sink_.End(at);
  }
  sink_.Put('"');
}

void JsonWriter::Bool(bool value) {
  Prefix();
  const std::string_view text = value ? "true" : "false";
  char* const at = sink_.Begin(text.size());
  CopyShortText(at, text.data(), text.size());
  sink_.End(at + text.size());
}

}  // namespace velmar
