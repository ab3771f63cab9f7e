/*
 * Turns a watched advert into a reward for the player. watchad stores the choice and asks for the
 * video; the done event, listened to only while the menu is enabled, leads to OnRewardDone, which
 * reads the choice back and moves a ready-made object from the scene to a point near the player.
 * The choice lives in a service of the runtime and not in the menu, so it must be stored before
 * the advert starts.
 */
#include "powers/cheats.hpp"

#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/log.hpp"
#include "powers/rewarded_power_handler.hpp"

namespace citywide::powers {

using namespace platform;

namespace {
// The drop point is this many whole metres (drawn from 2 to 6) off the player in x and z, and
// 2 m above him.
constexpr int kDropMin = 2, kDropMaxExclusive = 7;
constexpr float kDropHeight = 2;

void makeSimulated(GameObject& g) {
  if (auto* rb = g.getComponent<Rigidbody>()) rb->setKinematic(false);
}
}  // namespace

void MyCheatsSystem::onEnable() {
  Handle<MyCheatsSystem> self(this);
  // The event outlives the menu, so the callback holds a handle, which reads null once the menu is
  // destroyed. paysTo is the counterpart of the `this` handed to ShowRewardedAdFor and decides
  // whether this menu pays.
  reward_ = core::RewardedAds::RewardedAdDoneEvent(runtime()).subscribe([self] {
    if (MyCheatsSystem* s = self.get(); s && core::RewardedAds::paysTo(s->runtime(), s))
      s->OnRewardDone();
  });
  runtime().setTimeScale(0);
}

void MyCheatsSystem::onDisable() {
  core::RewardedAds::RewardedAdDoneEvent(runtime()).unsubscribe(reward_);
  reward_ = 0;
  // Sets 1 outright, whatever the scale was before onEnable.
  runtime().setTimeScale(1);
}

void MyCheatsSystem::watchad(int num) {
  rewardno(runtime()) = num;
  auto* ads = core::Link<core::RewardedAds>::get(runtime());
  if (!ads) {
    reportMissing(*this, "the advertising manager");
    return;
  }
  ads->ShowRewardedAdFor(runtime(), this);
}

void MyCheatsSystem::drop(const std::vector<ObjectRef>& from, const char* field, const Vec3& at,
                          bool resetRotation) {
  if (from.empty()) {
    reportMissing(*this, field);
    return;
  }
  const int n = static_cast<int>(from.size());
  // The upper end is excluded: with 3 entries the index is 0, 1 or 2, so it fits the list.
  rand = runtime().random().range(0, n);
  GameObject* g = from[rand].get();
  // An entry whose object is gone is reported and ends the drop; no other entry is tried.
  if (!g) {
    reportMissing(*this, field);
    return;
  }
  // Out of its parent first, so that a switched-off parent cannot keep the vehicle hidden.
  g->transform().setParent(nullptr);
  if (resetRotation)
    g->transform().setPositionAndRotation(at, identityRotation());
  else
    g->transform().setPosition(at);
  g->setActive(true);
  makeSimulated(*g);
}

void MyCheatsSystem::OnRewardDone() {
  core::MGameController* gc = core::MGameController::Instance(runtime());
  xRand = static_cast<float>(runtime().random().range(kDropMin, kDropMaxExclusive));
  zRand = static_cast<float>(runtime().random().range(kDropMin, kDropMaxExclusive));
  // Without a player the drop is measured from the world origin. With the player at (10, 0, 5) and
  // draws of 2 and 6, the object appears at (12, 2, 11).
  const Vec3 p = gc && gc->player ? gc->player->position() : Vec3(0, 0, 0);
  const Vec3 at{p.x + xRand, p.y + kDropHeight, p.z + zRand};
  switch (rewardno(runtime())) {
    case 0:
      drop(cars, "cars", at, true);
      break;
    case 1:
      drop(bikes, "bikes", at, true);
      break;
    case 2:
      if (GameObject* j = jetPack.get()) {
        j->transform().setParent(nullptr);
        j->transform().setPosition(at);
        // Kept switched off until won, so that it stands nowhere before.
        j->setActive(true);
        makeSimulated(*j);
      } else {
        reportMissing(*this, "jetPack");
      }
      break;
    case 3:
      // Unlike the other vehicle lists, a helicopter keeps the rotation it already has.
      drop(heli, "heli", at, false);
      break;
    case 4:
      if (RewardedPowerHandler* h = RewardedPowerHandler::inst(runtime()))
        h->rewardoncheats();
      else
        reportMissing(*this, "RewardedPowerHandler instance");
      break;
    case 5:
      drop(tanks, "tanks", at, true);
      break;
    default:
      break;
  }
  // Reached from each case, so the menu also closes when the reward was missing or the number is
  // unknown.
  CloseCheatDialog();
}

void MyCheatsSystem::CloseCheatDialog() {
  if (GameObject* d = cheatdialouge.get()) d->setActive(false);
}

const Fields<MyCheatsSystem>& MyCheatsSystem::fields() {
  using T = MyCheatsSystem;
  static const auto table =
      Fields<T>()
          .field("cars", &T::cars)
          .field("bikes", &T::bikes)
          .field("heli", &T::heli)
          .field("tanks", &T::tanks)
          .field("jetPack", &T::jetPack)
          .computed("rewardno", [](const T& c) { return rewardno(c.runtime()); })
          .method("watchad", &T::watchad)
          .method("OnRewardDone", &T::OnRewardDone)
          .method("CloseCheatDialog", &T::CloseCheatDialog);
  return table;
}

}  // namespace citywide::powers
