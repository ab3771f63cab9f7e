#pragma once
// The remote-configuration service, simulated: the values "the server" holds come from a local
// file; a fetch delivers them after a configurable delay (or fails, as offline), and until a
// fetch has been applied every key reads its default. One per runtime
// (rt.service<RemoteConfig>()).
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "platform/runtime/runtime.hpp"
#include "platform/services/service_clock.hpp"

namespace citywide::platform {

class RemoteConfig {
 public:
  using Value = std::variant<bool, std::string>;
  using Values = std::map<std::string, Value, std::less<>>;

  explicit RemoteConfig(Runtime& rt) : clock_(rt.system<ServiceClock>()) {}

  // What the server holds, how long a fetch takes (real seconds) and whether it fails.
  void serve(Values values, double fetchSeconds, bool fetchFails) {
    served_ = std::move(values);
    fetchSeconds_ = fetchSeconds;
    fetchFails_ = fetchFails;
  }
  void setDefaults(Values defaults) { defaults_ = std::move(defaults); }
  // Asks the server for its values: `done(true)` once they are fetched and active, `done(false)`
  // when the fetch failed (the values in use stay as they were).
  void fetchAndActivate(std::function<void(bool)> done);
  bool fetched() const { return fetched_; }

  // The active value of `key`, else its default, else false / "". A text reads as true when it
  // is "true" or "1"; a flag as text is "true" or "false".
  bool getBool(std::string_view key) const;
  std::string getString(std::string_view key) const;
  bool has(std::string_view key) const { return find(key) != nullptr; }

 private:
  const Value* find(std::string_view key) const;

  ServiceClock& clock_;
  Values served_, active_, defaults_;
  double fetchSeconds_ = 1;
  bool fetchFails_ = false;
  bool fetched_ = false;
};

}  // namespace citywide::platform
