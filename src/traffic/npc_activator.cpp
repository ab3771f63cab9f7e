/*
 * Switches a character between passive and combat by enabling or disabling its components, and
 * lets one search make the characters around the player passive. Both directions, whether
 * immediate, after a blend or delayed, go through switchComponents, while combat_ is kept beside
 * it by the callers. Activation also detaches the character and gives it a target first. The
 * search gathers colliders in a sphere and calls DeactivateNPCBehavior on the activators it finds.
 */
#include "traffic/npc_activator.hpp"

#include <algorithm>
#include <optional>

#include "ai/ai_player_motor.hpp"
#include "ai/ai_weapons.hpp"
#include "ai/character_damage.hpp"
#include "platform/character/character.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/runtime/log.hpp"
#include "platform/traffic/traffic_car_ai.hpp"

namespace citywide::traffic {

using namespace platform;
using core::MGameController;

namespace {
// Names the routines are started under; setActivateOnStart stops a running blend by this one.
constexpr const char* kBlend = "SmoothlyBlendToNormalState";
constexpr const char* kDelayedPartial = "DelayedPartial";
}  // namespace

// --- NpcActivator -------------------------------------------------------------------------

void NpcActivator::onEnable() {
  Gamecontroller = MGameController::Instance(runtime());
  NPCAnimatorComponent = gameObject().getComponent<Animator>();
  if (activateOnStart) {
    activateOnEnable();
    return;
  }
  // Passive until activated: the template may carry the behaviour on, and a police driver
  // placed in its seat must not start hunting from there. The body stays as it is (a seated
  // figure's must not fall out of its car).
  switchComponents(false, std::nullopt, std::nullopt);
  if (Animator* a = animator()) a->setLayerWeight(disablingLayer, 1);
  // switchComponents leaves this flag alone, so each caller sets it to match.
  combat_ = false;
}

void NpcActivator::activateOnEnable() {
  if (Animator* a = animator()) a->setLayerWeight(kPassiveLayer, 0);
  ActivateNPCBehavior();
}

void NpcActivator::setActivateOnStart(bool on) {
  activateOnStart = on;
  // Clearing the flag only records it: an NPC already in combat stays in combat.
  if (!on || combat_ || !isActiveAndEnabled()) return;
  // A blend left running would reach ActivateNPCBehavior as well and raise onEventsActivation a
  // second time.
  stopRoutine(kBlend);
  activateOnEnable();
}

// DeactivateNPCBehavior raises no event itself, so the events are raised here, once the components
// are already switched.
void NpcActivator::onDisable() {
  DeactivateNPCBehavior();
  onEventDeactivation.raise();
  onDisableEvent.raise();
}

void NpcActivator::ActivateNPCBehavior() {
  if (Animator* a = animator()) {
    a->setLayerWeight(kSeatedLayer, 0);
    a->setLayerWeight(kPassiveLayer, 0);
  }
  // Detached before the behaviour goes on, since a child of a car's seat would still be carried
  // along by the car.
  transform().setParent(nullptr);
  MGameController* gc = Gamecontroller.get();
  // The handle taken on enable may be empty, so the controller is looked up again. With no
  // controller or player the motor keeps the target it had.
  if (!gc) gc = MGameController::Instance(runtime());
  if (gc && gc->player)
    if (auto* motor = gameObject().getComponent<ai::AIPlayerMotor>())
      motor->possibleTarget = &gc->player->gameObject();
  // Comes after the target is set, because the weapon asks the motor for it while being enabled.
  EnabelBehaviorComponents(true);
  onEventsActivation.raise();
}

// True turns the behaviour on, the traffic AI off and the body kinematic; false does the reverse,
// leaving the body to physics.
void NpcActivator::EnabelBehaviorComponents(bool status) {
  switchComponents(status, !status, status);
  combat_ = status;
}

void NpcActivator::switchComponents(bool behaviour, std::optional<bool> trafficAI,
                                    std::optional<bool> kinematic) {
  // In the object's order: the agent and the motor come before the weapon that asks the motor
  // for its target as it is enabled.
  for (const auto& c : gameObject().components()) {
    Component* comp = c.get();
    if (dynamic_cast<ai::AIFireBrain*>(comp) || dynamic_cast<ai::AIPlayerMotor*>(comp) ||
        dynamic_cast<ai::CharacterDamage*>(comp) || dynamic_cast<NavMeshAgent*>(comp)) {
      comp->setEnabled(behaviour);
    } else if (trafficAI && dynamic_cast<TrafficCarAI*>(comp)) {
      // The optionals are tested for presence, not value: a false still gets here and switches the
      // AI off, while an empty one skips the component.
      comp->setEnabled(*trafficAI);
    } else if (auto* body = kinematic ? dynamic_cast<Rigidbody*>(comp) : nullptr) {
      body->setKinematic(*kinematic);
    }
  }
}

void NpcActivator::DeactivateNPCBehavior() {
  if (Animator* a = animator()) {
    a->applyRootMotion = true;
    a->setLayerWeight(disablingLayer, 1);
    a->setLayerWeight(kUpperBodyLayer, 0);
  }
  // The parent is not restored: a character that activation detached stays at the scene's root.
  EnabelBehaviorComponents(false);
  if (auto* health = gameObject().getComponent<Health>()) health->ResetMe();
}

void NpcActivator::OnCarExit() {
  log::info("Exited From Car");
  startRoutine(SmoothlyBlendToNormalState(), kBlend);
}

Routine NpcActivator::SmoothlyBlendToNormalState() {
  co_await nextFrame();
  float weight = 1;
  while (weight > 0) {
    const float dt = static_cast<float>(runtime().deltaTime());
    // With 2 s and frames of 0.02 s the weight drops 0.01 a frame, so the blend takes about 100
    // frames. A time of zero ends it in one step and avoids the division.
    weight = smoothlayerTransitionTime > 0 ? weight - dt / smoothlayerTransitionTime : 0;
    if (Animator* a = animator()) a->setLayerWeight(kSeatedLayer, weight);
    co_await nextFrame();
  }
  // The last step can overshoot, say from 0.005 to -0.005; activation then sets the seated layer
  // to exactly 0. Until this call the NPC still counts as passive.
  ActivateNPCBehavior();
}

void NpcActivator::PartialDeactivation(bool status) {
  startRoutine(DelayedPartial(status), kDelayedPartial);
}

Routine NpcActivator::DelayedPartial(bool status) {
  // The body's flag is the opposite of what EnabelBehaviorComponents gives it: the authored
  // animation events that call this want the character kinematic while its behaviour is off.
  switchComponents(status, !status, !status);
  // Set by hand because this path bypasses EnabelBehaviorComponents. Layers, parent, target and
  // events are left untouched, unlike in a full activation or deactivation.
  combat_ = status;
  co_await nextFrame();
}

// Only tells the listeners; no component is switched.
void NpcActivator::OnDeactivationBehaviors() {
  onEventDeactivation.raise();
}

const Fields<NpcActivator>& NpcActivator::fields() {
  static const auto table =
      Fields<NpcActivator>()
          .field("activateOnStart", &NpcActivator::activateOnStart)
          .field("smoothlayerTransitionTime", &NpcActivator::smoothlayerTransitionTime,
                 {.unit = "s", .min = 0, .max = 60})
          .field("disablingLayer", &NpcActivator::disablingLayer, {.min = 0, .max = 31})
          .computed("state",
                    [](const NpcActivator& n) { return n.inCombat() ? "combat" : "passive"; })
          .method("ActivateNPCBehavior", &NpcActivator::ActivateNPCBehavior)
          .method("DeactivateNPCBehavior", &NpcActivator::DeactivateNPCBehavior)
          .method("EnabelBehaviorComponents", &NpcActivator::EnabelBehaviorComponents)
          .method("OnCarExit", &NpcActivator::OnCarExit)
          .method("PartialDeactivation", &NpcActivator::PartialDeactivation)
          .method("OnDeactivationBehaviors", &NpcActivator::OnDeactivationBehaviors)
          .method("ActivateDriverNPC", &NpcActivator::ActivateDriverNPC)
          .method("OnCloseDoor", &NpcActivator::OnCloseDoor);
  return table;
}

// --- HuntDiactivator ----------------------------------------------------------------------

void HuntDiactivator::awake() {
  // Makes this object the one that HuntDiactivator::instance returns.
  runtime().setInstance<HuntDiactivator>(*this);
}

void HuntDiactivator::DiActivator() {
  // Without a player the search runs from wherever the object last stood.
  if (MGameController* gc = MGameController::Instance(runtime()); gc && gc->player)
    transform().setPosition(gc->player->position());
  const Vec3 centre = transform().position();
  std::vector<Collider*> found;
  runtime().system<PhysicsWorld>().overlapSphere(centre, searchRadius, found);
  // Nearest first, so the log reads the same on every run.
  std::stable_sort(found.begin(), found.end(), [&](const Collider* a, const Collider* b) {
    // Measured to each collider's transform, not its surface, so a large collider overlapping the
    // sphere can sort as farther than searchRadius.
    return distance(a->transform().position(), centre) <
           distance(b->transform().position(), centre);
  });
  colliders.clear();
  for (Collider* c : found) {
    colliders.emplace_back(c);
    GameObject& o = c->gameObject();
    // Looks only on the collider's own object, so a collider on a child object does not lead to an
    // activator on its parent.
    if (auto* npc = o.getComponent<NpcActivator>()) {
      npc->DeactivateNPCBehavior();
      log::info("Found object: {}", o.name());
    }
  }
}

const Fields<HuntDiactivator>& HuntDiactivator::fields() {
  static const auto table =
      Fields<HuntDiactivator>()
          .field("searchRadius", &HuntDiactivator::searchRadius, {.unit = "m", .min = 0})
          .field("colliders", &HuntDiactivator::colliders)
          .method("DiActivator", &HuntDiactivator::DiActivator);
  return table;
}

}  // namespace citywide::traffic
