#pragma once
// The street props of the open world: what stands at each place the city generator chose along
// the sidewalks, built into the scene.
#include <cstdint>
#include <vector>

#include "core/gameplay_build.hpp"
#include "platform/runtime/math.hpp"

namespace citywide::traffic {

// What stands at a place: a falling prop of each kind, or a loose object.
enum class StreetPropKind : int32_t { Tree, Pole, Cone, RoadBlock, Other, Loose };
const char* streetPropName(StreetPropKind kind);

struct StreetPropSpot {
  platform::Vec3 position{0, 0, 0};  // on the ground
  float yaw = 0;                     // degrees, along the kerb
  StreetPropKind kind = StreetPropKind::Other;
};

// Builds "StreetProps" with one prop per spot ("<Kind><index>"), each drawn on the replay's
// map as a "prop".
void installStreetProps(core::GameplayBuild& b, const std::vector<StreetPropSpot>& spots);

}  // namespace citywide::traffic
