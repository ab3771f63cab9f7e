#include "ads/ads_manager.hpp"

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace citywide::ads {

void AdsManager::awake() {
  runtime().setInstance<AdsManager>(*this);
  core::Link<core::GameplayAdSettings>::set(*this);
}

void AdsManager::onDestroy() {
  core::Link<core::GameplayAdSettings>::clear(*this);
}

const platform::Fields<AdsManager>& AdsManager::fields() {
  using C = AdsManager;
  // The interval arrives as text, the way the remote configuration sends it.
  auto readInterval = [](C& c, const nlohmann::json& v, const platform::ConfigSection& at,
                         const std::string& key, std::string& error) {
    // Checked as the game will read it: a whole decimal text, a number of seconds >= 0.
    const std::string text = v.is_string() ? v.get<std::string>() : "";
    char* end = nullptr;
    const double seconds = text.empty() ? -1 : std::strtod(text.c_str(), &end);
    if (!v.is_string() || text.empty() || !end || *end != '\0' || !std::isfinite(seconds) ||
        seconds < 0) {
      error = at.fail(key, "expected a decimal number of seconds >= 0 as text, e.g. \"45\"");
      return false;
    }
    c._gamePlayAdTimeString = v.get<std::string>();
    return true;
  };
  static const auto table = platform::Fields<C>()
                                .field("_gamePlayAdTimeString", &C::_gamePlayAdTimeString,
                                       {.unit = "s", .key = "gameplayAdSeconds"}, readInterval)
                                .field("christmasProps", &C::christmasProps)
                                .field("halloweenHead", &C::halloweenHead, {.dump = false})
                                .field("directGameplay", &C::directGameplay, {.dump = false})
                                .field("charToGameplay", &C::charToGameplay, {.dump = false});
  return table;
}

}  // namespace citywide::ads
