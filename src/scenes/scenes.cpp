#include "scenes/scenes.hpp"

#include <memory>

#include "ads/install.hpp"
#include "ai/ai_player_motor.hpp"
#include "ai/ai_weapons.hpp"
#include "ai/character_damage.hpp"
#include "core/build_helpers.hpp"
#include "core/game_controller.hpp"
#include "core/install.hpp"
#include "core/names.hpp"
#include "core/pooler.hpp"
#include "core/screen_indicator.hpp"
#include "frontend/install.hpp"
#include "missions/install.hpp"
#include "missions/mission_dealers.hpp"
#include "missions/mission_enemy.hpp"
#include "missions/waves.hpp"
#include "platform/character/character.hpp"
#include "platform/media/animator.hpp"
#include "platform/media/audio.hpp"
#include "platform/media/ui.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/map_kind.hpp"
#include "police/helicopter_template.hpp"
#include "platform/vehicles/tuning.hpp"
#include "platform/vehicles/vehicle_camera.hpp"
#include "platform/vehicles/vehicles.hpp"
#include "police/install.hpp"
#include "police/kill_notifier.hpp"
#include "police/police_units.hpp"
#include "police/wanted_level.hpp"
#include "powers/install.hpp"
#include "powers/power_templates.hpp"
#include "scenes/assets.hpp"
#include "scenes/city.hpp"
#include "traffic/driver_figures.hpp"
#include "traffic/drive_sources.hpp"
#include "stunts/install.hpp"
#include "traffic/install.hpp"
#include "traffic/npc_activator.hpp"
#include "traffic/street_props_install.hpp"
#include "traffic/vehicle_gauges.hpp"
#include "traffic/vehicle_health.hpp"

