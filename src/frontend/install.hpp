#pragma once
// The front end in the game's scenes: the menu scene "NewNewMenu" with its panels and the
// roster, and the loading screen that every scene change of the front end goes through.
#include "frontend/frontend_config.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::frontend {

// The front end's configuration and the store's daily-reward calendar, once per runtime.
void configureServices(platform::Runtime& rt, const FrontendConfig& config);
// The loading screen, kept across loads, unless one exists already.
void ensureLoadingScreen(platform::Scene& scene);
// The tutorial's control hints, shown one after another, and its finish button.
void installTutorial(platform::Scene& scene);
// The menu's objects under the scene's "Canvas" (made here); the advertising manager must
// exist already.
void buildMenu(platform::Scene& scene);

}  // namespace citywide::frontend
