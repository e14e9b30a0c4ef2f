// What the admitted patient care tests share: a small reference set that every APC stage
// initialises from, and helpers to build episodes and read records back.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "record/data_record.h"
#include "support/reference_fixture.h"

namespace velmar::testing {

// Diagnoses: D10, D20, D30 (ranks 5, 7, 3 in "DiagHier") lead to DD10Z, DD20Z, DD30Z, and
// to DD10A when a secondary diagnosis is in the "_CC" list (CC1); DPN is a "PNCO" code
// (DPN0Z); DU1 is an invalid primary (UZ01); T1 is major trauma with a second injury (T2);
// B1 with the body-surface code B30 is a burn (JB10Z, refined to JB10A); B1 alone raises
// UZ15; X1 is a global exception (WJ06Z).
// Procedures: P1, P3, P5 (ranks 1, 3, 5 in "ProcHier") lead to PP01Z, PP03Z, PP05Z; PU6
// (rank 2) is poorly coded (UZ06); PC merges into P5 when P5 follows it ("Combination");
// UB1 is an unbundled chemotherapy code (SB01Z) and UBX an unbundled drug that is UZ05;
// TP is a trauma procedure ("MTPH"). "PP05Z" earns the marker BPX when the procedures
// before merging held PC. Specialty 315 gives SD01A; SPCDAYS 5 gives SD02A from "SPC3".
inline ReferenceFiles ApcFiles() {
  ReferenceFiles files = ReferenceFiles::Minimal();
  files.validation_lists +=
      "ICD,D10\nICD,D20\nICD,D30\nICD,DPN\nICD,DU1\nICD,T1\nICD,T2\nICD,B1\nICD,B30\n"
      "ICD,X1\nICD,CC1\n"
      "EPIORDER,01\nEPIORDER,02\nEPIORDER,03\n";
  for (int days = 0; days <= 20; ++days) {
    files.validation_lists += "EpiDur," + std::to_string(days) + "\n";
  }
  files.lists +=
      "ProcHier,P1,1\nProcHier,P3,3\nProcHier,P5,5\nProcHier,PU6,2\nProcHier,PC,4\n"
      "ProcHier,TP,1\n"
      "DiagHier,D10,5\nDiagHier,D20,7\nDiagHier,D30,3\nDiagHier,DPN,1\n"
      "PNCO,DPN,1\n"
      "MTPH,TP,4\n"
      "CCList_CC,CC1,1\n"
      "T2List,T2,1\nB1List,B1,1\nB30List,B30,1\nX1List,X1,1\nP5List,P5,1\nPCList,PC,1\n"
      "SpcDays,5,1\n";
  files.rule_defs +=
      "HasCC,DataItemInList,Diagnosis,2,99,0,CCList_CC\n"
      "SecondInjury,DataItemInList,Diagnosis,2,99,0,T2List\n"
      "BurnWithArea,DataItemInList,Diagnosis,1,1,0,B1List\n"
      "BurnWithArea,DataItemInList,Diagnosis,2,99,0,B30List\n"
      "Burn,DataItemInList,Diagnosis,1,1,0,B1List\n"
      "Exception,DataItemInList,Diagnosis,1,1,0,X1List\n"
      "FollowedByP5,DataItemInList,Procedure,1,99,0,P5List\n"
      "HadPC,DataItemInList,Procedure,1,99,0,PCList\n"
      "SpcGiven,DataItemInList,SPCDAYS,1,1,0,SpcDays\n";
  files.triggers +=
      "Core1,ICD,D10,HasCC,DD10A,,Always,\n"
      "Core1,ICD,D10,Always,DD10Z,,Always,\n"
      "Core1,ICD,D20,Always,DD20Z,,Always,\n"
      "Core1,ICD,D30,Always,DD30Z,,Always,\n"
      "Core1,ICD,DPN,Always,DPN0Z,,Always,\n"
      "Core1,ICD,DU1,Always,UZ01Z,,Always,UZ01\n"
      "Core1,ICD,T1,Always,DT10Z,,Always,\n"
      "Core1,ICD,B1,Always,DB10Z,,Always,\n"
      "Core1,ICD,X1,Always,DX10Z,,Always,\n"
      "Core1,OPCS,P1,Always,PP01Z,,Always,\n"
      "Core1,OPCS,P3,Always,PP03Z,,Always,\n"
      "Core1,OPCS,P5,Always,PP05Z,,Always,\n"
      "Core1,OPCS,PU6,Always,UZ01Z,,Always,UZ06\n"
      "Core4,ICD,T1,SecondInjury,VA01Z,,Always,\n"
      "Core4,OPCS,TP,Always,VA02Z,,Always,\n"
      "Core7,Default,0,BurnWithArea,JB10Z,,Always,JB10\n"
      "Core7,Default,0,Burn,UZ01Z,,Always,UZ15\n"
      "Core3,HRG6,JB10,Always,JB10A,,Always,\n"
      "Core5,Default,0,Exception,WJ06Z,,Always,\n"
      "ABP1,HRG7,PP05Z,HadPC,BPX,,Always,\n"
      "PBC1,ICD,D10,Always,10A,,Always,\n"
      "PBC1,ICD,D20,Always,20B,,Always,\n"
      "Uassess,OPCS,UA1,Always,VC90Z,,Always,\n"
      "UChem1,OPCS,UB1,Always,SB01Z,,Always,\n"
      "UChem2,OPCS,UC1,Always,SB13Z,,Always,\n"
      "UDrugs,OPCS,UBX,Always,UZ01Z,,Always,UZ05\n"
      "URad,OPCS,UR1,Always,RD20A,,Always,\n"
      "URadiot1,OPCS,UT1,Always,SC45Z,,Always,\n"
      "URadiot2,OPCS,UT2,Always,SC22Z,,Always,\n"
      "Urehab,OPCS,UH1,Always,VC04Z,,Always,\n"
      "URenal,OPCS,UN1,Always,LE01A,,Always,\n"
      "USPC1,TRETSPEF,315,Always,SD01A,,Always,\n"
      "USPC3,SPC,SPC3,SpcGiven,SD02A,,Always,\n";
  files.combination += "PC,FollowedByP5,P5\n";
  return files;
}

using ItemValues = std::vector<std::pair<std::string, std::string>>;

// An episode of a valid spell: the items every episode needs, changed or completed by
// `items`, with the given diagnoses and procedures.
inline DataRecord Episode(std::string id, std::vector<std::string> diagnoses,
                          std::vector<std::string> procedures = {},
                          std::initializer_list<std::pair<std::string, std::string>> items = {}) {
  DataRecord episode;
  const ItemValues defaults = {{"Id", std::move(id)}, {"PROCODET", "RXX"}, {"Age", "40"},
                               {"SEX", "1"},          {"CLASSPAT", "1"},   {"ADMISORC", "19"},
                               {"ADMIMETH", "21"},    {"DISDEST", "19"},   {"DISMETH", "1"},
                               {"EpiDur", "2"},       {"MAINSPEF", "300"}, {"TRETSPEF", "300"},
                               {"NEOCARE", "8"}};
  for (const auto& [name, value] : defaults) episode.SetItem(name, value);
  for (const auto& [name, value] : items) episode.SetItem(name, value);
  episode.lists["Diagnosis"] = std::move(diagnoses);
  episode.lists["Procedure"] = std::move(procedures);
  return episode;
}

// The single-valued item `name`, or "<absent>".
inline std::string ItemOr(const DataRecord& record, const std::string& name) {
  const std::string* value = record.FindItem(name);
  return value == nullptr ? "<absent>" : *value;
}

// The list item `name`, or {"<absent>"}.
inline std::vector<std::string> ListOr(const DataRecord& record, const std::string& name) {
  const std::vector<std::string>* values = record.FindList(name);
  return values == nullptr ? std::vector<std::string>{"<absent>"} : *values;
}

// The message codes of the record's errors, in order.
inline std::vector<int> ErrorCodes(const DataRecord& record) {
  std::vector<int> codes;
  for (const GroupingError& error : record.errors) codes.push_back(error.code);
  return codes;
}

}  // namespace velmar::testing
