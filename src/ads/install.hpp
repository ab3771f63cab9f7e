#pragma once
// The advertising manager: made by the first gameplay or menu scene, kept across scene loads.
#include <string>

#include "core/gameplay_build.hpp"

namespace citywide::ads {

// Checks "gameplayAdSeconds" of the configuration before anything is built.
bool checkConfig(const platform::ConfigSection& top, std::string& error);
// The manager, unless one survives from an earlier scene.
void ensureManager(platform::Scene& scene, const platform::ConfigSection& config);
void install(core::GameplayBuild& b);

}  // namespace citywide::ads
