// The impact of each code, against a stand-in grouper whose answers depend on the positions
// of the codes: what each regrouping is sent (the code blanked in its place, blanks at the
// end dropped), what is compared (the code's episode, the others, the spell), the limit,
// failed regroupings, and the words and JSON the hosts show.
#include "host/code_impact.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "host/impact_report.h"
#include "host/json_text.h"

namespace {

using velmar::host::FindImpact;
using velmar::host::ImpactLabels;
using velmar::host::MethodSchema;
using velmar::host::Outcome;
using velmar::host::SpellImpact;

MethodSchema TestMethod(bool hide_spell = false) {
  MethodSchema method;
  method.code = "T";
  method.max_episodes = 9;
  method.hide_spell_output = hide_spell;
  method.input_episode_fields = {{"Age", false, true}, {"Diagnosis", true, true}, {"Procedure", true, false}};
  method.output_episode_fields = {{"HRG", false, false}, {"GroupingMethodFlag", false, false}};
  method.output_spell_fields = method.output_episode_fields;
  return method;
}

std::vector<std::string> Strings(const rapidjson::Value& episode, const char* name) {
  std::vector<std::string> values;
  const auto found = episode.FindMember(name);
  if (found == episode.MemberEnd() || !found->value.IsArray()) return values;
  for (const auto& value : found->value.GetArray()) values.emplace_back(value.IsString() ? value.GetString() : "?");
  return values;
}

// A grouper that reads positions as the library does: the first diagnosis is the primary one
// (blank: invalid, with the library's error), the first procedure the main one (it decides
// the HRG when there is one), a second diagnosis marks the HRG with "+"; a later episode's
// valid HRG gets "*" when the first episode holds the diagnosis CARRY. The spell takes the greatest
// HRG of its episodes and is valid when they all are.
std::string Grouped(const std::string& request) {
  rapidjson::Document document;
  EXPECT_TRUE(velmar::host::ParseJson(request, document));
  const rapidjson::Value& episodes = document["Spell"]["Episodes"];
  const std::vector<std::string> first = Strings(episodes[0], "Diagnosis");
  const bool carry = std::find(first.begin(), first.end(), "CARRY") != first.end();
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> out(buffer);
  std::string spell_hrg;
  std::string spell_flag;
  bool all_valid = true;
  std::string episodes_text;
  for (rapidjson::SizeType e = 0; e < episodes.Size(); ++e) {
    const std::vector<std::string> diagnoses = Strings(episodes[e], "Diagnosis");
    const std::vector<std::string> procedures = Strings(episodes[e], "Procedure");
    std::string hrg, flag, errors;
    bool valid = true;
    if (diagnoses.empty() || diagnoses[0].empty()) {
      hrg = "UZ01Z";
      flag = "U";
      valid = false;
      errors = R"(,"Errors":[{"Field":"Diagnosis","Message":"is blank","Value":"","Index":"0"}])";
    } else if (!procedures.empty() && !procedures[0].empty()) {
      hrg = "P" + procedures[0];
      flag = "P";
    } else {
      hrg = "D" + diagnoses[0] + (diagnoses.size() > 1 && !diagnoses[1].empty() ? "+" : "");
      flag = "D";
    }
    if (e > 0 && carry && valid) hrg += "*";
    all_valid = all_valid && valid;
    if (hrg > spell_hrg) {
      spell_hrg = hrg;
      spell_flag = flag;
    }
    episodes_text += std::string(e > 0 ? "," : "") + R"({"Id":")" + episodes[e]["Id"].GetString() + R"(","Success":)" +
                     (valid ? "true" : "false") + R"(,"HRG":")" + hrg + R"(","GroupingMethodFlag":")" + flag + "\"" +
                     errors + "}";
  }
  return std::string(R"({"Success":)") + (all_valid ? "true" : "false") + R"(,"Id":"S","HRG":")" + spell_hrg +
         R"(","GroupingMethodFlag":")" + spell_flag + R"(","Episodes":[)" + episodes_text + "]}";
}

