#include "ads/install.hpp"

#include "ads/ads_manager.hpp"
#include "platform/runtime/log.hpp"

namespace citywide::ads {

using namespace platform;

namespace {
// The manager's keys sit at the top level of the configuration, beside every other section.
std::set<std::string, std::less<>> otherKeys(const ConfigSection& top) {
  std::set<std::string, std::less<>> keys;
  const auto own = AdsManager::fields().configKeys();
  for (auto it = top.value.begin(); it != top.value.end(); ++it)
    if (std::find(own.begin(), own.end(), it.key()) == own.end()) keys.insert(it.key());
  return keys;
}
}  // namespace

bool checkConfig(const ConfigSection& top, std::string& error) {
  AdsManager scratch;
  return AdsManager::fields().read(scratch, top, error, otherKeys(top));
}

void ensureManager(Scene& scene, const ConfigSection& config) {
  if (AdsManager::Instance(scene.runtime())) return;
  GameObject& o = scene.createObject("AdsManager");
  auto& ads = o.addComponent<AdsManager>();
  std::string error;
  if (!AdsManager::fields().read(ads, config, error, otherKeys(config))) log::error("{}", error);
  scene.runtime().dontDestroyOnLoad(o);
}

void install(core::GameplayBuild& b) {
  ensureManager(b.scene, b.config);
}

}  // namespace citywide::ads
