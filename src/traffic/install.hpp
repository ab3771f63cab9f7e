#pragma once
// Traffic's part of the open world: the traffic spawner, whose position is the centre of the
// traffic ring and which the game controller drags after the player.
#include <string>

#include "core/gameplay_build.hpp"

namespace citywide::traffic {

// Checks the "trafficSpawner" section of the configuration before anything is built.
bool checkConfig(const platform::ConfigSection& top, std::string& error);
void install(core::GameplayBuild& b);

}  // namespace citywide::traffic
