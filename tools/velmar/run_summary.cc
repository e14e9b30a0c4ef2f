#include "run_summary.h"

#include <rapidjson/document.h>

#include "host/json_text.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace velmar::cli {
namespace {

void CountMessages(const rapidjson::Value& record, std::map<std::string, std::size_t>& messages) {
  const auto errors = record.FindMember("Errors");
  if (errors == record.MemberEnd() || !errors->value.IsArray()) return;
  for (const auto& error : errors->value.GetArray()) {
    if (!error.IsObject()) continue;
    const auto message = error.FindMember("Message");
    if (message == error.MemberEnd() || !message->value.IsString()) continue;
    ++messages[std::string(message->value.GetString(), message->value.GetStringLength())];
  }
}

void WriteCounts(std::ostream& out, const std::string& title,
                 const std::map<std::string, std::size_t>& counts, std::size_t limit) {
  out << title << ":";
  if (counts.empty()) {
    out << " none\n";
    return;
  }
  out << "\n";
  std::vector<std::pair<std::string, std::size_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (sorted.size() > limit) sorted.resize(limit);
  for (const auto& [name, count] : sorted) {
    std::string figure = std::to_string(count);
    if (figure.size() < 8) figure.insert(0, 8 - figure.size(), ' ');
    out << figure << "  " << name << "\n";
  }
}

// Counts as lines "<tag> <count> <length>:<name>"; names may hold any byte.
void PutCounts(std::string& out, char tag, const std::map<std::string, std::size_t>& counts) {
  for (const auto& [name, count] : counts) {
    out += tag;
    out += " " + std::to_string(count) + " " + std::to_string(name.size()) + ":" + name + "\n";
  }
}

}  // namespace

std::string RunSummary::Serialize() const {
  std::string out = "v " + std::to_string(valid_) + " 0:\ni " + std::to_string(invalid_) + " 0:\nr " +
                    std::to_string(rejected_) + " 0:\nt " + std::to_string(too_large_) + " 0:\nf " +
                    std::to_string(failed_) + " 0:\n";
  PutCounts(out, 'h', hrgs_);
  PutCounts(out, 'm', messages_);
  PutCounts(out, 'x', rejections_);
  PutCounts(out, 'y', failure_reasons_);
  return out;
}

void RunSummary::Merge(std::string_view text) {
  while (text.size() > 2) {
    const char tag = text[0];
    const auto space = text.find(' ', 2);
    const auto colon = text.find(':', space);
    if (space == std::string_view::npos || colon == std::string_view::npos) return;
    const std::size_t count = std::stoull(std::string(text.substr(2, space - 2)));
    const std::size_t length = std::stoull(std::string(text.substr(space + 1, colon - space - 1)));
    if (text.size() < colon + 1 + length + 1) return;
    const std::string name(text.substr(colon + 1, length));
    text.remove_prefix(colon + 1 + length + 1);
    switch (tag) {
      case 'v': valid_ += count; break;
      case 'i': invalid_ += count; break;
      case 'r': rejected_ += count; break;
      case 't': too_large_ += count; break;
      case 'f': failed_ += count; break;
      case 'y': failure_reasons_[name] += count; break;
      case 'h': hrgs_[name] += count; break;
      case 'm': messages_[name] += count; break;
      case 'x': rejections_[name] += count; break;
      default: return;
    }
  }
}

void RunSummary::AddResponse(std::string_view response) {
  rapidjson::Document document;
  if (!host::ParseJson(response, document) || !document.IsObject()) {
    ++invalid_;
    return;
  }
  const auto success = document.FindMember("Success");
  const bool valid = success != document.MemberEnd() && success->value.IsBool() && success->value.GetBool();
  ++(valid ? valid_ : invalid_);
  CountMessages(document, messages_);
  const auto episodes = document.FindMember("Episodes");
  if (episodes == document.MemberEnd() || !episodes->value.IsArray()) return;
  for (const auto& episode : episodes->value.GetArray()) {
    if (!episode.IsObject()) continue;
    CountMessages(episode, messages_);
    const auto hrg = episode.FindMember("HRG");
    if (hrg != episode.MemberEnd() && hrg->value.IsString()) {
      ++hrgs_[std::string(hrg->value.GetString(), hrg->value.GetStringLength())];
    }
  }
}

void RunSummary::AddRejected(const std::string& reason) {
  ++rejected_;
  ++rejections_[reason];
}

void RunSummary::AddFailure(const std::string& reason) {
  ++failed_;
  ++failure_reasons_[reason];
}

void RunSummary::Write(std::ostream& out, std::size_t top_hrgs) const {
  out << "Records: " << lines() << " (valid " << valid_ << ", invalid " << invalid_
      << ", not sent " << rejected_;
  if (too_large_ > 0) out << ", response too large " << too_large_;
  if (failed_ > 0) out << ", failed in the library " << failed_;
  out << ")\n";
  WriteCounts(out, "Most frequent HRGs", hrgs_, top_hrgs);
  WriteCounts(out, "Errors by message", messages_, messages_.size());
  if (!rejections_.empty()) WriteCounts(out, "Lines not sent, by reason", rejections_, rejections_.size());
  if (!failure_reasons_.empty()) {
    WriteCounts(out, "Failed in the library, by reason", failure_reasons_, failure_reasons_.size());
  }
}

}  // namespace velmar::cli
