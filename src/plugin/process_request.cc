#include "plugin/process_request.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "plugin/output_sink.h"
#include "plugin/request_parser.h"
#include "plugin/request_reader.h"
#include "plugin/response_writer.h"
#include "record/trace.h"

namespace velmar {
namespace {

constexpr std::string_view kUnknownMethod =
    "Unknown grouping method, please use APC/ACC/PCC/NAC/EM/NCC/RENAL";
constexpr std::string_view kGroupFailed = "Internal grouping processor error";

// The parser's value stack to start with: a spell's pending values fit it.
constexpr std::size_t kParseStackBytes = 4096;

const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// The room for a spell's episodes, kept per thread from one request to the next. An
// episode is a record of kilobytes, so a spell's episodes need a chunk the heap's
// per-thread cache does not hold, and taking and giving back that chunk cost more than all
// of the request's other allocations together. Only the room is kept: the records are
// destroyed when the request is done, and room for more than kKeptEpisodes goes back.
class EpisodeRoom {
 public:
  static constexpr std::size_t kKeptEpisodes = 16;

  // Lends the thread's room to `spell` (whose episodes must be empty) until destroyed.
  explicit EpisodeRoom(SpellData& spell) : spell_(spell) { spell_.episodes.swap(Spare()); }
  ~EpisodeRoom() {
    spell_.episodes.clear();
    if (spell_.episodes.capacity() <= kKeptEpisodes) Spare().swap(spell_.episodes);
  }
  EpisodeRoom(const EpisodeRoom&) = delete;
  EpisodeRoom& operator=(const EpisodeRoom&) = delete;

 private:
  static std::vector<DataRecord>& Spare() {
    thread_local std::vector<DataRecord> spare;
    return spare;
  }
  SpellData& spell_;
};

// Writes the response of a readable request into the open object of `writer`. False when
// the request does not have a request's shape; the caller then closes the object empty.
// With a `trace`, the method reports into it while it groups.
bool Respond(const MethodRegistry& registry, const RequestDocument& doc, JsonWriter& writer,
             Trace* trace) {
  if (!doc.IsObject()) return false;
  const rapidjson::Value* group = Member(doc, "Group");
  if (group == nullptr || !group->IsString()) return false;
  const rapidjson::Value* spell_member = Member(doc, "Spell");
  if (spell_member == nullptr || !spell_member->IsObject()) return false;

  auto found = registry.find(std::string_view(group->GetString(), group->GetStringLength()));
  const IModeProcessor* method = found == registry.end() ? nullptr : found->second;
  // "MaxErrors" is accepted and has no effect: error lists are never cut.

  SpellData spell;
  const EpisodeRoom room(spell);
  ReadSpell(*spell_member, spell);
  if (trace != nullptr) trace->Attach(spell);

  ResponseFields fields;
  if (method == nullptr) {
    spell.spell.errors.push_back(GroupingError::Plugin("PLUGIN", kUnknownMethod));
  } else {
    const FieldList& spell_fields = method->OutputSpellFields();
    const FieldList& episode_fields = method->OutputEpisodeFields();
    if (method->Group(spell)) {
      fields.spell_fields = &spell_fields;
      fields.episode_fields = &episode_fields;
      fields.extra_spell = Member(doc, "ExtraSpellItems");
      fields.extra_episode = Member(doc, "ExtraEpisodeItems");
    } else {
      spell.spell.errors.push_back(GroupingError::Plugin("PLUGIN", kGroupFailed));
    }
  }
  if (trace != nullptr) trace->Finish();
  WriteResponseMembers(writer, spell, fields);
  return true;
}

// The memory a request's document is parsed into. A request that needs more than the
// buffer holds takes further chunks from the heap for that call only; the buffer then grows
// to fit such requests next time, up to a bound, so that one huge request does not keep its
// memory for the rest of the process.
class RequestArena {
 public:
  static constexpr std::size_t kInitialBytes = 256 * 1024;
  static constexpr std::size_t kMaximumBytes = 16 * 1024 * 1024;

  // A copy of the request, which the document is parsed in place in: its strings are
  // views into the copy, not copies of their own. Kept from call to call as the buffer is.
  char* Text(const char* request) {
    const std::size_t size = std::strlen(request) + 1;
    if (text_.size() < size || (text_.size() > kMaximumBytes && size <= kMaximumBytes)) {
      text_.assign(std::max(size, kInitialTextBytes), '\0');
      text_.shrink_to_fit();
    }
    std::memcpy(text_.data(), request, size);
    return text_.data();
  }

  void* Data() { return words_.data(); }
  std::size_t Size() const { return words_.size() * sizeof(Word); }
  // Grows the buffer when the last document used `used` bytes and more than it held.
  void Fit(std::size_t used) {
    if (used <= Size() || Size() >= kMaximumBytes) return;
    std::size_t bytes = Size();
    while (bytes < used && bytes < kMaximumBytes) bytes *= 2;
    words_.assign(bytes / sizeof(Word), 0);
  }

 private:
  // Words, not bytes: the allocator needs its buffer aligned for its chunk header.
  using Word = std::uint64_t;
  std::vector<Word> words_ = std::vector<Word>(kInitialBytes / sizeof(Word));
  static constexpr std::size_t kInitialTextBytes = 64 * 1024;
  std::vector<char> text_;
};

// One arena per thread, so that calls from several threads never share one; a thread's
// arena lives until the thread ends.
RequestArena& ThreadArena() {
  thread_local RequestArena arena;
  return arena;
}

}  // namespace

void WriteResponseDocument(const MethodRegistry& registry, const char* request,
                           OutputSink& sink, Trace* trace) {
  JsonWriter writer(sink);
  writer.StartObject();
  if (request != nullptr) {
    // A shallow request is read by the recursive parser; anything deeper goes to the
    // iterative one, which keeps deeply nested input off the call stack (request_parser.h).
    // The document's values go into a buffer kept from call to call (see RequestArena), so
    // that a request costs no fresh chunk and none of its page faults.
    RequestArena& arena = ThreadArena();
    std::size_t used = 0;
    {
      // The allocator writes into the buffer when it is destroyed, so it goes before Fit.
      // The parser's stack shares the pool with the values: it is small beside them, and
      // Fit grows the buffer for both.
      rapidjson::MemoryPoolAllocator<> allocator(arena.Data(), arena.Size());
      RequestDocument doc(&allocator, kParseStackBytes, &allocator);
      if (!ParseShallowInSitu(doc, arena.Text(request))) {
        doc.ParseInsitu<rapidjson::kParseIterativeFlag>(arena.Text(request));
      }
      if (!doc.HasParseError()) Respond(registry, doc, writer, trace);
      used = allocator.Size();
    }
    arena.Fit(used);
  }
  writer.EndObject();
}

std::int32_t ProcessRequest(const MethodRegistry& registry, const char* request, char* buffer,
                            std::uint64_t capacity) {
  if (buffer == nullptr || capacity < kMinimumResponseCapacity) return 0;
  OutputSink sink(buffer, capacity);
  WriteResponseDocument(registry, request, sink, nullptr);
  sink.Terminate();
  return sink.Result();
}

}  // namespace velmar
