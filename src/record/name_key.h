// The name an element of a record's NameMap is kept under. Item names run up to twenty
// characters and more ("REHABILITATIONDAYS", "SpellReportingEpiDur"), past what a
// std::string holds without the heap, and a request names each of them again for every
// episode: so a name of up to kInline bytes is held in the key itself, a longer one on the
// heap. The same size as a std::string, ordered and compared byte-wise as std::string is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "refdata/text_hash.h"

namespace velmar {

class NameKey {
 public:
  static constexpr std::size_t kInline = kShortTextCopy;

  NameKey(std::string_view name) { Assign(name); }  // NOLINT: converts as std::string does
  NameKey(const char* name) : NameKey(std::string_view(name)) {}  // NOLINT
  NameKey(const std::string& name) : NameKey(std::string_view(name)) {}  // NOLINT
  NameKey(const NameKey& other) { Assign(other.view()); }
  NameKey(NameKey&& other) noexcept { Take(other); }
  NameKey& operator=(const NameKey& other) {
    if (this != &other) {
      Release();
      Assign(other.view());
    }
    return *this;
  }
  NameKey& operator=(NameKey&& other) noexcept {
    if (this != &other) {
      Release();
      Take(other);
    }
    return *this;
  }
  ~NameKey() { Release(); }

  const char* data() const { return OnHeap() ? heap_ : text_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data(), size_}; }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  friend bool operator==(const NameKey& a, const NameKey& b) { return a.view() == b.view(); }
  friend bool operator==(const NameKey& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const NameKey& a, const char* b) { return a.view() == b; }
  friend bool operator==(const NameKey& a, const std::string& b) { return a.view() == b; }
  friend auto operator<=>(const NameKey& a, const NameKey& b) { return a.view() <=> b.view(); }
  friend auto operator<=>(const NameKey& a, std::string_view b) { return a.view() <=> b; }
  friend auto operator<=>(const NameKey& a, const char* b) { return a.view() <=> std::string_view(b); }
  friend auto operator<=>(const NameKey& a, const std::string& b) {
    return a.view() <=> std::string_view(b);
  }

 private:
  bool OnHeap() const { return size_ > kInline; }
  void Assign(std::string_view name) {
    size_ = static_cast<std::uint32_t>(name.size());
    if (OnHeap()) {
      heap_ = new char[name.size()];
      std::memcpy(heap_, name.data(), name.size());
    } else {
      CopyShortText(text_, name.data(), name.size());
    }
  }
  // Takes `other`'s name, leaving it empty.
  void Take(NameKey& other) {
    size_ = other.size_;
    std::memcpy(text_, other.text_, sizeof text_);  // the inline text or the heap pointer
    other.size_ = 0;
  }
  void Release() {
    if (OnHeap()) delete[] heap_;
    size_ = 0;
  }

  union {
    char text_[kInline];  // a name of up to kInline bytes
    char* heap_;          // a longer one
  };
  std::uint32_t size_ = 0;  // names are short
};

static_assert(sizeof(NameKey) <= sizeof(std::string), "a key as small as the string it replaces");

}  // namespace velmar
