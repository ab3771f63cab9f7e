// The settings store's open path on any file contents: a file that is not a settings database
// is reported and set aside, one that is opens, and neither crashes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/runtime/log.hpp"
#include "platform/runtime/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("citywide-settings-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path path = dir / "settings.db";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  if (auto store = citywide::platform::SettingsStore::open(path.string())) {
    store->setInt("coins", 1);
    store->save();
  }
  return 0;
}