// The stand-in as a Regroup, keeping every request it was sent.
struct Recorder {
  std::vector<std::string> sent;
  std::size_t fail_at = 0;  // the call, from 1, the library "fails" on; 0: none
  velmar::host::Regroup regroup() {
    return [this](const std::string& request, std::string& response, std::string& why) {
      sent.push_back(request);
      if (sent.size() == fail_at) {
        why = "no response from the library";
        return Outcome::kFailed;
      }
      response = Grouped(request);
      return Outcome::kAnswer;
    };
  }
};

std::string Request(const std::string& episodes) {
  return R"({"Group":"T","Spell":{"Id":"S","Episodes":[)" + episodes + "]}}";
}

TEST(CodeImpact, EachCodeIsBlankedInItsPlaceAndBlanksAtTheEndDropped) {
  const std::string request =
      Request(R"({"Id":"01","Age":"7","Diagnosis":["A1","B2","C3"],"Procedure":["K1"],"Note":["x"]})");
  Recorder library;
  const SpellImpact impact = FindImpact(TestMethod(), request, {}, 100, library.regroup());
  ASSERT_TRUE(impact.computed) << impact.reason;
  EXPECT_EQ(impact.lists, (std::vector<std::string>{"Diagnosis", "Procedure"}));
  ASSERT_EQ(library.sent.size(), 5u);  // the request itself, then one per code
  EXPECT_EQ(library.sent[0], request);
  const std::string head = R"({"Group":"T","Spell":{"Id":"S","Episodes":[{"Id":"01","Age":"7",)";
  const std::string tail = R"(,"Note":["x"]}]}})";
  EXPECT_EQ(library.sent[1], head + R"("Diagnosis":["","B2","C3"],"Procedure":["K1"])" + tail);
  EXPECT_EQ(library.sent[2], head + R"("Diagnosis":["A1","","C3"],"Procedure":["K1"])" + tail);
  EXPECT_EQ(library.sent[3], head + R"("Diagnosis":["A1","B2"],"Procedure":["K1"])" + tail);
  // A list left without a code is sent empty, as an extract of empty cells sends it.
  EXPECT_EQ(library.sent[4], head + R"("Diagnosis":["A1","B2","C3"],"Procedure":[])" + tail);
  EXPECT_EQ(impact.regroupings, 4u);
  EXPECT_EQ(impact.code_count, 4u);
}

TEST(CodeImpact, ChangesOfTheEpisodeTheOthersAndTheSpellAreTold) {
  const std::string request = Request(R"({"Id":"01","Diagnosis":["A1","CARRY"],"Procedure":["K1",""]},)"
                                      R"({"Id":"02","Diagnosis":["Z9"],"Procedure":[]})");
  Recorder library;
  const SpellImpact impact = FindImpact(TestMethod(), request, Grouped(request), 100, library.regroup());
  ASSERT_TRUE(impact.computed) << impact.reason;
  EXPECT_EQ(library.sent.size(), 4u) << "the answer given is used, empty values are no codes";
  ASSERT_EQ(impact.codes.size(), 4u);
  EXPECT_EQ(impact.episode_ids, (std::vector<std::string>{"01", "02"}));
  EXPECT_EQ(impact.spell.hrg, "PK1");

  const ImpactLabels labels;
  const auto effect = [&](std::size_t i) {
    return velmar::host::CodeName(impact.codes[i], labels) + ": " +
           velmar::host::EffectText(impact.codes[i], labels, impact.episodes.size());
  };
  // The primary diagnosis: the episode cannot group without it, nor the spell.
  EXPECT_EQ(effect(0), "Diagnosis[1] A1: PK1 -> UZ01Z (invalid), spell PK1 -> UZ01Z (invalid)");
  ASSERT_EQ(impact.codes[0].new_errors.size(), 1u);
  EXPECT_EQ(velmar::host::ErrorText(impact.codes[0].new_errors[0], labels), "Diagnosis[1]: is blank");
  // CARRY changes the other episode only.
  EXPECT_EQ(effect(1), "Diagnosis[2] CARRY: episode 1 DZ9* -> DZ9");
  // The main procedure: the flag changes with the HRG; the spell follows.
  EXPECT_EQ(effect(2), "Procedure[1] K1: PK1 flag P -> DA1+ flag D, spell PK1 flag P -> DZ9* flag D");
  EXPECT_EQ(effect(3), "Diagnosis[1] Z9: DZ9* -> UZ01Z (invalid), spell PK1 -> UZ01Z (invalid)");
  EXPECT_EQ(impact.changed_count(), 4u);

  // The cells of a CSV extract: the columns and rows named, each row its own codes.
  ImpactLabels csv;
  csv.column = [](std::size_t, std::string_view item, std::size_t index) {
    return std::string(item == "Diagnosis" ? "DIAG_0" : "OPER_0") + std::to_string(index + 1);
  };
  csv.row = [](std::size_t episode) -> std::optional<std::uint64_t> { return episode + 2; };
  EXPECT_EQ(velmar::host::ImpactCell(impact, 0, csv),
            "DIAG_01 A1: PK1 -> UZ01Z (invalid), spell PK1 -> UZ01Z (invalid); DIAG_02 CARRY: row 3 DZ9* -> DZ9; "
            "OPER_01 K1: PK1 flag P -> DA1+ flag D, spell PK1 flag P -> DZ9* flag D");
  EXPECT_EQ(velmar::host::ImpactCell(impact, 1, csv),
            "DIAG_01 Z9: DZ9* -> UZ01Z (invalid), spell PK1 -> UZ01Z (invalid)");
}

