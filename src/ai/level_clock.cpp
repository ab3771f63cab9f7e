#include "ai/level_clock.hpp"

namespace citywide::ai {

using namespace platform;

LevelClock::LevelClock(Runtime& runtime) : runtime_(runtime) {
  note();
}

double LevelClock::timeSinceLevelLoad() {
  if (changed()) note();
  return runtime_.time() - loadTime_;
}

void LevelClock::beginFrame() {
  if (changed()) {
    note();
    return;
  }
  // A scene loaded empty is watched from its first object on.
  if (!watching_ && scene_ && scene_->objectCount() > 0) watch();
}

bool LevelClock::changed() const {
  return runtime_.activeScene() != scene_ || (watching_ && !watched_);
}

void LevelClock::note() {
  scene_ = runtime_.activeScene();
  loadTime_ = runtime_.time();
  watch();
}

void LevelClock::watch() {
  watched_.reset();
  watching_ = false;
  if (!scene_) return;
  // Only on a change, so the list this allocates is no per-frame cost.
  const auto roots = scene_->rootObjects();
  if (roots.empty()) return;
  watched_ = roots.front();
  watching_ = true;
}

}  // namespace citywide::ai
