// The one implementation of IProcessor: owns the reference data, the method registry and
// one instance of each grouping method for the life of the process.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/mode_processor.h"
#include "velmar/velmar.h"

namespace velmar {

class Processor final : public IProcessor {
 public:
  Processor();
  ~Processor() override;
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  std::int32_t Process(std::int32_t unused, const char* request, char* buffer,
                       std::uint64_t capacity) override;
  std::int32_t GetSchema(char* buffer, std::uint64_t capacity) override;
  bool Prepare(const char* folder) override;

  const MethodRegistry& registry() const { return registry_; }

 private:
  MethodRegistry registry_;
};

// The process's one Processor, built on first use and destroyed when the library unloads.
Processor& ThePlugin();

}  // namespace velmar
