// The map from a data item's name to its value(s) that every record holds. Grouping finds
// and writes items by name all the time and walks a record's items in name order only for
// the explain trace, so the map is built for the first: elements live in blocks of the
// map's own (no allocation per element), are found through a hash index of their names,
// and are put in byte-wise name order (std::map's order with NameLess) only when someone
// iterates, sorting again only after the names have changed.
//
// The interface is std::map's (its keys NameKeys), for the members records use, with std::map's guarantees on
// the elements: they never move, so pointers and references to them stay valid until the
// element is erased or the map is cleared or destroyed. Iterators stay valid as std::map's
// do, and an iteration goes on in name order when elements are added on the way. Not
// thread-safe, not even for reading: iterating may sort. A record belongs to one call.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "record/block_pool.h"
#include "record/name_key.h"
#include "refdata/item_name.h"
#include "refdata/text_hash.h"

namespace velmar {

// Byte-wise order of names, as std::less<> on std::string gives it, compared in line:
// names are short, so a call to memcmp costs more than the compare itself.
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) {
        return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
      }
    }
    return a.size() < b.size();
  }
};

template <typename Value>
class NameMap {
 public:
  using key_type = NameKey;
  using mapped_type = Value;
  using value_type = std::pair<const NameKey, Value>;
  using size_type = std::size_t;

 private:
  struct Node {
    template <typename... Args>
    Node(std::uint32_t h, std::string_view name, Args&&... args)
        : element(std::piecewise_construct, std::forward_as_tuple(name),
                  std::forward_as_tuple(std::forward<Args>(args)...)),
          hash(h) {}
    value_type element;
    std::uint32_t hash;
    std::uint32_t order = 0;  // place in sorted_, when the order is current
    bool erased = false;
  };

  template <typename Element, typename Map>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = NameMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = Element*;
    using reference = Element&;

    Iterator() = default;
    Iterator(Map* map, Node* node) : map_(map), node_(node) {}
    // An iterator converts to a const_iterator.
    template <typename E, typename M>
    Iterator(const Iterator<E, M>& other) : map_(other.map_), node_(other.node_) {}

    reference operator*() const { return node_->element; }
    pointer operator->() const { return &node_->element; }
    Iterator& operator++() {
      node_ = map_->Next(node_);
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.node_ == b.node_; }
    friend bool operator!=(const Iterator& a, const Iterator& b) { return a.node_ != b.node_; }

