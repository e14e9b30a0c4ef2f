/*
 * Builds two hashed tables of item properties, a general one and one keyed first by method code,
 * and answers lookups from them. The general rows are written out here, while the method rows are
 * copied from kMethodTable. A lookup tries the method's table first and falls back to the general
 * one. The lists it hands out are the tables' own, so callers share them and hold no copy.
 */
#include "items/data_item_catalogue.h"

#include <initializer_list>

#include <boost/unordered_map.hpp>

#include "record/method_table.h"
#include "refdata/name_hash.h"

namespace velmar {
namespace {

using PropertyTable = boost::unordered_map<std::string, ItemPropertyList, NameHash, NameEqual>;
using MethodPropertyTable = boost::unordered_map<std::string, PropertyTable, NameHash, NameEqual>;

// The lists view temporary arrays that live only until the end of the full expression holding the
// braces, so a row may be read during the call to Fill but not stored for later.
struct PropertyRow {
  std::initializer_list<const char*> items;   // rows that share the same properties
  std::initializer_list<ItemProperty> properties;
};

// Properties are appended one at a time, so each list keeps the order given here: the
// schema publishes them in that order.
void Fill(PropertyTable& table, std::initializer_list<PropertyRow> rows) {
  for (const PropertyRow& row : rows) {
    for (const char* item : row.items) {
      // The first property creates the item's entry and later ones extend it, so an item named in
      // two rows would collect both sets instead of keeping the last.
      for (const ItemProperty& p : row.properties) table[item].push_back(p);
    }
  }
}

PropertyTable BuildGeneralProperties() {
  // Shared by many rows. Their place in a row is their published place, so "DISDATE" yields
  // required, default, persistOnCopy, date.
  const ItemProperty req{"required", "true"};
  const ItemProperty persist{"persistOnCopy", "true"};
  PropertyTable t;
  Fill(t, {
      {{"Id"}, {persist}},
      {{"PROCODET"}, {{"default", "XXX"}, persist}},
      {{"Diagnosis"}, {{"uppercase", "true"}, persist, {"persistOnCopyLimit", "1"}}},
      {{"Procedure"}, {{"uppercase", "true"}}},
      {{"Age"}, {req, persist, {"default", "25"}}},
      {{"SEX"}, {req, persist, {"default", "1"}}},
      {{"DISDATE"}, {req, {"default", "20180410"}, persist, {"date", "true"}}},
      {{"MAINSPEF"}, {req, {"default", "300"}, persist}},
      {{"TRETSPEF"}, {req, {"default", "300"}, persist}},
      {{"FIRSTATT"}, {req, {"default", "1"}}},
      {{"ACC_CCUF"}, {req, {"default", "01"}}},
      {{"BCSD", "ACSD", "BRSD", "ARSD", "RSD", "NSD", "DSD", "LSD", "CCL2D", "CCL3D"},
       {{"default", "1"}}},
      {{"CC_Start_Date"}, {{"default", "20180401"}}},
      {{"CC_Discharge_Date"}, {{"default", "20180401"}}},
      {{"PCC_CCUF"}, {req, {"default", "04"}, persist}},
      {{"PerWt"}, {req, {"default", "3.000"}, persist}},
      {{"GestLen"}, {req, {"default", "40"}, persist}},
      {{"Age_days"}, {req, {"default", "0"}, {"incrementOnCopy", "1"}}},
      {{"NCC_CCUF"}, {req, {"default", "13"}, persist}},
      {{"CCDate"}, {req, {"default", "20180401"}, {"incrementOnCopy", "1"}, {"date", "true"}}},
      {{"ADMISORC"}, {req, {"default", "19"}, persist}},
      {{"ADMIMETH"}, {req, {"default", "11"}, persist}},
      {{"DISMETH"}, {req, {"default", "1"}, persist}},
      {{"DISDEST"}, {req, {"default", "19"}, persist}},
      {{"CLASSPAT"}, {req, {"default", "1"}, persist}},
      {{"NEOCARE"}, {{"default", "8"}, persist}},
      {{"EpiDur"}, {req, {"default", "0"}, persist}},
      {{"CRITICALCAREDAYS"}, {{"default", "0"}}},
      {{"REHABILITATIONDAYS"}, {{"default", "0"}}},
      {{"SPCDAYS"}, {{"default", "0"}}},
      {{"HBV", "HCV", "HIV"}, {{"default", "UNK"}}},
      {{"RenalMod"}, {req}},
      {{"RenalSite"}, {req}},
  });
  return t;
}

// Each method's own lists stand in its row of the method table.
MethodPropertyTable BuildMethodProperties() {
  MethodPropertyTable t;
  for (const MethodDefinition& method : kMethodTable) {
    for (const OwnItemProperties& own : method.item_properties) {
      // The entry exists from here on even when own.properties is empty, and an empty list still
      // hides the general one in ItemProperties.
      ItemPropertyList& list = t[method.code][std::string(own.item)];
      for (const auto& [name, value] : own.properties) list.emplace_back(name, value);
    }
  }
  return t;
}

// Built in this order when the library loads, before any entry point can be called.
const PropertyTable kGeneralProperties = BuildGeneralProperties();
const MethodPropertyTable kMethodProperties = BuildMethodProperties();

}  // namespace

const ItemPropertyList* ItemProperties(std::string_view method, std::string_view name) {
  // Passing the hash and equality selects the lookup that takes a string_view as it is, so no
  // std::string is built for the key.
  auto m = kMethodProperties.find(method, NameHash(), NameEqual());
  if (m != kMethodProperties.end()) {
    auto it = m->second.find(name, NameHash(), NameEqual());
    if (it != m->second.end()) return &it->second;
  }
  auto it = kGeneralProperties.find(name, NameHash(), NameEqual());
  return it == kGeneralProperties.end() ? nullptr : &it->second;
}

}  // namespace velmar
