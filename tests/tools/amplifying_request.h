// A small request with a large answer, for the tests of answer limits.
#pragma once

#include <cstddef>
#include <string>

namespace velmar::testing {

// An EM request whose answer is about `bytes` long: every one of 2000 names in
// "ExtraEpisodeItems" repeats the episode's whole "Treat" list.
inline std::string AmplifyingRequest(std::size_t bytes) {
  constexpr std::size_t kNames = 2000;
  std::string names;
  for (std::size_t i = 0; i < kNames; ++i) names += i == 0 ? "\"Treat\"" : ",\"Treat\"";
  std::string treat;
  for (std::size_t i = 0; i < bytes / kNames / 5 + 1; ++i) treat += i == 0 ? "\"21\"" : ",\"21\"";
  return R"({"Group":"EM","ExtraEpisodeItems":[)" + names +
         R"(],"Spell":{"Id":"S","Episodes":[{"Id":"E","Age":"30","Invest":["14"],"Treat":[)" + treat + "]}]}}";
}

}  // namespace velmar::testing
