#pragma once
// The two notifiers that feed the wanted level: deaths of killable agents and the player's
// damage.
#include "platform/character/character.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"
#include "police/wanted_level.hpp"

namespace citywide::police {

// On a killable agent (officer, civilian, police car, helicopter): reports the death of the
// health component on its own object to the wanted level controller.
class MKillNotifier final : public platform::Component {
 public:
  CITYWIDE_FIELDS(MKillNotifier);
  AgentTypes agentType = AgentTypes::Civilian;
  platform::Handle<PoliceWantedLevelController> policeWantedLevelController;  // found at start
  float destroyTime = 2;  // seconds from DestroyOnDeath to the object's destruction

  // Forwards a death; nothing when the scene has no controller.
  void OnAgentDeath();
  // Destroys this object destroyTime seconds later (for binding to the death event).
  void DestroyOnDeath();

 protected:
  void start() override;
  void onDestroy() override;

 private:
  platform::Handle<platform::Health> health_;
  platform::Subscription deathSubscription_ = 0;
};

// On the player: relays the player's damage to whoever listens (the wanted level controller's
// flee-sweep clock). The scene wires the player's damage event to DamageRecieved.
class PlayerDamageNotifier : public platform::Component {
 public:
  CITYWIDE_FIELDS(PlayerDamageNotifier);
  // The player's notifier; null until it is created.
  static PlayerDamageNotifier* instance(platform::Runtime& rt) {
    return rt.instance<PlayerDamageNotifier>();
  }

  platform::Event<> OnPlayerDamage;
  void DamageRecieved();

 protected:
  void awake() override;

 private:
};

}  // namespace citywide::police
