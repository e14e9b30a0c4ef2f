// The plug-in as a host sees it: loaded with dlopen, reached through its exports only.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/plugin_library.h"

namespace {

using velmar::testing::PluginLibrary;

ProcessFn Process() { return PluginLibrary::Get().Entry<ProcessFn>("CS_Process"); }

// The whole response of `request`, asking again with a larger buffer as a host does.
std::string Respond(const std::string& request) {
  // Starts small on purpose, so that longer responses go through the retry below.
  std::vector<char> buffer(4096);
  std::int32_t n = Process()(0, request.c_str(), buffer.data(), buffer.size());
  // A figure equal to the capacity may mean either "fits exactly" or "cut": ask again.
  while (n > 0 && static_cast<std::size_t>(n) >= buffer.size()) {
    // A cut response is counted without its NUL, a whole one with it, so a long answer can take
    // three calls. With 5000 characters the first call returns 5000, the second gets 5001 bytes
    // and returns 5001, which still equals the capacity, and the third gets 5002 bytes and ends
    // the loop.
    buffer.resize(static_cast<std::size_t>(n) + 1);
    n = Process()(0, request.c_str(), buffer.data(), buffer.size());
  }
  EXPECT_GT(n, 0);
  EXPECT_LT(static_cast<std::size_t>(n), buffer.size());
  EXPECT_EQ(buffer[n - 1], '\0');
  return std::string(buffer.data(), static_cast<std::size_t>(n - 1));
}

TEST(EntryPointsTest, IdentityAnswersAreConstants) {
  auto& lib = PluginLibrary::Get();
  EXPECT_EQ(lib.Entry<GetVersionFn>("GetVersion")(), 11);
  EXPECT_EQ(lib.Entry<VersionFn>("CS_VersionMjr")(), 1);
  EXPECT_EQ(lib.Entry<VersionFn>("CS_VersionMnr")(), 0);
  const char* name = lib.Entry<TextFn>("CS_PluginName")();
  const char* protocol = lib.Entry<TextFn>("CS_ProtocolFormat")();
  const char* description = lib.Entry<TextFn>("CS_Description")();
  EXPECT_STREQ(name, "Velmar");
  EXPECT_STREQ(protocol, "JSON");
  EXPECT_STREQ(description, "Corvane 2020-21");
  const PluginInfo info = lib.Entry<InfoFn>("Info")();
  EXPECT_EQ(info.version, 1);
  // These three compare addresses, not text: Info must hand out the very pointers the text exports
  // return. The last check asks the same of a repeated call.
  EXPECT_EQ(info.plugin_name, name);
  EXPECT_EQ(info.protocol, protocol);
  EXPECT_EQ(info.description, description);
  EXPECT_STREQ(info.class_name, "Processor");
  EXPECT_EQ(lib.Entry<TextFn>("CS_PluginName")(), name);
}

TEST(EntryPointsTest, GetPluginIsOneObjectReachableThroughTheInterface) {
  auto get_plugin = PluginLibrary::Get().Entry<GetPluginFn>("GetPlugin");
  IProcessor* plugin = get_plugin();
  ASSERT_NE(plugin, nullptr);
  // A second call gives the same pointer, so callers share one object and the test does not delete
  // it.
  EXPECT_EQ(get_plugin(), plugin);
  std::vector<char> buffer(512);
  const std::int32_t n = plugin->Process(0, "{}", buffer.data(), buffer.size());
  // The answer to an empty object is "{}": two characters and the NUL make 3.
  EXPECT_EQ(n, 3);
  EXPECT_STREQ(buffer.data(), "{}");
}

// No test in this file calls CS_Prepare, and a request for APC gets the unknown-method answer. The
// spell's Id is left out of it, and an episode sent without an Id is answered without one.
TEST(EntryPointsTest, UnknownMethodResponseIsExact) {
  EXPECT_EQ(Respond(R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"E1","Age":"40"},{"Age":"41"}]}})"),
            R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, )"
            R"(please use APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"}],)"
            R"("Episodes":[{"Id":"E1","Success":false},{"Success":false}]})");
}

// EpisodesX begins with "Episodes", so its entries are appended after those of Episodes, in member
// order. "Episode" is one letter short of the prefix and its entry 3 is ignored.
TEST(EntryPointsTest, EveryEpisodesPrefixedMemberAddsEpisodes) {
  EXPECT_EQ(Respond(R"({"Group":"RENAL","Spell":{"Episodes":[{"Id":"1"}],"EpisodesX":[{"Id":"2"}],"Episode":[{"Id":"3"}]}})"),
            R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, )"
            R"(please use APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"}],)"
            R"("Episodes":[{"Id":"1","Success":false},{"Id":"2","Success":false}]})");
}

TEST(EntryPointsTest, CapacityBelow256WritesNothing) {
  const char* request = R"({"Group":"APC","Spell":{}})";
  // The 'x' filling makes a stray write visible. 255 is the largest capacity refused and 256 the
  // smallest accepted; a null buffer gives 0 whatever capacity is claimed.
  std::vector<char> buffer(256, 'x');
  EXPECT_EQ(Process()(0, request, buffer.data(), 255), 0);
  EXPECT_EQ(std::string(buffer.data(), 255), std::string(255, 'x'));
  EXPECT_EQ(Process()(0, request, nullptr, 4096), 0);
  EXPECT_GT(Process()(0, request, buffer.data(), 256), 0);
}

