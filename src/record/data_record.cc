#include "record/data_record.h"

#include "record/trace.h"

namespace velmar {

std::string& DataRecord::Item(std::string_view name) { return items.try_emplace(name).first->second; }

void DataRecord::SetItem(std::string_view name, std::string_view value) {
  if (trace == nullptr) {
    Item(name).assign(value);
    return;
  }
  auto it = items.find(name);
  if (it == items.end()) {
    it = items.emplace(std::string(name), std::string(value)).first;
    trace->Write(*this, name, Trace::WriteOp::kSet, nullptr, it->second);
    return;
  }
  const std::string old = it->second;
  it->second.assign(value);
  trace->Write(*this, name, Trace::WriteOp::kSet, &old, it->second);
}

void DataRecord::InsertItem(std::string_view name, std::string_view value) {
  auto it = items.find(name);
  if (it == items.end()) {
    it = items.emplace(std::string(name), std::string(value)).first;
    if (trace != nullptr) trace->Write(*this, name, Trace::WriteOp::kInsert, nullptr, it->second);
  } else if (trace != nullptr) {
    // The value already there stays; the trace still shows the attempt.
    trace->Write(*this, name, Trace::WriteOp::kInsert, &it->second, it->second);
  }
}

const std::string* DataRecord::FindItem(std::string_view name) const {
  auto it = items.find(name);
  return it == items.end() ? nullptr : &it->second;
}

const std::vector<std::string>* DataRecord::FindList(std::string_view name) const {
  auto it = lists.find(name);
  return it == lists.end() ? nullptr : &it->second;
}

std::vector<std::string>* DataRecord::FindList(std::string_view name) {
  auto it = lists.find(name);
  return it == lists.end() ? nullptr : &it->second;
}

}  // namespace velmar
