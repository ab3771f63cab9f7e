#pragma once
// The switch of a non-player character between its passive state (standing, sitting or riding
// in its animation only) and its combat behaviour: the AI motor with its weapon and death
// handler and the navigation agent. Police officers and police drivers carry one; the police
// patches set activateOnStart on the officers they send.
//
// Passive: the behaviour components off and the animator's disabling layer at weight 1. An NPC
// is passive from its enable until ActivateNPCBehavior runs (at once with activateOnStart, or
// once OnCarExit's blend out of the seated pose is over), and again on DeactivateNPCBehavior,
// when a HuntDiactivator finds it, and whenever it is disabled.
#include <optional>
#include <vector>

#include "core/game_controller.hpp"
#include "core/links.hpp"
#include "platform/media/animator.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"

namespace citywide::traffic {

class NpcActivator : public platform::Component, public core::NpcActivation {
 public:
  CITYWIDE_FIELDS(NpcActivator);
  // The animator layers of the authored controllers: the upper body's (weighted off as the NPC
  // leaves its passive pose), the seated pose's (blended out by OnCarExit) and the passive
  // pose's (disablingLayer by default).
  static constexpr int kUpperBodyLayer = 1, kSeatedLayer = 2, kPassiveLayer = 3;

  bool activateOnStart = false;
  platform::Event<> onEventsActivation, onEventDeactivation, onDisableEvent;
  platform::Handle<platform::Animator> NPCAnimatorComponent;
  float smoothlayerTransitionTime = 2;  // seconds of OnCarExit's blend
  platform::Handle<core::MGameController> Gamecontroller;
  int disablingLayer = kPassiveLayer;

  void ActivateNPCBehavior();
  void DeactivateNPCBehavior();
  void EnabelBehaviorComponents(bool status);
  void PartialDeactivation(bool status);
  void OnDeactivationBehaviors();
  void OnCloseDoor() {}
  // Combat behaviour on (ActivateNPCBehavior, PartialDeactivation(true)) and not since
  // switched off.
  bool inCombat() const { return combat_; }

  // --- core::NpcActivation ---
  // Setting the flag on an activator that is already enabled and passive activates it at once,
  // as its enable would have: a character created active enables before its creator can set
  // the flag.
  void setActivateOnStart(bool on) override;
  bool activatesOnStart() const override { return activateOnStart; }
  void ActivateDriverNPC() override {}
  void OnCarExit() override;

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  // What the behaviour switches set: the components of the combat behaviour enabled to
  // `behaviour`, a traffic car AI to `trafficAI` and a body kinematic to `kinematic` (each
  // left alone when empty).
  void switchComponents(bool behaviour, std::optional<bool> trafficAI,
                        std::optional<bool> kinematic);
  void activateOnEnable();
  platform::Routine SmoothlyBlendToNormalState();
  platform::Routine DelayedPartial(bool status);
  platform::Animator* animator() const { return NPCAnimatorComponent.get(); }
  bool combat_ = false;
};

// Switches off the combat behaviour of every NPC near it; the player's disguise calls it. One
// per scene, the runtime's instance (HuntDiactivator::instance), on its own object, which it
// moves to the player's position before each search.
class HuntDiactivator : public platform::Component {
 public:
  CITYWIDE_FIELDS(HuntDiactivator);
  static HuntDiactivator* instance(platform::Runtime& rt) { return rt.instance<HuntDiactivator>(); }

  float searchRadius = 15;                                      // metres
  std::vector<platform::Handle<platform::Collider>> colliders;  // the last search's

  void DiActivator();

 protected:
  void awake() override;
};

}  // namespace citywide::traffic
