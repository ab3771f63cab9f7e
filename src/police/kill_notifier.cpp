/*
 * Relays deaths and player damage to the wanted level. An agent's notifier listens to the health
 * component on its own object and passes the death on with the agent's type. Delayed destruction
 * is a separate method that others bind to the death event.
 */
#include "police/kill_notifier.hpp"

#include "platform/runtime/config.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::police {

using namespace platform;

void MKillNotifier::start() {
  if (Health* health = gameObject().getComponent<Health>()) {
    health_ = health;
    // The callback holds a bare this, so onDestroy has to unsubscribe it before the notifier goes.
    deathSubscription_ = health->onDeath.subscribe([this] { OnAgentDeath(); });
  } else {
    reportMissing(*this, "Health");
  }
  // Replaces whatever was configured, and stays empty in a scene without a controller.
  policeWantedLevelController = PoliceWantedLevelController::instance(runtime());
}

void MKillNotifier::onDestroy() {
  // The health component may be gone first, hence the handle.
  if (Health* health = health_.get()) health->onDeath.unsubscribe(deathSubscription_);
}

void MKillNotifier::OnAgentDeath() {
  if (PoliceWantedLevelController* controller = policeWantedLevelController.get())
    controller->OnAgentDeath(agentType, &gameObject());
}

void MKillNotifier::DestroyOnDeath() {
  runtime().destroy(gameObject(), destroyTime);
}

const Fields<MKillNotifier>& MKillNotifier::fields() {
  using C = MKillNotifier;
  static const auto table =
      Fields<C>()
          .field("agentType", &C::agentType, agentTypesName)
          .field("policeWantedLevelController", &C::policeWantedLevelController)
          .field("destroyTime", &C::destroyTime, {.unit = "s", .min = 0, .max = 3600})
          .method("OnAgentDeath", &C::OnAgentDeath)
          .method("DestroyOnDeath", &C::DestroyOnDeath);
  return table;
}

void PlayerDamageNotifier::awake() {
  runtime().setInstance<PlayerDamageNotifier>(*this);
}

const Fields<PlayerDamageNotifier>& PlayerDamageNotifier::fields() {
  static const auto table = Fields<PlayerDamageNotifier>().method(
      "DamageRecieved", &PlayerDamageNotifier::DamageRecieved);
  return table;
}

void PlayerDamageNotifier::DamageRecieved() {
  if (!OnPlayerDamage.empty()) OnPlayerDamage.raise();
}

}  // namespace citywide::police
