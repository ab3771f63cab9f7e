#pragma once
// Traffic's part of the open world: the traffic spawner, whose position is the centre of the
// traffic ring and which the game controller drags after the player.
#include <string>

#include "core/gameplay_build.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::traffic {

// The traffic's templates: pooled by the spawner, driven by their traffic AI.
inline constexpr const char* kCarTemplate = "TrafficCar";
inline constexpr const char* kBikeTemplate = "TrafficBike";
inline constexpr const char* kPedestrianTemplate = "TrafficPedestrian";
inline constexpr const char* kFemalePedestrianTemplate = "TrafficFemalePedestrian";

// Checks the "trafficSpawner", "traffic" and "vehicles" sections of the configuration before
// anything is built.
bool checkConfig(const platform::ConfigSection& top, std::string& error);
// The templates, with the car-following parameters of the "traffic" section and the
// vehicle tunings of the "vehicles" section.
void registerTemplates(platform::Runtime& rt, const platform::ConfigSection& top);
void install(core::GameplayBuild& b);

}  // namespace citywide::traffic
