#pragma once
// The record on each character's power double naming its power effects, and the kill every
// power effect shares.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::platform {
class Collider;
}

namespace citywide::core {

// The message a power sends upward from what it hits; the character's health answers it by
// dying at once. Nobody answering is not an error.
inline constexpr const char* kImmediateDeath = "ImmediateDeath";

class PowersHandler : public platform::Component {
 public:
  CITYWIDE_FIELDS(PowersHandler);
  using TransformRef = platform::Handle<platform::Transform>;
  // Effect templates are names; the other fields are objects of the double.
  // Power 0: burst at start, effect on the hands (shown while it plays), burst at the end.
  std::string SuperPower1Start, SuperPower1End;
  TransformRef SuperPower1Hand;
  // Power 1: where the spirit ball starts, the ball and the aura around it.
  TransformRef SuperPower3SpawnPoint;
  std::string SuperPower3Start, SuperPower3Aura;
  // Power 2, the ultimate: hand effects, where the big bang and the fire balls start, and
  // their templates with the power-up burst.
  TransformRef EffectHandLeft, EffectHandRight, BigBangSpawnPoint, HandLeft, HandRight;
  std::string PowerUp, BigBang, FireBall;
  float shootAngleLow = 0, shootAngleHigh = 0;  // degrees of pitch of fire balls and big bang
  float radius = 0;                             // area-kill radius, metres; set when a power starts
  uint32_t ExplosionTriggerLayers = 0;          // layer mask of the area kill
};

// Sends the kill upward from `hit`'s object.
void sendImmediateDeath(platform::Collider& hit);

// Sends the kill upward from every collider on `layerMask` within `radius` metres of `center`.
// `scratch` is the caller's buffer, reused so that repeated kills do not allocate. Handlers may
// destroy or deactivate what was found: destruction waits until the kill is over. The colliders
// of `spared` and below it (the character whose power it is) are left out.
void killInSphere(platform::Runtime& rt, const platform::Vec3& center, float radius,
                  uint32_t layerMask, std::vector<platform::Collider*>& scratch,
                  const platform::Transform* spared = nullptr);

}  // namespace citywide::core
