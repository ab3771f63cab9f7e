#include "scenes/scenes.hpp"

#include <memory>

#include "ads/ads_manager.hpp"
#include "core/audio_manager.hpp"
#include "core/game_controller.hpp"
#include "core/game_manager.hpp"
#include "core/mission_timer.hpp"
#include "core/names.hpp"
#include "core/objective_camera.hpp"
#include "core/path_draw.hpp"
#include "core/pooler.hpp"
#include "core/powers_handler.hpp"
#include "core/screen_indicator.hpp"
#include "missions/game_level_call_handler.hpp"
#include "missions/result_dialogs.hpp"
#include "platform/character/character.hpp"
#include "platform/media/animator.hpp"
#include "platform/media/audio.hpp"
#include "platform/media/camera.hpp"
#include "platform/media/line.hpp"
#include "platform/media/ui.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/map_kind.hpp"
#include "police/kill_notifier.hpp"
#include "police/police_controller.hpp"
#include "police/wanted_level.hpp"
#include "powers/power_panel.hpp"
#include "powers/power_templates.hpp"
#include "scenes/assets.hpp"
#include "scenes/city.hpp"
#include "traffic/npc_activator.hpp"
#include "traffic/traffic_spawner.hpp"

namespace citywide::scenes {

using namespace platform;
using core::MGameController;

namespace {

// The seven power doubles, in the order of the controller's power-double index.
constexpr const char* kPowerDoubles[] = {
    "FireManNew1Power", "FireManNew2Power",  "FireManNew3Power", "FireManRedPower",
    "FireManPower",     "FireManGreenPower", "FireManBluePower"};

GameObject& child(GameObject& parent, std::string name, bool active = true) {
  GameObject& o = parent.scene().createObject(std::move(name), &parent.transform());
  o.setActive(active);
  return o;
}

Text& textObject(GameObject& parent, std::string name, std::string text, bool active = true) {
  GameObject& o = child(parent, std::move(name), active);
  o.addComponent<RectTransform>();
  Text& t = o.addComponent<Text>();
  t.setText(std::move(text));
  return t;
}

Button& buttonObject(GameObject& parent, std::string name, bool active = true) {
  GameObject& o = child(parent, std::move(name), active);
  o.addComponent<RectTransform>();
  o.addComponent<Image>();
  return o.addComponent<Button>();
}

std::vector<ClipRef> clips(AudioClips& bank, const std::vector<std::string>& names) {
  std::vector<ClipRef> out;
  for (const auto& n : names)
    if (ClipRef c = bank.load(n)) out.push_back(std::move(c));
  return out;
}

ClipRef clip(AudioClips& bank, const std::string& name) {
  return name.empty() ? nullptr : bank.load(name);
}

// A character: tagged "Player", with health, its named events, an animator, locomotion over
// the navigation mesh, the drive ability and a respawner.
void buildCharacter(GameObject& root) {
  root.setTag(core::tags::Player);
  root.addComponent<MapKind>(core::kinds::player);
  Health& health = root.addComponent<Health>();
  // The player's damage reaches the wanted level through its notifier.
  Handle<police::PlayerDamageNotifier> notifier(&root.addComponent<police::PlayerDamageNotifier>());
  health.onDamage.subscribe([notifier](float) {
    if (auto* n = notifier.get()) n->DamageRecieved();
  });
  root.addComponent<CharacterEvents>();
  root.addComponent<Animator>();
  root.addComponent<Locomotion>();
  root.addComponent<DriveAbility>();
  root.addComponent<Respawner>();
  // A kinematic body moved by its locomotion: it enters triggers and is found by rays.
  auto& body = root.addComponent<CapsuleCollider>();
  body.setRadius(0.4f);
  body.setHeight(1.8f);
  body.setCenter({0, 0.9f, 0});
  root.addComponent<Rigidbody>().setKinematic(true);
  child(root, "Model");
  powers::addLaser(root);
}

// Walkable ground around the spawn point until the city is built over it: a square of
// kGroundSize metres.
constexpr float kGroundSize = 120;
void buildGround(Scene& scene, const OpenWorldAssets& w) {
  GameObject& ground = scene.createObject("Ground");
  ground.transform().setPosition({w.spawnPosition.x, w.spawnPosition.y - 0.1f, w.spawnPosition.z});
  ground.addComponent<NavMeshSurface>().size = {kGroundSize, 0.2f, kGroundSize};
}

// The in-car double: the same figure, seated, shown only while driving.
void buildCarDriver(GameObject& root) {
  root.setActive(false);
  root.addComponent<Animator>();
  child(root, "Model");
}

// A police unit the wanted level sends: killable (its death reaches the wanted level and
// removes it two seconds later) and solid. Standing figures for now; they move once their
// behaviours exist.
void buildPoliceUnit(GameObject& root, const char* kind, police::AgentTypes type) {
  root.addComponent<MapKind>(kind);
  Health& health = root.addComponent<Health>();
  auto& notifier = root.addComponent<police::MKillNotifier>();
  notifier.agentType = type;
  Handle<police::MKillNotifier> ref(&notifier);
  health.onDeath.subscribe([ref] {
    if (auto* n = ref.get()) n->DestroyOnDeath();
  });
  root.addComponent<Rigidbody>().setKinematic(true);
}

void registerPoliceTemplates(Runtime& rt) {
  rt.registerTemplate(kPoliceOfficerTemplate, [](GameObject& root) {
    buildPoliceUnit(root, core::kinds::officer, police::AgentTypes::PoliceMan);
    root.addComponent<Animator>();
    root.addComponent<traffic::NpcActivator>();
    auto& body = root.addComponent<CapsuleCollider>();
    body.setRadius(0.4f);
    body.setHeight(1.8f);
    body.setCenter({0, 0.9f, 0});
  });
  rt.registerTemplate(kPoliceCarTemplate, [](GameObject& root) {
    buildPoliceUnit(root, core::kinds::policeCar, police::AgentTypes::PoliceCar);
    // Counted out of the game controller's police cars when it is switched off or destroyed.
    root.addComponent<core::MPooler>().poolName = core::MPooler::PoolName::PoliceCarPool;
    auto& body = root.addComponent<BoxCollider>();
    body.setSize({2, 1.5f, 4.5f});
    body.setCenter({0, 0.75f, 0});
  });
  rt.registerTemplate(kPoliceHelicopterTemplate, [](GameObject& root) {
    buildPoliceUnit(root, core::kinds::helicopter, police::AgentTypes::Chopper);
    auto& body = root.addComponent<BoxCollider>();
    body.setSize({3, 2.5f, 10});
    body.setCenter({0, 1.25f, 0});
  });
}

// The wanted level: its controller configured from openworld.json, its bar and alert on the
// HUD. The bands tile the bar: band i spans i..i+1 stars.
void buildWantedLevel(Scene& scene, const WantedAssets& w, GameObject& hud) {
  GameObject& bar = child(hud, "WantedBar");
  bar.addComponent<RectTransform>();
  Image& fill = bar.addComponent<Image>();
  fill.type = Image::Type::Filled;
  fill.setFillAmount(0);
  GameObject& alert = child(hud, "WantedAlert", false);
  alert.addComponent<RectTransform>();

  GameObject& o = scene.createObject("WantedLevel");
  auto& c = o.addComponent<police::PoliceWantedLevelController>();
  c.progressBarFill = &fill;
  c.alertAnimation = &alert;
  c.fleeTime = w.fleeTime;
  c.fleeRadius = w.fleeRadius;
  c.minimumdistanceFromPlayer = w.minimumdistanceFromPlayer;
  c.layersToDetectPoints = 0;
  for (int layer : w.layersToDetectPoints) c.layersToDetectPoints |= 1u << layer;
  c.maxAllowedPoliceAgents = w.maxAllowedPoliceAgents;
  c.maxAllowedPoliceCars = w.maxAllowedPoliceCars;
  c.maxAllowedPoliceHelis = w.maxAllowedPoliceHelis;
  c.progressBarReductionSpeed = w.progressBarReductionSpeed;
  static const char* const kVictims[] = {"PoliceMan", "Civilian", "PoliceCar", "Chopper"};
  for (int k = 0; k < 4; ++k)
    c.progressionDistribution.push_back(
        {kVictims[k], w.progressionAmounts[k], static_cast<police::AgentTypes>(k)});
  for (size_t i = 0; i < w.progressConfigurations.size(); ++i) {
    const WantedBandAssets& b = w.progressConfigurations[i];
    police::WantedProgressionConfiguration band;
    band.colorRange = b.colorRange;
    band.invokedFrequency = b.invokedFrequency;
    band.invokedChance = b.invokedChance;
    band.minPerUnitsToInvoke = b.minPerUnitsToInvoke;
    band.npcTypes = b.npcTypes;
    band.minQuantity = b.minQuantity;
    band.maxQuantity = b.maxQuantity;
    band.policeCars = b.policeCars;
    band.minCarsQuantity = b.minCarsQuantity;
    band.choppers = b.choppers;
    band.minChopperQuantity = b.minChopperQuantity;
    band.previousProgressIndex = static_cast<float>(i);
    band.progressIndex = static_cast<float>(i + 1);
    c.progressConfigurations.push_back(std::move(band));
  }
  c.OnValidate();
}

void registerTemplates(Runtime& rt) {
  registerPoliceTemplates(rt);
  powers::registerPowerTemplates(rt);

  for (const char* name : core::resources::kCharacters) {
    rt.registerTemplate(name, buildCharacter);
    rt.registerTemplate(std::string(name) + core::resources::carDriverSuffix, buildCarDriver);
  }
  rt.registerTemplate("ScreenIndicator", [](GameObject& root) {
    root.setActive(false);
    root.addComponent<RectTransform>().sizeDelta = {64, 64};
    root.addComponent<Image>().sprite = "ui/objective_marker";
    auto& indicator = root.addComponent<core::ScreenIndicator>();
    indicator.onScreenColor = {1, 1, 1, 1};
    indicator.offScreenColor = {1, 0.8f, 0, 1};
    indicator.distanceText = &textObject(root, "Distance", "");
  });
}

// The advertising manager survives scene loads; the first gameplay or menu scene makes it.
void ensureAdsManager(Scene& scene, const OpenWorldAssets& world) {
  if (ads::AdsManager::Instance(scene.runtime())) return;
  GameObject& o = scene.createObject("AdsManager");
  auto& ads = o.addComponent<ads::AdsManager>();
  ads._gamePlayAdTimeString = world.gameplayAdSeconds;
  scene.runtime().dontDestroyOnLoad(o);
}

core::MAudioManager& buildAudioManager(Scene& scene, const AudioAssets& a) {
  AudioClips& bank = scene.runtime().system<AudioClips>();
  GameObject& root = scene.createObject("AudioManager");
  auto& am = root.addComponent<core::MAudioManager>();
  auto source = [&](const char* name) { return &child(root, name).addComponent<AudioSource>(); };
  am.audioSource = source("AudioSource");
  am.hitAudioSource = source("HitAudioSource");
  am.extraAudioSource = source("ExtraAudioSource");
  am.radioAudioSource = source("RadioAudioSource");
  am.ringingClips = source("RingingAudioSource");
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
  am.songsName = a.songs;
  return am;
}

// Everything a gameplay scene holds around its game controller: spawn point, cameras, HUD,
// dialogs, pools, police objects, power doubles and sound.
void buildGameplay(Scene& scene, const GameAssets& assets, bool withTraffic) {
  Runtime& rt = scene.runtime();
  const OpenWorldAssets& w = assets.openWorld;
  AudioClips& bank = rt.system<AudioClips>();
  ensureAdsManager(scene, w);
  buildAudioManager(scene, assets.audio);
  // The open world is the generated city; the tutorial keeps its square of ground.
  const Vec3 spawnAt =
      withTraffic ? buildCity(scene, w.city, w.city.seed).playerSpawn : w.spawnPosition;
  if (!withTraffic) buildGround(scene, w);

  GameObject& levelHandler = scene.createObject("GameLevelCallHandler");
  levelHandler.addComponent<missions::GameLevelCallHandler>();

  GameObject& spawn = scene.createObject("PlayerSpawnPoint");
  spawn.transform().setPositionAndRotation(spawnAt, euler(0, w.spawnYaw, 0));

  GameObject& gcObject = scene.createObject("GameController");
  auto& gc = gcObject.addComponent<MGameController>();
  gc.playerSpawnPoint = &spawn.transform();
  gc.targetFOV = w.targetFOV;
  gc.targetFOV2 = w.targetFOV2;
  gc.speed = w.fovSpeed;
  gc.screenIndicator = "ScreenIndicator";

  // Cameras: the on-foot one is the main camera; the vehicle and flight ones start off.
  GameObject& mainCam = scene.createObject("Main Camera");
  mainCam.setTag(core::tags::MainCamera);
  Camera& playerCam = mainCam.addComponent<Camera>();
  playerCam.fieldOfView = w.fieldOfView;
  mainCam.addComponent<AudioListener>();
  gc.playerCamera = &mainCam;
  gc.Camera_Player = &playerCam;
  auto vehicleCam = [&](const char* name) -> GameObject& {
    GameObject& o = scene.createObject(name);
    o.setActive(false);
    o.addComponent<Camera>().fieldOfView = w.fieldOfView;
    return o;
  };
  GameObject& carCam = vehicleCam("VehicleCamera");
  gc.vehicleCamera = &carCam.addComponent<VehicleCamera>();
  gc.Camera_Car = carCam.getComponent<Camera>();
  GameObject& bikeCam = vehicleCam("BikeCamera");
  gc.bikeCamera = &bikeCam.addComponent<BikeCamera>();
  gc.Camera_Bike = bikeCam.getComponent<Camera>();
  GameObject& droneCam = vehicleCam("DroneCamera");
  gc.droneCamera = &droneCam.addComponent<FlightCamera>();
  gc.drone_Camera = droneCam.getComponent<Camera>();
  GameObject& objectiveCam = vehicleCam("ObjectiveCamera");
  objectiveCam.addComponent<core::MObjectiveCamera>();  // aimed by the mission that shows it
  gc.objectCamera = &objectiveCam;

  // HUD.
  GameObject& hud = scene.createObject("HUD");
  hud.addComponent<RectTransform>();
  GameObject& controls = child(hud, "PlayerControls");
  gc.playerControls = &controls;
  GameObject& onFoot = child(controls, "PlayerController");
  gc.playerController = &onFoot;
  Button& horn = buttonObject(controls, "HornButton");
  Handle<MGameController> gcRef(&gc);
  horn.onClick.subscribe([gcRef] {
    if (auto* g = gcRef.get()) g->PlayCarHorn();
  });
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
  crossHair.addComponent<CrosshairMonitor>().setEnabled(false);

  GameObject& timerObject = child(hud, "MissionTimer", false);
  auto& timer = timerObject.addComponent<core::MTimer>();
  timer.mission_time_text = &textObject(timerObject, "Text", "00:00");
  AudioSource& beep = child(timerObject, "Beep").addComponent<AudioSource>();
  beep.clip = clip(bank, assets.audio.beep);
  timer.beepAudioSource = &beep;
  gc.timer = &timer;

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
  gc.dialogText = &textObject(*gc.dialogPanel, "DialogText", "");
  gc.skipButton = &buttonObject(*gc.dialogPanel, "SkipButton");
  gc.unlockCharacter = &dialog("UnlockCharacter");
  gc.map = &child(hud, "Map");
  // The walking path to the current destination: off until a rewarded advert unlocks it.
  GameObject& pathNavigation = child(hud, "PathNavigation", false);
  LineRenderer& pathLine = pathNavigation.addComponent<LineRenderer>();
  pathLine.width = 0.5f;
  pathLine.color = {0.2f, 0.6f, 1, 1};
  pathNavigation.addComponent<core::NavmeshPathDraw>();
  gc.pathNavigaton = &pathNavigation;
  Button& pathButton = buttonObject(controls, "PathButton");
  auto& rewardPath = pathButton.gameObject().addComponent<core::Rewardpath>();
  rewardPath.navmeshpath = &pathNavigation;
  Handle<core::Rewardpath> rewardPathRef(&rewardPath);
  pathButton.onClick.subscribe([rewardPathRef] {
    if (auto* r = rewardPathRef.get()) r->showRewarded();
  });
  gc.powerupbtn = &buttonObject(controls, "PowerUpButton").gameObject();
  gc.cheatbtn = &buttonObject(controls, "CheatButton").gameObject();
  powers::buildPowerPanel(hud, gc);
  GameObject& blend = child(hud, "BlendImage", false);
  blend.addComponent<RectTransform>();
  blend.addComponent<CanvasGroup>().setAlpha(0);
  Image& blendImage = blend.addComponent<Image>();
  blendImage.setColor({0, 0, 0, 1});
  gc.blendImage = &blendImage;

  // The radio panel.
  GameObject& radioPanel = child(hud, "Radio");
  auto& radio = radioPanel.addComponent<core::MRadio>();
  radio.Songname = &textObject(radioPanel, "SongName", "");
  GameObject& pause = child(radioPanel, "PauseResume");
  pause.addComponent<RectTransform>();
  radio.ResumePauseImage = &pause.addComponent<Image>();
  radio.pauseSprite = "ui/radio_pause";
  radio.resumeSprite = "ui/radio_resume";
  Handle<core::MRadio> radioRef(&radio);
  auto radioButton = [&](const char* name, void (core::MRadio::*op)()) {
    Button& b = buttonObject(radioPanel, name);
    b.onClick.subscribe([radioRef, op] {
      if (auto* r = radioRef.get()) (r->*op)();
    });
  };
  radioButton("Next", &core::MRadio::NextSong);
  radioButton("Previous", &core::MRadio::PreviousSong);
  radioButton("VolumeUp", &core::MRadio::VolumeUp);
  radioButton("VolumeDown", &core::MRadio::VolumeDown);
  radioButton("Pause", &core::MRadio::PauseOrResume);
  radioButton("Close", &core::MRadio::CloseRadio);

  // Police.
  if (withTraffic) buildWantedLevel(scene, w.wanted, hud);
  GameObject& police = scene.createObject("PoliceController");
  police.setActive(false);
  police::PoliceDispatchSetup dispatch;
  dispatch.policeCar = kPoliceCarTemplate;
  dispatch.spawnPointLayers = 1u << layers::PoliceSpawnPoint;
  police::buildPoliceDispatch(scene, hud, police, *gc.bustedObj, dispatch);
  gc.policeController = &police;
  GameObject& policeSpawn = scene.createObject("PoliceSpawnPoint");
  policeSpawn.setActive(false);
  gc.policeSpawnPoint = &policeSpawn;

  // Traffic anchor and pools.
  if (withTraffic) {
    GameObject& traffic = scene.createObject("TrafficSpawner");
    traffic.transform().setPosition(w.trafficSpawnerPosition);
    gc.trafficSpawner = &traffic.addComponent<traffic::MTSTrafficSpawner>();
  }
  GameObject& pools = scene.createObject("Pools");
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
    d.addComponent<MapKind>(core::kinds::player);
    d.addComponent<Animator>();
    auto& powers = d.addComponent<core::PowersHandler>();
    powers.SuperPower1Hand = &child(d, "SuperPower1Hand", false).transform();
    gc.abilityholder.emplace_back(&d);
  }
  powers::setUpPowerDoubles(gc);

