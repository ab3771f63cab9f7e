#include "police/kill_notifier.hpp"

#include <nlohmann/json.hpp>

#include "platform/runtime/config.hpp"
#include "platform/runtime/describe.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::police {

using namespace platform;

void MKillNotifier::awake() {
  expose("OnAgentDeath", &MKillNotifier::OnAgentDeath);
  expose("DestroyOnDeath", &MKillNotifier::DestroyOnDeath);
}

void MKillNotifier::start() {
  if (Health* health = gameObject().getComponent<Health>()) {
    health_ = health;
    deathSubscription_ = health->onDeath.subscribe([this] { OnAgentDeath(); });
  } else {
    reportMissing(*this, "Health");
  }
  policeWantedLevelController = PoliceWantedLevelController::instance(runtime());
}

void MKillNotifier::onDestroy() {
  if (Health* health = health_.get()) health->onDeath.unsubscribe(deathSubscription_);
}

void MKillNotifier::OnAgentDeath() {
  if (PoliceWantedLevelController* controller = policeWantedLevelController.get())
    controller->OnAgentDeath(agentType, &gameObject());
}

void MKillNotifier::DestroyOnDeath() {
  runtime().destroy(gameObject(), destroyTime);
}

void MKillNotifier::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["agentType"] = agentTypesName(agentType);
  out["policeWantedLevelController"] = pathOf(policeWantedLevelController);
  out["destroyTime"] = destroyTime;
}

void PlayerDamageNotifier::awake() {
  expose("DamageRecieved", &PlayerDamageNotifier::DamageRecieved);
  runtime().setInstance<PlayerDamageNotifier>(*this);
}

void PlayerDamageNotifier::DamageRecieved() {
  if (!OnPlayerDamage.empty()) OnPlayerDamage.raise();
}

}  // namespace citywide::police
