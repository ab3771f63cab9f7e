#pragma once
// What the game controller asks of subsystems that are built on top of it. Each interface is
// implemented by that subsystem's component, which registers itself while it exists; the
// controller finds it here without depending on the subsystem's code.
#include <string>

#include "platform/runtime/event.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {

class MGameController;

// The runtime's current implementer of interface I, held weakly: reads as null once its
// component is destroyed. A link is one of the runtime's instances (the rule is written at
// Runtime::setInstance), keyed by the interface.
template <class I>
class Link {
 public:
  static I* get(platform::Runtime& rt) {
    platform::Component* c = rt.instanceComponent<Link<I>>();
    return c ? dynamic_cast<I*>(c) : nullptr;
  }
  static void set(platform::Component& c) { c.runtime().setInstance<Link<I>>(c); }
  static void clear(platform::Component& c) { c.runtime().clearInstance<Link<I>>(c); }
};

// The super powers' effects (the powers subsystem's effects driver, on the game controller's
// "PowerEffects" child). The controller's effect operations of the same names hand on to it, for
// the controller `gc` that called, whose current power double's PowersHandler names the effects.
class PowerEffects {
 public:
  virtual ~PowerEffects() = default;
  // The effects that begin as power `num` starts, once the double stands in for the player:
  // power 0's burst (its end follows as the controller's delayed SuperPowerEnd1) and power 1's
  // spirit ball. The ultimate's come from the double's animation events.
  virtual void startPowerEffects(MGameController& gc, int num) = 0;
  // Power 0's end burst and its area kill.
  virtual void SuperPowerEnd1(MGameController& gc) = 0;
  // Kills everything on the double's ExplosionTriggerLayers within its radius of the player.
  virtual void CallExplosion(MGameController& gc) = 0;
  // The ultimate's animation events.
  virtual void UltiStartEffect(MGameController& gc) = 0;
  virtual void UltiEndEffect(MGameController& gc) = 0;
  virtual void SpawnLeftHandFireBall(MGameController& gc) = 0;
  virtual void SpawnRightHandFireBall(MGameController& gc) = 0;
  virtual void SpawnBigBang(MGameController& gc) = 0;
};

// The star-and-escape-area police dispatch, on the game controller's police controller object.
class PoliceStarsReceiver {
 public:
  virtual ~PoliceStarsReceiver() = default;
  virtual void UpdateStars(int stars) = 0;
};

// The quest sequence's completion reporter (the level-complete panel's handler).
class LevelCompleteHandler {
 public:
  virtual ~LevelCompleteHandler() = default;
  virtual void CallBackLevelComplete() = 0;
};

// The advertising manager's settings that the gameplay loop reads and writes.
class GameplayAdSettings {
 public:
  virtual ~GameplayAdSettings() = default;
  // Seconds between timed gameplay adverts, as the remote configuration delivers it (text).
  virtual std::string gamePlayAdTimeString() const = 0;
  virtual void setChristmasProps(bool on) = 0;
};

// The advertising manager's rewarded videos. The completion event lives here, owned by core,
// so that reward screens in core and above subscribe to it without depending on the advertising
// code; the manager raises it when a rewarded video has been watched to the end. Every handler
// subscribed at that moment runs, so a screen subscribes only while it waits for its reward.
// Not cleared on scene change: subscribers remove themselves when disabled.
//
// Several screens may wait at once (the path button's handler waits whenever the HUD shows), yet
// one video is one reward: a screen asks with ShowRewardedAdFor(rt, this) and its handler pays
// out only when paysTo(rt, this) says the completed video is the one it asked for.
class RewardedAds {
 public:
  virtual ~RewardedAds() = default;
  // Asks for a rewarded video; its completion raises RewardedAdDoneEvent.
  virtual void ShowRewardedAd() = 0;
  // Asks for a rewarded video whose reward belongs to `requester` alone.
  void ShowRewardedAdFor(platform::Runtime& rt, const void* requester) {
    rt.service<Events>().requester = requester;
    ShowRewardedAd();
  }
  // Inside a RewardedAdDoneEvent handler: whether the completed video is `who`'s. One asked for
  // without naming anybody (ShowRewardedAd) pays every waiting handler.
  static bool paysTo(platform::Runtime& rt, const void* who) {
    const void* requester = rt.service<Events>().requester;
    return requester == nullptr || requester == who;
  }
  // The manager, once a completion has been raised: the next video is asked for anew.
  static void completed(platform::Runtime& rt) { rt.service<Events>().requester = nullptr; }

