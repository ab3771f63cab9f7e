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

void AdsManager::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["_gamePlayAdTimeString"] = _gamePlayAdTimeString;
  out["christmasProps"] = christmasProps;
}

}  // namespace citywide::ads