TEST(CodeImpact, CodesThatChangeNothingAreListedAndASpellOfOneEpisodeIsSaidOnce) {
  const std::string request = Request(R"({"Id":"01","Diagnosis":["A1","B2","C3"],"Procedure":["K1"]})");
  Recorder library;
  const SpellImpact impact = FindImpact(TestMethod(), request, {}, 100, library.regroup());
  ASSERT_EQ(impact.codes.size(), 4u);
  const ImpactLabels labels;
  EXPECT_EQ(velmar::host::EffectText(impact.codes[2], labels, 1), "no change");
  EXPECT_EQ(velmar::host::EffectText(impact.codes[3], labels, 1), "PK1 flag P -> DA1+ flag D");
  EXPECT_EQ(impact.changed_count(), 2u);
  // The cell lists only the codes that change something.
  EXPECT_EQ(velmar::host::ImpactCell(impact, 0, labels),
            "Diagnosis[1] A1: PK1 -> UZ01Z (invalid); Procedure[1] K1: PK1 flag P -> DA1+ flag D");

  // A method whose spell output is hidden compares the episodes only.
  const SpellImpact hidden = FindImpact(TestMethod(true), request, {}, 100, library.regroup());
  EXPECT_FALSE(hidden.spell_compared);
  for (const auto& code : hidden.codes) {
    for (const auto& change : code.changes) EXPECT_TRUE(change.episode.has_value());
  }
}

TEST(CodeImpact, OverTheLimitNothingIsRegrouped) {
  const std::string request = Request(R"({"Id":"01","Diagnosis":["A1","B2","C3"],"Procedure":["K1"]})");
  Recorder library;
  const SpellImpact impact = FindImpact(TestMethod(), request, {}, 3, library.regroup());
  EXPECT_FALSE(impact.computed);
  EXPECT_EQ(impact.reason, "4 codes, each a regrouping of the whole request: over the limit of 3 regroupings");
  EXPECT_EQ(library.sent.size(), 1u);
  EXPECT_EQ(velmar::host::ImpactCell(impact, 0, {}), "not computed: " + impact.reason);
  EXPECT_TRUE(FindImpact(TestMethod(), request, {}, 4, library.regroup()).computed);
}

TEST(CodeImpact, ARegroupingTheLibraryFailedOnIsTold) {
  const std::string request = Request(R"({"Id":"01","Diagnosis":["A1","B2"]})");
  Recorder library;
  library.fail_at = 2;  // the first code's regrouping
  const SpellImpact impact = FindImpact(TestMethod(), request, {}, 100, library.regroup());
  ASSERT_TRUE(impact.computed);
  EXPECT_EQ(impact.library_failures, 1u);
  EXPECT_EQ(impact.codes[0].failure, "failed in the library: no response from the library");
  EXPECT_EQ(velmar::host::ImpactCell(impact, 0, {}),
            "Diagnosis[1] A1: not regrouped: failed in the library: no response from the library; "
            "Diagnosis[2] B2: DA1+ -> DA1");
}