  // The game's static event, one per runtime.
  static platform::Event<>& RewardedAdDoneEvent(platform::Runtime& rt) {
    return rt.service<Events>().rewardedAdDone;
  }

 private:
  struct Events {
    platform::Event<> rewardedAdDone;
    const void* requester = nullptr;  // who asked for the video showing now; null = anybody
  };
};

// The NPC activator on a non-player character's template: whether the character switches to
// its combat behaviour as soon as it is created. Police patches set it on the officers they
// create; the activator itself belongs to the traffic subsystem.
class NpcActivation {
 public:
  virtual ~NpcActivation() = default;
  virtual void setActivateOnStart(bool on) = 0;
  virtual bool activatesOnStart() const = 0;
  // A car's driver seat asks its driver to take up the fight once the car has stopped; the
  // design leaves it empty (the driver stays seated).
  virtual void ActivateDriverNPC() {}
  // The character has left a car: it blends out of its seated pose, then fights.
  virtual void OnCarExit() {}
};

// The advertising manager's gameplay interstitial placement (the pause dialog asks for it).
class GameplayInterstitials {
 public:
  virtual ~GameplayInterstitials() = default;
  virtual void ShowGamePlayInterstitial() = 0;
};

// The loading screen: loads a scene by name behind its progress panel. Without one, callers
// load the scene directly.
class SceneLoader {
 public:
  virtual ~SceneLoader() = default;
  virtual void LoadScene(const std::string& name) = 0;
};

// The stunt mode's scene objects that a revived player gets back to the open-world state:
// the stunt manager's trigger and selection scene, and the stunt trigger's indicator.
class StuntModeObjects {
 public:
  virtual ~StuntModeObjects() = default;
  virtual platform::GameObject* stuntModeTrigger() const = 0;
  virtual platform::GameObject* SelctionScene() const = 0;
  virtual platform::GameObject* Indicator() const = 0;
};

// The store's in-app review prompt. It is a component on the mission-passed panel's object
// and asks for a review each time it is enabled; the panel finds it there by this interface.
class InAppReviewPrompt {
 public:
  virtual ~InAppReviewPrompt() = default;
};

// The stunt manager's side of a stunt course, as the stunt car's vehicle health reports to it
// (the stunt manager implements it and registers itself while it exists). Without one the car
// still does its own part of each report (respawn point, time scale, death dialog).
class StuntCourse {
 public:
  virtual ~StuntCourse() = default;
  // The car crashed or was sent back to its save point; the manager's back button timer reads it.
  virtual void setGoBackisClicked(bool clicked) = 0;
  // A save point was reached: the two star particle effects and the checkpoint sound.
  virtual void playCheckpointEffects() = 0;
  // Too many returns: the watch-an-advert-to-continue panel instead of a return.
  virtual void showWatchVidePanel() = 0;
  // The finish line was crossed (2 s before this call).
  virtual void LevelWin() = 0;
};

// The result dialogs' static events that end a running mission, owned here so that what a
// mission places from a folder below the missions (the stolen car) can subscribe too. The
// dialogs raise them (MDeadDialog::OnMissionFailed, MOutOfTimeDialog::OnMissionFailed,
// MPauseDialog::OnMissionRestart are these events); one set per runtime, never cleared.
struct MissionEndEvents {
  platform::Event<> deadDialogClosed, outOfTimeDialogClosed, pauseDialogClosed;
  static MissionEndEvents& of(platform::Runtime& rt) { return rt.service<MissionEndEvents>(); }
};

// The car-stealing dealer, as the marked car of its mission reports the theft (the stolen-car
// marker belongs to the traffic subsystem, the dealer to the missions).
class CarStealingDealer {
 public:
  virtual ~CarStealingDealer() = default;
  // MGameController::currentActiveMisson while a car-stealing mission runs.
  static constexpr const char* kMissionName = "MCarStollenDealer";
  // The player got into the marked car: the mission places its parking point.
  virtual void UpdateMissionProgress() = 0;
};

// The stunt mode's side of the stunt offer panel: the car the player takes onto the course
// and the lift that carries it up.
class StuntLift {
 public:
  virtual ~StuntLift() = default;
  // The car taken onto the course; null when none has been chosen.
  virtual platform::GameObject* SelectedCar() const = 0;
  virtual void playLiftSound() = 0;
  // The car stands on the course's start: its vehicle health counts crash zones again
  // (CarHealth.TakeDamage).
  virtual void armCar(platform::GameObject& car) = 0;
};

}  // namespace citywide::core
