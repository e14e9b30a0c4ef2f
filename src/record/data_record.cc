#include "record/data_record.h"

#include "record/trace.h"
#include "refdata/text_hash.h"

namespace velmar {

std::string& DataRecord::Item(ItemName name) { return items.try_emplace(name).first->second; }

void DataRecord::SetItem(ItemName name, std::string_view value) {
  if (trace == nullptr) {
    std::string& item = Item(name);
    // Stages set the same value again and again ("GateTriggerField"): leave it as it is.
    if (item.size() != value.size() || !SameShortText(item.data(), value.data(), value.size())) {
      item.assign(value);
    }
    return;
  }
  auto it = items.find(name);
  if (it == items.end()) {
    it = items.try_emplace(name, value).first;
    trace->Write(*this, name, Trace::WriteOp::kSet, nullptr, it->second);
    return;
  }
  const std::string old = it->second;
  it->second.assign(value);
  trace->Write(*this, name, Trace::WriteOp::kSet, &old, it->second);
}

void DataRecord::InsertItem(ItemName name, std::string_view value) {
  auto [it, added] = items.try_emplace(name, value);
  if (trace == nullptr) return;
  // A value already there stays; the trace still shows the attempt.
  trace->Write(*this, name, Trace::WriteOp::kInsert, added ? nullptr : &it->second, it->second);
}

}  // namespace velmar
