// The open world's configuration reader on any text: every folder's section, the city and the
// spawn are read or refused with a file:line: key: reason message, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/runtime/config_file.hpp"
#include "scenes/assets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  citywide::platform::ConfigFile file("openworld.json");
  std::string error;
  if (!file.parseText(std::string(reinterpret_cast<const char*>(data), size), error)) return 0;
  citywide::scenes::OpenWorldAssets world;
  citywide::scenes::checkOpenWorld(file, world, error);
  return 0;
}
