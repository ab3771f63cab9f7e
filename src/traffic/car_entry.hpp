#pragma once
// The player-form parts of the traffic vehicles (the vehicle controller with its wheels and
// chassis, the seats, the drive source) and the driver figures that sit in them.
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/vehicles/tuning.hpp"

namespace citywide::traffic {

// The driver figures seated in traffic cars and on traffic bikes.
inline constexpr const char* kDriverTemplate = "TrafficDriver";
inline constexpr const char* kBikeDriverTemplate = "BikeTrafficDriver";

// Adds to a traffic car (root: its traffic-form box collider, kinematic body and TrafficCarAI
// already there) the player form: the car controller built from `tuning`, the seats, the
// traffic-only child, the camera configuration and a CarDriveSource. `height` is the car's
// height in metres (the seats are put at a third of it).
void addCarPlayerForm(platform::GameObject& root, const platform::VehicleTuning& tuning,
                      float height);
// The same for a traffic bike: a motorcycle controller, its rider and a BikeDriveSource.
void addBikePlayerForm(platform::GameObject& root, const platform::VehicleTuning& tuning,
                       float height);
// The driver templates: a figure with its MTrafficDriver (MBikeTrafficDriver) off, and the
// capsule and navigation agent of its run-off off, drawn on the map only once it has left its
// seat.
void registerDriverTemplates(platform::Runtime& rt);

}  // namespace citywide::traffic
