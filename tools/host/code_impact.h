// Which codes of a request drive its result: each code of each coded list of each episode is
// taken out in turn and the whole request is grouped again (through CS_Process, as any host
// groups), and what the episodes and the spell come to is compared with the request's own
// answer. The host's work, not the library's: every program that plays the host (velmar
// explain and group, the page of velmar serve, the Python package) asks here, so that they
// give the same answer.
//
// "Without the code" means: its value is blanked in its place, and blanks left at the end of
// the list are dropped. Every other code keeps its position, as the library keeps positions
// when it deletes procedure codes itself (it blanks them): the main procedure stays the main
// procedure, the primary diagnosis the primary one, and an error's list position names the
// same column as in the request's own answer. Taking the value out of the list instead would
// move every later code up one place (DIAG_02 would become the primary diagnosis), which is
// another coding of the record, not the same record without one code. The price: without its
// first diagnosis an admitted patient care episode is invalid ("Diagnosis: is blank"), where
// a list with the code removed would group on its second diagnosis; the answer says that the
// record cannot group without it, which is so. Trailing blanks are dropped because they stand
// before no code (nothing moves) and because a list left with no code at all must read as an
// empty list, as an extract whose cells are empty sends it: the library gives an empty list
// its meaning (an emergency attendance without investigations is grouped as "no
// investigation", a critical care day without activity codes as "99"), while a list of one
// blank would be grouped as a record with an unreadable code.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/library_answer.h"
#include "host/method_schema.h"

namespace velmar::host {

// A request needs one regrouping per code, and each regrouping groups the whole request again
// (up to the method's most episodes, 87 for APC): past this many the impact is not computed,
// so that one request stays within a second or two of one core (the 1,740 codes of a spell of
// 87 episodes of 20 diagnoses each take 0.9 s).
inline constexpr std::size_t kDefaultImpactLimit = 2000;

// What a record came to: its HRG, its grouping method flag and whether it grouped without
// errors ("Success").
struct RecordResult {
  std::string hrg;
  std::string flag;  // "GroupingMethodFlag"; empty when the answer has none
  bool valid = false;
  bool operator==(const RecordResult&) const = default;
};

// A record whose result differs once the code is taken out.
struct ImpactChange {
  std::optional<std::size_t> episode;  // the episode's index, from 0; nullopt: the spell
  RecordResult before;
  RecordResult after;
};

// An error of the regrouped answer that the request's own answer does not have.
struct ImpactError {
  std::optional<std::size_t> episode;  // nullopt: the spell's
  std::string field;
  std::string message;
  std::string value;
  std::optional<std::size_t> index;  // the library's list index, from 0, when it gives one
};

struct CodeImpact {
  std::size_t episode = 0;  // from 0
  std::string item;         // the list: "Diagnosis", "Procedure", "Invest", ...
  std::size_t index = 0;    // the code's place in the list sent, from 0
  std::string code;
  // Empty when the regrouping gave an answer; else why not ("failed in the library: ...",
  // "response too large: ... (--max-response-bytes)"), and `changes` is empty.
  std::string failure;
  // The records whose result differs: the code's own episode first, then the other episodes
  // in order, then the spell. Empty: taking the code out changes nothing.
  std::vector<ImpactChange> changes;
  std::vector<ImpactError> new_errors;

  bool changed() const { return !changes.empty(); }
};

struct SpellImpact {
  // False when the impact was not computed; `reason` says why (the limit, an answer that
  // names no episodes, ...). The lists, the code count and the results are filled in as far
  // as they were read.
  bool computed = false;
  std::string reason;
  std::vector<std::string> lists;  // the method's coded lists, in schema order
  std::size_t code_count = 0;      // codes found in those lists, over every episode
  std::size_t limit = 0;
  std::size_t regroupings = 0;     // requests grouped again (one per code)
  std::size_t library_failures = 0;  // of them, those the library failed on (no answer, or {})
  bool spell_compared = false;     // the spell's result is compared (its output is not hidden)
  bool has_flag = false;           // the method writes GroupingMethodFlag
  std::vector<RecordResult> episodes;  // what each episode came to in the request's own answer
  std::vector<std::string> episode_ids;  // each episode's "Id" in that answer
  RecordResult spell;
  std::vector<CodeImpact> codes;  // episode by episode, list by list, in list order

  std::size_t changed_count() const;
};

// Groups a request again: the outcome of one call through CS_Process, with `response` set
// when it is kAnswer and `why` set otherwise (as host::Judge words it).
using Regroup = std::function<Outcome(const std::string& request, std::string& response, std::string& why)>;

// The coded lists of `method`: its episode input items that are lists (APC's Diagnosis and
// Procedure, EM's Invest and Treat, the critical care days' CCAC, ...), in schema order.
std::vector<std::string> CodedLists(const MethodSchema& method);

// The impact of each code of `request` (a request's JSON text, of `method`). `response` is the
// request's own answer from CS_Process; when empty it is fetched with `regroup` first. At
// most `limit` regroupings are made: a request with more codes gets none (computed false, the
// reason naming both figures). A request or answer that cannot be read as a spell with
// episodes, or whose answer does not answer each episode, is not computed either.
// `regroup` is called from this thread only, one call at a time. FindImpact keeps no state of
// its own between calls: any number may run at once, each with its own `regroup`.
SpellImpact FindImpact(const MethodSchema& method, std::string_view request, std::string_view response,
                       std::size_t limit, const Regroup& regroup);

// FindImpact for the method the request's "Group" names, as the library reads it (case and
// all), among `methods` (the library's schema), the request's own answer fetched first. Not
// computed, with the reason, when `methods` is empty (a library without CS_GetSchema) or none
// of them is that method.
SpellImpact FindRequestImpact(const std::vector<MethodSchema>& methods, std::string_view request, std::size_t limit,
                              const Regroup& regroup);

// A Regroup through `host` (which must outlive it): PluginHost::Process, judged as a host
// judges the answer to a request it knows to be well-formed.
Regroup RegroupThrough(PluginHost& host);

}  // namespace velmar::host
