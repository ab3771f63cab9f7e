/*
 * Keeps a navigation-mesh route from the player in a line renderer and lets a rewarded advert
 * choose where it leads. A completed advert reaches Rewardpath, which activates the drawer's
 * object and asks the registered setpathnavigation to make its own transform the destination. The
 * drawer then picks that up at its next due redraw. Since the setpathnavigation registers itself
 * in awake, it must have woken before the reward arrives.
 */
#include "core/path_draw.hpp"

#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "core/names.hpp"
#include "platform/runtime/config.hpp"

namespace citywide::core {

using namespace platform;

// --- NavmeshPathDraw -----------------------------------------------------------------------

void NavmeshPathDraw::awake() {
  runtime().setInstance<NavmeshPathDraw>(*this);
  lr = gameObject().getComponent<LineRenderer>();
  path.clear();
  if (material.empty()) material = resources::pathMaterial;
  Draw();
}

// Counts game time and starts again from 0, dropping any excess: with recalculationTime 0.1 and
// frames of 0.04 s, the redraw comes on the third frame, at 0.12. While stopped, the count stands
// still.
void NavmeshPathDraw::update() {
  if (!recalculatePath) return;
  if (!stopped) time += static_cast<float>(runtime().deltaTime());
  if (time < recalculationTime || stopped) return;
  time = 0;
  Draw();
}

// Also the way to resume after Stop(), because it clears the flag. Without a destination it
// returns before that, so the flag and the line stay as they were.
void NavmeshPathDraw::Draw() {
  if (!destination) return;
  stopped = false;
  if (!require(*this, lr, "lr")) return;
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc || !gc->player) {
    reportMissing(*this, "MGameController.player");
    return;
  }
  // A failed query leaves the path invalid and empty, so the line is cleared rather than
  // left showing the previous route.
  runtime().system<NavMesh>().calculatePath(gc->player->position(), destination->position(), path,
                                            kAllAreas);
  lr->positions.assign(path.corners.begin(), path.corners.end());
}

// Clears only the line. The path keeps its corners, so currentPath() and the "corners" row still
// give the last computed route.
void NavmeshPathDraw::Stop() {
  stopped = true;
  if (LineRenderer* line = lr.get()) line->positions.clear();
}

const Fields<NavmeshPathDraw>& NavmeshPathDraw::fields() {
  using C = NavmeshPathDraw;
  static const auto table =
      Fields<C>()
          .field("destination", &C::destination)
          .field("recalculatePath", &C::recalculatePath)
          .field("recalculationTime", &C::recalculationTime, {.unit = "s", .min = 0, .max = 60})
          .field("material", &C::material)
          .computed("corners", [](const C& c) { return c.path.corners.size(); })
          .field("time", &C::time, {.unit = "s"})
          .field("stopped", &C::stopped)
          .method("Draw", &C::Draw)
          .method("Stop", &C::Stop);
  return table;
}

// --- setpathnavigation ---------------------------------------------------------------------

void setpathnavigation::awake() {
  runtime().setInstance<setpathnavigation>(*this);
}

// Stores the destination without calling Draw(), so a drawer that was stopped stays blank until
// something calls Draw().
void setpathnavigation::rewardpath() {
  if (!require(*this, navmeshpathdraw, "navmeshpathdraw")) return;
  auto* drawer = navmeshpathdraw->getComponent<NavmeshPathDraw>();
  if (!require(*this, drawer, "navmeshpathdraw.NavmeshPathDraw")) return;
  drawer->destination = &transform();
}

const Fields<setpathnavigation>& setpathnavigation::fields() {
  using C = setpathnavigation;
  static const auto table = Fields<C>()
                                .field("navmeshpathdraw", &C::navmeshpathdraw)
                                .method("rewardpath", &C::rewardpath);
  return table;
}

// --- Rewardpath ----------------------------------------------------------------------------

void Rewardpath::onEnable() {
  // The callback holds a handle instead of a raw pointer, so it finds null once this object is
  // gone. The event is shared across the runtime, hence the paysTo check before this object takes
  // the reward.
  Handle<Rewardpath> self(this);
  rewardSubscription_ = RewardedAds::RewardedAdDoneEvent(runtime()).subscribe([self] {
    if (Rewardpath* r = self.get(); r && RewardedAds::paysTo(r->runtime(), r)) r->rewardDone();
  });
}

void Rewardpath::onDisable() {
  RewardedAds::RewardedAdDoneEvent(runtime()).unsubscribe(rewardSubscription_);
  rewardSubscription_ = 0;
}

void Rewardpath::showRewarded() {
  if (RewardedAds* ads = Link<RewardedAds>::get(runtime()))
    ads->ShowRewardedAdFor(runtime(), this);
  else
    reportMissing(*this, "AdsManager instance");
}

void Rewardpath::rewardDone() {
  if (require(*this, navmeshpath, "navmeshpath")) navmeshpath->setActive(true);
  if (setpathnavigation* target = setpathnavigation::instance(runtime()))
    target->rewardpath();
  else
    reportMissing(*this, "setpathnavigation instance");
}

const Fields<Rewardpath>& Rewardpath::fields() {
  using C = Rewardpath;
  static const auto table = Fields<C>()
                                .field("navmeshpath", &C::navmeshpath)
                                .method("showRewarded", &C::showRewarded)
                                .method("rewardDone", &C::rewardDone);
  return table;
}

}  // namespace citywide::core
