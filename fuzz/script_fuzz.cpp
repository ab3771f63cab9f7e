// The script parser on any bytes: it must read them or say one thing wrong, never crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> scenes{"NewNewMenu", "OpenWorld", "Tutorial"};
  citywide::app::Script script;
  std::string error;
  citywide::app::parseScript(std::string_view(reinterpret_cast<const char*>(data), size), "s.txt",
                             scenes, script, error);
  return 0;
}
