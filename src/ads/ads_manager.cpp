#include "ads/ads_manager.hpp"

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
    if (!v.is_string()) {
      error = at.fail(key, "expected a decimal number as text, e.g. \"45\"");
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
