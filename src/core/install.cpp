/*
 * Builds core's objects of a gameplay scene and stores the links to them in the game controller,
 * which is where the rest of the game finds its cameras, HUD parts and pools. checkConfig() has to
 * pass before install() runs: it tries the camera section on throwaway components and returns the
 * error, while install() reads the same section into the real ones and can only log. Button
 * handlers hold handles instead of references, so a click that comes after its component is gone
 * does nothing.
 */
#include "core/install.hpp"

#include <set>
#include <string>
#include <vector>

#include "core/audio_manager.hpp"
#include "core/build_helpers.hpp"
#include "core/game_controller.hpp"
#include "core/mission_timer.hpp"
#include "core/names.hpp"
#include "core/objective_camera.hpp"
#include "core/path_draw.hpp"
#include "core/powers_handler.hpp"
#include "platform/character/character.hpp"
#include "platform/media/animator.hpp"
#include "platform/media/audio.hpp"
#include "platform/media/camera.hpp"
#include "platform/media/line.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"
#include "platform/vehicles/vehicle_camera.hpp"

namespace citywide::core {

using namespace platform;

namespace {

// The seven power doubles, in the order of the controller's power-double index.
constexpr const char* kPowerDoubles[] = {
    "FireManNew1Power", "FireManNew2Power",  "FireManNew3Power", "FireManRedPower",
    "FireManPower",     "FireManGreenPower", "FireManBluePower"};

// The "camera" section configures the game controller's field-of-view easing and every camera's
// field of view.
constexpr const char* kCameraSection = "camera";
// The controller and the cameras read the same section, so each read is told which keys belong to
// the other: these when a Camera reads, "fieldOfView" when the controller does. A new key for
// either has to be added to the other's list, in checkConfig() and install() alike.
const std::set<std::string, std::less<>> kControllerCameraKeys{"targetFOV", "targetFOV2",
                                                               "fovSpeed"};

// Reads a checked section into a component; a failure here would be a fault of ours (the
// section was read once already by checkConfig), so it is logged, not returned.
template <class T>
void configure(const Fields<T>& table, T& target, const ConfigSection* section,
               const std::set<std::string, std::less<>>& others) {
  // No camera section in the file: the component keeps its default values.
  if (!section) return;
  std::string error;
  if (!table.read(target, *section, error, others)) log::error("{}", error);
}

// Loads the clips in the order of their names and leaves out those that give no clip, so the
// result can be shorter than the list. With three names of which the second fails, index 1 holds
// the third clip; don't match clips to names by index.
std::vector<ClipRef> clips(AudioClips& bank, const std::vector<std::string>& names) {
  std::vector<ClipRef> out;
  for (const auto& n : names)
    if (ClipRef c = bank.load(n)) out.push_back(std::move(c));
  return out;
}

// An empty name means no sound is configured and gives a null clip without asking the bank.
ClipRef clip(AudioClips& bank, const std::string& name) {
  return name.empty() ? nullptr : bank.load(name);
}

// Each source sits on a child object of its own, so one can be moved or stopped without touching
// the others.
MAudioManager& buildAudioManager(Scene& scene, const AudioAssets& a) {
  AudioClips& bank = scene.runtime().system<AudioClips>();
  GameObject& root = scene.createObject("AudioManager");
  auto& am = root.addComponent<MAudioManager>();
  auto source = [&](const char* name) { return &child(root, name).addComponent<AudioSource>(); };
  am.audioSource = source("AudioSource");
  am.hitAudioSource = source("HitAudioSource");
  am.extraAudioSource = source("ExtraAudioSource");
  am.radioAudioSource = source("RadioAudioSource");
  am.ringingClips = source("RingingAudioSource");
  // A count of 3 makes PositionedSource0 to PositionedSource2; zero leaves the pool empty.
  for (int i = 0; i < a.positionedSources; ++i)
    am.policeAudioSourcePool.emplace_back(source(("PositionedSource" + std::to_string(i)).c_str()));
  am.menDieClips = clips(bank, a.menDie);
  am.womenDieClips = clips(bank, a.womenDie);
  am.explosionClips = clips(bank, a.explosion);
  am.doorCarOpenClips = clips(bank, a.doorOpen);
  am.doorCarCloseClips = clips(bank, a.doorClose);
  am.missionCompleteClip = clip(bank, a.missionComplete);
  am.exitCarFrictionClip = clip(bank, a.exitCarFriction);
  am.objectCollectClip = clip(bank, a.objectCollect);
  am.ringingSounds = clip(bank, a.ringing);
  // Songs are handed over as names; unlike the clips above, none is loaded here.
  am.songsName = a.songs;
  return am;
}

}  // namespace

// The section is optional, but one that is there must be readable by both the controller's table
// and the camera's. On failure error carries the reason.
bool checkConfig(const ConfigSection& top, std::string& error) {
  const nlohmann::json* camera = nullptr;
  if (!top.object(kCameraSection, camera, error)) return false;
  // Absent, not malformed: the defaults apply.
  if (!camera) return true;
  const ConfigSection section = top.child(kCameraSection, *camera);
  // These two belong to no object or scene; they only give the field tables somewhere to write,
  // and are dropped on return.
  MGameController controller;
  Camera cam;
  // The second read is skipped when the first fails, so error keeps the first reason.
  return MGameController::fields().read(controller, section, error, {"fieldOfView"}) &&
         Camera::fields().read(cam, section, error, kControllerCameraKeys);
}

// Works from the controller outwards: the controller is made early because nearly everything after
// it is stored in one of its fields, and parents are made before the children that hang under
// them.
void install(GameplayBuild& b) {
  Scene& scene = b.scene;
  Runtime& rt = b.runtime();
  AudioClips& bank = rt.system<AudioClips>();
  const nlohmann::json* cameraJson = nullptr;
  std::string error;
  // The result is not looked at because checkConfig() has already accepted this section;
  // cameraJson stays null when there is none.
  b.config.object(kCameraSection, cameraJson, error);
  const std::optional<ConfigSection> cameraSection =
      cameraJson ? std::optional(b.config.child(kCameraSection, *cameraJson)) : std::nullopt;
  // Points into cameraSection, which therefore has to live as long as configure() is being called.
  // Null tells configure() to leave the defaults.
  const ConfigSection* camera = cameraSection ? &*cameraSection : nullptr;

  buildAudioManager(scene, b.audio);

  GameObject& spawn = scene.createObject("PlayerSpawnPoint");
  // The yaw turns the spawn point about the vertical axis only, so the player starts upright.
  spawn.transform().setPositionAndRotation(b.playerSpawn, euler(0, b.playerSpawnYaw, 0));

  GameObject& gcObject = scene.createObject("GameController");
  auto& gc = gcObject.addComponent<MGameController>();
  gc.playerSpawnPoint = &spawn.transform();
  configure(MGameController::fields(), gc, camera, {"fieldOfView"});
  gc.screenIndicator = "ScreenIndicator";

  // Cameras: the on-foot one is the main camera; the vehicle and flight ones start off.
  GameObject& mainCam = scene.createObject("Main Camera");
  mainCam.setTag(tags::MainCamera);
  Camera& playerCam = mainCam.addComponent<Camera>();
  // Read again for each camera made here, so all five start with the same field of view.
  configure(Camera::fields(), playerCam, camera, kControllerCameraKeys);
  // The vehicle, flight and objective cameras get no listener of their own.
  mainCam.addComponent<AudioListener>();
  gc.playerCamera = &mainCam;
  gc.Camera_Player = &playerCam;
  auto vehicleCam = [&](const char* name) -> GameObject& {
    GameObject& o = scene.createObject(name);
    // Switched off before the Camera is added, so at no point during the build is a second camera
    // on an active object.
    o.setActive(false);
    configure(Camera::fields(), o.addComponent<Camera>(), camera, kControllerCameraKeys);
    return o;
  };
  GameObject& carCam = vehicleCam("VehicleCamera");
  gc.vehicleCamera = &carCam.addComponent<VehicleCamera>();
  // The car and bike cameras chase the vehicle the drive source gives them.
  carCam.addComponent<VehicleChaseCamera>();
  // Finds the Camera that vehicleCam() put on the object, as for the bike and drone below.
  gc.Camera_Car = carCam.getComponent<Camera>();
  GameObject& bikeCam = vehicleCam("BikeCamera");
  gc.bikeCamera = &bikeCam.addComponent<BikeCamera>();
  bikeCam.addComponent<VehicleChaseCamera>();
  gc.Camera_Bike = bikeCam.getComponent<Camera>();
  GameObject& droneCam = vehicleCam("DroneCamera");
  gc.droneCamera = &droneCam.addComponent<FlightCamera>();
  gc.drone_Camera = droneCam.getComponent<Camera>();
  GameObject& objectiveCam = vehicleCam("ObjectiveCamera");
  objectiveCam.addComponent<MObjectiveCamera>();  // aimed by the mission that shows it
  gc.objectCamera = &objectiveCam;

  // HUD.
  GameObject& hud = scene.createObject("HUD");
  hud.addComponent<RectTransform>();
  GameObject& controls = child(hud, "PlayerControls");
  gc.playerControls = &controls;
  GameObject& onFoot = child(controls, "PlayerController");
  gc.playerController = &onFoot;
  Button& horn = buttonObject(controls, "HornButton");
  // The button can outlive the controller, so its handler checks the handle at each click.
  Handle<MGameController> gcRef(&gc);
  horn.onClick.subscribe([gcRef] {
    if (auto* g = gcRef.get()) g->PlayCarHorn();
  });
  // The last argument false makes the child start hidden; the action, boost and drone controls
  // below start the same way.
  gc.carController = &child(hud, "CarController", false);
  gc.ActionButton = &buttonObject(hud, "ActionButton", false).gameObject();
  gc.boostButton = &buttonObject(hud, "BoostButton", false).gameObject();
  GameObject& drone = child(hud, "DroneControls", false);
  gc.droneControls = &drone;
  GameObject& slider = child(drone, "SliderDrone");
  slider.addComponent<Slider>();
  gc.sliderDrone = &slider;
  GameObject& crossHair = child(controls, "CrossHair");
  gc.crossHair = &crossHair.addComponent<RectTransform>();
  // In the middle of the screen: the laser aims through it.
  gc.crossHair->anchoredPosition = {Screen::width(rt) / 2.0f, Screen::height(rt) / 2.0f};
  // Added but disabled: it does nothing until something enables it.
  crossHair.addComponent<CrosshairMonitor>().setEnabled(false);

  GameObject& timerObject = child(hud, "MissionTimer", false);
  auto& timer = timerObject.addComponent<MTimer>();
  // The text and the beep source are children of the timer object, so they go on and off with it.
  timer.mission_time_text = &textObject(timerObject, "Text", "00:00");
  AudioSource& beep = child(timerObject, "Beep").addComponent<AudioSource>();
  beep.clip = clip(bank, b.audio.beep);
  timer.beepAudioSource = &beep;
  gc.timer = &timer;

  // Each dialog starts hidden and has a CanvasGroup, so it can be faded as a whole together with
  // its children.
  auto dialog = [&](const char* name) -> GameObject& {
    GameObject& o = child(hud, name, false);
    o.addComponent<RectTransform>();
    o.addComponent<CanvasGroup>();
    return o;
  };
  gc.outOfTimeDialog = &dialog("OutOfTimeDialog");
  gc.deadDialog = &dialog("DeadDialog");
  gc.missionCompelet = &dialog("MissionComplete");
  gc.adDialog = &dialog("AdDialog");
  gc.bustedObj = &dialog("BustedBar");
  gc.dialogPanel = &dialog("DialogPanel");
  // The text and the skip button hang under the panel, so dialogPanel has to be set before these
  // two lines dereference it.
  gc.dialogText = &textObject(*gc.dialogPanel, "DialogText", "");
  gc.skipButton = &buttonObject(*gc.dialogPanel, "SkipButton");
  gc.unlockCharacter = &dialog("UnlockCharacter");
  gc.map = &child(hud, "Map");
  // The walking path to the current destination: off until a rewarded advert unlocks it.
  GameObject& pathNavigation = child(hud, "PathNavigation", false);
  LineRenderer& pathLine = pathNavigation.addComponent<LineRenderer>();
  pathLine.width = 0.5f;
  pathLine.color = {0.2f, 0.6f, 1, 1};
  pathNavigation.addComponent<NavmeshPathDraw>();
  gc.pathNavigaton = &pathNavigation;
  Button& pathButton = buttonObject(controls, "PathButton");
  auto& rewardPath = pathButton.gameObject().addComponent<Rewardpath>();
  // The handler needs the hidden path object itself, since the button sits under a different
  // parent.
  rewardPath.navmeshpath = &pathNavigation;
  Handle<Rewardpath> rewardPathRef(&rewardPath);
  pathButton.onClick.subscribe([rewardPathRef] {
    if (auto* r = rewardPathRef.get()) r->showRewarded();
  });
  gc.powerupbtn = &buttonObject(controls, "PowerUpButton").gameObject();
  gc.cheatbtn = &buttonObject(controls, "CheatButton").gameObject();
  GameObject& blend = child(hud, "BlendImage", false);
  blend.addComponent<RectTransform>();
  // Hidden twice over: the object is inactive and its group alpha is 0, while the image is solid
  // black. To darken the screen, the object has to be active and the group's alpha raised.
  blend.addComponent<CanvasGroup>().setAlpha(0);
  Image& blendImage = blend.addComponent<Image>();
  blendImage.setColor({0, 0, 0, 1});
  gc.blendImage = &blendImage;

  // The radio panel.
  GameObject& radioPanel = child(hud, "Radio");
  auto& radio = radioPanel.addComponent<MRadio>();
  radio.Songname = &textObject(radioPanel, "SongName", "");
  GameObject& pause = child(radioPanel, "PauseResume");
  pause.addComponent<RectTransform>();
  radio.ResumePauseImage = &pause.addComponent<Image>();
  radio.pauseSprite = "ui/radio_pause";
  radio.resumeSprite = "ui/radio_resume";
  Handle<MRadio> radioRef(&radio);
  // Takes the radio operation as a member pointer, so one handler body serves all six buttons.
  // Inside, b is the button and hides install()'s parameter of the same name.
  auto radioButton = [&](const char* name, void (MRadio::*op)()) {
    Button& b = buttonObject(radioPanel, name);
    b.onClick.subscribe([radioRef, op] {
      if (auto* r = radioRef.get()) (r->*op)();
    });
  };
  radioButton("Next", &MRadio::NextSong);
  radioButton("Previous", &MRadio::PreviousSong);
  radioButton("VolumeUp", &MRadio::VolumeUp);
  radioButton("VolumeDown", &MRadio::VolumeDown);
  radioButton("Pause", &MRadio::PauseOrResume);
  radioButton("Close", &MRadio::CloseRadio);

  GameObject& pools = scene.createObject("Pools");
  // The pools are empty parents under one root; nothing is put into them here, and the controller
  // keeps their transforms.
  auto pool = [&](const char* name) { return &child(pools, name).transform(); };
  gc.trafficDriverPool = pool("TrafficDriverPool");
  gc.bikeTrafficDriverPool = pool("BikeTrafficDriverPool");
  gc.policeDriverPool = pool("PoliceDriverPool");
  gc.policeCarPool = pool("PoliceCarPool");
  gc.playerCarPool = pool("PlayerCarPool");
  gc.heliPool = pool("HeliPool");
  gc.jetPackCarPool = pool("JetPackCarPool");
  gc.stuntcarpool = pool("StuntCarPool");

  // Power doubles: hidden until a power plays.
  GameObject& holders = scene.createObject("AbilityHolder");
  for (const char* name : kPowerDoubles) {
    GameObject& d = child(holders, name, false);
    // Stands in for the player while a power plays, so the map shows it as the player.
    d.addComponent<MapKind>(kinds::player);
    d.addComponent<Animator>();
    auto& powers = d.addComponent<PowersHandler>();
    powers.SuperPower1Hand = &child(d, "SuperPower1Hand", false).transform();
    // Appended in the order of kPowerDoubles, so index 3 is FireManRedPower. Skipping or
    // reordering an entry would make the controller's index pick the wrong double.
    gc.abilityholder.emplace_back(&d);
  }

  // Horn.
  GameObject& hornSource = child(gcObject, "HornAudioSource");
  gc.hornAudioSource = &hornSource.addComponent<AudioSource>();
  gc.hornClips = clips(bank, b.audio.horn);

  GameObject& env = scene.createObject("Env");
  env.setActive(false);
  gc.Env = &env;
  GameObject& christmas = scene.createObject("ChristmasObject");
  christmas.setActive(false);
  gc.christmasObject = &christmas;

  // Both are null until this point; the folders installed after core take the controller and the
  // HUD from here.
  b.controller = &gc;
  b.hud = &hud;
}

}  // namespace citywide::core
