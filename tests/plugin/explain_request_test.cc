#include "plugin/explain_request.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "modes/apc/apc_fixture.h"
#include "modes/apc/apc_processor.h"
#include "plugin/process_request.h"
#include "refdata/reference_data.h"
#include "support/enciphered_files.h"

namespace velmar {
namespace {

using testing::ApcFiles;
using testing::TempDir;

// A spell of two episodes on the small admitted-care reference set: the first merges PC
// into P5 and carries a complication, the second has an unbundled chemotherapy code. P5
// decides the dominant episode, so the first episode's diagnoses lead the spell although
// D20 outranks D10, and the marker BPX is judged on the procedures before merging.
constexpr char kSpell[] =
    R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[)"
    R"({"Id":"01","PROCODET":"RXX","Age":"40","SEX":"1","CLASSPAT":"1","ADMISORC":"19",)"
    R"("ADMIMETH":"21","DISDEST":"19","DISMETH":"1","EpiDur":"2","MAINSPEF":"300",)"
    R"("TRETSPEF":"300","NEOCARE":"8","Diagnosis":["D10","CC1"],"Procedure":["PC","P5"]},)"
    R"({"Id":"02","PROCODET":"RXX","Age":"40","SEX":"1","CLASSPAT":"1","ADMISORC":"19",)"
    R"("ADMIMETH":"21","DISDEST":"19","DISMETH":"1","EpiDur":"3","MAINSPEF":"300",)"
    R"("TRETSPEF":"300","NEOCARE":"8","Diagnosis":["D20"],"Procedure":["UB1"]}]}})";

// The expected trace of kSpell. VELMAR_REGENERATE_TRACE=1 rewrites it from the current
// output; review the difference before keeping it.
constexpr char kExpectedFile[] = "tests/plugin/data/apc_spell_trace.json";

std::string Pretty(const std::string& json) {
  rapidjson::Document doc;
  doc.Parse(json.c_str());
  EXPECT_FALSE(doc.HasParseError()) << json;
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  doc.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

std::string SourcePath(const std::string& relative) {
  const char* root = std::getenv("VELMAR_SOURCE_DIR");
  return (root != nullptr ? std::string(root) + "/" : std::string()) + relative;
}

class ExplainRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApcFiles().WriteTo(dir_);
    ASSERT_TRUE(data_.Load(dir_.Prefix().c_str())) << data_.last_error().text;
    ASSERT_TRUE(apc_.Initialise(data_)) << apc_.InitialiseError();
    registry_.emplace(apc_.Code(), &apc_);
  }

  std::string Explain(const std::string& request) {
    std::vector<char> buffer(1 << 20);
    const std::int32_t n = ExplainRequest(registry_, request.c_str(), buffer.data(), buffer.size(), &data_);
    EXPECT_GT(n, 0);
    return std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  }
  std::string Process(const std::string& request) {
    std::vector<char> buffer(1 << 20);
    const std::int32_t n = ProcessRequest(registry_, request.c_str(), buffer.data(), buffer.size());
    EXPECT_GT(n, 0);
    return std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  }
  // The trace member of an explained request, as its own JSON text.
  std::string TraceOf(const std::string& request) {
    const std::string explained = Explain(request);
    const std::string head = R"({"Response":)" + Process(request) + R"(,"Trace":)";
    EXPECT_EQ(explained.compare(0, head.size(), head), 0) << explained;
    EXPECT_EQ(explained.back(), '}');
    return explained.substr(head.size(), explained.size() - head.size() - 1);
  }

  TempDir dir_;
  ReferenceData data_;
  APCProcessor apc_;
  MethodRegistry registry_;
};

TEST_F(ExplainRequestTest, SpellTraceMatchesTheCheckedInTrace) {
  const std::string actual = Pretty(TraceOf(kSpell));
  const std::string path = SourcePath(kExpectedFile);
  if (std::getenv("VELMAR_REGENERATE_TRACE") != nullptr) {
    std::ofstream(path, std::ios::binary) << actual;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing " << path << "; run with VELMAR_REGENERATE_TRACE=1";
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(actual, expected.str());
}

TEST_F(ExplainRequestTest, AnInvalidValueNamesTheListItFailed) {
  std::string request = kSpell;
  request.replace(request.find(R"("SEX":"1")"), 9, R"("SEX":"7")");
  rapidjson::Document trace;
  trace.Parse(TraceOf(request).c_str());
  ASSERT_TRUE(trace.IsArray());
  // Episode 01 -> stage ValidateEpisode -> stage EpisodeValidator -> the error.
  const rapidjson::Value& validate = trace[0]["Events"][0];
  ASSERT_STREQ(validate["Name"].GetString(), "ValidateEpisode");
  const rapidjson::Value& validator = validate["Events"][0];
  ASSERT_STREQ(validator["Name"].GetString(), "EpisodeValidator");
  const rapidjson::Value& error = validator["Events"][0];
  EXPECT_STREQ(error["Event"].GetString(), "Error");
  EXPECT_STREQ(error["Field"].GetString(), "SEX");
  EXPECT_STREQ(error["Value"].GetString(), "7");
  EXPECT_STREQ(error["Message"].GetString(), "is invalid");
  EXPECT_STREQ(error["List"].GetString(), "SEX");
  EXPECT_STREQ(error["Step"].GetString(), "EpisodeValidator");
}

TEST_F(ExplainRequestTest, RequestsThatReachNoMethodHaveAnEmptyTrace) {
  for (const char* request : {"not json", R"({"Spell":{}})", R"({"Group":"APC"})"}) {
    EXPECT_EQ(TraceOf(request), "[]") << request;
  }
  // An unknown method groups nothing; the spell shows why.
  EXPECT_EQ(TraceOf(R"({"Group":"XYZ","Spell":{}})"),
            R"([{"Record":"spell","Events":[{"Event":"Error","Field":"PLUGIN","Value":"",)"
            R"("Index":"","Message":"Unknown grouping method, please use APC/ACC/PCC/NAC/EM/NCC/RENAL",)"
            R"("Section":"episode"}]}])");
  std::vector<char> buffer(1024);
  EXPECT_EQ(ExplainRequest(registry_, nullptr, buffer.data(), buffer.size()),
            static_cast<std::int32_t>(sizeof R"({"Response":{},"Trace":[]})"));
}

TEST_F(ExplainRequestTest, BufferRulesAreThoseOfProcess) {
  std::vector<char> buffer(255, 'x');
  EXPECT_EQ(ExplainRequest(registry_, kSpell, nullptr, 4096, &data_), 0);
  EXPECT_EQ(ExplainRequest(registry_, kSpell, buffer.data(), buffer.size(), &data_), 0);
  EXPECT_EQ(buffer.front(), 'x');
  // Too small: cut and NUL-terminated in the last byte, the full length reported.
  const std::size_t length = Explain(kSpell).size();
  buffer.assign(256, 'x');
  EXPECT_EQ(ExplainRequest(registry_, kSpell, buffer.data(), buffer.size(), &data_),
            static_cast<std::int32_t>(length));
  EXPECT_EQ(buffer.back(), '\0');
}

}  // namespace
}  // namespace velmar