namespace citywide::scenes {

using namespace platform;
using core::MGameController;

namespace {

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
  core::child(root, "Model");
  powers::addLaser(root);
}

// Walkable ground around the spawn point until the city is built over it: a square of
// kGroundSize metres.
constexpr float kGroundSize = 120;
void buildGround(Scene& scene, const Vec3& at) {
  GameObject& ground = scene.createObject("Ground");
  ground.transform().setPosition({at.x, at.y - 0.1f, at.z});
  ground.addComponent<NavMeshSurface>().size = {kGroundSize, 0.2f, kGroundSize};
}

// The in-car double: the same figure, seated, shown only while driving; it opens and closes
// the car's door as it is seated.
void buildCarDriver(GameObject& root) {
  root.setActive(false);
  root.addComponent<Animator>();
  root.addComponent<traffic::CarDriver>();
  core::child(root, "Model");
}

// A police unit the wanted level sends: killable (its death reaches the wanted level and
// removes it two seconds later) and solid.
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

// An armed character's fighting parts: a navigation agent, the AI motor that hunts the player,
// its rifle (bursts of three to five shots, a tracer and a muzzle flash at the muzzle) and its
// death, bound to the health's death event. Components on an object are enabled in the order
// they are added: the motor finds the player before the rifle asks it for him.
void addArmedBehaviour(GameObject& root, Health& health) {
  root.addComponent<NavMeshAgent>();
  auto& motor = root.addComponent<ai::AIPlayerMotor>();
  motor.npcType = ai::NPCType::AssaultRifle;
  motor.huntPlayer = true;
  motor.eyeHeight = 1.5f;  // shots leave from the shoulder
  motor.targetEyeHeight = 1;
  auto effect = [&](const char* name) -> ai::WeaponEffect& {
    GameObject& o = core::child(root, name);
    o.transform().setLocalPosition({0.2f, 1.5f, 0.6f});
    return o.addComponent<ai::WeaponEffect>();
  };
  auto& rifle = root.addComponent<ai::AIFireBrain>();
  rifle.burstShots = 3;
  rifle.randomShots = 3;
  rifle.damage = 10;
  rifle.customTracer = &effect("Tracer");
  rifle.muzzleFlash = &effect("MuzzleFlash");
  auto& death = root.addComponent<ai::CharacterDamage>();
  death.possibleDeathAnimation = {"Falling Back Death", "Falling Forward Death", "Dying"};
  Handle<ai::CharacterDamage> ref(&death);
  health.onDeath.subscribe([ref] {
    if (auto* d = ref.get()) d->Die();
  });
}

// An officer of the MPoliceMan kind: killable like the other officers, walking up to the player
// and shooting. Seated at a police car's wheel it fights once the stopped car lets it out, and
// is drawn on the map from then on. Its shots and magazine are the "police" section's.
void buildPoliceMan(GameObject& root, bool seated, const police::PoliceManSettings& values) {
  buildPoliceUnit(root, core::kinds::officer, police::AgentTypes::PoliceMan);
  auto& body = root.addComponent<CapsuleCollider>();
  body.setRadius(0.4f);
  body.setHeight(1.8f);
  body.setCenter({0, 0.9f, 0});
  police::MPoliceMan& man = police::addPoliceManParts(root, seated);
  values.applyTo(man);
  Handle<police::MPoliceMan> ref(&man);
  root.getComponent<Health>()->onDeath.subscribe([ref] {
    if (auto* m = ref.get()) m->setEnabled(false);
  });
}

// A police car: a car of the vehicle package with the traffic cars' player form (it can be taken
// once it has stopped), its officer in the driver's seat, the AI driver that chases the player,
// its lights and door, and MPoliceCar over them. It stands still (kinematic) until it pursues.
void buildPoliceCar(GameObject& root, const VehicleTuning& tuning,
                    const police::PoliceUnitSettings& values) {
  constexpr float kHeight = 1.5f;
  buildPoliceUnit(root, core::kinds::policeCar, police::AgentTypes::PoliceCar);
  // Counted out of the game controller's police cars when it is switched off or destroyed.
  root.addComponent<core::MPooler>().poolName = core::MPooler::PoolName::PoliceCarPool;
  root.addComponent<Animator>();
  auto& obstacle = root.addComponent<NavMeshObstacle>();
  obstacle.setEnabled(false);
  obstacle.size = {tuning.bodySize.x, kHeight, tuning.bodySize.z};
  makeCar(root, tuning);
  root.addComponent<VehicleCameraConfig>();
  GameObject& seat = core::child(root, "Seat");
  seat.transform().setLocalPosition({-0.4f, kHeight / 3, 0.2f});
  GameObject& driver = core::child(seat, "PoliceDriver");
  buildPoliceMan(driver, true, values.officer);
  auto& source = root.addComponent<traffic::CarDriveSource>();
  source.isTrafficCar = false;
  source.isPoliceCar = true;
  source.m_DriverLocation = &seat.transform();
  source.trafficDriverLocation = &seat.transform();
  source.enterLocation = &seat.transform();
  police::MPoliceCar& car = police::addPoliceCarParts(root, &source, &driver);
  values.car.applyTo(car);
  Handle<police::MPoliceCar> ref(&car);
  root.getComponent<Health>()->onDeath.subscribe([ref] {
    if (auto* c = ref.get()) c->OnThisCarDie();
  });
}

void registerPoliceTemplates(Runtime& rt, const ConfigSection& top) {
  rt.registerTemplate(police::kPoliceOfficerTemplate, [](GameObject& root) {
    buildPoliceUnit(root, core::kinds::officer, police::AgentTypes::PoliceMan);
    root.addComponent<Animator>();
    root.addComponent<traffic::NpcActivator>();
    auto& body = root.addComponent<CapsuleCollider>();
    body.setRadius(0.4f);
    body.setHeight(1.8f);
    body.setCenter({0, 0.9f, 0});
    addArmedBehaviour(root, *root.getComponent<Health>());
  });
  // Checked before anything is built (police::checkConfig); should a read fail here, the units
  // keep their defaults rather than half a configuration.
  std::string error;
  police::PoliceUnitSettings values;
  if (!police::readPoliceUnits(top, values, error)) {
    log::error("{}", error);
    values = {};
  }
  rt.registerTemplate(police::kPoliceManTemplate,
                      [v = values.officer](GameObject& root) { buildPoliceMan(root, false, v); });
  VehicleTunings tunings;
  if (!readVehicleTunings(top, tunings, error)) {
    log::error("{}", error);
    tunings = {};
  }
  rt.registerTemplate(police::kPoliceCarTemplate, [t = tunings.car, values](GameObject& root) {
    buildPoliceCar(root, t, values);
  });
}

void registerTemplates(Runtime& rt, const GameAssets& assets) {
  rt.registerTemplate(missions::OKMission::kEnemyTemplate,
                      [](GameObject& root) { missions::buildGangster(root); });
  const OpenWorldAssets& w = assets.openWorld;
  police::registerHelicopterTemplates(rt, w.file);
  registerPoliceTemplates(rt, ConfigSection{*w.file, w.file->root(), ""});
  traffic::registerTemplates(rt, ConfigSection{*w.file, w.file->root(), ""});
  traffic::registerVehicleHealthTemplates(rt);
  missions::registerWaveTemplates(rt);
  stunts::registerTemplates(rt);
  powers::registerTemplates(rt);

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
    indicator.distanceText = &core::textObject(root, "Distance", "");
  });
}

