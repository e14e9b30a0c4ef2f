// The spell keys a stream of CSV rows has begun spells with, each with the line where its
// first spell began: a key that comes back after other spells is found here. It is the one
// thing of a run that grows with the input, so it is kept compact: a key costs its bytes and
// about 20 more (a length, its line, a slot of 8 bytes in a table kept at most 70 % full),
// against some 70 for a node-based map of strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::cli {

class SpellKeyIndex {
 public:
  // The line where the first spell of `key` began, or 0 when `key` is new: it is then
  // entered with `line`. REQUIRES: line > 0.
  std::uint64_t FirstLine(std::string_view key, std::uint64_t line);
  std::size_t size() const { return size_; }

 private:
  // The key entered at `offset` of the arena, and its line.
  std::string_view KeyAt(std::uint64_t offset, std::uint64_t& line) const;
  void Grow();

  // Per key: its length (a varint), its bytes, its line (a varint).
  std::string arena_;
  // 0: empty; else the top bits of the key's hash, then its offset in the arena plus one.
  std::vector<std::uint64_t> slots_;
  std::size_t size_ = 0;
};

}  // namespace velmar::cli
