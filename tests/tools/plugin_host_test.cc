// host::PluginHost on the built library, loaded with dlopen as every host loads it: what one
// call fetches belongs to that call's thread, and a buffer grown for one large answer is not
// kept at its largest.
#include "host/plugin_host.h"

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tools/amplifying_request.h"
#include "tools/velmar_run.h"

namespace {

using velmar::host::CallStatus;
using velmar::host::PluginHost;

using velmar::testing::AmplifyingRequest;

class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    velmar::testing::WriteSampleReference(reference_.path());
    std::string error;
    ASSERT_TRUE(host_.Load(VELMAR_LIBRARY_PATH, error)) << error;
    ASSERT_TRUE(host_.Prepare(reference_.path().string(), error)) << error;
  }

  velmar::testing::TempDir reference_;
  PluginHost host_;
};

TEST_F(PluginHostTest, BufferGrownForALargeAnswerIsReleasedAfterTheCall) {
  std::string response;
  ASSERT_EQ(host_.Process(AmplifyingRequest(100).c_str(), response), CallStatus::kOk);
  EXPECT_EQ(PluginHost::ThreadBufferBytes(), PluginHost::kInitialBufferBytes);
  const std::string small = response;

  ASSERT_EQ(host_.Process(AmplifyingRequest(3 << 20).c_str(), response), CallStatus::kOk);
  EXPECT_GT(response.size(), std::size_t{3} << 20);
  EXPECT_EQ(response.front(), '{');
  EXPECT_EQ(response.back(), '}');
  EXPECT_LE(PluginHost::ThreadBufferBytes(), PluginHost::kKeptBufferBytes);

  // The next call starts again from the usual buffer and gets its whole answer.
  ASSERT_EQ(host_.Process(AmplifyingRequest(100).c_str(), response), CallStatus::kOk);
  EXPECT_EQ(response, small);
  EXPECT_EQ(PluginHost::ThreadBufferBytes(), PluginHost::kInitialBufferBytes);
}

// Threads that each get an answer over the limit, then describe it only once every one of
// them has had its answer: each names its own size.
TEST_F(PluginHostTest, EachThreadDescribesItsOwnAnswerOverTheLimit) {
  constexpr std::size_t kLimit = 1 << 20;
  host_.set_max_response_bytes(kLimit);
  constexpr int kThreads = 4;
  std::vector<std::string> requests;
  std::vector<std::string> alone;
  for (int t = 0; t < kThreads; ++t) {
    requests.push_back(AmplifyingRequest(kLimit + static_cast<std::size_t>(t + 1) * (256 << 10)));
    std::string response;
    ASSERT_EQ(host_.Process(requests.back().c_str(), response), CallStatus::kTooLarge);
    alone.push_back(host_.Describe(CallStatus::kTooLarge));
  }
  ASSERT_NE(alone[0], alone[1]);
  std::barrier all_answered(kThreads);
  std::vector<std::string> described(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::string response;
      const CallStatus status = host_.Process(requests[static_cast<std::size_t>(t)].c_str(), response);
      all_answered.arrive_and_wait();
      described[static_cast<std::size_t>(t)] = status == CallStatus::kTooLarge ? host_.Describe(status) : "";
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(described, alone);
}

}  // namespace
