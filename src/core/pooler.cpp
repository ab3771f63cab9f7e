/*
 * Lowers the game controller's live counts when a pooled object is disabled and, for player cars
 * and helicopters, schedules the move back under the pool parent. The controller is looked up
 * again when that delayed call runs, since it may have gone in the meantime.
 */
#include "core/pooler.hpp"

#include <algorithm>

#include "core/game_controller.hpp"
#include "platform/runtime/config.hpp"

namespace citywide::core {

using platform::Transform;

const char* poolNameText(MPooler::PoolName name) {
  switch (name) {
    case MPooler::PoolName::PoliceCarPool:
      return "PoliceCarPool";
    case MPooler::PoolName::PoliceDriverPool:
      return "PoliceDriverPool";
    case MPooler::PoolName::PlayerCarPool:
      return "PlayerCarPool";
    case MPooler::PoolName::HeliPool:
      return "HeliPool";
  }
  // Reached only by a number outside the enumeration.
  return "?";
}

void MPooler::onDisable() {
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc) return;  // the scene is being torn down
  switch (poolName) {
    case PoolName::PoliceCarPool:
    case PoolName::PoliceDriverPool:
      // Cars and drivers draw on the same count, one for each object disabled. The floor keeps a
      // count of 0 at 0 instead of letting it reach -1.
      gc->policeCarCount = std::max(0, gc->policeCarCount - 1);
      break;
    case PoolName::PlayerCarPool:
      gc->spawnedPlayerCars -= 1;
      invoke("AddInPool", kReturnDelay);
      break;
    case PoolName::HeliPool:
      gc->spawnedHeliCount -= 1;
      invoke("AddInPool", kReturnDelay);
      break;
  }
}

void MPooler::AddInPool() {
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc) return;
  Transform* pool = nullptr;
  if (poolName == PoolName::PlayerCarPool) {
    // Reported against the controller, because the missing field belongs to it and not to this
    // object.
    if (!platform::require(*gc, gc->playerCarPool, "playerCarPool")) return;
    pool = gc->playerCarPool.get();
  } else if (poolName == PoolName::HeliPool) {
    if (!platform::require(*gc, gc->heliPool, "heliPool")) return;
    pool = gc->heliPool.get();
  } else {
    return;
  }
  transform().setParent(pool);
}

const platform::Fields<MPooler>& MPooler::fields() {
  static const auto table = platform::Fields<MPooler>()
                                .field("poolName", &MPooler::poolName, poolNameText)
                                .method("AddInPool", &MPooler::AddInPool);
  return table;
}

}  // namespace citywide::core
