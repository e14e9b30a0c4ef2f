#include "stages/code_prefetch.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace velmar {
namespace {

using Codes = std::vector<std::string>;

class CodePrefetchTest : public testing::StageTest {
 protected:
  void SetUp() override { Load(testing::ReferenceFiles::Minimal()); }

  // The ids a stage reads for the record's list `name`, and what fresh lookups give.
  std::vector<SymbolId> Ids(const DataRecord& record, const std::string& name) {
    const Codes& codes = *record.FindList(name);
    const ResolvedList list = record.Resolve(codes, &data_.symbols());
    std::vector<SymbolId> ids;
    for (std::size_t i = 0; i < list.size(); ++i) ids.push_back(list.id(i));
    return ids;
  }
  std::vector<SymbolId> Fresh(const DataRecord& record, const std::string& name) {
    std::vector<SymbolId> ids;
    for (const std::string& code : *record.FindList(name)) ids.push_back(data_.symbols().Find(code));
    return ids;
  }
};

// Fetching changes no record: lists and items stay as they were, none is added, and the
// ids read afterwards are the table's, also for codes the stages change after the fetch.
TEST_F(CodePrefetchTest, LeavesRecordsAsTheyWereAndIdsRight) {
  std::vector<DataRecord> records(3);
  records[0].lists["Diagnosis"] = {"A01", "zz99", "", std::string(40, 'Q')};
  records[0].lists["Procedure"] = {"a01", "A01"};
  records[1].items["Diagnosis"] = "A01";  // a single value is not a list to fetch
  records[2].lists["Procedure"] = {};
  const std::vector<DataRecord> before = records;

  CodePrefetch prefetch(data_);
  prefetch.Add(CodePrefetch::Codes::kProcedures, data_.FindTriggerMap("Core1", "OPCS"));
  prefetch.Add(CodePrefetch::Codes::kFirstDiagnosis, data_.FindTriggerMap("Core1", "OPCS"));
  prefetch.Add(CodePrefetch::Codes::kFirstDiagnosis, nullptr);  // adds nothing
  prefetch.Add(&data_.combinations());
  prefetch.Fetch(records);
  CodePrefetch().Fetch(records);  // built empty: nothing
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].lists, before[i].lists) << i;
    EXPECT_EQ(records[i].items, before[i].items) << i;
  }
  EXPECT_EQ(Ids(records[0], "Diagnosis"), Fresh(records[0], "Diagnosis"));
  EXPECT_EQ(Ids(records[0], "Procedure"), Fresh(records[0], "Procedure"));
  EXPECT_NE(Ids(records[0], "Procedure")[1], kAbsentSymbol);

  records[0].lists["Procedure"][0] = "A01";  // upper-cased after the fetch
  EXPECT_EQ(Ids(records[0], "Procedure"), Fresh(records[0], "Procedure"));
  EXPECT_EQ(Ids(records[0], "Procedure")[0], Ids(records[0], "Procedure")[1]);
}

}  // namespace
}  // namespace velmar
