#include "core/powers_handler.hpp"

#include <nlohmann/json.hpp>

#include "platform/physics/physics.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {

using namespace platform;

void sendImmediateDeath(Collider& hit) {
  hit.gameObject().sendMessageUpwards(kImmediateDeath);
}

void killInSphere(Runtime& rt, const Vec3& center, float radius, uint32_t layerMask,
                  std::vector<Collider*>& scratch) {
  rt.system<PhysicsWorld>().overlapSphere(center, radius, scratch, layerMask);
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
