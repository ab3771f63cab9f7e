#pragma once
// The one controller of a gameplay scene and the hub other components reach through
// MGameController::Instance(runtime()): it creates the chosen character, holds the scene's shared
// references, flags and counters, drags the traffic spawner after the player, runs the
// gameplay advert timer and the police call timer, eases the camera after a power, and
// offers the mission helpers.
#include <string>
#include <vector>

#include "platform/character/character.hpp"
#include "platform/media/audio.hpp"
#include "platform/media/camera.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {

class MTimer;
class PowerEffects;

class MGameController : public platform::Component {
 public:
  CITYWIDE_FIELDS(MGameController);
  template <class T>
  using Ref = platform::Handle<T>;
  using ObjectRef = Ref<platform::GameObject>;
  using TransformRef = Ref<platform::Transform>;

  // The scene's controller; null when no gameplay scene is loaded.
  static MGameController* Instance(platform::Runtime& rt) { return rt.instance<MGameController>(); }

  // Scene-wide broadcasts, one set per runtime (the game's statics). Not cleared on scene
  // change: subscribers remove themselves.
  struct Broadcasts {
    platform::Event<> onPoliceActivate, onPoliceDActivate, onCameraChanged;
    bool isPlayerdied = false;  // set by OnPlayerDeath, never cleared by the controller
  };
  static platform::Event<>& onPoliceActivate(platform::Runtime& rt) {
    return rt.service<Broadcasts>().onPoliceActivate;
  }
  static platform::Event<>& onPoliceDActivate(platform::Runtime& rt) {
    return rt.service<Broadcasts>().onPoliceDActivate;
  }
  static platform::Event<>& onCameraChanged(platform::Runtime& rt) {
    return rt.service<Broadcasts>().onCameraChanged;
  }
  static bool& isPlayerdied(platform::Runtime& rt) { return rt.service<Broadcasts>().isPlayerdied; }

  // --- player and character ---
  TransformRef player;
  ObjectRef p;
  TransformRef playerSpawnPoint;
  std::vector<ObjectRef> abilityholder;  // one power double per character kind, 7 entries
  int abilityPlayerNo = 6;               // index into abilityholder for the created character
  int Playerotp = 0;                     // 1 while a power is being performed
  TransformRef dummy, temp;
  bool isPlayerInCar = false, isPlayerOnBike = false, isPlayerFlying = false;
  bool isStuntMode = false;
  platform::Event<> onPlayerDeathEvents;

  // --- vehicle entry and HUD switching ---
  ObjectRef CarDrive;
  ObjectRef carController, playerController, ActionButton, boostButton, droneControls, sliderDrone;

  // --- cameras ---
  Ref<platform::VehicleCamera> vehicleCamera;
  Ref<platform::BikeCamera> bikeCamera;
  Ref<platform::FlightCamera> droneCamera;
  ObjectRef playerCamera;
  Ref<platform::Camera> Camera_Player, Camera_Bike, Camera_Car, drone_Camera;
  float targetFOV = 60;   // degrees while a power plays
  float targetFOV2 = 60;  // degrees after it
  float speed = 5;        // easing rate of the field of view, per second
  float tempfov = 0;
  bool mycerma1 = false, mycerma2 = false;

  // --- traffic, pools and spawn counts ---
  Ref<platform::Component> trafficSpawner;  // the traffic spawner component; may be absent
  float maxSpawnerTime = 1;                 // seconds between spawner moves and advert checks
  float spawnerTempTime = 0;
  TransformRef trafficDriverPool, bikeTrafficDriverPool, policeDriverPool, policeCarPool;
  TransformRef playerCarPool, heliPool, jetPackCarPool, stuntcarpool;
  int spawnedPlayerCars = 0, spawnedHeliCount = 0, spawnedJetPacks = 0;
  int policeCarCount = 0;
  // Template names.
  std::vector<std::string> policeCars, drivers, bikeDrivers, policeDrivers;

  // --- police ---
  ObjectRef policeController;
  ObjectRef policeSpawnPoint;
  bool isPoliceActive = false;
  int normalPeopleKilled = 0;
  bool isBusting = false;
  ObjectRef bustedObj;

  // --- missions, HUD and dialogs ---
  std::string currentActiveMisson;
  Ref<platform::Text> dialogText;
  Ref<platform::Button> skipButton;
  ObjectRef objectCamera;
  Ref<MTimer> timer;
  ObjectRef outOfTimeDialog, deadDialog, missionCompelet, map, pathNavigaton;
  Ref<platform::Image> blendImage;
  ObjectRef playerControls, dialogPanel;
  std::string screenIndicator;  // template name of an objective indicator
  std::vector<ObjectRef> indicatorHolder;
  ObjectRef unlockCharacter, powerupbtn, cheatbtn;
  Ref<platform::RectTransform> crossHair;
  ObjectRef Env, christmasObject;

