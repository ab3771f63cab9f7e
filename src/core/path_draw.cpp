#include "core/path_draw.hpp"

#include <nlohmann/json.hpp>

#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "core/names.hpp"
#include "platform/runtime/config.hpp"

namespace citywide::core {

using namespace platform;

namespace {
nlohmann::json pathOf(const GameObject* o) {
  if (o) return o->path();
  return nullptr;
}
}  // namespace

// --- NavmeshPathDraw -----------------------------------------------------------------------

void NavmeshPathDraw::awake() {
  expose("Draw", &NavmeshPathDraw::Draw);
  expose("Stop", &NavmeshPathDraw::Stop);
  runtime().setInstance<NavmeshPathDraw>(*this);
  lr = gameObject().getComponent<LineRenderer>();
  path.clear();
  if (material.empty()) material = resources::pathMaterial;
  Draw();
}

void NavmeshPathDraw::update() {
  if (!recalculatePath) return;
  if (!stopped) time += static_cast<float>(runtime().deltaTime());
  if (time < recalculationTime || stopped) return;
  time = 0;
  Draw();
}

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

void NavmeshPathDraw::Stop() {
  stopped = true;
  if (LineRenderer* line = lr.get()) line->positions.clear();
}

void NavmeshPathDraw::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["destination"] = pathOf(destination ? &destination->gameObject() : nullptr);
  out["recalculatePath"] = recalculatePath;
  out["recalculationTime"] = recalculationTime;
  out["material"] = material;
  out["corners"] = path.corners.size();
  out["time"] = time;
  out["stopped"] = stopped;
}

// --- setpathnavigation ---------------------------------------------------------------------

void setpathnavigation::awake() {
  expose("rewardpath", &setpathnavigation::rewardpath);
  runtime().setInstance<setpathnavigation>(*this);
}

void setpathnavigation::rewardpath() {
  if (!require(*this, navmeshpathdraw, "navmeshpathdraw")) return;
  auto* drawer = navmeshpathdraw->getComponent<NavmeshPathDraw>();
  if (!require(*this, drawer, "navmeshpathdraw.NavmeshPathDraw")) return;
  drawer->destination = &transform();
}

void setpathnavigation::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["navmeshpathdraw"] = pathOf(navmeshpathdraw.get());
}

// --- Rewardpath ----------------------------------------------------------------------------

void Rewardpath::awake() {
  expose("showRewarded", &Rewardpath::showRewarded);
  expose("rewardDone", &Rewardpath::rewardDone);
}

void Rewardpath::onEnable() {
  Handle<Rewardpath> self(this);
  rewardSubscription_ = RewardedAds::RewardedAdDoneEvent(runtime()).subscribe([self] {
    if (Rewardpath* r = self.get()) r->rewardDone();
  });
}

void Rewardpath::onDisable() {
  RewardedAds::RewardedAdDoneEvent(runtime()).unsubscribe(rewardSubscription_);
  rewardSubscription_ = 0;
}

void Rewardpath::showRewarded() {
  if (RewardedAds* ads = Link<RewardedAds>::get(runtime()))
    ads->ShowRewardedAd();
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

void Rewardpath::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["navmeshpath"] = pathOf(navmeshpath.get());
}

}  // namespace citywide::core
