#pragma once
// The advertising manager and its panels in the game's scenes. The manager is made by the first
// scene that wants it and kept across scene loads; the services behind it are set up once per
// runtime from assets/ads.json.
#include <string>

#include "ads/ads_config.hpp"
#include "core/gameplay_build.hpp"

namespace citywide::ads {

// Checks "gameplayAdSeconds" of the open world's configuration before anything is built.
bool checkConfig(const platform::ConfigSection& top, std::string& error);
// The simulated networks, the identifier store, the remote configuration and the
// cross-promotion descriptor of this runtime, from the checked ads.json.
void configureServices(platform::Runtime& rt, const AdsAssets& assets);
// The manager (and the on-screen advert indicator), unless they survive from an earlier scene.
void ensureManager(platform::Scene& scene, const platform::ConfigSection& config);
// A gameplay scene's manager; before core, whose controller reads the advert interval.
void install(core::GameplayBuild& b);
// The timed advert dialog's behaviour and its loading panel; after core, which makes the dialog.
void installPanels(core::GameplayBuild& b);
// The menu's panels: the two cross-promotion panels and the interstitial-free panel.
void buildMenuPanels(platform::GameObject& canvas);
// The start scene ("AdsStart") and the advert test scenes ("AdsTesting", "gpscene").
void buildStart(platform::Scene& scene, const platform::ConfigSection& config);
void buildTesting(platform::Scene& scene, const platform::ConfigSection& config, bool gameplay);

}  // namespace citywide::ads
