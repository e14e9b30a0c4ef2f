// A C++ host: the same through IProcessor, and the function types of run-time lookup.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <velmar/velmar.h>

int main() {
  IProcessor* plugin = GetPlugin();
  const ProcessFn process = &CS_Process;
  // The null test comes first, so Prepare is not called through a null pointer.
  if (plugin == nullptr || !plugin->Prepare(VELMAR_REFERENCE_DIR)) {
    std::cerr << "cxx_host: Prepare failed: " << VelmarPrepareError() << "\n";
    return 1;
  }
  // The null buffer asks for the size to allocate; one byte is added for the terminator.
  std::vector<char> schema(static_cast<std::size_t>(CS_GetSchema(nullptr, 0)) + 1);
  plugin->GetSchema(schema.data(), schema.size());
  std::vector<char> buffer(65536);
  const char request[] = R"({"Group":"EM","Spell":{"Id":"S","Episodes":[{"Id":"E","Age":"29"}]}})";
  // Both the answer and the schema must hold up, otherwise the host exits with 1.
  if (process(0, request, buffer.data(), buffer.size()) <= 0 ||
      std::string(schema.data()).find("\"Modes\"") == std::string::npos) {
    std::cerr << "cxx_host: no answer\n";
    return 1;
  }
  std::cout << buffer.data() << "\n";
  return 0;
}