   private:
    template <typename E, typename M>
    friend class Iterator;
    friend class NameMap;
    Map* map_ = nullptr;
    Node* node_ = nullptr;  // null at the end
  };

 public:
  using iterator = Iterator<value_type, NameMap>;
  using const_iterator = Iterator<const value_type, const NameMap>;

  NameMap() = default;
  NameMap(std::initializer_list<value_type> values) {
    for (const value_type& value : values) try_emplace(value.first.view(), value.second);
  }
  NameMap(const NameMap& other) { CopyFrom(other); }
  NameMap(NameMap&& other) noexcept { Take(other); }
  NameMap& operator=(const NameMap& other) {
    if (this != &other) {
      clear();
      CopyFrom(other);
    }
    return *this;
  }
  NameMap& operator=(NameMap&& other) noexcept {
    if (this != &other) {
      clear();
      Take(other);
    }
    return *this;
  }
  ~NameMap() { clear(); }

  iterator begin() { return iterator(this, First()); }
  iterator end() { return iterator(this, nullptr); }
  const_iterator begin() const { return const_iterator(this, First()); }
  const_iterator end() const { return const_iterator(this, nullptr); }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  size_type size() const { return size_; }
  bool empty() const { return size_ == 0; }

  iterator find(ItemName name) { return iterator(this, Lookup(name)); }
  const_iterator find(ItemName name) const { return const_iterator(this, Lookup(name)); }
  bool contains(ItemName name) const { return Lookup(name) != nullptr; }
  size_type count(ItemName name) const { return contains(name) ? 1 : 0; }

  Value& at(ItemName name) {
    Node* node = Lookup(name);
    if (node == nullptr) throw std::out_of_range("NameMap::at");
    return node->element.second;
  }
  const Value& at(ItemName name) const {
    const Node* node = Lookup(name);
    if (node == nullptr) throw std::out_of_range("NameMap::at");
    return node->element.second;
  }
  Value& operator[](ItemName name) { return try_emplace(name).first->second; }

  // Adds the element `name` built from `args` unless the map holds `name` already.
  template <typename... Args>
  std::pair<iterator, bool> try_emplace(ItemName name, Args&&... args) {
    if (Node* node = Lookup(name)) return {iterator(this, node), false};
    Node* node = NewNode(name.hash(), name.name(), std::forward<Args>(args)...);
    Index(node);
    return {iterator(this, node), true};
  }
  template <typename Name, typename Mapped>
  std::pair<iterator, bool> emplace(Name&& name, Mapped&& value) {
    return try_emplace(ItemName(name), std::forward<Mapped>(value));
  }

  size_type erase(ItemName name) {
    Node* node = Lookup(name);
    if (node == nullptr) return 0;
    Erase(node);
    return 1;
  }
  iterator erase(const_iterator it) {
    Node* next = Next(it.node_);
    Erase(it.node_);
    return iterator(this, next);
  }
  void clear() {
    for (Block& block : blocks_) {
      for (std::size_t i = 0; i < block.used; ++i) block.nodes()[i].~Node();
    }
    blocks_.clear();
    slots_.clear();
    sorted_.clear();
    size_ = 0;
    sorted_current_ = true;
  }

  // The same names with equal values.
  friend bool operator==(const NameMap& a, const NameMap& b) {
    if (a.size() != b.size()) return false;
    for (const Block& block : a.blocks_) {
      for (std::size_t i = 0; i < block.used; ++i) {
        const Node& node = block.nodes()[i];
        if (node.erased) continue;
        const Node* other = b.Lookup(node.element.first, node.hash);

        if (other == nullptr || !(other->element.second == node.element.second)) return false;
      }
    }
    return true;
  }

 private:
  // Nodes are built in place in blocks that never move, each of a kilobyte, kept per thread
  // from record to record (BlockPool).
  struct Block {
    std::unique_ptr<unsigned char[], BlockPool::Giver> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
    Node* nodes() const { return std::launder(reinterpret_cast<Node*>(bytes.get())); }
  };
  static constexpr std::size_t kBlockNodes = BlockPool::kBlockBytes / sizeof(Node);
  static_assert(kBlockNodes > 0, "a node larger than a block");


  template <typename... Args>
  Node* NewNode(std::uint32_t hash, std::string_view name, Args&&... args) {
    if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity) {
      Block block;
      block.capacity = kBlockNodes;
      // Operator new[] of unsigned char is aligned for any fundamental type, so for Node.
      static_assert(alignof(Node) <= alignof(std::max_align_t));
      block.bytes.reset(BlockPool::Take());
      blocks_.push_back(std::move(block));
    }
    Block& block = blocks_.back();
    Node* node = new (block.bytes.get() + block.used * sizeof(Node))
        Node(hash, name, std::forward<Args>(args)...);
    ++block.used;
    return node;
  }

  Node* Lookup(ItemName name) const { return Lookup(name.name(), name.hash()); }
  Node* Lookup(std::string_view name, std::uint32_t hash) const {
    if (size_ == 0) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Node* node = slots_[i];
      if (node == nullptr) return nullptr;
      if (node->hash == hash && node->element.first.size() == name.size() &&
          SameShortText(node->element.first.data(), name.data(), name.size())) {
        return node;
      }
    }
  }

  // Up to three quarters full: an episode's thirty to forty items then fit the map's own
  // slots, where at half full most episodes outgrew them and took slots from the heap.
  void Index(Node* node) {
    if ((size_ + 1) * 4 > slots_.size() * 3) Rehash(slots_.empty() ? kFirstSlots : slots_.size() * 2);
    Place(node);
    ++size_;
    sorted_current_ = false;
  }
  void Place(Node* node) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = node->hash & mask;
    while (slots_[i] != nullptr) i = (i + 1) & mask;
    slots_[i] = node;
  }
  void Rehash(std::size_t slot_count) {
    Slots old = std::move(slots_);
    slots_.assign(slot_count, nullptr);
    for (Node* node : old) {
      if (node != nullptr) Place(node);
    }
  }

  // Removes `node` from the index, shifting back the slots after it that its removal would
  // cut off from their home (deletion in linear probing), and destroys its element's
  // value by leaving the node erased (its memory stays with the map).
  void Erase(Node* node) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = node->hash & mask;
    while (slots_[i] != node) i = (i + 1) & mask;
    for (std::size_t j = (i + 1) & mask; slots_[j] != nullptr; j = (j + 1) & mask) {
      const std::size_t home = slots_[j]->hash & mask;
      // Slot j may fill the hole at i when its home is not in the cyclic range (i, j].
      const bool home_between = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (!home_between) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = nullptr;
    node->erased = true;
    node->element.second = Value();
    --size_;
    sorted_current_ = false;
  }

  // The name order, brought up to date when names were added or erased since the last.
  void Sort() const {
    if (sorted_current_) return;
    sorted_.clear();
    sorted_.reserve(size_);
    for (const Block& block : blocks_) {
      for (std::size_t i = 0; i < block.used; ++i) {
        Node* node = &block.nodes()[i];
        if (!node->erased) sorted_.push_back(node);
      }
    }
    std::sort(sorted_.begin(), sorted_.end(), [](const Node* a, const Node* b) {
      return NameLess()(a->element.first, b->element.first);
    });
    for (std::size_t i = 0; i < sorted_.size(); ++i) sorted_[i]->order = static_cast<std::uint32_t>(i);
    sorted_current_ = true;
  }
  Node* First() const {
    if (size_ == 0) return nullptr;
    Sort();
    return sorted_.front();
  }
  // The node after `node` in name order, or null. An erased `node` (an iterator kept past
  // its element's erasure) has no successor.
  Node* Next(Node* node) const {
    if (node == nullptr || node->erased) return nullptr;
    if (!sorted_current_) {
      // Added names may fall before or after `node`: find its place in the new order.
      Sort();
    }
    const std::size_t next = node->order + std::size_t{1};
    return next < sorted_.size() ? sorted_[next] : nullptr;
  }

  void CopyFrom(const NameMap& other) {
    for (const Block& block : other.blocks_) {
      for (std::size_t i = 0; i < block.used; ++i) {
        const Node& node = block.nodes()[i];
        if (!node.erased) Index(NewNode(node.hash, node.element.first, node.element.second));
      }
    }
  }
  void Take(NameMap& other) {
    blocks_ = std::move(other.blocks_);
    slots_ = std::move(other.slots_);
    sorted_ = std::move(other.sorted_);
    size_ = other.size_;
    sorted_current_ = other.sorted_current_;
    other.blocks_.clear();
    other.slots_.clear();
    other.sorted_.clear();
    other.size_ = 0;
    other.sorted_current_ = true;
  }

  // A record's first blocks and slots are held in the map itself: no allocation for them.
  static constexpr std::size_t kInlineBlocks = 4;
  static constexpr std::size_t kInlineSlots = 64;
  static constexpr std::size_t kFirstSlots = kInlineSlots;  // no growth within the map's own
  using Slots = boost::container::small_vector<Node*, kInlineSlots>;
  boost::container::small_vector<Block, kInlineBlocks> blocks_;
  Slots slots_;  // a power of two, at most three quarters full; empty while nothing was added
  mutable std::vector<Node*> sorted_;  // name order, when sorted_current_
  size_type size_ = 0;
  mutable bool sorted_current_ = true;
};

}  // namespace velmar
