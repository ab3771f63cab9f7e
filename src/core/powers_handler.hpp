#pragma once
// The record on each character's power double naming its power effects.
#include <cstdint>

#include "platform/handle.hpp"
#include "platform/object.hpp"

namespace citywide::core {

class PowersHandler : public platform::Component {
 public:
  using TransformRef = platform::Handle<platform::Transform>;
  // Power 0: burst at start, effect on the hands, burst at the end.
  TransformRef SuperPower1Start, SuperPower1Hand, SuperPower1End;
  // Power 1: spawn point, the spirit ball template, the aura template.
  TransformRef SuperPower3SpawnPoint, SuperPower3Start, SuperPower3Aura;
  // Power 2, the ultimate.
  TransformRef EffectHandLeft, EffectHandRight, PowerUp, BigBang, BigBangSpawnPoint, FireBall,
      HandLeft, HandRight;
  float shootAngleLow = 0, shootAngleHigh = 0;  // degrees of pitch
  float radius = 0;                             // area-kill radius, set when a power starts
  uint32_t ExplosionTriggerLayers = 0;          // layer mask of the area kill

  void describe(nlohmann::json& out) const override;
};

}  // namespace citywide::core