// A gameplay scene: the ground (the generated city in the open world), then each game folder's
// part, in the order of building. A new subsystem adds its install() here.
void buildGameplay(Scene& scene, const GameAssets& assets, bool openWorld) {
  const OpenWorldAssets& w = assets.openWorld;
  const ConfigSection config{*w.file, w.file->root(), ""};
  core::GameplayBuild b{scene, config, assets.audio, openWorld};
  b.playerSpawnYaw = w.spawnYaw;
  ads::install(b);
  std::vector<traffic::StreetPropSpot> props;
  if (openWorld) {
    BuiltCity city = buildCity(scene, w.city, w.city.seed);
    b.playerSpawn = city.playerSpawn;
    props = std::move(city.props);
  } else {
    b.playerSpawn = w.spawnPosition;
    buildGround(scene, w.spawnPosition);
  }
  core::install(b);
  powers::install(b);
  police::install(b);
  traffic::install(b);
  missions::install(b);
  stunts::install(b);
  traffic::installStreetProps(b, props);
  traffic::installVehicleGauges(b);
  ads::installPanels(b);
}

// The tutorial carries the same controller; its player stands in the scene already.
void buildTutorial(Scene& scene, const GameAssets& assets) {
  GameObject& player = scene.createObject("TutorialPlayer");
  player.transform().setPosition(assets.openWorld.spawnPosition);
  buildCharacter(player);
  buildGameplay(scene, assets, false);
  if (auto* gc = scene.find("GameController")->getComponent<MGameController>())
    gc->player = &player.transform();
  frontend::installTutorial(scene);
}

ConfigSection topOf(const GameAssets& assets) {
  return {*assets.openWorld.file, assets.openWorld.file->root(), ""};
}

// The main menu: the front end's panels and roster, then the advertising panels on the same
// canvas.
void buildMenu(Scene& scene, const GameAssets& assets) {
  ads::ensureManager(scene, topOf(assets));
  frontend::buildMenu(scene);
  if (GameObject* canvas = scene.find("Canvas")) ads::buildMenuPanels(*canvas);
}

}  // namespace

bool registerAll(Runtime& rt, const Assets& assets, std::string& error) {
  auto loaded = std::make_shared<GameAssets>();
  if (!loadAssets(assets.dir, *loaded, error, assets.openWorldConfig)) return false;
  AudioClips& bank = rt.system<AudioClips>();
  for (const auto& [name, length] : loaded->audio.clips) bank.registerClip(name, length);
  registerTemplates(rt, *loaded);
  ads::configureServices(rt, loaded->ads);
  frontend::configureServices(rt, loaded->frontend);
  rt.registerScene(core::scenes::NewNewMenu, [loaded](Scene& s) { buildMenu(s, *loaded); });
  rt.registerScene(core::scenes::OpenWorld,
                   [loaded](Scene& s) { buildGameplay(s, *loaded, true); });
  rt.registerScene(core::scenes::Tutorial, [loaded](Scene& s) { buildTutorial(s, *loaded); });
  rt.registerScene(kStartScene, [loaded](Scene& s) { ads::buildStart(s, topOf(*loaded)); });
  rt.registerScene(core::scenes::AdsTesting,
                   [loaded](Scene& s) { ads::buildTesting(s, topOf(*loaded), false); });
  rt.registerScene(core::scenes::gpscene,
                   [loaded](Scene& s) { ads::buildTesting(s, topOf(*loaded), true); });
  rt.registerScene(core::scenes::MainMenu, [loaded](Scene& s) { buildMenu(s, *loaded); });
  rt.registerScene(core::scenes::StuntMode,
                   [loaded](Scene& s) { stunts::buildStuntMode(s, topOf(*loaded)); });
  return true;
}

GameObject* player(Runtime& rt) {
  MGameController* gc = MGameController::Instance(rt);
  return gc && gc->player ? &gc->player->gameObject() : nullptr;
}

}  // namespace citywide::scenes