TEST(CodeImpact, RequestsAndAnswersWithoutEpisodesAreNotComputed) {
  Recorder library;
  struct Case {
    std::string request;
    std::string answer;
    const char* reason;
  };
  const Case cases[] = {
      {"[1]", "", "the request is not a request"},
      {R"({"Group":"T","Spell":{"Id":"S"}})", "", "the request has no episodes"},
      {Request(R"({"Id":"01","Diagnosis":["A1"]})"),
       R"({"Success":false,"Id":"S","Errors":[{"Field":"PLUGIN","Message":"Unknown mode T"}]})",
       "the answer does not answer each episode of the request (PLUGIN: Unknown mode T)"},
  };
  for (const Case& c : cases) {
    const SpellImpact impact = FindImpact(TestMethod(), c.request, c.answer, 100, library.regroup());
    EXPECT_FALSE(impact.computed) << c.request;
    EXPECT_EQ(impact.reason, c.reason) << c.request;
  }
  // The method is the one the request names, as the library reads names.
  std::vector<MethodSchema> methods = {TestMethod()};
  const std::string lower = R"({"Group":"t","Spell":{"Id":"S","Episodes":[{"Id":"01"}]}})";
  EXPECT_EQ(velmar::host::FindRequestImpact(methods, lower, 100, library.regroup()).reason,
            "the library has no method \"t\"");
  EXPECT_NE(velmar::host::FindRequestImpact({}, lower, 100, library.regroup()).reason.find("CS_GetSchema"),
            std::string::npos);
}

TEST(CodeImpact, JsonCarriesTheFactsAndJoinsTheExplainDocument) {
  const std::string request = Request(R"({"Id":"01","Diagnosis":["A1","B2"]})");
  Recorder library;
  const SpellImpact impact = FindImpact(TestMethod(), request, {}, 100, library.regroup());
  ImpactLabels labels;
  labels.row = [](std::size_t) -> std::optional<std::uint64_t> { return 5; };
  std::string document = R"({"Response":{},"Trace":[]} )";
  ASSERT_TRUE(velmar::host::AddMember(document, "Impact", velmar::host::ImpactJson(impact, labels)));
  EXPECT_EQ(document.rfind(R"({"Response":{},"Trace":[],"Impact":{"Computed":true,"Lists":["Diagnosis","Procedure"],)"
                           R"("Codes":2,"Changed":2,"Regroupings":2,"Limit":100,"Episodes":[{"Index":0,"Id":"01",)"
                           R"("Row":5,"HRG":"DA1+","Flag":"D","Valid":true,"Codes":[{"Item":"Diagnosis","Index":0,)"
                           R"("Position":1,"Code":"A1","Changed":true,"Changes":[{"Record":"episode","Index":0,)"
                           R"("Before":{"HRG":"DA1+","Flag":"D","Valid":true},"After":{"HRG":"UZ01Z","Flag":"U",)"
                           R"("Valid":false}},{"Record":"spell","Before":)",
                           0),
            0u)
      << document;
  rapidjson::Document parsed;
  ASSERT_TRUE(velmar::host::ParseJson(document, parsed)) << document;
  const auto& code = parsed["Impact"]["Episodes"][0]["Codes"][0];
  EXPECT_STREQ(code["NewErrors"][0]["Field"].GetString(), "Diagnosis");
  EXPECT_EQ(code["NewErrors"][0]["Position"].GetUint(), 1u);
  EXPECT_STREQ(code["Effect"].GetString(), "DA1+ -> UZ01Z (invalid)");
  EXPECT_STREQ(parsed["Impact"]["Spell"]["HRG"].GetString(), "DA1+");

  std::string empty = "{}";
  ASSERT_TRUE(velmar::host::AddMember(empty, "Impact", "{}"));
  EXPECT_EQ(empty, R"({"Impact":{}})");
  std::string not_object = "[1]";
  EXPECT_FALSE(velmar::host::AddMember(not_object, "Impact", "{}"));
  EXPECT_EQ(not_object, "[1]");
}

}  // namespace