// A request whose response is exactly `length` characters: the episode's Id pads it.
std::string RequestOfResponseLength(std::size_t length) {
  // Measures the response with an empty Id and adds one 'a' for each missing character, as that
  // letter needs no escape. `length` must not be below the measured size, or the unsigned
  // subtraction wraps round.
  const std::string empty_id = Respond(R"({"Group":"X","Spell":{"Episodes":[{"Id":""}]}})");
  std::string id(length - empty_id.size(), 'a');
  return R"({"Group":"X","Spell":{"Episodes":[{"Id":")" + id + R"("}]}})";
}

TEST(EntryPointsTest, ResultFigureAtTheCapacityBoundary) {
  const std::uint64_t capacity = 300;
  // The eight bytes past the stated capacity are guards: they must still hold 'x' after a response
  // that is too long.
  std::vector<char> buffer(capacity + 8, 'x');

  // capacity - 1 characters: stored whole with its NUL.
  std::string request = RequestOfResponseLength(capacity - 1);
  EXPECT_EQ(Process()(0, request.c_str(), buffer.data(), capacity), static_cast<std::int32_t>(capacity));
  EXPECT_EQ(std::strlen(buffer.data()), capacity - 1);
  EXPECT_EQ(buffer[capacity - 2], '}');

  // capacity characters: the last one gives way to the NUL.
  std::fill(buffer.begin(), buffer.end(), 'x');
  request = RequestOfResponseLength(capacity);
  // 300 characters return 300, just as 299 characters and a NUL did, so this figure alone cannot
  // tell a whole response from a cut one.
  EXPECT_EQ(Process()(0, request.c_str(), buffer.data(), capacity), static_cast<std::int32_t>(capacity));
  EXPECT_EQ(std::strlen(buffer.data()), capacity - 1);
  // The response ends in "]}". Losing its last character leaves the bracket at index 298 and the
  // NUL at 299.
  EXPECT_EQ(buffer[capacity - 2], ']');
  EXPECT_EQ(buffer[capacity], 'x');

  // Far too long: counted to its end, never written past the capacity.
  std::fill(buffer.begin(), buffer.end(), 'x');
  request = RequestOfResponseLength(5000);
  EXPECT_EQ(Process()(0, request.c_str(), buffer.data(), capacity), 5000);
  EXPECT_EQ(buffer[capacity - 1], '\0');
  EXPECT_EQ(buffer[capacity], 'x');
}

TEST(EntryPointsTest, StringsAreEscapedExactly) {
  // Control characters, quote, backslash, slash, DEL, UTF-8 and bytes that are not UTF-8.
  const std::string id_json = R"(\u0001\b\t\n\f\r\u001f\"\\/\u007f é)" "\xff\xfe";
  const std::string out = Respond(R"({"Group":"X","Spell":{"Episodes":[{"Id":")" + id_json + R"("}]}})");
  EXPECT_NE(out.find(R"("Id":"\u0001\b\t\n\f\r\u001F\"\\/)" "\x7f" " é" "\xff\xfe" R"(")"),
            std::string::npos)
      << out;
}

TEST(EntryPointsTest, HostileInputNeitherCrashesNorOverflows) {
  // Nested 100,000 levels deep: unreadable shapes are ignored, never walked recursively.
  std::string deep = R"({"Group":"X","Spell":{"Deep":)" + std::string(100000, '[') +
                     std::string(100000, ']') + R"(,"Episodes":[{"Id":"1"}]}})";
  EXPECT_NE(Respond(deep).find(R"({"Id":"1","Success":false})"), std::string::npos);
  std::string deep_unclosed = std::string(100000, '{');
  // Input that never closes its objects is answered like an empty object.
  EXPECT_EQ(Respond(deep_unclosed), "{}");

  // A 100 MB string comes back whole.
  std::string big_id(100u << 20, 'z');
  const std::string big = Respond(R"({"Group":"X","Spell":{"Episodes":[{"Id":")" + big_id + R"("}]}})");
  const std::string small = Respond(R"({"Group":"X","Spell":{"Episodes":[{"Id":""}]}})");
  // The two requests differ only in the Id, so the sizes must differ by exactly its length.
  EXPECT_EQ(big.size(), small.size() + big_id.size());

  // 10^6 episodes are each answered.
  std::string many = R"({"Group":"X","Spell":{"Episodes":[)";
  for (int i = 0; i < 1000000; ++i) many += i == 0 ? "{}" : ",{}";
  many += "]}}";
  const std::string answered = Respond(many);
  std::size_t count = 0;
  // The closing brace in the searched text matters: the response itself also begins with Success
  // false, but a comma follows there, so only the episodes are counted.
  for (std::size_t p = answered.find("{\"Success\":false}"); p != std::string::npos;
       p = answered.find("{\"Success\":false}", p + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1000000u);
}

}  // namespace
