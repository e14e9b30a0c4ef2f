// VelmarExplain as a host reaches it: every sample request of every method, prepared from
// the bundled sample reference set, is explained with the very response CS_Process gives.
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "support/plugin_library.h"

namespace {

using velmar::testing::PluginLibrary;

const std::string kSampleReference = VELMAR_SAMPLE_REFERENCE_DIR "/";
const std::string kSamples = VELMAR_SOURCE_DIR "/data/samples/";

// Takes the figure a call returned and the buffer it filled. The buffer comes by reference, so its
// contents are read only after the call has written them. The figure includes the NUL, which is
// dropped from the result.
std::string Call(std::int32_t n, const std::vector<char>& buffer) {
  EXPECT_GT(n, 0);
  EXPECT_LT(static_cast<std::size_t>(n), buffer.size());
  return std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n - 1) : 0);
}

std::string Process(const std::string& request) {
  std::vector<char> buffer(1 << 20);
  auto process = PluginLibrary::Get().Entry<ProcessFn>("CS_Process");
  return Call(process(0, request.c_str(), buffer.data(), buffer.size()), buffer);
}

std::string Explain(const std::string& request) {
  // Four times the buffer of Process, because the explained document holds the whole response and
  // the trace besides.
  std::vector<char> buffer(1 << 22);
  auto explain = PluginLibrary::Get().Entry<ExplainFn>("VelmarExplain");
  return Call(explain(request.c_str(), buffer.data(), buffer.size()), buffer);
}

class ExplainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PluginLibrary::Get().Entry<PrepareFn>("CS_Prepare")(kSampleReference.c_str()));
  }
};

TEST_F(ExplainTest, ResponseIsCsProcessOutputByteForByteForEveryMethod) {
  std::set<std::string> methods;
  for (const char* file : {"apc", "acc", "pcc", "ncc", "nac", "em", "nrd"}) {
    std::ifstream in(kSamples + file + ".jsonl");
    // A sample file that cannot be opened stops the test here; otherwise its loop would simply
    // read no lines.
    ASSERT_TRUE(in) << file;
    for (std::string request; std::getline(in, request);) {
      if (request.empty()) continue;
      const std::string explained = Explain(request);
      // The response text is placed unparsed into the expected beginning, so a difference in
      // spacing, escapes or member order fails too, which comparing parsed documents would hide.
      const std::string head = R"({"Response":)" + Process(request) + R"(,"Trace":)";
      ASSERT_EQ(explained.compare(0, head.size(), head), 0) << request << "\n" << explained;

      rapidjson::Document doc;
      doc.Parse(explained.c_str());
      ASSERT_FALSE(doc.HasParseError()) << explained;
      const rapidjson::Value& trace = doc["Trace"];
      ASSERT_TRUE(trace.IsArray());
      // Episodes in request order, then the spell.
      const rapidjson::SizeType episodes = doc["Response"]["Episodes"].Size();
      // With three episodes the trace has four entries: indexes 0 to 2 are the episodes and index
      // 3 is the spell.
      ASSERT_EQ(trace.Size(), episodes + 1) << explained;
      for (rapidjson::SizeType i = 0; i < episodes; ++i) {
        EXPECT_STREQ(trace[i]["Record"].GetString(), "episode");
        EXPECT_EQ(trace[i]["Index"].GetUint(), i);
      }
      EXPECT_STREQ(trace[episodes]["Record"].GetString(), "spell");
      rapidjson::Document request_doc;
      request_doc.Parse(request.c_str());
      // The method is taken from the request, not from the file name. The comparison after the
      // loops then fails if a file has no requests or a method is missing from the samples.
      methods.insert(request_doc["Group"].GetString());
    }
  }
  EXPECT_EQ(methods, (std::set<std::string>{"ACC", "APC", "EM", "NAC", "NCC", "NRD", "PCC"}));
}

// The event repeats the fields of an ordinary error and adds two: Step, the validator that raised
// it, and List, the list in which NOWHERE was not found.
TEST_F(ExplainTest, AFailedValidationShowsTheListThatFailed) {
  const std::string explained = Explain(
      R"({"Group":"NRD","Spell":{"Id":"N1","Episodes":[{"Id":"D1","RenalMod":"HD",)"
      R"("RenalSite":"NOWHERE","Age":"58"}]}})");
  EXPECT_NE(explained.find(R"("Event":"Error","Field":"RenalSite","Value":"NOWHERE","Index":"",)"
                           R"("Message":"is invalid","Section":"episode","Step":"EpisodeValidator",)"
                           R"("List":"RenalSite"})"),
            std::string::npos)
      << explained;
}

TEST_F(ExplainTest, BufferRulesAreThoseOfCsProcess) {
  auto explain = PluginLibrary::Get().Entry<ExplainFn>("VelmarExplain");
  // One byte below the smallest accepted capacity: the call returns 0 and leaves the 'x' filling
  // alone.
  std::vector<char> buffer(255, 'x');
  EXPECT_EQ(explain("{}", nullptr, 1024), 0);
  EXPECT_EQ(explain("{}", buffer.data(), buffer.size()), 0);
  EXPECT_EQ(buffer.front(), 'x');
  buffer.assign(256, 'x');
  // An empty request has no spell entry either, so its trace is an empty array. The document has
  // 26 characters, and the figure expected is 27 with the NUL.
  const std::string whole = R"({"Response":{},"Trace":[]})";
  EXPECT_EQ(explain("{}", buffer.data(), buffer.size()),
            static_cast<std::int32_t>(whole.size() + 1));
  EXPECT_EQ(std::string(buffer.data()), whole);
}

}  // namespace
