// Admitted patient care as a host reaches it: whole spells through CS_Process, prepared from
// the bundled sample reference set, compared as complete response documents.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/plugin_library.h"

namespace {

using velmar::testing::PluginLibrary;

const std::string kSampleReference = VELMAR_SAMPLE_REFERENCE_DIR "/";

std::string Respond(const std::string& request) {
  auto process = PluginLibrary::Get().Entry<ProcessFn>("CS_Process");
  std::vector<char> buffer(1 << 20);
  const std::int32_t n = process(0, request.c_str(), buffer.data(), buffer.size());
  EXPECT_GT(n, 0);
  EXPECT_LT(static_cast<std::size_t>(n), buffer.size());
  return std::string(buffer.data(), static_cast<std::size_t>(n > 0 ? n - 1 : 0));
}

// An emergency admission episode of a 67-year-old man with the given specialty, duration,
// diagnoses and procedures (JSON array texts).
std::string Episode(const std::string& id, const std::string& specialty,
                    const std::string& duration, const std::string& diagnoses,
                    const std::string& procedures = "[]") {
  return R"({"Id":")" + id + R"(","PROCODET":"RXX","Age":"67","SEX":"1","CLASSPAT":"1",)"
         R"("ADMISORC":"19","ADMIMETH":"21","DISDEST":"19","DISMETH":"1","EpiDur":")" +
         duration + R"(","MAINSPEF":")" + specialty + R"(","TRETSPEF":")" + specialty +
         R"(","NEOCARE":"8","Diagnosis":)" + diagnoses + R"(,"Procedure":)" + procedures + "}";
}

std::string Spell(const std::string& id, const std::vector<std::string>& episodes) {
  std::string request = R"({"Group":"APC","Spell":{"Id":")" + id + R"(","Episodes":[)";
  for (std::size_t i = 0; i < episodes.size(); ++i) {
    if (i > 0) request += ',';
    request += episodes[i];
  }
  return request + "]}}";
}

class APCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PluginLibrary::Get().Entry<PrepareFn>("CS_Prepare")(kSampleReference.c_str()));
  }
};

TEST_F(APCTest, SpellOfOneEpisodeReportsThatEpisodeAsTheSpell) {
  // A fractured neck of femur treated by hemiarthroplasty: the procedure HRG with CC (the
  // diabetes), the fragility hip fracture marker, and the spell items taken from the episode.
  const std::string request = Spell(
      "H1", {R"({"Id":"01","PROCODET":"RXX","Age":"84","SEX":"2","CLASSPAT":"1","ADMISORC":"19",)"
             R"("ADMIMETH":"21","DISDEST":"19","DISMETH":"1","EpiDur":"12","MAINSPEF":"110",)"
             R"("TRETSPEF":"110","Diagnosis":["s720","I10X","E119"],"Procedure":["W461","Z942"]})"});
  EXPECT_EQ(Respond(request),
            R"({"Success":true,"Id":"H1","HRG":"HT12A","GroupingMethodFlag":"P","DGVP":"W461",)"
            R"("PDiag":"S720","SDiag":"I10X","EpiCount":"1","EpiDur":"12","CRITICALCAREDAYS":"0",)"
            R"("PBC":"PBC16X","SpellSSC":[],"BP":["BPGHIPFRAC"],"Episodes":[{"Id":"01","Success":true,)"
            R"("HRG":"HT12A","GroupingMethodFlag":"P","DGVP":"W461","PBC":"PBC16X","EpiDur":"12",)"
            R"("SpellReportFlag":"1"}]})");
}

