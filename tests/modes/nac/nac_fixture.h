// What the outpatient consultation tests share: a small reference set that every stage of
// the method initialises from, and helpers to build attendances and read records back.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "record/data_record.h"
#include "support/reference_fixture.h"

namespace velmar::testing {

// Procedures: P3 (rank 3 in "ProcHier") leads to PP03Z; A02, what A01 merges into, leads
// to AA02Z; X628 and X629 (ranks 2 and 1) are assessments whose entries need the code
// itself, so that the core stage, which leaves the dominant procedure out, never matches
// them: X628 gives VC41Z, X629 the poorly coded UZ01Z (UZ06); X627 is ranked but has no
// entry; X622 and X623 record a multi-professional team and are unranked. U1 is unbundled
// imaging (RD01A), UD5 an unbundled drug that is UZ05, UD0 one that is UZ01Z without an
// error code. Specialty 315 gives palliative care SD04A. Main specialty 560 is a global
// exception (NZ16Z); main specialties 100 (WF01B for first attendances "1" and "3",
// otherwise WF01A) and 501 (UZ01Z) have alternative HRGs. "SEX" must be 1 or 2; the other
// items are not checked.
inline ReferenceFiles NacFiles() {
  ReferenceFiles files = ReferenceFiles::Minimal();
  files.lists +=
      "ProcHier,P3,3\nProcHier,A02,3\nProcHier,X628,2\nProcHier,X629,1\nProcHier,X627,1\n"
      "X628List,X628,1\nX629List,X629,1\nNewList,1,1\nNewList,3,1\nMidwife,560,1\n";
  files.rule_defs +=
      "HasX628,DataItemInList,Procedure,1,99,0,X628List\n"
      "HasX629,DataItemInList,Procedure,1,99,0,X629List\n"
      "First,DataItemInList,FIRSTATT,1,1,0,NewList\n"
      "IsMidwife,DataItemInList,MAINSPEF,1,1,0,Midwife\n";
  files.triggers +=
      "Core1,OPCS,P3,Always,PP03Z,,Always,\n"
      "Core1,OPCS,A02,Always,AA02Z,,Always,\n"
      "Core1,OPCS,X628,HasX628,VC41Z,,Always,\n"
      "Core1,OPCS,X629,HasX629,UZ01Z,,Always,UZ06\n"
      "Core5,Default,0,IsMidwife,NZ16Z,,Always,\n"
      "Core6,MAINSPEF,100,First,WF01B,,Always,\n"
      "Core6,MAINSPEF,100,Always,WF01A,,Always,\n"
      "Core6,MAINSPEF,501,Always,UZ01Z,,Always,\n"
      "URad,OPCS,U1,Always,RD01A,,Always,\n"
      "UDrugs,OPCS,UD5,Always,UZ01Z,,Always,UZ05\n"
      "UDrugs,OPCS,UD0,Always,UZ01Z,,Always,\n"
      "USPC2,TRETSPEF,315,Always,SD04A,,Always,\n";
  // Every unbundling stage must exist; these entries never match a test's codes.
  for (const char* stage : {"Uassess", "UChem1", "UChem2", "URadiot1", "URadiot2", "Urehab",
                            "URenal"}) {
    files.triggers += std::string(stage) + ",OPCS,ZZZ9,Always,ZZ99Z,,Always,\n";
  }
  return files;
}

// An attendance with valid "SEX" and the given "FIRSTATT" and procedures; `items` are set
// after these.
inline DataRecord Attendance(const std::string& first_attendance,
                             std::vector<std::string> procedures,
                             std::initializer_list<std::pair<const char*, const char*>> items = {}) {
  DataRecord episode;
  episode.SetItem("Age", "40");
  episode.SetItem("SEX", "1");
  episode.SetItem("MAINSPEF", "300");
  episode.SetItem("TRETSPEF", "300");
  episode.SetItem("FIRSTATT", first_attendance);
  episode.lists["Procedure"] = std::move(procedures);
  for (const auto& [name, value] : items) episode.SetItem(name, value);
  return episode;
}

inline std::string ItemOr(const DataRecord& record, const std::string& name) {
  const std::string* value = record.FindItem(name);
  return value != nullptr ? *value : "<absent>";
}

inline std::vector<std::string> ListOr(const DataRecord& record, const std::string& name) {
  const std::vector<std::string>* values = record.FindList(name);
  return values != nullptr ? *values : std::vector<std::string>{"<absent>"};
}

}  // namespace velmar::testing
