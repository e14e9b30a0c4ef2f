// What `velmar group` tells at the end of a run: how many lines it read, how the plug-in
// judged them (by each response's top-level "Success"), the most frequent episode HRGs, how
// often each error message came back, and apart from those the requests whose answer was
// over the host's limit and those the library failed on.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

namespace velmar::cli {

class RunSummary {
 public:
  // Counts one response of the plug-in: valid when its "Success" is true, invalid otherwise
  // (also when it is not an object or has no "Success", as the empty answer "{}");
  // every episode's "HRG" and the "Message" of every error object, spell and episode.
  void AddResponse(std::string_view response);
  // Counts one line that velmar did not send, by the reason of its error line.
  void AddRejected(const std::string& reason);
  // Counts one request whose answer was at or over the host's limit (not fetched).
  void AddTooLarge() { ++too_large_; }
  // Counts one request the library failed on (no answer, or {} to a well-formed request),
  // by `reason`. A run with any is a failed run.
  void AddFailure(const std::string& reason);
  std::size_t failures() const { return failed_; }

  // The counts as text, for a worker process to hand to the parent, and their addition to
  // these counts. Merge ignores text that Serialize did not make.
  std::string Serialize() const;
  void Merge(std::string_view text);

  std::size_t lines() const { return valid_ + invalid_ + rejected_ + too_large_ + failed_; }

  // The summary as lines of text; lists are ordered by count, most first, then by name.
  // `top_hrgs` bounds the HRG list.
  void Write(std::ostream& out, std::size_t top_hrgs = 10) const;

 private:
  std::size_t valid_ = 0;
  std::size_t invalid_ = 0;
  std::size_t rejected_ = 0;
  std::size_t too_large_ = 0;
  std::size_t failed_ = 0;
  std::map<std::string, std::size_t> hrgs_;
  std::map<std::string, std::size_t> messages_;
  std::map<std::string, std::size_t> rejections_;
  std::map<std::string, std::size_t> failure_reasons_;
};

}  // namespace velmar::cli
