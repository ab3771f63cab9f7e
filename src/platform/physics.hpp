#pragma once
// Colliders and contacts. This header holds what the trigger and contact callbacks of every
// component need; the physics engine that fills them in lives beside it.
#include "platform/math.hpp"
#include "platform/object.hpp"

namespace citywide::platform {

class Collider : public Component {
 public:
  bool isTrigger = false;
  void describe(nlohmann::json& out) const override;
};

struct Collision {
  Collider* collider = nullptr;  // the other object's collider
  Vec3 relativeVelocity{0, 0, 0};
  Vec3 point{0, 0, 0};
  Vec3 normal{0, 1, 0};
};

// Delivers a trigger enter/exit to every enabled component of `receiver`'s object. The
// physics step calls these; tests may call them directly.
void sendTriggerEnter(GameObject& receiver, Collider& other);
void sendTriggerExit(GameObject& receiver, Collider& other);
void sendCollisionEnter(GameObject& receiver, const Collision& collision);
void sendCollisionExit(GameObject& receiver, const Collision& collision);

}  // namespace citywide::platform
