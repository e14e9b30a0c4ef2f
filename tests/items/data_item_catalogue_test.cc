/*
 * Pins the two lookups of the item catalogue: the kind of an item name, and the properties of an
 * item under a method. Names must match exactly, in case and in trailing blanks. A list given for
 * a method stands in place of the general one and is not merged with it, and a pair without a list
 * yields a null pointer.
 */
#include "items/data_item_catalogue.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(DataItemCatalogueTest, KindsAreExactAndCaseSensitive) {
  const struct {
    const char* name;
    std::int32_t kind;
  } cases[] = {
      {"Diagnosis", kKindList},   {"Procedure", kKindList},      {"BP", kKindList},
      {"ProcedureOld", kKindList}, {"PDiag", kKindSingle},       {"HRG", kKindSingle},
      {"SpellEpiDurValue", kKindSingle}, {"Id", kKindSingle},    {"DiagHRG", kKindUnknown},
      {"GateTriggerPos", kKindUnknown},  {"diagnosis", kKindUnknown}, {"", kKindUnknown},
      {"Diagnosis ", kKindUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(ItemKind(c.name), c.kind) << c.name;
}

// Turns a null result into an empty vector so that comparisons stay short. An absent list and an
// empty one look the same here, so the null cases below call ItemProperties directly.
std::vector<ItemProperty> Props(std::string_view method, std::string_view name) {
  const ItemPropertyList* list = ItemProperties(method, name);
  return list == nullptr ? std::vector<ItemProperty>{} : *list;
}

TEST(DataItemCatalogueTest, MethodListReplacesGeneralListWhole) {
  using P = std::vector<ItemProperty>;
  EXPECT_EQ(Props("APC", "Age"),
            (P{{"required", "true"}, {"persistOnCopy", "true"}, {"default", "25"}}));
  // One property against the three for "APC" above: nothing of another list for "Age" shows
  // through.
  EXPECT_EQ(Props("NRD", "Age"), (P{{"required", "true"}}));
  EXPECT_EQ(Props("ACC", "Id"), (P{{"persistOnCopy", "true"}}));
  EXPECT_EQ(Props("APC", "Id"), (P{{"required", "true"}, {"persistOnCopy", "true"}}));
  EXPECT_EQ(Props("EM", "ACC_CCUF"), (P{{"required", "true"}, {"default", "01"}}));
  EXPECT_EQ(Props("PCC", "Diagnosis"), (P{{"uppercase", "true"}}));
  EXPECT_EQ(Props("NAC", "Diagnosis"),
            (P{{"uppercase", "true"}, {"persistOnCopy", "true"}, {"persistOnCopyLimit", "1"}}));
  EXPECT_EQ(Props("APC", "Diagnosis"),
            (P{{"required", "true"}, {"requiredLimit", "1"}, {"uppercase", "true"},
               {"persistOnCopy", "true"}, {"persistOnCopyLimit", "1"}}));
  EXPECT_EQ(Props("APC", "CCDate"),
            (P{{"required", "true"}, {"default", "20180401"}, {"incrementOnCopy", "1"},
               {"date", "true"}}));
  EXPECT_EQ(Props("EM", "PerWt"),
            (P{{"required", "true"}, {"default", "3.000"}, {"persistOnCopy", "true"}}));
  EXPECT_EQ(Props("NCC", "LSD"), (P{{"default", "1"}}));
  EXPECT_EQ(ItemProperties("APC", "HRG"), nullptr);
  EXPECT_EQ(ItemProperties("XYZ", "Unknown"), nullptr);
}

}  // namespace
}  // namespace velmar