TEST_F(APCTest, SpellOfSeveralEpisodesIsConsolidatedAroundTheDominantOne) {
  // Pneumonia, then a myocardial infarction treated by angiography merged into stenting
  // (the dominant episode: a procedure above rank 2), then acute kidney injury with
  // haemodialysis unbundled and two days of critical care.
  const std::string request = Spell(
      "C1", {Episode("01", "340", "2", R"(["J181","I10X"])"),
             Episode("02", "320", "4", R"(["I219","J181","I10X"])", R"(["K634","K752"])"),
             R"({"Id":"03","PROCODET":"RXX","Age":"67","SEX":"1","CLASSPAT":"1","ADMISORC":"19",)"
             R"("ADMIMETH":"21","DISDEST":"54","DISMETH":"1","EpiDur":"5","CRITICALCAREDAYS":"2",)"
             R"("MAINSPEF":"361","TRETSPEF":"361","Diagnosis":["N179","E119"],"Procedure":["X403"]})"});
  EXPECT_EQ(Respond(request),
            R"({"Success":true,"Id":"C1","HRG":"EY40A","GroupingMethodFlag":"P","DGVP":"K752",)"
            R"("PDiag":"I219","SDiag":"J181","EpiCount":"3","EpiDur":"9","CRITICALCAREDAYS":"2",)"
            R"("PBC":"PBC10A","UnbundledHRG":["LE01A"],"SpellSSC":[],"BP":["BPGPPCI"],"Episodes":[)"
            R"({"Id":"01","Success":true,"HRG":"DZ11B","GroupingMethodFlag":"D","PBC":"PBC11X",)"
            R"("EpiDur":"2","SpellReportFlag":"0"},)"
            R"({"Id":"02","Success":true,"HRG":"EY40A","GroupingMethodFlag":"P","DGVP":"K752",)"
            R"("PBC":"PBC10A","EpiDur":"4","SpellReportFlag":"1"},)"
            R"({"Id":"03","Success":true,"HRG":"LA07A","GroupingMethodFlag":"D","PBC":"PBC17A",)"
            R"("EpiDur":"3","SpellReportFlag":"0","UnbundledHRG":["LE01A"]}]})");
}

TEST_F(APCTest, DominantEpisodeChangesTheSpellHrg) {
  // The infarction outranks the pneumonia of the first episode; in the spell the pneumonia
  // becomes a complication, so the spell groups to the infarction with CC, which neither
  // episode did.
  const std::string request = Spell("D1", {Episode("01", "340", "3", R"(["J181","I10X"])"),
                                           Episode("02", "320", "5", R"(["I219"])")});
  EXPECT_EQ(Respond(request),
            R"({"Success":true,"Id":"D1","HRG":"EB10A","GroupingMethodFlag":"D","PDiag":"I219",)"
            R"("EpiCount":"2","EpiDur":"8","CRITICALCAREDAYS":"0","PBC":"PBC10A","UnbundledHRG":[],)"
            R"("SpellSSC":[],"Episodes":[{"Id":"01","Success":true,"HRG":"DZ11B",)"
            R"("GroupingMethodFlag":"D","PBC":"PBC11X","EpiDur":"3","SpellReportFlag":"0"},)"
            R"({"Id":"02","Success":true,"HRG":"EB10B","GroupingMethodFlag":"D","PBC":"PBC10A",)"
            R"("EpiDur":"5","SpellReportFlag":"1"}]})");
}

