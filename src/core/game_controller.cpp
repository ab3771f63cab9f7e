/*
 * Runs a gameplay scene from one component: awake creates the character and its car driver, and
 * onEnable then listens for that character's death. While running, update periodically moves the
 * traffic spawner and checks the advert interval, and eases the camera. perform swaps the player
 * for the double at abilityPlayerNo, and ActivatePlayer swaps them back after a delay; Playerotp
 * is the shared flag that prevents a second swap in between. StartTimer counts kills into a window
 * that PoliceActiveTimer closes and turns into stars. The other methods mostly switch dialogs,
 * cameras, indicators and pooled effects.
 */
#include "core/game_controller.hpp"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <nlohmann/json.hpp>

#include "core/audio_manager.hpp"
#include "core/game_manager.hpp"
#include "core/links.hpp"
#include "core/mission_timer.hpp"
#include "core/names.hpp"
#include "core/powers_handler.hpp"
#include "core/screen_indicator.hpp"
#include "platform/media/animator.hpp"
#include "platform/media/tween.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/describe.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {

using namespace platform;

namespace {
constexpr double kPoliceWindowSeconds = 10;
constexpr int kKillsForPolice = 3;
constexpr float kBlendFadeSeconds = 2;
// Two fades of kBlendFadeSeconds take 4 s, so the image is switched off 0.1 s after the second one
// ends.
constexpr double kBlendHideSeconds = 4.1;

// What each power sets on its double: the area-kill radius (metres; negative leaves the
// double's own value) and the animator trigger that plays it (null: none).
struct PowerStart {
  float radius;
  const char* trigger;
};
// Indexed by the power number given to perform, so the order matters: power 2 sets radius 80 and
// plays "power6", while power 3 keeps the double's radius and plays "power4", as power 1 does.
constexpr PowerStart kPowerStarts[] = {
    {40, "power1"}, {5, "power4"}, {80, "power6"}, {-1, "power4"}};
// A number outside the table still swaps the player for the double and raises onPowerStarted; it
// just sets no radius and no trigger.
constexpr PowerStart kUnknownPower = {-1, nullptr};

// Parses the advert interval text as the advert service sends it ("45", "30.5").
bool parseSeconds(const std::string& text, float& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  // Text left over after the number, as in "45s", or a value such as "inf" is refused. `out` is
  // then untouched, so the caller keeps the interval it had.
  if (!end || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}
}  // namespace

// Finds the name as a part of the object's name, so extra text around it does not matter. The
// "(Clone" part keeps the kinds apart: "FireManRed(Clone)" does not contain "FireMan(Clone)" and
// gives 3.
int MGameController::abilityIndexForName(const std::string& name) {
  // Tested in this order; the second name really has no closing parenthesis.
  static constexpr std::pair<const char*, int> kOrder[] = {
      {"FireManNew1(Clone)", 0}, {"FireManNew2(Clone", 1}, {"FireManNew3(Clone)", 2},
      {"FireManRed(Clone)", 3},  {"FireMan(Clone)", 4},    {"FireManGreen(Clone)", 5}};
  for (const auto& [part, index] : kOrder)
    if (name.find(part) != std::string::npos) return index;
  // An unlisted name gets the last of the seven doubles, the same index abilityPlayerNo starts
  // with.
  return 6;
}

// Thresholds are tested from the highest down, so the first match is the best one: 7 kills give 2
// stars, 9 give 3, 12 give 4 and 13 or more give 5. PoliceActiveTimer calls this with at least
// kKillsForPolice, so 3 to 5 kills give 1.
int MGameController::starsForKills(int k) {
  if (k >= 13) return 5;
  if (k >= 10) return 4;
  if (k >= 8) return 3;
  if (k >= 6) return 2;
  return 1;
}

// --- lifecycle ----------------------------------------------------------------------------

void MGameController::awake() {
  Runtime& rt = runtime();

  if (require(*this, crossHair, "crossHair"))
    if (auto* monitor = crossHair->gameObject().getComponent<CrosshairMonitor>())
      monitor->setEnabled(true);

  rt.settings().setInt(keys::otp, keys::kFlagSet);
  Playerotp = 0;
  // Registered before the character and driver are created below, so code that runs during their
  // creation can already reach this controller through Instance.
  runtime().setInstance<MGameController>(*this);

  const std::string& playerName = MGameManager::Instance(runtime()).playerName;
  if (require(*this, playerSpawnPoint, "playerSpawnPoint")) {
    const Vec3 at = playerSpawnPoint->position();
    const Quat facing = playerSpawnPoint->rotation();
    Scene* active = rt.activeScene();
    // The character is created here only in the open world scene. Elsewhere `player` and
    // abilityPlayerNo keep the values they had, while the car driver below is created in either
    // case.
    if (active && active->name() == scenes::OpenWorld) {
      if (GameObject* copy = rt.instantiate(playerName, at, facing)) {
        p = copy;
        player = &copy->transform();
        log::info("Player name=={}", copy->name());
        // The index comes from the created copy's name, not from playerName, because the table in
        // abilityIndexForName matches the "(Clone" part.
        abilityPlayerNo = abilityIndexForName(copy->name());
      }
    }
    if (GameObject* driver = rt.instantiate(playerName + resources::carDriverSuffix, at, facing))
      CarDrive = driver;
  }

  if (require(*this, Env, "Env")) Env->setActive(true);

  if (auto* ads = Link<GameplayAdSettings>::get(runtime())) {
    float seconds = 0;
    // adTime changes only when the text parses; otherwise the interval already set, 30 s by
    // default, stays in force.
    if (parseSeconds(ads->gamePlayAdTimeString(), seconds)) adTime = seconds;
  }
}

void MGameController::start() {
  // The audio manager and the advert settings are optional here and are passed over silently,
  // whereas an unset christmasObject is reported.
  if (auto* audio = MAudioManager::Instance(runtime())) audio->PlayRadioSong();
  if (auto* ads = Link<GameplayAdSettings>::get(runtime())) ads->setChristmasProps(true);
  if (require(*this, christmasObject, "christmasObject")) christmasObject->setActive(true);
}

void MGameController::onEnable() {
  // The advert interval is measured from here, so enabling the controller again starts a full
  // interval.
  zeroTime_ = runtime().time();
  // `player` is filled in by awake or set from outside. Without one there is no death to listen
  // for, and any earlier subscription is left as it is.
  if (!player) return;
  // Enabled again after a disable: the handler is still registered from last time.
  if (CharacterEvents* old = deathSource_.get()) old->OnDeath.unsubscribe(deathSubscription_);
  if (auto* events = player->gameObject().getComponent<CharacterEvents>()) {
    // The source is kept together with its subscription number, because a later unsubscribe has to
    // go to the same component even if `player` has since been pointed at another character.
    deathSource_ = events;
    deathSubscription_ =
        events->OnDeath.subscribe([this](Vec3 position, Vec3 force, Handle<GameObject> attacker) {
          OnDeath(position, force, attacker);
        });
  }
}

void MGameController::onDisable() {
  // The police window's routine ends with the object; without this the flag would stay set
  // and no later kill could ever call the police again.
  isPoliceTimerRunning_ = false;
  // The index is public and the list is filled from outside, so both are checked before use. An
  // index past the end or an empty entry means there is no hand effect to switch off.
  if (abilityPlayerNo < 0 || abilityPlayerNo >= static_cast<int>(abilityholder.size())) return;
  GameObject* holder = abilityholder[abilityPlayerNo].get();
  if (!holder) return;
  if (auto* powers = holder->getComponent<PowersHandler>())
    if (powers->SuperPower1Hand) powers->SuperPower1Hand->gameObject().setActive(false);
}

void MGameController::onDestroy() {
  // The handler captures this controller, so it must be removed before the controller goes away;
  // otherwise a later death of the character would call into a destroyed object. If the character
  // went first, the handle gives null and there is nothing to remove.
  if (CharacterEvents* events = deathSource_.get()) events->OnDeath.unsubscribe(deathSubscription_);
  deathSubscription_ = 0;
}

void MGameController::update() {
  const double dt = runtime().deltaTime();
  // The advert check shares this timed step, so it runs only while a traffic spawner is set. With
  // the defaults the step comes just over 1 s apart, and an advert due at 30 s can appear about a
  // second late.
  if (trafficSpawner) {
    spawnerTempTime += static_cast<float>(dt);
    if (spawnerTempTime > maxSpawnerTime) {
      spawnerTempTime = 0;
      if (player) {
        Transform& spawner = trafficSpawner->transform();
        const Vec3 at = player->position();
        // Only x and z follow the player; the spawner keeps its own height, so a jumping or flying
        // player does not lift it.
        spawner.setPosition({at.x, spawner.position().y, at.z});
      }
      if (runtime().time() - zeroTime_ > adTime) ShowAd();
    }
  }
  easeFieldOfView();
}

// Moves the field of view towards targetFOV while mycerma1 is set, and towards targetFOV2 while
// mycerma2 is set. perform sets the first flag and ActivatePlayer the second; each is cleared here
// once its target is nearly reached. With both set, the second step is written last and decides
// the frame's value.
void MGameController::easeFieldOfView() {
  if (!mycerma1 && !mycerma2) return;
  const float dt = static_cast<float>(runtime().deltaTime());
  Camera* own = playerCamera ? playerCamera->getComponent<Camera>() : nullptr;
  Camera* main = Camera::main(runtime());
  if (mycerma1) {
    // Returning here leaves both flags set, so the easing is tried again next frame once the
    // cameras exist.
    if (!require(*this, own, "playerCamera") || !require(*this, main, "main camera")) return;
    const float f = main->fieldOfView;
    // The step starts from the main camera's angle and covers a share of the gap: speed 5 and a
    // 0.02 s frame give 0.1, so 50 degrees moves to 51 on the way to 60. The clamp stops a long
    // frame from overshooting; from 0.2 s on it lands exactly on the target.
    own->fieldOfView = f + (targetFOV - f) * std::clamp(speed * dt, 0.0f, 1.0f);
    tempfov = own->fieldOfView;
    // Each step covers only part of the gap, so the exact target might not be reached; half a
    // degree short, 59.5 for 60, counts as done. The test is one-sided, so a value already above
    // the target ends this phase at once.
    if (tempfov >= targetFOV - 0.5f) {
      mycerma1 = false;
      log::info("exit time one");
    }
  }
  if (mycerma2 && own && main) {
    const float f = main->fieldOfView;
    own->fieldOfView = f + (targetFOV2 - f) * std::clamp(speed * dt, 0.0f, 1.0f);
    tempfov = own->fieldOfView;
    // This phase is finished from above: with a target of 60 it ends at 60.1 or lower.
    if (static_cast<double>(targetFOV2) + 0.1 >= static_cast<double>(tempfov)) mycerma2 = false;
  }
}

// --- powers -------------------------------------------------------------------------------

GameObject* MGameController::currentPowerDouble() const {
  // The checks let callers treat a bad index and an emptied entry alike, as null.
  if (abilityPlayerNo < 0 || abilityPlayerNo >= static_cast<int>(abilityholder.size()))
    return nullptr;
  return abilityholder[abilityPlayerNo].get();
}

// Swaps in the double only when no power is playing, but sets the camera flag and starts a
// hand-back on every call. If the swap is not possible, the hand-back still runs and sets the
// second easing going.
void MGameController::perform(int num, float inputHoldTime) {
  mycerma1 = true;
  if (Playerotp == 0) {
    GameObject* holder = currentPowerDouble();
    // Without both the player and its double there is nobody to swap: the player stays as
    // it is rather than vanishing with nothing in its place.
    if (require(*this, player, "player") && require(*this, holder, "abilityholder")) {
      dummy = player;
      // The place is read before the player is switched off and given to the double, which
      // therefore stands exactly where the player stood before its radius, trigger and effects are
      // set.
      const Vec3 at = player->position();
      const Quat facing = player->rotation();
      player->gameObject().setActive(false);
      holder->setActive(true);
      holder->transform().setPositionAndRotation(at, facing);

      const bool known = num >= 0 && num < static_cast<int>(std::size(kPowerStarts));
      const PowerStart& power = known ? kPowerStarts[num] : kUnknownPower;
      // Zero would be a valid radius; only a negative one means the double's own value is kept.
      if (power.radius >= 0) {
        if (auto* powers = holder->getComponent<PowersHandler>())
          powers->radius = power.radius;
        else
          reportMissing(*this, "abilityholder (PowersHandler)");
      }
      if (power.trigger) {
        if (auto* animator = holder->getComponent<Animator>())
          animator->setTrigger(power.trigger);
        else
          reportMissing(*this, "abilityholder (Animator)");
      }
      if (PowerEffects* effects = powerEffects()) effects->startPowerEffects(*this, num);
      // Set before the event is raised, so a listener that calls perform again finds a power
      // already playing and causes no second swap.
      Playerotp = 1;
      onPowerStarted.raise(num);
    }
  }
  startRoutine(ActivatePlayer(inputHoldTime), "ActivatePlayer");
}

// Real time: a power ends on time while the game is paused or slowed.
Routine MGameController::ActivatePlayer(double delay) {
  co_await waitRealtime(delay);
  mycerma2 = true;
  CameraController::myfovbool(runtime()) = false;
  if (player) player->gameObject().setActive(true);
  // The double is looked up again after the wait instead of being held across it, since it may
  // have been destroyed meanwhile. The player does not move to where the double ended up; it
  // reappears where it was left unless something else moved it.
  if (GameObject* holder = currentPowerDouble()) holder->setActive(false);
  // From here on perform can swap again.
  Playerotp = 0;
}

// --- power effects ------------------------------------------------------------------------

PowerEffects* MGameController::powerEffects() {
  // Looked up on every call and not stored, so a driver that appears or goes away during play is
  // noticed.
  PowerEffects* effects = Link<PowerEffects>::get(runtime());
  if (!effects) reportMissing(*this, "PowerEffectsDriver instance");
  return effects;
}

// This and the six operations below it pass the controller itself, through which the driver can
// find the current double with currentPowerDouble().
void MGameController::SuperPowerEnd1() {
  if (PowerEffects* effects = powerEffects()) effects->SuperPowerEnd1(*this);
}
void MGameController::CallExplosion() {
  if (PowerEffects* effects = powerEffects()) effects->CallExplosion(*this);
}
void MGameController::UltiStartEffect() {
  if (PowerEffects* effects = powerEffects()) effects->UltiStartEffect(*this);
}
void MGameController::UltiEndEffect() {
  if (PowerEffects* effects = powerEffects()) effects->UltiEndEffect(*this);
}
void MGameController::SpawnLeftHandFireBall() {
  if (PowerEffects* effects = powerEffects()) effects->SpawnLeftHandFireBall(*this);
}
void MGameController::SpawnRightHandFireBall() {
  if (PowerEffects* effects = powerEffects()) effects->SpawnRightHandFireBall(*this);
}
void MGameController::SpawnBigBang() {
  if (PowerEffects* effects = powerEffects()) effects->SpawnBigBang(*this);
}

// --- police -------------------------------------------------------------------------------

void MGameController::StartTimer() {
  log::info("-----poilce call 1");
  // Counted before the running check, so kills during an open window add to it without starting
  // another. Kills at 0, 3 and 7 s are judged together at 10 s and give 1 star.
  normalPeopleKilled += 1;
  if (isPoliceTimerRunning_) return;
  log::info("---- yes police checking");
  startRoutine(PoliceActiveTimer(), "PoliceActiveTimer");
}

Routine MGameController::PoliceActiveTimer() {
  isPoliceTimerRunning_ = true;
  co_await wait(kPoliceWindowSeconds);
  // Cleared before any of the exits below, so the next kill can open a new window even when too
  // few were killed or policeController is not set.
  isPoliceTimerRunning_ = false;
  if (normalPeopleKilled < kKillsForPolice) {
    log::info("----polce calling time out");
    // Too few kills are forgotten, so two in this window and one in the next do not add up to
    // three.
    normalPeopleKilled = 0;
    co_return;
  }
  log::info("=--------police is called-----");
  const int stars = starsForKills(normalPeopleKilled);
  if (!require(*this, policeController, "policeController")) co_return;
  // The stars are handed over before the object is switched on, so a dispatcher that was inactive
  // already has its count when it starts.
  if (auto* dispatch = policeController->getComponent<PoliceStarsReceiver>())
    dispatch->UpdateStars(stars);
  else
    reportMissing(*this, "policeController (police dispatch)");
  if (!policeController->activeInHierarchy()) policeController->setActive(true);
}

void MGameController::ActivatePolice() {
  log::info("Police Activate");
  if (require(*this, policeSpawnPoint, "policeSpawnPoint")) policeSpawnPoint->setActive(true);
  // Set before the broadcast, so listeners that read isPoliceActive see the new state;
  // DeActivatePolice keeps the same order.
  isPoliceActive = true;
  onPoliceActivate(runtime()).raise();
}

void MGameController::DeActivatePolice() {
  if (require(*this, policeSpawnPoint, "policeSpawnPoint")) policeSpawnPoint->setActive(false);
  log::info("I AM DeActivate");
  isPoliceActive = false;
  onPoliceDActivate(runtime()).raise();
}

void MGameController::Busting(bool b) {
  isBusting = b;
  // Passing false only clears the flag; a busted panel already shown is not hidden here.
  if (b && require(*this, bustedObj, "bustedObj")) bustedObj->setActive(true);
}

void MGameController::ActiveBusted() {
  if (require(*this, bustedObj, "bustedObj")) bustedObj->setActive(true);
}

// --- mission helpers ----------------------------------------------------------------------

void MGameController::MissionBlendAnimation() {
  if (!require(*this, blendImage, "blendImage")) return;
  GameObject& image = blendImage->gameObject();
  image.setActive(true);
  auto& tweens = Tweens::of(runtime());
  tweens.alpha(image, 1.0f, kBlendFadeSeconds);
  // Both tweens are started now, and the delay holds the second until the first has finished:
  // alpha rises from 0 to 2 s and falls from 2 to 4 s. Without it the two would work on the same
  // alpha at once.
  tweens.alpha(image, 0.0f, kBlendFadeSeconds).setDelay(kBlendFadeSeconds);
  // The method is given by name as text, so renaming DeActivateBlendImage means changing this
  // string and its entry in fields() too.
  invoke("DeActivateBlendImage", kBlendHideSeconds);
}

void MGameController::DeActivateBlendImage() {
  if (require(*this, blendImage, "blendImage")) blendImage->gameObject().setActive(false);
}

void MGameController::DisableOrEnablePlayer(bool enable) {
  if (require(*this, playerControls, "playerControls")) playerControls->setActive(enable);
  // The dialog panel is the opposite of the controls: freezing the player with false shows it, and
  // true hides it.
  if (require(*this, dialogPanel, "dialogPanel")) dialogPanel->setActive(!enable);
  // The flags are tested in a fixed order, car, bike, flying, then on foot, and one camera at most
  // is switched. A caller should not change them between the disabling and the enabling call, or a
  // different camera is switched back on.
  if (isPlayerInCar) {
    if (require(*this, vehicleCamera, "vehicleCamera"))
      vehicleCamera->gameObject().setActive(enable);
  } else if (isPlayerOnBike) {
    if (require(*this, bikeCamera, "bikeCamera")) bikeCamera->gameObject().setActive(enable);
  } else if (isPlayerFlying) {
    if (require(*this, droneCamera, "droneCamera")) droneCamera->gameObject().setActive(enable);
  } else if (require(*this, playerCamera, "playerCamera")) {
    playerCamera->setActive(enable);
  }
}

void MGameController::SetTime(int min, int sec) {
  if (!require(*this, timer, "timer")) return;
  // The time is set before the timer's object is switched on.
  timer->StartTime(min, sec);
  timer->gameObject().setActive(true);
}

void MGameController::MissionComplete() {
  DestroyIndicators();
}

void MGameController::DestroyIndicators() {
  Runtime& rt = runtime();
  // An indicator may already have been destroyed elsewhere; its handle then gives null and is
  // skipped. Clearing the list afterwards keeps a second call from visiting the same entries.
  for (const ObjectRef& i : indicatorHolder)
    if (GameObject* o = i.get()) rt.destroy(*o);
  indicatorHolder.clear();
}

void MGameController::MissionFailed() {
  if (require(*this, timer, "timer")) timer->gameObject().setActive(false);
  if (require(*this, outOfTimeDialog, "outOfTimeDialog")) outOfTimeDialog->setActive(true);
}

void MGameController::InitScreenIndicator(Transform& target) {
  if (!require(*this, playerControls, "playerControls")) return;
  if (screenIndicator.empty()) {
    reportMissing(*this, "screenIndicator");
    return;
  }
  GameObject* copy =
      runtime().instantiate(screenIndicator, {}, identityRotation(), &playerControls->transform());
  if (!copy) return;
  // The same order of flags as in DisableOrEnablePlayer, so the indicator gets the camera that
  // belongs to the player's present way of moving.
  const Ref<Camera>& camera = isPlayerInCar    ? Camera_Car
                              : isPlayerOnBike ? Camera_Bike
                              : isPlayerFlying ? drone_Camera
                                               : Camera_Player;
  if (auto* indicator = copy->getComponent<ScreenIndicator>())
    indicator->SetValues(camera.get(), &target);
  copy->setActive(true);
  // Recorded so that DestroyIndicators, and through it MissionComplete, can remove it.
  indicatorHolder.emplace_back(copy);
}

void MGameController::levelcompelet() {
  if (require(*this, missionCompelet, "missionCompelet")) missionCompelet->setActive(true);
  if (auto* handler = Link<LevelCompleteHandler>::get(runtime()))
    handler->CallBackLevelComplete();
  else
    reportMissing(*this, "GameLevelCallHandler instance");
}

// Only announces that the camera changed; it neither chooses nor switches one, so call it after
// the change is made.
void MGameController::CurrentActiveCamera() {
  onCameraChanged(runtime()).raise();
}

// --- death and respawn --------------------------------------------------------------------

void MGameController::OnDeath(const Vec3&, const Vec3&, Handle<GameObject>) {
  // Where the hit came from and who caused it do not matter here: every death of the character
  // leads to the same dialog.
  GoldenDeath();
}

void MGameController::GoldenDeath() {
  log::info("Dying");
  if (require(*this, deadDialog, "deadDialog")) deadDialog->setActive(true);
}

void MGameController::OnPlayerDeath() {
  // Listeners run before the scene-wide flag is set, so during this event isPlayerdied still has
  // its earlier value.
  onPlayerDeathEvents.raise();
  isPlayerdied(runtime()) = true;
}

void MGameController::Respawn() {
  if (!require(*this, player, "player")) return;
  // Health is restored first and does not depend on the spawn point: if that is not set, the
  // player recovers where it is.
  if (auto* health = player->gameObject().getComponent<Health>()) health->ResetMe();
  if (require(*this, playerSpawnPoint, "playerSpawnPoint"))
    player->setPositionAndRotation(playerSpawnPoint->position(), playerSpawnPoint->rotation());
}

void MGameController::PlayCarHorn() {
  if (!require(*this, hornAudioSource, "hornAudioSource")) return;
  if (hornClips.empty()) {
    reportMissing(*this, "hornClips");
    return;
  }
  // The result is used directly as an index, so the upper bound has to be exclusive: three clips
  // need 0 to 2. The empty check above is needed because an empty list has no valid index.
  const int r = runtime().random().range(0, static_cast<int>(hornClips.size()));
  hornAudioSource->clip = hornClips[r];
  hornAudioSource->play();
}

void MGameController::ShowAd() {
  // The interval restarts even when adDialog is not set, and also when ShowAd is called by name,
  // so the next timed prompt comes a full adTime later.
  zeroTime_ = runtime().time();
  if (require(*this, adDialog, "adDialog")) adDialog->setActive(true);
}

namespace {
// The first pooled object under `pool` placed at `pos` with `rot` and switched on, else a new
// copy of `templ` there.
void takeOrCreate(MGameController& gc, Transform* pool, const std::string& templ, const Vec3& pos,
                  const Quat& rot) {
  if (pool && !pool->children().empty()) {
    GameObject& g = pool->children().front()->gameObject();
    // Detaching it takes it out of the pool, so the next call gets a different object. It is also
    // placed before it is switched on, so the effect does not appear at its old position.
    g.transform().setParent(nullptr);
    g.transform().setPositionAndRotation(pos, rot);
    g.setActive(true);
    return;
  }
  if (templ.empty()) {
    reportMissing(gc, "effect template");
    return;
  }
  // The new copy does not belong to the pool; it can be reused only after something hands it to
  // AddInPool.
  gc.runtime().instantiate(templ, pos, rot);
}
}  // namespace

void MGameController::InitRedRocketMuzzleEffect(const Vec3& pos, const Quat& rot) {
  takeOrCreate(*this, muzzleEffectObjectPool.get(), redRocketMuzzleTemplate, pos, rot);
}

void MGameController::InitRedRocketHitEffect(const Vec3& pos, const Quat&) {
  // Without a flight camera the vector is (0, 0, 1), which becomes a turn of one degree about z.
  const Vec3 f = drone_Camera ? drone_Camera->transform().forward() : Vec3(0, 0, 1);
  takeOrCreate(*this, hitEffectObjectPool.get(), redRocketHitTemplate, pos, euler(f.x, f.y, f.z));
  if (AudioSource* a = hitFXAudioSource.get()) a->play();
}

void MGameController::AddInPool(Transform& child, Transform& parent) {
  // Makes the child available to takeOrCreate when `parent` is one of the effect pools. It does
  // not switch the child off, so that is up to the caller.
  child.setParent(&parent);
}

// --- static broadcasts --------------------------------------------------------------------

// --- state --------------------------------------------------------------------------------

const Fields<MGameController>& MGameController::fields() {
  using C = MGameController;
  // Built once, on the first call, and shared by all controllers, since it holds member pointers
  // and not values. The strings are the names others use, so they can differ from the member:
  // "speed" has the key "fovSpeed". isPlayerdied is computed because it lives in the runtime's
  // broadcasts, not in the controller.
  static const auto table =
      Fields<C>()
          .field("player", &C::player)
          .field("CarDrive", &C::CarDrive)
          .field("abilityPlayerNo", &C::abilityPlayerNo)
          .field("Playerotp", &C::Playerotp)
          .field("isPlayerInCar", &C::isPlayerInCar)
          .field("isPlayerOnBike", &C::isPlayerOnBike)
          .field("isPlayerFlying", &C::isPlayerFlying)
          .field("isStuntMode", &C::isStuntMode)
          .computed("isPlayerdied", [](const C& c) { return isPlayerdied(c.runtime()); })
          .field("isPoliceActive", &C::isPoliceActive)
          .field("isPoliceTimerRunning", &C::isPoliceTimerRunning_)
          .field("normalPeopleKilled", &C::normalPeopleKilled)
          .field("isBusting", &C::isBusting)
          .field("policeCarCount", &C::policeCarCount)
          .field("spawnedPlayerCars", &C::spawnedPlayerCars)
          .field("spawnedHeliCount", &C::spawnedHeliCount)
          .field("spawnedJetPacks", &C::spawnedJetPacks)
          .field("currentActiveMisson", &C::currentActiveMisson)
          .computed("indicatorCount", [](const C& c) { return c.indicatorHolder.size(); })
          .field("adTime", &C::adTime, {.unit = "s"})
          .field("zeroTime", &C::zeroTime_, {.unit = "s"})
          .field("maxSpawnerTime", &C::maxSpawnerTime, {.unit = "s"})
          .field("spawnerTempTime", &C::spawnerTempTime, {.unit = "s"})
          .field("targetFOV", &C::targetFOV, {.unit = "deg", .min = 1, .max = 179, .config = true})
          .field("targetFOV2", &C::targetFOV2,
                 {.unit = "deg", .min = 1, .max = 179, .config = true})
          .field("speed", &C::speed,
                 {.unit = "1/s",
                  .min = 0,
                  .max = 1000,
                  .config = true,
                  .dump = false,
                  .key = "fovSpeed"})
          .field("tempfov", &C::tempfov, {.unit = "deg"})
          .field("mycerma1", &C::mycerma1)
          .field("mycerma2", &C::mycerma2)
          .field("trafficSpawner", &C::trafficSpawner)
          .method("StartTimer", &C::StartTimer)
          .method("ActivatePolice", &C::ActivatePolice)
          .method("DeActivatePolice", &C::DeActivatePolice)
          .method("ActiveBusted", &C::ActiveBusted)
          .method("MissionBlendAnimation", &C::MissionBlendAnimation)
          .method("DeActivateBlendImage", &C::DeActivateBlendImage)
          .method("MissionComplete", &C::MissionComplete)
          .method("MissionFailed", &C::MissionFailed)
          .method("DestroyIndicators", &C::DestroyIndicators)
          .method("levelcompelet", &C::levelcompelet)
          .method("CurrentActiveCamera", &C::CurrentActiveCamera)
          .method("GoldenDeath", &C::GoldenDeath)
          .method("OnPlayerDeath", &C::OnPlayerDeath)
          .method("Respawn", &C::Respawn)
          .method("PlayCarHorn", &C::PlayCarHorn)
          .method("ShowAd", &C::ShowAd)
          .method("Busting", &C::Busting)
          .method("DisableOrEnablePlayer", &C::DisableOrEnablePlayer)
          .method("SuperPowerEnd1", &C::SuperPowerEnd1)
          .method("CallExplosion", &C::CallExplosion)
          .method("UltiStartEffect", &C::UltiStartEffect)
          .method("UltiEndEffect", &C::UltiEndEffect)
          .method("SpawnLeftHandFireBall", &C::SpawnLeftHandFireBall)
          .method("SpawnRightHandFireBall", &C::SpawnRightHandFireBall)
          .method("SpawnBigBang", &C::SpawnBigBang);
  return table;
}

}  // namespace citywide::core
