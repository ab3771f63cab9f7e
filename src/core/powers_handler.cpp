/*
 * Gathers the colliders in a sphere, drops those of the spared character and sends the kill
 * message upward from each one left.
 */
#include "core/powers_handler.hpp"

#include "platform/physics/physics.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {

using namespace platform;

void sendImmediateDeath(Collider& hit) {
  hit.gameObject().sendMessageUpwards(kImmediateDeath);
}

// The message goes out per collider, not per character: a body with two colliders in range sends
// it twice, so whatever answers must tolerate repeats. The buffer is emptied at the end because
// its pointers may dangle once the deferred destruction has run.
void killInSphere(Runtime& rt, const Vec3& center, float radius, uint32_t layerMask,
                  std::vector<Collider*>& scratch, const Transform* spared) {
  rt.system<PhysicsWorld>().overlapSphere(center, radius, scratch, layerMask);
  if (spared)
    std::erase_if(scratch, [&](Collider* c) { return c->transform().isChildOf(*spared); });
  // A death may destroy its object; the colliders found must outlive the loop.
  CallbackScope deferDestruction;
  for (Collider* hit : scratch) sendImmediateDeath(*hit);
  scratch.clear();
}

const Fields<PowersHandler>& PowersHandler::fields() {
  using C = PowersHandler;
  static const auto table =
      Fields<C>()
          .field("radius", &C::radius, {.unit = "m", .min = 0, .max = 1000})
          .field("ExplosionTriggerLayers", &C::ExplosionTriggerLayers)
          .field("shootAngleLow", &C::shootAngleLow, {.unit = "deg", .min = -90, .max = 90})
          .field("shootAngleHigh", &C::shootAngleHigh, {.unit = "deg", .min = -90, .max = 90});
  return table;
}

}  // namespace citywide::core