TEST_F(APCTest, InvalidItemsFailTheirEpisodeAndTheSpell) {
  // Episode errors in registration order after the method's own; the spell's cross-episode
  // errors are written with their section (the invalid age was replaced by 0, so the next
  // episode's age rises too far); codes are upper-cased before they are checked.
  const std::string request = Spell(
      "E1", {R"({"Id":"01","PROCODET":"","Age":"abc","SEX":"7","CLASSPAT":"1","ADMISORC":"19",)"
             R"("ADMIMETH":"21","DISDEST":"19","DISMETH":"1","EpiDur":"3","MAINSPEF":"340",)"
             R"("TRETSPEF":"340","Diagnosis":["j181","XXXX"],"Procedure":["h011","Q123"]})",
             Episode("01", "340", "2", R"(["W389"])", R"(["W389"])")});
  EXPECT_EQ(Respond(request),
            R"({"Success":false,"Errors":[)"
            R"({"Field":"SEX","Message":"is inconsistent in spell","Value":"","Index":"","Section":"episode"},)"
            R"({"Field":"Age","Message":"rises by more than expected in the spell","Value":"","Index":"",)"
            R"("Section":"episode"},{"Field":"Id","Message":"is not unique in the spell","Value":"","Index":"","Section":"episode"}],)"
            R"("Id":"E1","HRG":"UZ01Z","GroupingMethodFlag":"U","DGVP":"H011","PDiag":"J181",)"
            R"("SDiag":"XXXX","EpiCount":"2","EpiDur":"5","CRITICALCAREDAYS":"0","PBC":"PBC11X",)"
            R"("UnbundledHRG":[],"Episodes":[{"Id":"01","Success":false,"Errors":[)"
            R"({"Field":"Age","Message":"is invalid","Value":"abc","Index":""},)"
            R"({"Field":"SEX","Message":"is invalid","Value":"7","Index":""},)"
            R"({"Field":"Diagnosis","Message":"is invalid","Value":"XXXX","Index":"1"},)"
            R"({"Field":"Procedure","Message":"is invalid","Value":"Q123","Index":"1"},)"
            R"({"Field":"PROCODET","Message":"is blank","Value":"","Index":""}],)"
            R"("HRG":"UZ01Z","GroupingMethodFlag":"U","DGVP":"H011","PBC":"PBC11X","EpiDur":"3",)"
            R"("SpellReportFlag":"1"},{"Id":"01","Success":false,"Errors":[)"
            R"({"Field":"Diagnosis","Message":"is invalid","Value":"W389","Index":"0"},)"
            R"({"Field":"Procedure","Message":"UZ06 - Poorly coded procedure for Casemix grouping purposes",)"
            R"("Value":"W389","Index":"0"}],"HRG":"UZ01Z","GroupingMethodFlag":"U","DGVP":"W389",)"
            R"("PBC":"PBC02U1","EpiDur":"2","SpellReportFlag":"0"}]})");
}

TEST_F(APCTest, EightySevenEpisodesAreASpellAndEightyEightAreNot) {
  for (const int count : {87, 88}) {
    std::vector<std::string> episodes;
    std::string expected_episodes;
    for (int i = 1; i <= count; ++i) {
      const std::string id = (i < 10 ? "0" : "") + std::to_string(i);
      episodes.push_back(Episode(id, "340", "1", R"(["J181"])"));
      if (i > 1) expected_episodes += ',';
      expected_episodes += R"({"Id":")" + id + R"(","Success":true,"HRG":"DZ11B",)"
                           R"("GroupingMethodFlag":"D","PBC":"PBC11X","EpiDur":"1",)"
                           R"("SpellReportFlag":")" + std::string(i == 1 ? "1" : "0") + R"("})";
    }
    const std::string n = std::to_string(count);
    const std::string expected =
        count == 87
            ? R"({"Success":true,"Id":"L","HRG":"DZ11B","GroupingMethodFlag":"D","PDiag":"J181",)"
              R"("EpiCount":")" + n + R"(","EpiDur":")" + n +
                  R"(","CRITICALCAREDAYS":"0","PBC":"PBC11X","UnbundledHRG":[],"SpellSSC":[],)"
                  R"("Episodes":[)" + expected_episodes + "]}"
            : R"({"Success":false,"Errors":[{"Field":"","Message":"Spell exceeds 87 episodes",)"
              R"("Value":"","Index":"","Section":"episode"}],"Id":"L","HRG":"UZ01Z",)"
              R"("GroupingMethodFlag":"U","PDiag":"J181","EpiCount":")" + n + R"(","EpiDur":")" +
                  n + R"(","CRITICALCAREDAYS":"0","PBC":"PBC11X","UnbundledHRG":[],)"
                  R"("Episodes":[)" + expected_episodes + "]}";
    EXPECT_EQ(Respond(Spell("L", episodes)), expected) << count;
  }
}

}  // namespace