  // Horn.
  GameObject& hornSource = child(gcObject, "HornAudioSource");
  gc.hornAudioSource = &hornSource.addComponent<AudioSource>();
  gc.hornClips = clips(bank, assets.audio.horn);

  GameObject& env = scene.createObject("Env");
  env.setActive(false);
  gc.Env = &env;
  GameObject& christmas = scene.createObject("ChristmasObject");
  christmas.setActive(false);
  gc.christmasObject = &christmas;

  // The death, out-of-time, pause and mission-passed dialogs on the HUD.
  missions::buildResultDialogs(hud, gc);
}

// The tutorial carries the same controller; its player stands in the scene already.
void buildTutorial(Scene& scene, const GameAssets& assets) {
  GameObject& player = scene.createObject("TutorialPlayer");
  player.transform().setPosition(assets.openWorld.spawnPosition);
  buildCharacter(player);
  buildGameplay(scene, assets, false);
  if (auto* gc = scene.find("GameController")->getComponent<MGameController>())
    gc->player = &player.transform();
}

void buildMenu(Scene& scene, const GameAssets& assets) {
  ensureAdsManager(scene, assets.openWorld);
  GameObject& canvas = scene.createObject("Canvas");
  canvas.addComponent<RectTransform>();
  textObject(canvas, "Title", "citywide");
  buttonObject(canvas, "StartButton");
}

}  // namespace

bool registerAll(Runtime& rt, const Assets& assets, std::string& error) {
  auto loaded = std::make_shared<GameAssets>();
  if (!loadAssets(assets.dir, *loaded, error, assets.openWorldConfig)) return false;
  AudioClips& bank = rt.system<AudioClips>();
  for (const auto& [name, length] : loaded->audio.clips) bank.registerClip(name, length);
  registerTemplates(rt);
  rt.registerScene(core::scenes::NewNewMenu, [loaded](Scene& s) { buildMenu(s, *loaded); });
  rt.registerScene(core::scenes::OpenWorld,
                   [loaded](Scene& s) { buildGameplay(s, *loaded, true); });
  rt.registerScene(core::scenes::Tutorial, [loaded](Scene& s) { buildTutorial(s, *loaded); });
  return true;
}

GameObject* player(Runtime& rt) {
  MGameController* gc = MGameController::Instance(rt);
  return gc && gc->player ? &gc->player->gameObject() : nullptr;
}

}  // namespace citywide::scenes
