#include "record/resolved_codes.h"

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record/data_record.h"
#include "refdata/code_list.h"

namespace velmar {
namespace {

class ResolvedCodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* text : {"A01", "a01", "B02", "", "X701+X721YZ", "LONGER-THAN-ELEVEN"}) {
      symbols_.Intern(text);
    }
  }

  // The ids of the record's "Procedure" values, read as a stage reads them.
  std::vector<SymbolId> Ids(const DataRecord& record) {
    const std::vector<std::string>& values = *record.FindList("Procedure");
    const ResolvedList list = record.Resolve(values, &symbols_);
    std::vector<SymbolId> ids;
    for (std::size_t i = 0; i < list.size(); ++i) ids.push_back(list.id(i));
    return ids;
  }
  // What a fresh lookup of each value gives.
  std::vector<SymbolId> Fresh(const DataRecord& record) {
    std::vector<SymbolId> ids;
    for (const std::string& value : *record.FindList("Procedure")) ids.push_back(symbols_.Find(value));
    return ids;
  }

  SymbolTable symbols_;
};

// However the list changes between two uses, the ids read are those of the values it holds
// then: blanked, replaced by a text of the same length, changed in place, grown, shrunk,
// reassigned, long texts and texts the table lacks.
TEST_F(ResolvedCodesTest, IdsFollowEveryChangeOfTheList) {
  DataRecord record;
  std::vector<std::string>& values = record.lists["Procedure"];
  values = {"a01", "B02", "C99", "LONGER-THAN-ELEVEN"};
  EXPECT_EQ(Ids(record), Fresh(record));
  EXPECT_EQ(Ids(record)[2], kAbsentSymbol);

  for (char& c : values[0]) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(Ids(record), Fresh(record));  // "A01" now, same length, same place
  values[1].clear();
  EXPECT_EQ(Ids(record), Fresh(record));
  values[3] = "LONGER-THAN-ELEVEZ";  // a long text, not kept: looked up again
  EXPECT_EQ(Ids(record), Fresh(record));
  for (int i = 0; i < 20; ++i) values.push_back(i % 2 ? "X701+X721YZ" : "A01");
  EXPECT_EQ(Ids(record), Fresh(record));
  values.resize(2);
  EXPECT_EQ(Ids(record), Fresh(record));
  values = {"B02"};
  EXPECT_EQ(Ids(record), Fresh(record));
}

// A table keyed by another SymbolTable (a list built in memory) is asked by text.
TEST_F(ResolvedCodesTest, TablesOfAnotherSymbolTableAreAskedByText) {
  const CodeList own{{"B02", 7}};
  DataRecord record;
  record.lists["Procedure"] = {"A01", "B02"};
  const ResolvedList list = record.Resolve(*record.FindList("Procedure"), &symbols_);
  EXPECT_FALSE(list.In(own, 0));
  ASSERT_NE(list.Find(own, 1), nullptr);
  EXPECT_EQ(*list.Find(own, 1), 7);

  // A copied record starts afresh and resolves its own lists.
  DataRecord copy = record;
  copy.lists["Procedure"][0] = "B02";
  EXPECT_EQ(Ids(copy), Fresh(copy));
  EXPECT_EQ(Ids(record), Fresh(record));
}

}  // namespace
}  // namespace velmar
