/*
 * Looks keys up in the fetched values first and the defaults second, converting between flag and
 * text on the way out. A fetch finishes through the service clock.
 */
#include "platform/services/remote_config.hpp"

namespace citywide::platform {

void RemoteConfig::fetchAndActivate(std::function<void(bool)> done) {
  clock_.after(fetchSeconds_, [this, done = std::move(done)] {
    // Outcome and values are read when the delay ends, so a serve() made meanwhile decides this
    // fetch.
    if (!fetchFails_) {
      // Replaces the whole set: a key the new values lack reads its default again.
      active_ = served_;
      fetched_ = true;
    }
    if (done) done(!fetchFails_);
  });
}

const RemoteConfig::Value* RemoteConfig::find(std::string_view key) const {
  if (auto it = active_.find(key); it != active_.end()) return &it->second;
  if (auto it = defaults_.find(key); it != defaults_.end()) return &it->second;
  return nullptr;
}

bool RemoteConfig::getBool(std::string_view key) const {
  const Value* v = find(key);
  if (!v) return false;
  if (const bool* b = std::get_if<bool>(v)) return *b;
  const std::string& s = std::get<std::string>(*v);
  return s == "true" || s == "1";
}

std::string RemoteConfig::getString(std::string_view key) const {
  const Value* v = find(key);
  if (!v) return {};
  if (const bool* b = std::get_if<bool>(v)) return *b ? "true" : "false";
  return std::get<std::string>(*v);
}

}  // namespace citywide::platform