  // --- adverts ---
  float adTime = 30;  // seconds of play between advert prompts
  ObjectRef adDialog;

  // --- horn and rocket effects ---
  Ref<platform::AudioSource> hornAudioSource;
  std::vector<platform::ClipRef> hornClips;
  std::string rocketTemplate, redRocketHitTemplate, redRocketMuzzleTemplate;
  TransformRef redRocketObjectPool, hitEffectObjectPool, muzzleEffectObjectPool;
  Ref<platform::AudioSource> hitFXAudioSource;
  TransformRef firePoint, fireRotation, orgionalFireRotation;
  Ref<platform::RectTransform> enemyIdicator;
  float threshold = 1;
  // A rocket's flash at `pos`, from muzzleEffectObjectPool (a new copy of the template when
  // it is empty).
  void InitRedRocketMuzzleEffect(const platform::Vec3& pos, const platform::Quat& rot);
  // A rocket's hit effect at `pos`, from hitEffectObjectPool, and its sound. Its rotation is the
  // one whose Euler angles, in degrees, are the flight camera's forward vector: `rot` is not
  // used, as the game has always placed it.
  void InitRedRocketHitEffect(const platform::Vec3& pos, const platform::Quat& rot);

  // --- powers ---
  // Plays power `num`: the power double stands in for the player until `inputHoldTime` real
  // seconds later. While a power plays, a further call only re-eases the camera and starts
  // another hand-back; the first one due brings the player back.
  void perform(int num, float inputHoldTime);
  // Raised by perform once the power double stands where the player stood, its area-kill
  // radius and its animator trigger are set and the effects of powers 0 and 1 have begun;
  // the argument is the power. The ultimate's effects come from the double's animation
  // events, which the scene starts from here.
  platform::Event<int> onPowerStarted;

  // Effect operations, all on the current double's PowersHandler; the powers' effects driver
  // (PowerEffects in links.hpp) does them. Without one each reports it once and does nothing.
  // Power 0's end burst and its area kill (1.9 s after the start).
  void SuperPowerEnd1();
  // Kills everything on the double's ExplosionTriggerLayers within its radius of the player.
  void CallExplosion();
  // The ultimate's animation events (through the double's UltiHandler).
  void UltiStartEffect();
  void UltiEndEffect();
  void SpawnLeftHandFireBall();
  void SpawnRightHandFireBall();
  void SpawnBigBang();
  // The created character's power double; null when abilityholder has no such entry.
  platform::GameObject* currentPowerDouble() const;

  // --- operations ---
  void StartTimer();
  void ActivatePolice();
  void DeActivatePolice();
  void Busting(bool b);
  void ActiveBusted();
  void MissionBlendAnimation();
  void DeActivateBlendImage();
  void DisableOrEnablePlayer(bool enable);
  void SetTime(int min, int sec);
  void MissionComplete();
  void MissionFailed();
  void InitScreenIndicator(platform::Transform& target);
  void DestroyIndicators();
  void levelcompelet();
  void CurrentActiveCamera();
  void OnDeath(const platform::Vec3& position, const platform::Vec3& force,
               platform::Handle<platform::GameObject> attacker);
  void GoldenDeath();
  void OnPlayerDeath();
  void Respawn();
  void PlayCarHorn();
  void ShowAd();
  void AddInPool(platform::Transform& child, platform::Transform& parent);

  bool isPoliceTimerRunning() const { return isPoliceTimerRunning_; }
  double zeroTime() const { return zeroTime_; }

  // The power double index for a created character's name.
  static int abilityIndexForName(const std::string& copyName);
  // Star count for k civilians killed in a counting window (k >= 3).
  static int starsForKills(int k);

 protected:
  void awake() override;
  void start() override;
  void onEnable() override;
  void onDisable() override;
  void onDestroy() override;
  void update() override;

 private:
  platform::Routine PoliceActiveTimer();
  platform::Routine ActivatePlayer(double delay);
  // The runtime's effects driver; a missing one is reported once.
  PowerEffects* powerEffects();
  void easeFieldOfView();

  bool isPoliceTimerRunning_ = false;
  double zeroTime_ = 0;
  platform::Handle<platform::CharacterEvents> deathSource_;
  platform::Subscription deathSubscription_ = 0;
};

}  // namespace citywide::core
