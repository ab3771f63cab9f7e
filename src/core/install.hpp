#pragma once
// Core's part of a gameplay scene: the sound board, the game controller with its cameras, the
// HUD and its panels, the pools and the power doubles' holders.
#include <string>

#include "core/gameplay_build.hpp"

namespace citywide::core {

// Checks core's sections of the configuration ("camera") before anything is built.
bool checkConfig(const platform::ConfigSection& top, std::string& error);
// Sets b.controller and b.hud.
void install(GameplayBuild& b);

}  // namespace citywide::core
