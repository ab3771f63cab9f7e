#include "core/powers_handler.hpp"

#include <nlohmann/json.hpp>

#include "platform/physics/physics.hpp"

namespace citywide::core {

using namespace platform;

void sendImmediateDeath(Collider& hit) {
  hit.gameObject().sendMessageUpwards(kImmediateDeath);
}

void killInSphere(const Vec3& center, float radius, uint32_t layerMask,
                  std::vector<Collider*>& scratch) {
  Physics::world().overlapSphere(center, radius, scratch, layerMask);
  // A death may destroy its object; the colliders found must outlive the loop.
  CallbackScope deferDestruction;
  for (Collider* hit : scratch) sendImmediateDeath(*hit);
  scratch.clear();
}

void PowersHandler::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["radius"] = radius;
  out["ExplosionTriggerLayers"] = ExplosionTriggerLayers;
  out["shootAngleLow"] = shootAngleLow;
  out["shootAngleHigh"] = shootAngleHigh;
}

}  // namespace citywide::core
