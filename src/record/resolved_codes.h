// The symbol ids of a record's list values, found once per record: the first test of a list
// against a code table resolves each value to its id in the table's SymbolTable, and every
// later test of the same list reads the ids. Each value's text is kept beside its id (when
// short) and compared on every use, so a value the grouping has changed since (blanked,
// replaced, upper-cased, a list grown or reassigned) is resolved again: the ids are never
// stale, whoever changed the list and however.
//
// Owned by its DataRecord, per request; no state is shared between records or threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "refdata/symbol_table.h"

namespace velmar {

class ResolvedCodes {
 public:
  // One value with its id. `size` is kNotKept for a text too long to keep (or not yet
  // resolved), which is then resolved on every use.
  struct Code {
    static constexpr std::size_t kKept = 11;
    static constexpr std::uint8_t kNotKept = 0xff;
    SymbolId id = kAbsentSymbol;
    std::uint8_t size = kNotKept;
    char text[kKept] = {};
  };

  ResolvedCodes() = default;
  // A copy describes other lists: it starts empty.
  ResolvedCodes(const ResolvedCodes&) {}
  ResolvedCodes& operator=(const ResolvedCodes&) {
    Clear();
    return *this;
  }

  // `values` (a list the record holds) with the id of each in `symbols`, in order; all
  // kAbsentSymbol when `symbols` is null. The codes stay valid, and keep describing the
  // values they were resolved from, until the record is assigned or destroyed; after the
  // list has grown, resolve it again to see its new values.
  const Code* Resolve(const std::vector<std::string>& values, const SymbolTable* symbols) {
    // In line, the answer of a read-only scope that checked the list already: rule searches
    // ask for the same few lists dozens of times in one scope.
    if (scopes_ > 0) {
      for (const Entry& e : entries_) {
        if (e.list == &values && e.symbols == symbols) {
          if (e.checked_in == scope_) return e.codes;
          break;
        }
      }
    }
    return Check(values, symbols);
  }

  // While a ReadOnlyScope of the record is open, nothing changes its lists' values (the
  // rule evaluator's searches, which only read them), so a list checked against its
  // values once in the scope is not checked again until the scope closes. Scopes nest;
  // the outermost decides.
  class ReadOnlyScope {
   public:
    explicit ReadOnlyScope(const ResolvedCodes& codes) : codes_(codes) {
      if (codes_.scopes_++ == 0) ++codes_.scope_;
    }
    ~ReadOnlyScope() { --codes_.scopes_; }
    ReadOnlyScope(const ReadOnlyScope&) = delete;
    ReadOnlyScope& operator=(const ReadOnlyScope&) = delete;

   private:
    const ResolvedCodes& codes_;
  };

 private:
  struct Entry {
    const std::vector<std::string>* list;
    const SymbolTable* symbols;
    Code* codes;
    std::size_t capacity;
    std::uint64_t checked_in = 0;  // the read-only scope it was last checked in, or 0
  };

  // Resolve's answer when it has to look at the values.
  const Code* Check(const std::vector<std::string>& values, const SymbolTable* symbols);
  Code* Allocate(std::size_t count);
  void Clear();

  // The first codes a record resolves are held in the record itself, so that most records
  // allocate nothing for them. Both that room and the blocks are raw: each code is built
  // when it is handed out (Code is trivially destructible).
  static constexpr std::size_t kInlineCodes = 16;

  boost::container::small_vector<Entry, 8> entries_;
  std::vector<std::unique_ptr<unsigned char[]>> blocks_;  // raw room; codes never move
  unsigned char* free_bytes_ = nullptr;  // the next code's room
  std::size_t free_left_ = 0;
  bool inline_taken_ = false;
  alignas(Code) unsigned char inline_[kInlineCodes * sizeof(Code)];
  // The read-only scope open, numbered from 1; 0 and scopes_ == 0 when none is.
  mutable std::uint64_t scope_ = 0;
  mutable int scopes_ = 0;
};

// A list value's id, read through ResolvedCodes, and the tests of it against any code table
// that is keyed by SymbolIds (CodeList, CodeSet, TriggerMap, the combination table). A
// table keyed by another SymbolTable than the one the ids are of (a table built in memory)
// is asked by the value's text instead, with the same answer.
class ResolvedList {
 public:
  ResolvedList(const std::vector<std::string>& values, const ResolvedCodes::Code* codes,
               const SymbolTable* symbols)
      : values_(&values), codes_(codes), symbols_(symbols) {}

  std::size_t size() const { return values_->size(); }
  const std::string& text(std::size_t i) const { return (*values_)[i]; }
  SymbolId id(std::size_t i) const { return codes_[i].id; }

  // table.Find of value `i`: a pointer into the table, or nullptr.
  template <typename Table>
  auto Find(const Table& table, std::size_t i) const {
    return table.symbols() == symbols_ ? table.Find(codes_[i].id)
                                       : table.Find(std::string_view((*values_)[i]));
  }
  // Whether value `i` is in `table`.
  template <typename Table>
  bool In(const Table& table, std::size_t i) const {
    return table.symbols() == symbols_ ? table.Contains(codes_[i].id)
                                       : table.Contains(std::string_view((*values_)[i]));
  }

 private:
  const std::vector<std::string>* values_;
  const ResolvedCodes::Code* codes_;
  const SymbolTable* symbols_;
};

}  // namespace velmar
