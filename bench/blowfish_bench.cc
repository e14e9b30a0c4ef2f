// Velmar's own Blowfish against OpenSSL's, deciphering the same buffer in place.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "refdata/blowfish.h"
#include "support/openssl_floor.h"
#include "support/ratio_reporter.h"
#include "velmar/build_settings.h"

namespace {

// Large enough to time, small enough to stay in the cache: the cipher is measured, not
// the memory.
std::vector<std::uint8_t> Buffer() {
  // 262144 bytes, a whole number of Blowfish's 8-byte blocks (32768 of them).
  std::vector<std::uint8_t> data(256 * 1024);
  // The fixed seed gives both benchmarks the same starting bytes on every run.
  std::uint32_t x = 12345;
  for (auto& byte : data) {
    x = x * 1103515245u + 12345u;
    // The top byte is kept because the low bits of such a generator repeat quickly: with an odd
    // multiplier and an odd increment the lowest bit merely alternates.
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  return data;
}

void BlowfishVelmar(benchmark::State& state) {
  const velmar::Blowfish cipher(velmar::build::kReferenceKey);
  std::vector<std::uint8_t> data = Buffer();
  for (auto _ : state) {
    // Each iteration deciphers what the last one left in the buffer, so no copying is timed; the
    // length, and with it the number of blocks, stays the same.
    cipher.DecryptBuffer(data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(data.size()) * state.iterations());
}

void BlowfishOpenSsl(benchmark::State& state) {
  const velmar::bench::OpenSslBlowfish cipher(velmar::build::kReferenceKey);
  std::vector<std::uint8_t> data = Buffer();
  for (auto _ : state) {
    cipher.DecryptBuffer(data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(data.size()) * state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("blowfish/velmar", BlowfishVelmar);
  benchmark::RegisterBenchmark("blowfish/openssl", BlowfishOpenSsl);
  benchmark::Initialize(&argc, argv);
  // Both names must match the registered ones; 1e-6 turns bytes per second into MB/s.
  velmar::bench::RatioReporter reporter({
      {"Blowfish deciphering throughput", "blowfish/velmar", "bytes_per_second",
       "blowfish/openssl", "bytes_per_second", false, true, 0.9, "MB/s", 1e-6},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
