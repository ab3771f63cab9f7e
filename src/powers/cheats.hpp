#pragma once
// The in-game cheat menu: a rewarded advert buys a car, a bike, a jet pack, a helicopter or a
// tank dropped beside the player, or one charge of every power. The game stands still (time
// scale 0) while the menu is open.
#include <vector>

#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::powers {

class MyCheatsSystem : public platform::Component {
 public:
  CITYWIDE_FIELDS(MyCheatsSystem);
  using ObjectRef = platform::Handle<platform::GameObject>;
  // The reward chosen, 0..5, shared by every menu of the runtime (the game's static).
  static int& rewardno(platform::Runtime& rt) { return rt.service<Choice>().rewardno; }

  ObjectRef cheatdialouge;
  // Vehicles kept ready for the rewards, each with a rigid body.
  std::vector<ObjectRef> cars, bikes, heli, tanks;
  ObjectRef jetPack;

  // A reward button: asks the advertising manager for a rewarded video for reward `num`.
  void watchad(int num);
  // The video was watched to its end: the reward is dropped and the menu closes.
  void OnRewardDone();
  void CloseCheatDialog();

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  struct Choice {
    int rewardno = 0;
  };
  void drop(const std::vector<ObjectRef>& from, const char* field, const platform::Vec3& at,
            bool resetRotation);
  float xRand = 0, zRand = 0;
  int rand = 0;
  platform::Subscription reward_ = 0;
};

}  // namespace citywide::powers
